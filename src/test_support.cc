/*
 * Supplies the doubles that a relay under test talks to, wrappers that run the text scans, and the
 * exact reports that tests compare output with. relayFixture plugs the doubles into a relay and
 * keeps hold of them, so a test sets their results beforehand and reads their records afterwards.
 * Time in the fake clock moves only when a test or a Sleep advances it. The scan wrappers put each
 * kernel the processor offers behind the same set of plain functions. The reports are built from
 * one set of words for both the text and the JSON form.
 */
#include "test_support.h"

#include "path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "process_facts.h"

namespace zorvane {

namespace {

// Whether `text` matches `pattern`, where '*' stands for any run of
// characters and '?' for any one.
bool matches(std::string_view pattern, std::string_view text) {
  // An empty pattern matches only an empty text, which ends the recursion.
  if (pattern.empty()) return text.empty();
  // The star first stands for nothing, then takes one more character and tries again. For a*c and
  // abbc it takes both b's before c matches.
  if (pattern[0] == '*')
    return matches(pattern.substr(1), text) || (!text.empty() && matches(pattern, text.substr(1)));
  return !text.empty() && (pattern[0] == '?' || pattern[0] == text[0]) && matches(pattern.substr(1), text.substr(1));
}

}  // namespace

bool skipAllowed(const std::string& test) {
  // The variable only has to exist; its value is not looked at.
  if (!std::getenv("ZORVANE_NO_SKIPS")) return true;
  const char* expected = std::getenv("ZORVANE_EXPECTED_SKIPS");
  // With skips forbidden and no list given there are no patterns, so every skip is refused.
  std::string patterns = expected ? expected : "";
  // Patterns are separated by colons. For A.*:B the first turn takes A.* and sets start to 4, the
  // second takes B up to the end and sets start to 6, past the size of 5, which ends the loop.
  for (size_t start = 0; start <= patterns.size();) {
    size_t end = std::min(patterns.find(':', start), patterns.size());
    std::string pattern = patterns.substr(start, end - start);
    if (!pattern.empty() && matches(pattern, test)) return true;
    start = end + 1;
  }
  return false;
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string, so callers cannot tell it from an empty
  // file. Binary mode keeps line endings as they are on disk.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string hostPath(const std::string& path) {
  if (kHostPaths == pathStyle::slash) return path;
  // On Windows /opt/app becomes C:\opt\app, while the relative a/b gets no drive and becomes a\b.
  std::string out = isAbsolute(path, pathStyle::slash) ? "C:" + path : path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

readResult stringReader::Read(char* buf, size_t size) {
  // No read gives more than chunk_ bytes, which lets a test split the input anywhere. Five bytes
  // with a chunk of two arrive as 2, 2 and 1.
  size_t n = std::min({size, chunk_, data_.size() - pos_});
  std::memcpy(buf, data_.data() + pos_, n);
  pos_ += n;
  // The end is reported together with the last bytes, not by a further empty read; empty data
  // reports it at once.
  return {n, pos_ == data_.size(), {}};
}

error stringWriter::Write(std::string_view data) {
  std::lock_guard<std::mutex> lock(mu_);
  text_ += data;
  return {};
}

std::string stringWriter::text() const {
  // The copy is made under the lock, so a test may read while another thread still writes.
  std::lock_guard<std::mutex> lock(mu_);
  return text_;
}

expected<std::string> fakeFS::ReadFile(const std::string& path) const {
  // Recorded before the lookup, so failed reads are listed too. Backslashes become slashes, so
  // tests write their keys with slashes on every system.
  reads.push_back(path);
  std::replace(reads.back().begin(), reads.back().end(), '\\', '/');
  const std::string& key = reads.back();
  // A failure set for a path wins over a file of the same path.
  if (auto f = failures.find(key); f != failures.end()) return f->second;
  if (auto f = files.find(key); f != files.end()) return f->second;
  return error::fromErrno(ENOENT, "open " + path);
}

timePoint fakeClock::Now() const {
  std::lock_guard<std::mutex> guard(mu_);
  return now_;
}

void fakeClock::Sleep(duration d) const {
  // Nothing really sleeps: the length is noted and the clock jumps ahead by it.
  sleeps.push_back(d);
  advance(d);
}

void fakeClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                          timePoint deadline) const {
  {
    // The guard must be gone before the wait below, or advance could not take mu_ meanwhile.
    std::lock_guard<std::mutex> guard(mu_);
    if (now_ >= deadline) return;
    // Notes which move of the clock this waiter has seen; waiting() compares it with the current
    // count.
    waitingSince_ = moves_;
  }
  // Time moves on another thread without notifying `cv`: the caller looks
  // at it again a millisecond later.
  cv.wait_for(lock, std::chrono::milliseconds(1));
}

void fakeClock::advance(duration d) const {
  std::lock_guard<std::mutex> guard(mu_);
  // Raising moves_ along with the time makes waiting() false until the waiter has looked at the
  // new time and gone back to wait. A test that polls waiting() before each advance therefore
  // moves the clock only when the waiter has caught up.
  now_ += d;
  ++moves_;
}

bool fakeClock::waiting() const {
  std::lock_guard<std::mutex> guard(mu_);
  return waitingSince_ == moves_;
}

error recordingLauncher::Launch(const launchCmd& plan) const {
  // The plan is recorded even when the result set by the test is a failure.
  launched.push_back(plan);
  return result;
}

expected<std::shared_ptr<connection>> scriptedDialer::Dial(const std::string& address) const {
  dialed.push_back(address);
  // With no answer set, dialing fails as it does when nobody listens at the socket.
  if (!answer) return error::fromErrno(ECONNREFUSED, "dial unix " + address);
  return answer(address);
}

relayFixture::relayFixture() {
  r.cfg = config{"Zorvane", "Zorvane", "zorvane", ZORVANE_VERSION, "--summon"};
  // The hooks below capture this and look at env when called, so a test can change variables after
  // construction, but the fixture must stay where it was built. An unset variable reads as an
  // empty string.
  r.getenv = [this](const std::string& name) {
    auto v = env.find(name);
    return v == env.end() ? std::string() : v->second;
  };
  r.configDir = [this]() -> expected<std::string> {
    auto home = env.find("HOME");
    // An empty HOME counts as unset. Otherwise /home/u gives /home/u/.config.
    if (home == env.end() || home->second.empty()) return error::make("HOME is not set");
    return home->second + "/.config";
  };
  r.stdin = std::make_shared<stringReader>("");
  r.stdout = std::make_shared<outputStream>(out, "standard output", [this] {
    // Both streams add to the same list, so it shows the order of closing. outClose is read at
    // that moment and may be set late.
    closed.push_back("standard output");
    return outClose;
  });
  r.stderr = std::make_shared<outputStream>(err, "standard error", [this] {
    closed.push_back("standard error");
    return errClose;
  });
  r.tty = {true, true, true};
  r.cwd = "/home/u";
  r.exe = "/opt/Zorvane/resources/bin/zorvane";
  r.goos = "linux";
  // These are the fixture's own doubles, shared with the relay: what it launches shows up in the
  // fixture's launch.
  r.fs = fs;
  r.dial = dial;
  r.launch = launch;
  r.clock = clock;
  r.timeout = std::chrono::seconds(120);
}

namespace {

// The scans' stop taker in the tests: a backslash and the byte after it as
// JSON's escapes of one letter take them (as a kernel may take a span's at
// once), and else as '|' with that byte as it is where it is ASCII.
struct takeBackslash {
  const char* last;
  bool operator()(char*& o, const char*& p) const {
    // Any other stop byte is left to the kernel, with neither pointer moved.
    if (*p != '\\') return false;
    // At the end of the input no byte is read; 0x80 makes both tests below fail, so a lone last
    // backslash yields just the bar.
    unsigned char next = ++p < last ? static_cast<unsigned char>(*p) : 0x80;
    // The range check comes first so that the table is indexed with ASCII only. Backslash and n
    // become one newline, whereas backslash and q become |q.
    if (next < 0x80 && kOneLetterEscapes[next]) {
      *o++ = kOneLetterEscapes[next];
      ++p;
      return true;
    }
    *o++ = '|';
    // A byte that is not ASCII stays at p, for the kernel to handle as the next input.
    if (next < 0x80) *o++ = *p++;
    return true;
  }
};

template <typename Kernel, direction D>
size_t skipWith(std::string_view s) {
  const char* p = s.data();
  // The kernel moves p itself, so the result is the offset at which it stopped, or the whole size
  // if nothing stopped it.
  Kernel::template skip<D>(p, s.data() + s.size());
  return static_cast<size_t>(p - s.data());
}

template <typename Kernel, direction D>
size_t copyWith(char* to, const char* from, size_t n, size_t& wrote) {
  char* o = to;
  const char* p = from;
  Kernel::template copy<D>(o, p, from + n, takeBackslash{from + n});
  // Written and consumed bytes are counted apart because an escape shrinks: backslash and n
  // consume two and write one.
  wrote = static_cast<size_t>(o - to);
  return static_cast<size_t>(p - from);
}

template <typename Kernel>
size_t moveWith(char* to, const char* from, size_t n, size_t& wrote) {
  char* o = to;
  const char* p = from;
  // The counts mean the same as in copyWith; this operation takes no direction.
  Kernel::move(o, p, from + n, takeBackslash{from + n});
  wrote = static_cast<size_t>(o - to);
  return static_cast<size_t>(p - from);
}

// Whether s is well-formed UTF-8: byte by byte for the twin, else a span at
// a time by the kernel's check, with plain bytes before and after the text.
template <typename Kernel>
bool wellFormedWith(std::string_view s) {
  if constexpr (Kernel::kScan == blockScan::scalar) {
    const auto* u = reinterpret_cast<const unsigned char*>(s.data());
    // A length of zero means a malformed or cut-off sequence. Otherwise len carries the step to
    // the next one.
    for (size_t i = 0, len; i < s.size(); i += len)
      if (!(len = sequenceLength(u + i, s.size() - i))) return false;
    return true;
  } else {
    constexpr size_t kSpan = plain_detail::kSpan;
    // The padding makes the whole a multiple of kSpan and always puts at least one plain byte
    // after the text, a full span if it already fits. That way a sequence cut off at the very end
    // is followed by a byte that cannot continue it.
    std::string padded = std::string(kSpan, 'a') + std::string(s) + std::string(kSpan - s.size() % kSpan, 'a');
    // Starts at the second span, so the first one checked has plain bytes before it.
    for (size_t i = kSpan; i < padded.size(); i += kSpan)
      if (Kernel::faultySpan(padded.data() + i)) return false;
    return true;
  }
}

template <typename Kernel>
plainScans scansOf() {
  // The direction is a template argument of the kernels, so these lambdas turn the run-time value
  // into one of the two instances.
  return {nameOf(Kernel::kScan),
          Kernel::kScan,
          [](direction d, std::string_view s) {
            return d == direction::reading ? skipWith<Kernel, direction::reading>(s)
                                           : skipWith<Kernel, direction::writing>(s);
          },
          moveWith<Kernel>,
          [](direction d, char* to, const char* from, size_t n, size_t& wrote) {
            return d == direction::reading ? copyWith<Kernel, direction::reading>(to, from, n, wrote)
                                           : copyWith<Kernel, direction::writing>(to, from, n, wrote);
          },
          wellFormedWith<Kernel>};
}

}  // namespace

std::vector<plainScans> availablePlainScans() {
  std::vector<plainScans> all;
  // withScan turns the run-time value into a kernel object, of which only the type is used.
  for (blockScan s : processorScans()) all.push_back(withScan(s, [](auto kernel) { return scansOf<decltype(kernel)>(); }));
  return all;
}

namespace {

// `text` as the inside of a JSON string, for the reasons of the tests.
std::string quoted(const std::string& text) {
  std::string out;
  // Only quotes and backslashes are escaped, so a reason must hold no control characters if the
  // JSON is to be valid.
  for (char c : text) out += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return out;
}

// A report of the catalogue; `reason` empty for none.
report catalogue(int exit, const std::string& code, const std::string& message, const std::string& hint,
                 const std::string& reason = "") {
  // Only the reason is escaped for JSON; code, message and hint go in as they are and must need no
  // escaping. An empty reason drops both the text's last line and the details member.
  return {exit,
          "Error: " + message + "\nHint: " + hint + "\n" + (reason.empty() ? "" : "reason: " + reason + "\n"),
          "{\"error\":{\"code\":\"" + code + "\",\"message\":\"" + message + "\",\"hint\":\"" + hint + "\"" +
              (reason.empty() ? "" : ",\"details\":{\"reason\":\"" + quoted(reason) + "\"}") + "}}\n"};
}

}  // namespace

// These constants are built when the program starts, so initialisers of globals in other files
// must not rely on them.
const report kDataFolderUnknown = catalogue(
    3, "UNAVAILABLE", "Cannot find the Zorvane data folder: the user profile environment (APPDATA or HOME) is not set.",
    "Run from a normal user session, or set MUROX_CLI_USERDATA to the Zorvane data folder.");
const report kArgumentTooLong = catalogue(2, "USAGE", "Argument too long.", "Pass the body with --text-file.");
const report kSummonWithNoLaunch =
    catalogue(2, "USAGE", "summon cannot be combined with --no-launch.", "Run zorvane summon without --no-launch.");
const report kBusy =
    catalogue(3, "UNAVAILABLE", "Zorvane is busy.", "Too many command line calls are running; retry in a moment.");
const report kNotRunning =
    catalogue(3, "UNAVAILABLE", "Zorvane is not running.", "Start Zorvane, or run without --no-launch.");
const report kCouldNotStart = catalogue(3, "UNAVAILABLE", "Could not start Zorvane.", "Start Zorvane, then retry.");
const report kDidNotStart = catalogue(
    3, "UNAVAILABLE", "Zorvane did not start within 20 seconds.",
    "Start Zorvane and check that Command line & AI agents is on in its Settings. In a sandboxed agent, allow "
    "zorvane to run outside the sandbox.");

const report kAccessDenied = {
    7,
    "Error: The Zorvane command line is off.\nHint: Enable it in Zorvane \xE2\x86\x92 Settings (Command line & AI agents).\n",
    "{\"error\":{\"code\":\"ACCESS_DENIED\",\"message\":\"The Zorvane command line is off.\",\"hint\":\"Enable it in "
    "Zorvane \\u2192 Settings (Command line & AI agents).\"}}\n"};

report unreachable(const std::string& reason) {
  // The reason appears unchanged in the text but escaped in the JSON, so a backslash in it is
  // doubled only there.
  return catalogue(3, "UNREACHABLE", "Zorvane is running but this process is not allowed to reach it.",
                   "If you run inside a sandboxed agent (for example Codex), allow zorvane to run outside the "
                   "sandbox, then retry.",
                   reason);
}

report notInOthersFolder(const std::string& reason) {
  return catalogue(3, "UNREACHABLE", "Root may not start Zorvane in another user's data folder.",
                   "Run zorvane as the user who owns the folder, then retry.", reason);
}

report outputLost(const std::string& reason) {
  return catalogue(3, "OUTPUT_WRITE_FAILED", "Could not write the output; it is lost in part or whole.",
                   "Check where the output goes (a full disk, a closed stream); a command sent to Zorvane ran to its "
                   "end all the same.",
                   reason);
}

// The grave accents around get and search are part of the message.
report stopped(const std::string& reason) {
  return catalogue(3, "UNAVAILABLE",
                   "Zorvane stopped responding. A write may or may not have been applied; check with `get`/`search` "
                   "before retrying.",
                   "Start Zorvane if it is not running, then verify before retrying.", reason);
}

report stdinReadFailed(const std::string& reason) {
  return catalogue(3, "STDIN_READ_FAILED",
                   "Could not read standard input; the request was cancelled and nothing was written.",
                   "Fix the input source and retry.", reason);
}

}  // namespace zorvane
