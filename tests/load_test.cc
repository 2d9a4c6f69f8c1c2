// Many relays at once and many in a row, against the demo application and a
// slow scripted one: every relay gets exactly its own answer and status, and
// nothing (descriptor, thread, socket, process) is left behind on either side.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <thread>

#include "demo_app.h"
#include "fault_peer.h"
#include "frame.h"
#include "relay_process.h"

namespace zorvane::e2e {
namespace {

// Relays at once. Under the user-mode emulator, 16: every relay is started
// by a fork of this test while its other threads run, and there qemu 7.2's
// forked child, still the emulated test, now and then waits for ever on a
// lock of the emulator's own before it reaches the relay's exec (seen in
// about one run in six of 200 at once, never in the relay; the fewer at
// once, the rarer); 200 at once also take a minute there.
const int kConcurrent = underEmulator() ? 16 : 200;

size_t entries(const std::string& folder) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    ++n;
  return n;
}

size_t sockets(pid_t pid) {
  size_t n = 0;
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(it->path(), ignored).string().starts_with("socket:")) ++n;
  }
  return n;
}

// What a process holds: descriptors, sockets among them, threads.
struct holdings {
  size_t fds, sockets, threads;
  bool operator==(const holdings&) const = default;
};

holdings of(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  return {entries(proc + "/fd"), sockets(pid), entries(proc + "/task")};
}

std::ostream& operator<<(std::ostream& out, const holdings& h) {
  return out << h.fds << " descriptors, " << h.sockets << " sockets, " << h.threads << " threads";
}

// The processes whose parent is this test, zombies included.
std::set<pid_t> children() {
  std::set<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    pid_t pid = std::atoi(e.path().filename().c_str());
    if (pid <= 0) continue;
    std::ifstream stat(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    int parent = 0;
    char state;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
      found.insert(pid);
  }
  return found;
}

// The app lets go of a connection a moment after the relay has its answer;
// waits, with a generous bound, for it to settle back to `before`.
holdings settled(pid_t pid, const holdings& before) {
  holdings now = of(pid);
  for (int i = 0; i < 1000 && !(now == before); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = of(pid);
  }
  return now;
}

// The app at rest: every connection let go, its main thread and listening
// socket alone left (and the thread that the user-mode emulator runs of its
// own).
const size_t kThreadsAtRest = underEmulator() ? 2 : 1;

holdings atRest(pid_t pid) {
  holdings now = of(pid);
  for (int i = 0; i < 1000 && !(now.sockets == 1 && now.threads == kThreadsAtRest); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = of(pid);
  }
  return now;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sequential runs: each costs a fork and an exec, tens of milliseconds on a
// busy machine, and several times more under the sanitizers or the user-mode
// emulator (which translates the relay anew in every run: 0.14 s a run on
// two cores); so the suite runs a bounded number, and ZORVANE_LOAD_RUNS asks
// for more (10000 for the full soak).
int sequentialRuns() {
  if (const char* n = std::getenv("ZORVANE_LOAD_RUNS")) return std::atoi(n);
  return kSanitized || underEmulator() ? 200 : 1000;
}

struct LoadTest : testing::Test {
  sandbox box;
};

TEST_F(LoadTest, ConcurrentRelaysAgainstTheDemo) {
  demoApp app(box);
  ASSERT_TRUE(waitForFile(box.cli + "/endpoint.json"));
  struct expectation {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  std::vector<expectation> want;
  for (int i = 0; i < kConcurrent; ++i) {
    std::string id = "relay-" + std::to_string(i) + "-" + std::string(i % 7, 'x');
    int code = i % 250 + 1;
    if (i % 2)
      want.push_back({{"fail", std::to_string(code), id, "failed"}, "", id + " failed\n", code});
    else
      want.push_back({{"echo", id, "done"}, id + " done\n", "", 0});
  }
  std::vector<outcome> got(kConcurrent);
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> relays;
  for (int i = 0; i < kConcurrent; ++i) {
    outputTo out = i % 3 ? outputTo::pipe : outputTo::terminal;
    relays.emplace_back([&, i, out] { got[i] = runRelay(box.call(want[i].args, out)); });
  }
  for (std::thread& t : relays) t.join();
  std::cout << kConcurrent << " relays at once against the demo: " << secondsSince(start) << " s\n";
  for (int i = 0; i < kConcurrent; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].out, want[i].out);
    EXPECT_EQ(got[i].err, want[i].err);
    EXPECT_EQ(got[i].status, want[i].status);
  }
  EXPECT_EQ(app.stop(), 0);
}

TEST_F(LoadTest, ConcurrentRelaysAgainstASlowApplication) {
  // Each connection is answered late, with the hello frame it received, so
  // that any mix-up between relays shows in their output.
  faultPeer peer(box.cli + "/app.sock", {readLine(), pause(std::chrono::milliseconds(400)), echoLine(),
                                         pause(std::chrono::milliseconds(400)), send(exitFrame(5))});
  ASSERT_TRUE(peer.listening());
  writeFile(box.cli + "/endpoint.json", peer.endpointJSON());
  std::vector<outcome> got(kConcurrent);
  std::vector<std::string> want(kConcurrent);
  for (int i = 0; i < kConcurrent; ++i) {
    helloFrame h;
    h.Token = faultPeer::kToken;
    h.Argv = {"job", "relay-" + std::to_string(i)};
    h.Cwd = box.data.path();
    h.StdinTty = true;  // the null device
    want[i] = encodeFrame(h);
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> relays;
  for (int i = 0; i < kConcurrent; ++i)
    relays.emplace_back([&, i] { got[i] = runRelay(box.call({"job", "relay-" + std::to_string(i)})); });
  for (std::thread& t : relays) t.join();
  std::cout << kConcurrent << " relays at once against a slow application: " << secondsSince(start) << " s\n";
  for (int i = 0; i < kConcurrent; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].out, want[i]);
    EXPECT_EQ(got[i].err, "");
    EXPECT_EQ(got[i].status, 5);
  }
  EXPECT_EQ(peer.received().size(), static_cast<size_t>(kConcurrent));
}

TEST_F(LoadTest, SequentialRelaysLeaveNothingBehind) {
  demoApp app(box);
  ASSERT_TRUE(waitForFile(box.cli + "/endpoint.json"));
  auto once = [&](int i) {
    std::string id = std::to_string(i);
    outcome r = runRelay(box.call({"echo", id}));
    return r.status == 0 && r.out == id + "\n" && r.err.empty();
  };
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(once(i));  // the app's threads and buffers in place
  holdings appBefore = atRest(app.pid()), selfBefore = of(::getpid());
  ASSERT_EQ(appBefore.threads, kThreadsAtRest);
  std::set<pid_t> childrenBefore = children();
  EXPECT_EQ(childrenBefore, std::set<pid_t>{app.pid()});

  const int runs = sequentialRuns();
  auto start = std::chrono::steady_clock::now();
  int failed = 0;
  for (int i = 0; i < runs; ++i)
    if (!once(i) && ++failed < 5) ADD_FAILURE() << "run " << i;
  std::cout << runs << " relays in a row: " << secondsSince(start) << " s\n";
  EXPECT_EQ(failed, 0);

  EXPECT_EQ(settled(app.pid(), appBefore), appBefore) << "the application";
  EXPECT_EQ(of(::getpid()), selfBefore) << "the test";
  EXPECT_EQ(children(), childrenBefore);
  EXPECT_EQ(app.stop(), 0);
}

}  // namespace
}  // namespace zorvane::e2e
