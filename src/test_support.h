// Substitutes for the outside world, shared by the tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "json_plain.h"
#include "dialer.h"
#include "file_reader.h"
#include "launcher.h"
#include "relay.h"
#include "streams.h"

namespace zorvane {

// Hands out its bytes in reads of at most `chunk` bytes, then the end.
class stringReader : public byteReader {
 public:
  explicit stringReader(std::string data, size_t chunk = SIZE_MAX) : data_(std::move(data)), chunk_(chunk) {}
  readResult Read(char* buf, size_t size) override;

 private:
  std::string data_;
  size_t chunk_, pos_ = 0;
};

// Collects what is written to it; safe to read while another thread writes.
class stringWriter : public byteWriter {
 public:
  error Write(std::string_view data) override;
  std::string text() const;

 private:
  mutable std::mutex mu_;
  std::string text_;
};

// Files from a table; any other path is missing (ENOENT), and a path in
// `failures` fails with its error. Paths are looked up, and recorded, with
// "/" for every separator, so that the same table serves under Windows' rules.
class fakeFS : public fileReader {
 public:
  expected<std::string> ReadFile(const std::string& path) const override;
  std::map<std::string, std::string> files;
  std::map<std::string, error> failures;
  mutable std::vector<std::string> reads;
};

// Time that passes only when the test says: by Sleep, which records what
// it was asked, or by `advance`; safe to use from several threads. A
// WaitUntil ends when its deadline is reached or its condition notified.
class fakeClock : public zorvane::clock {
 public:
  timePoint Now() const override;
  void Sleep(duration d) const override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 timePoint deadline) const override;
  // Moves time on by `d`.
  void advance(duration d) const;
  // Whether a WaitUntil has begun to wait since time last moved, its
  // deadline not yet reached: its caller has seen the time as it is.
  bool waiting() const;
  mutable std::vector<duration> sleeps;

 private:
  mutable std::mutex mu_;
  mutable timePoint now_{};
  mutable uint64_t moves_ = 0;
  mutable std::optional<uint64_t> waitingSince_;
};

// Records every plan; fails with `result` when it is set.
class recordingLauncher : public launcher {
 public:
  error Launch(const launchCmd& plan) const override;
  mutable std::vector<launchCmd> launched;
  error result;
};

// Answers each Dial with `answer`, recording the address.
class scriptedDialer : public dialer {
 public:
  expected<std::shared_ptr<connection>> Dial(const std::string& address) const override;
  std::function<expected<std::shared_ptr<connection>>(const std::string&)> answer;
  mutable std::vector<std::string> dialed;
};

// A connection that does nothing; enough where only its identity matters.
class idleConnection : public connection {
 public:
  readResult Read(char*, size_t) override { return {0, true, {}}; }
  error Write(std::string_view) override { return {}; }
  void Close() override {}
};

// test_support-posix.cc and test_support-windows.cc: the outside world of
// the tests on each system.

// A fresh temporary folder, its path free of symbolic links, that any user
// may enter and read (so that a relay run as another user reaches what a
// test puts there); removed with everything in it.
class tempFolder {
 public:
  tempFolder();
  ~tempFolder();
  tempFolder(const tempFolder&) = delete;
  tempFolder& operator=(const tempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets an environment variable, or unsets it for nullptr, for the life of
// the value; then puts back what was there before.
class scopedEnv {
 public:
  scopedEnv(const char* name, const char* value);
  ~scopedEnv();
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Waits, up to a generous bound (30 seconds), for `path` to exist.
bool waitForFile(const std::string& path);

// A program run as a child process, its standard streams on the null
// device, no other descriptor inherited and no signal blocked (a test's own
// threads may block some).
class childProcess {
 public:
  childProcess(std::vector<std::string> argv, std::vector<std::string> env);
  // stop() when it still runs.
  ~childProcess();
  childProcess(const childProcess&) = delete;
  childProcess& operator=(const childProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;  // POSIX
  // Waits, up to a generous bound (30 seconds), for the process to end: its
  // exit status, or -1 when it did not end in time or a signal ended it.
  int wait();
  // SIGTERM, then wait(); a process that does not end in time is killed.
  int stop();

 private:
  pid_t pid_ = -1;
  void* process_ = nullptr;  // Windows: its handle
  bool ended_ = false;
};

// A connected pair of connections such as the dialer makes, which started
// programs do not inherit: a socket pair on POSIX, the two ends of a named
// pipe on Windows. Both null when the system refuses.
std::pair<std::shared_ptr<connection>, std::shared_ptr<connection>> connectionPair();

// test_support.cc.

// A file's whole contents; "" when it cannot be read.
std::string readFile(const std::string& path);

// `path`, written with "/", as this system writes it: unchanged on POSIX; on
// Windows with "\", and on drive C: from the root (/opt/x is C:\opt\x).
std::string hostPath(const std::string& path);

// Whether a test may skip here: always, unless ZORVANE_NO_SKIPS is set (as
// in CI, where a missing tool must not pass for a skip); then only when
// `test` ("Suite.Name") matches one of the ':'-separated patterns ('*' and
// '?' as wildcards) in ZORVANE_EXPECTED_SKIPS, the skips expected there.
bool skipAllowed(const std::string& test);

// Skips the running GoogleTest test with `message`, which says why (naming
// the Debian package of a missing tool), or fails it where skips are not
// allowed. CTest's summary lists the reason (run-tests prints them).
#define SKIP_TEST(message)                                                                      \
  do {                                                                                          \
    const ::testing::TestInfo* skipped_ = ::testing::UnitTest::GetInstance()->current_test_info(); \
    if (::zorvane::skipAllowed(std::string(skipped_->test_suite_name()) + "." + skipped_->name())) \
      GTEST_SKIP() << message;                                                                  \
    else                                                                                        \
      GTEST_FAIL() << "a skip where none is expected (ZORVANE_NO_SKIPS): " << message;          \
  } while (0)

// The kernels of json_plain.h that this processor runs, as functions: first the byte-by-byte twin, which the others must
// agree with. `skip` gives the length of the run at the start of `s`; `move`
// (in place, `to` at or before `from`, reading reads) and `copy` (to another
// buffer) copy runs from `from` (n bytes) to `to`, taking each backslash
// that ends one with the byte after it where that is ASCII (written as '|'
// and that byte), and give the count they read, with the count they wrote
// in `wrote`. `wellFormed` checks a whole text for well-formed UTF-8 with
// the kernel's check of spans, byte by byte for the twin.
struct plainScans {
  std::string name;
  blockScan scan;
  size_t (*skip)(direction, std::string_view s);
  size_t (*move)(char* to, const char* from, size_t n, size_t& wrote);
  size_t (*copy)(direction, char* to, const char* from, size_t n, size_t& wrote);
  bool (*wellFormed)(std::string_view s);
};
std::vector<plainScans> availablePlainScans();

// The relay's failure reports as they must appear on standard error, byte
// for byte, in each output mode, with their exit statuses: one table for
// the unit and the end-to-end tests.
struct report {
  int exit;
  std::string text, json;
};
extern const report kDataFolderUnknown;
extern const report kArgumentTooLong;
extern const report kSummonWithNoLaunch;
extern const report kBusy;
extern const report kNotRunning;
extern const report kCouldNotStart;
extern const report kDidNotStart;
extern const report kAccessDenied;  // the hint's arrow: UTF-8 in text, \u2192 in JSON
// These with `reason`, which is empty for none: enough for the reasons of
// the tests, which hold no control or non-ASCII characters.
report unreachable(const std::string& reason);
report notInOthersFolder(const std::string& reason);  // a root relay, another user's folder
report outputLost(const std::string& reason);         // standard output or error could not be written
report stopped(const std::string& reason);
report stdinReadFailed(const std::string& reason);

// A relay with the production identity, the environment in `env`, and
// substitutes for every capability.
struct relayFixture {
  relayFixture();
  relayFixture(const relayFixture&) = delete;  // its functions capture this
  std::map<std::string, std::string> env;
  std::shared_ptr<stringWriter> out = std::make_shared<stringWriter>();
  std::shared_ptr<stringWriter> err = std::make_shared<stringWriter>();
  std::shared_ptr<fakeFS> fs = std::make_shared<fakeFS>();
  std::shared_ptr<scriptedDialer> dial = std::make_shared<scriptedDialer>();
  std::shared_ptr<recordingLauncher> launch = std::make_shared<recordingLauncher>();
  std::shared_ptr<fakeClock> clock = std::make_shared<fakeClock>();
  // What closing standard output and standard error gives, and the names of
  // the streams closed, in order.
  error outClose, errClose;
  std::vector<std::string> closed;
  relay r;
};

}  // namespace zorvane
