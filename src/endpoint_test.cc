/*
 * Runs the relay's single attempt, its busy retry and its poll against a fake file system, dialer
 * and clock. A test sets up files or failures and a script of dial answers, makes the call, then
 * checks the result together with what was dialled, read or slept. Fake time advances through the
 * relay's own pauses, so the schedules are compared exactly. The fakes keep their records for the
 * whole test, so a test that makes several calls either clears them or counts across the calls.
 */
#include <cerrno>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

using namespace std::chrono_literals;

const std::string kCli = "/d/cli";
const std::string kEndpoint = "/d/cli/endpoint.json";

// A test must fill answers before anything is dialled, because the dialer takes an element from it
// on every call.
struct EndpointTest : ::testing::Test {
  relayFixture fx;
  std::vector<expected<std::shared_ptr<connection>>> answers;  // one per Dial; the last repeats
  std::vector<std::chrono::milliseconds> dialTimes;

  EndpointTest() {
    fx.fs->files[kEndpoint] = R"({"pipe":"/d/cli/s","token":"tok","extra":[1]})";
    fx.dial->answer = [this](const std::string&) {
      dialTimes.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(fx.clock->Now().time_since_epoch()));
      // The time was pushed first, so the first Dial has index 0. With two answers, a third Dial
      // gives min(2, 1) = 1, the last answer again.
      size_t i = std::min(dialTimes.size() - 1, answers.size() - 1);
      return answers[i];
    };
  }
  std::shared_ptr<connection> conn = std::make_shared<idleConnection>();
  error busy = errPipeBusy;
  error refused = error::fromErrno(ECONNREFUSED, "dial unix /d/cli/s");
};

TEST_F(EndpointTest, TryConnectReturnsConnectionAndToken) {
  answers = {conn};
  connectResult r = fx.r.tryConnect(kCli);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(r.conn, conn);
  EXPECT_EQ(r.token, "tok");
  EXPECT_EQ(fx.dial->dialed, std::vector<std::string>{"/d/cli/s"});
}

TEST_F(EndpointTest, UnusableEndpointFileIsNoEndpointWithoutDialing) {
  // Content that does not decode and content with an absent, empty or wrongly typed field must
  // give the same error as a missing file, before any dial.
  for (const char* file : {"", "{", "[]", R"({"pipe":"/s"})", R"({"pipe":"/s","token":""})",
                           R"({"pipe":"","token":"t"})", R"({"pipe":"/s","token":5})"}) {
    fx.fs->files[kEndpoint] = file;
    EXPECT_TRUE(fx.r.tryConnect(kCli).err.is(errNoEndpoint)) << file;
  }
  fx.fs->files.erase(kEndpoint);
  EXPECT_TRUE(fx.r.tryConnect(kCli).err.is(errNoEndpoint));
  EXPECT_TRUE(fx.dial->dialed.empty());
}

TEST_F(EndpointTest, PermissionFailuresAreWrappedOnce) {
  error denied = error::fromErrno(EACCES, "open /d/cli/endpoint.json");
  fx.fs->failures[kEndpoint] = denied;
  connectResult r = fx.r.tryConnect(kCli);
  EXPECT_EQ(r.err.message(), "not allowed to reach the app: endpoint.json: " + denied.message());
  EXPECT_TRUE(r.err.is(errNotAllowedToReach));
  // The system's error is only printed into the message; the chain holds errNotAllowedToReach
  // instead.
  EXPECT_FALSE(r.err.is(denied));
  fx.fs->failures.clear();

  error dialDenied = error::fromErrno(EACCES, "dial unix /d/cli/s");
  answers = {dialDenied};
  r = fx.r.connectWithBusyRetry(kCli);
  EXPECT_EQ(r.err.message(), "not allowed to reach the app: " + dialDenied.message());
  EXPECT_TRUE(isPermission(r.err));
  // A permission failure ends the retry loop at its first attempt, before any pause.
  EXPECT_TRUE(fx.clock->sleeps.empty());

  // This one already carries errNotAllowedToReach, so tryConnect must hand it back without a
  // second prefix.
  error already = error::wrap(errNotAllowedToReach, "not allowed to reach the app: by the dialer");
  answers = {already};
  EXPECT_EQ(fx.r.tryConnect(kCli).err.message(), "not allowed to reach the app: by the dialer");
}

// The dialer names the user that serves the endpoint; a root relay says how
// to run as that user, by its system's command, in what it reports.
TEST_F(EndpointTest, ARootRelayRefusedByAnotherUsersEndpointSaysHowToRunAsThatUser) {
  const std::string served = "dial unix /d/cli/s: the endpoint is served by another user";
  struct {
    bool root;
    // The hint is what tryConnect adds after the dialer's message: nothing when the relay is not
    // root, and no example command when the user is empty.
    std::string goos, user, hint;
  } cases[] = {
      {false, "linux", "", ""},
      {true, "linux", "alice", "; run zorvane as that user, for example: runuser -u alice -- zorvane ..."},
      {true, "darwin", "alice", "; run zorvane as that user, for example: sudo -u alice zorvane ..."},
      {true, "linux", "", "; run zorvane as that user"},
  };
  for (const auto& c : cases) {
    fx.r.root = c.root;
    fx.r.goos = c.goos;
    answers = {error::of(std::make_shared<servedByAnotherUser>(served + ", " + c.user, c.user))};
    connectResult r = fx.r.tryConnect(kCli);
    EXPECT_EQ(r.err.message(), "not allowed to reach the app: " + served + ", " + c.user + c.hint) << c.user;
    EXPECT_TRUE(isPermission(r.err));
  }
  // Another refusal of a peer gets no hint.
  answers = {refusedPeer("dial unix /d/cli/s", "peer credentials: Invalid argument")};
  EXPECT_EQ(fx.r.tryConnect(kCli).err.message(),
            "not allowed to reach the app: dial unix /d/cli/s: peer credentials: Invalid argument");
}

TEST_F(EndpointTest, BusyIsRetriedAndNothingElse) {
  error denied = error::wrap(errNotAllowedToReach, "not allowed to reach the app: x");
  struct {
    const char* name;
    std::vector<expected<std::shared_ptr<connection>>> answers;
    std::string err;  // "": the connection
    const error* is;  // what the error is
    // One pause follows each busy answer, doubling from 50ms: two busy answers give 50ms and
    // 100ms.
    std::vector<duration> sleeps;
  } cases[] = {
      {"refused, unchanged after one attempt", {refused}, refused.message(), &refused, {}},
      {"busy, then the connection", {busy, conn}, "", nullptr, {50ms}},
      {"busy, then another failure: busy still", {busy, busy, errNoEndpoint}, "pipe busy (then: no endpoint)",
       &errPipeBusy, {50ms, 100ms}},
      {"busy, then a permission failure: that failure", {busy, denied}, denied.message(), &errNotAllowedToReach,
       {50ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answers = c.answers;
    // Clearing dialTimes also restarts the dialer's index, so each case begins at its own first
    // answer.
    dialTimes.clear();
    fx.clock->sleeps.clear();
    connectResult r = fx.r.connectWithBusyRetry(kCli);
    if (c.err.empty()) {
      EXPECT_EQ(r.conn, conn);
      EXPECT_FALSE(r.err);
    } else {
      EXPECT_FALSE(r.conn);
      EXPECT_EQ(r.err.message(), c.err);
      EXPECT_TRUE(r.err.is(*c.is));
    }
    // Busy must be in the chain in just the case that expects it. errNoEndpoint must not be, even
    // where its text is quoted in the message.
    EXPECT_EQ(r.err.is(errPipeBusy), c.is == &errPipeBusy);
    EXPECT_FALSE(r.err.is(errNoEndpoint));
    EXPECT_EQ(dialTimes.size(), c.answers.size());
    EXPECT_EQ(fx.clock->sleeps, c.sleeps);
  }
}

TEST_F(EndpointTest, AlwaysBusyGivesUpAfterFiveSeconds) {
  answers = {busy};
  connectResult r = fx.r.connectWithBusyRetry(kCli);
  EXPECT_TRUE(r.err.is(errPipeBusy));
  EXPECT_EQ(r.err.message(), "pipe busy");
  // The pauses are 50, 100, 200, 400 and then 500ms, which gives these sums. The attempt at 4750ms
  // is still before the 5s deadline, so one more pause leads to the last attempt at 5250ms: 6 + 8
  // = 14 dials with 13 pauses between them.
  std::vector<std::chrono::milliseconds> want = {0ms, 50ms, 150ms, 350ms, 750ms, 1250ms};
  for (auto t = 1750ms; t <= 5250ms; t += 500ms) want.push_back(t);
  EXPECT_EQ(dialTimes, want);
  EXPECT_EQ(dialTimes.size(), 14u);
  EXPECT_EQ(fx.clock->sleeps.size(), 13u);
}

TEST_F(EndpointTest, PollMakesOnePassEvery200msFor20Seconds) {
  fx.fs->files.erase(kEndpoint);
  connectResult r = fx.r.poll(kCli);
  EXPECT_FALSE(r.conn);
  EXPECT_FALSE(r.err);
  // 20s / 200ms = 100 pauses. The pass at exactly 20s still runs, as the deadline is tested at its
  // end.
  EXPECT_EQ(fx.clock->sleeps.size(), 100u);
  EXPECT_EQ(std::count(fx.fs->reads.begin(), fx.fs->reads.end(), kEndpoint), 100);
  // Each pass reads the state before the endpoint, so a command line turned off is noticed before
  // a dial.
  EXPECT_EQ(fx.fs->reads[0], "/d/cli/state.json");
  EXPECT_EQ(fx.fs->reads[1], kEndpoint);
}

TEST_F(EndpointTest, PollPastItsDeadlineMakesOnePass) {
  struct jumpingClock : fakeClock {
    // One pause of 200ms + 30s overshoots the 20s deadline, yet the endpoint is still dialled
    // once, because the attempt comes before the deadline test.
    void Sleep(duration d) const override { fakeClock::Sleep(d + 30s); }
  };
  auto clock = std::make_shared<jumpingClock>();
  fx.r.clock = clock;
  answers = {refused};
  connectResult r = fx.r.poll(kCli);
  EXPECT_FALSE(r.err);
  EXPECT_FALSE(r.conn);
  EXPECT_EQ(fx.dial->dialed.size(), 1u);
}

TEST_F(EndpointTest, PollWaitsThroughBusyAndRefusedThenConnects) {
  // Neither a refused nor a busy dial ends the poll; with a pause before each attempt, three
  // answers take three pauses.
  answers = {refused, busy, conn};
  connectResult r = fx.r.poll(kCli);
  EXPECT_EQ(r.conn, conn);
  EXPECT_EQ(r.token, "tok");
  EXPECT_EQ(fx.clock->sleeps.size(), 3u);
}

TEST_F(EndpointTest, PollStopsWhenTheCommandLineIsOff) {
  fx.fs->files["/d/cli/state.json"] = R"({"enabled": false})";
  // The dialer would connect if asked, so an empty dialled list shows that the poll stopped at the
  // state.
  answers = {conn};
  EXPECT_TRUE(fx.r.poll(kCli).err.is(errCommandLineTurnedOff));
  EXPECT_TRUE(fx.dial->dialed.empty());
}

TEST_F(EndpointTest, PollStopsOnPermissionFailures) {
  fx.fs->failures["/d/cli/state.json"] = error::fromErrno(EPERM, "open /d/cli/state.json");
  answers = {conn};
  connectResult r = fx.r.poll(kCli);
  EXPECT_TRUE(isPermission(r.err));
  EXPECT_TRUE(fx.dial->dialed.empty());
  fx.fs->failures.clear();

  answers = {error::fromErrno(EACCES, "dial")};
  r = fx.r.poll(kCli);
  EXPECT_EQ(r.err.message(), "not allowed to reach the app: dial: Permission denied");
  // Counts both polls, as the sleeps were not cleared: each paused once and then failed.
  EXPECT_EQ(fx.clock->sleeps.size(), 2u);
}

}  // namespace
}  // namespace zorvane
