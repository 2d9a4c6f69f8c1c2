#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

using namespace std::chrono_literals;

// The application's end of a connection pair, driven by a test script.
class appEnd {
 public:
  explicit appEnd(std::shared_ptr<connection> conn) : conn_(std::move(conn)) {}
  std::string line() {
    std::string out;
    char c;
    while (conn_->Read(&c, 1).n == 1) {
      out += c;
      if (c == '\n') break;
    }
    return out;
  }
  void send(std::string_view bytes) { ASSERT_FALSE(conn_->Write(bytes)); }

 private:
  std::shared_ptr<connection> conn_;
};

struct SessionTest : ::testing::Test {
  relayFixture fx;
  helloFrame hello;
  std::string helloSeen;

  // Holds a session against `script`, which plays the application, over the
  // relay's end of the connection as `relayEnd` makes it.
  int64_t run(std::function<void(appEnd&)> script, bool json = false,
              std::function<std::shared_ptr<connection>(std::shared_ptr<connection>)> relayEnd = nullptr) {
    auto ends = connectionPair();
    EXPECT_TRUE(ends.first);
    std::thread app([&, conn = std::move(ends.second)] {
      appEnd a(conn);
      helloSeen = a.line();
      script(a);
    });
    hello.Token = "secret";
    hello.Argv = {"search", "x"};
    int64_t code = fx.r.session(relayEnd ? relayEnd(ends.first) : ends.first, json, hello);
    app.join();
    return code;
  }
};

TEST_F(SessionTest, ExitCodesPassThroughUnchanged) {
  for (int64_t want : {0, 5, 300, -1}) {
    int64_t code = run([&](appEnd& a) { a.send("{\"t\":\"exit\",\"code\":" + std::to_string(want) + "}\n"); });
    EXPECT_EQ(code, want);
  }
  EXPECT_EQ(helloSeen, encodeFrame(hello));
  EXPECT_EQ(fx.out->text(), "");
  EXPECT_EQ(fx.err->text(), "");
}

// A stream that fails is written no more, the frames that follow are still
// read, and the end reports the first failure, on standard error while that
// works; the application's own failing status wins.
TEST_F(SessionTest, OutputThatCannotBeWrittenIsNeverSuccess) {
  struct full : byteWriter {
    int writes = 0;
    error Write(std::string_view) override {
      ++writes;
      return error::fromErrno(ENOSPC, "write");
    }
  };
  const std::string lost =
      "Error: Could not write the output; it is lost in part or whole.\nHint: Check where the output goes (a full "
      "disk, a closed stream); a command sent to Zorvane ran to its end all the same.\nreason: could not write "
      "standard output: No space left on device\n";
  struct {
    bool outFails, errFails;
    int64_t code, status;
    std::string err;
  } cases[] = {
      {true, false, 0, 3, "warnmore" + lost},   {true, false, 5, 5, "warnmore" + lost}, {true, false, 256, 256, "warnmore" + lost},
      {false, true, 0, 3, ""},              {false, true, 5, 5, ""},           {true, true, 0, 3, ""},
      {false, false, 256, 256, "warnmore"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.outFails ? "output fails, " : "") << (c.errFails ? "error fails, " : "")
                                    << "exit " << c.code);
    relayFixture fresh;
    auto out = std::make_shared<full>(), err = std::make_shared<full>();
    fx.r.stdout = c.outFails ? std::make_shared<outputStream>(out, "standard output") : fresh.r.stdout;
    fx.r.stderr = c.errFails ? std::make_shared<outputStream>(err, "standard error") : fresh.r.stderr;
    int64_t code = run([&](appEnd& a) {
      a.send("{\"t\":\"out\",\"d\":\"one\"}\n{\"t\":\"err\",\"d\":\"warn\"}\n{\"t\":\"out\",\"d\":\"two\"}\n");
      a.send("{\"t\":\"err\",\"d\":\"more\"}\n{\"t\":\"exit\",\"code\":" + std::to_string(c.code) + "}\n");
    });
    EXPECT_EQ(code, c.status);
    EXPECT_EQ(out->writes, c.outFails ? 1 : 0);
    EXPECT_EQ(err->writes, c.errFails ? 1 : 0);
    EXPECT_EQ(fresh.err->text(), c.errFails ? "" : c.err);
  }
}

TEST_F(SessionTest, TextGoesToItsStreamAndNothingAfterExitIsRead) {
  int64_t code = run([](appEnd& a) {
    a.send("{\"t\":\"out\",\"d\":\"one\\n\"}\n{\"t\":\"err\",\"d\":\"warn\"}\r\n\n{\"t\":\"out\",\"d\":\"\"}\n");
    a.send("{\"t\":\"OUT\",\"d\":\"ignored\"}\n{\"t\":\"Exit\",\"code\":9}\n{\"t\":\"progress\"}\n");
    a.send("{\"t\":\"out\",\"d\":\"two\"}\n{\"t\":\"exit\",\"code\":4}\n{\"t\":\"out\",\"d\":\"late\"}\nnot json\n");
  });
  EXPECT_EQ(code, 4);
  EXPECT_EQ(fx.out->text(), "one\ntwo");
  EXPECT_EQ(fx.err->text(), "warn");
}

TEST_F(SessionTest, EveryWayTheConversationStops) {
  struct {
    std::string frames;
    std::string reason;
  } cases[] = {
      {"", "connection closed before the exit frame"},
      {"{\"t\":\"exit\",\"code\":0}", "connection closed before the exit frame"},
      {"{\"t\":\"out\",\"d\":\"x\"}\n{\"t\":\"ex", "connection closed before the exit frame"},
      {"{\"t\":\"out\"}\n", "malformed out frame: missing string d"},
      {"{\"t\":\"err\",\"d\":null}\n", "malformed err frame: missing string d"},
      {"{\"t\":\"exit\"}\n", "malformed exit frame: missing integer code"},
      {"{\"t\":\"exit\",\"code\":\"0\"}\n", "bad frame: cannot read string as integer for key \"code\""},
  };
  for (const auto& c : cases) {
    relayFixture fresh;
    fx.err = fresh.err;
    fx.r.stderr = fresh.r.stderr;
    int64_t code = run([&](appEnd& a) { a.send(c.frames); }, true);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(fx.err->text(), stopped(c.reason).json) << c.frames;
  }
}

TEST_F(SessionTest, HelloThatCannotBeSentStops) {
  auto ends = connectionPair();
  ASSERT_TRUE(ends.first);
  ends.second.reset();
  EXPECT_EQ(fx.r.session(ends.first, false, hello), 3);
  EXPECT_EQ(fx.err->text(), stopped("could not send the request").text);
}

TEST_F(SessionTest, StdinRequestsRunThePumpEachTime) {
  fx.r.stdin = std::make_shared<stringReader>("h\xc3\xa9llo");
  std::vector<std::string> got;
  int64_t code = run([&](appEnd& a) {
    for (int round = 0; round < 2; ++round) {
      a.send("{\"t\":\"stdin\"}\n");
      std::string l;
      do {
        l = a.line();
        got.push_back(l);
      } while (l.find("in-end") == std::string::npos && !l.empty());
    }
    a.send("{\"t\":\"exit\",\"code\":0}\n");
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, (std::vector<std::string>{"{\"d\":\"h\xc3\xa9llo\",\"t\":\"in\"}\n", "{\"t\":\"in-end\"}\n",
                                           "{\"t\":\"in-end\"}\n"}));
}

TEST_F(SessionTest, UnreadableStdinIsReportedWithTheReadError) {
  struct failing : byteReader {
    readResult Read(char*, size_t) override { return {0, false, error::fromErrno(EISDIR, "read /dev/stdin")}; }
  };
  fx.r.stdin = std::make_shared<failing>();
  std::string after;
  int64_t code = run([&](appEnd& a) {
    a.send("{\"t\":\"stdin\"}\n");
    after = a.line();
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(after, "");  // no in-end: the connection was closed
  EXPECT_EQ(fx.err->text(), stdinReadFailed("read /dev/stdin: Is a directory").text);
}

TEST_F(SessionTest, StdinThatCannotBeSentStops) {
  // The relay's end of a connection that takes the hello frame and nothing more.
  struct refusingAfterHello : connection {
    explicit refusingAfterHello(std::shared_ptr<connection> inner) : inner(std::move(inner)) {}
    readResult Read(char* buf, size_t size) override { return inner->Read(buf, size); }
    error Write(std::string_view data) override {
      return writes++ ? error::fromErrno(EPIPE, "write") : inner->Write(data);
    }
    void Close() override { inner->Close(); }
    std::shared_ptr<connection> inner;
    int writes = 0;
  };
  fx.r.stdin = std::make_shared<stringReader>("data");
  int64_t code = run([](appEnd& a) { a.send("{\"t\":\"stdin\"}\n"); }, false,
                     [](std::shared_ptr<connection> end) { return std::make_shared<refusingAfterHello>(end); });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(fx.err->text(), stopped("could not send standard input").text);
}

TEST_F(SessionTest, MemoryThatRunsOutInTheConversationStops) {
  struct noRoom : byteWriter {
    error Write(std::string_view) override { throw std::bad_alloc(); }
  };
  fx.r.stdout = std::make_shared<outputStream>(std::make_shared<noRoom>(), "standard output");
  EXPECT_EQ(run([](appEnd& a) { a.send("{\"t\":\"out\",\"d\":\"x\"}\n"); }), 3);
  EXPECT_EQ(fx.err->text(), stopped("out of memory").text);
}

// The outside world of a session, played a step at a time: the
// application's end of the connection, the relay's standard input, and a
// reader of the relay's standard output that may hold each write. The
// conversation waits on each until the test moves it on, and the test can
// tell when it waits.
class stage : public std::enable_shared_from_this<stage> {
 public:
  // The application sends `bytes`.
  void send(std::string bytes) { change([&] { app_ += bytes; }); }
  // Standard input gives `bytes`, or its end.
  void type(std::string bytes) { change([&] { typed_ += bytes; }); }
  void endInput() { change([&] { inputEnded_ = true; }); }
  // While held, a write to standard output waits for the reader.
  void holdOutput() { change([&] { held_ = true; }); }
  void releaseOutput() { change([&] { held_ = false; }); }

  // Whether the conversation waits on the stage with nothing to take.
  bool idle() {
    std::lock_guard<std::mutex> lock(mu_);
    return (reading_ && app_.empty() && !closed_) || (typing_ && typed_.empty() && !inputEnded_) ||
           (writing_ && held_);
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }

  std::shared_ptr<connection> conn() { return std::make_shared<connSide>(shared_from_this()); }
  std::shared_ptr<byteReader> input() { return std::make_shared<inputSide>(shared_from_this()); }
  std::shared_ptr<byteWriter> output() { return std::make_shared<outputSide>(shared_from_this()); }

 private:
  template <typename F>
  void change(F f) {
    std::lock_guard<std::mutex> lock(mu_);
    f();
    cv_.notify_all();
  }
  // Waits, with `flag` telling so, until `ready`.
  template <typename F>
  void await(std::unique_lock<std::mutex>& lock, bool& flag, F ready) {
    flag = true;
    cv_.wait(lock, ready);
    flag = false;
  }
  static readResult take(std::string& from, char* buf, size_t size) {
    size_t n = from.copy(buf, size);
    from.erase(0, n);
    return {n, false, {}};
  }

  // Each side holds the stage: the conversation may outlive the test's hold.
  struct connSide : connection {
    std::shared_ptr<stage> s;
    explicit connSide(std::shared_ptr<stage> s) : s(std::move(s)) {}
    readResult Read(char* buf, size_t size) override {
      std::unique_lock<std::mutex> lock(s->mu_);
      s->await(lock, s->reading_, [&] { return !s->app_.empty() || s->closed_; });
      if (s->closed_) return {0, false, error::make("use of closed connection")};
      return take(s->app_, buf, size);
    }
    error Write(std::string_view) override {
      std::lock_guard<std::mutex> lock(s->mu_);
      return s->closed_ ? error::make("use of closed connection") : error{};
    }
    void Close() override {
      s->change([&] { s->closed_ = true; });
    }
  };
  struct inputSide : byteReader {
    std::shared_ptr<stage> s;
    explicit inputSide(std::shared_ptr<stage> s) : s(std::move(s)) {}
    readResult Read(char* buf, size_t size) override {
      std::unique_lock<std::mutex> lock(s->mu_);
      s->await(lock, s->typing_, [&] { return !s->typed_.empty() || s->inputEnded_; });
      if (s->typed_.empty()) return {0, true, {}};
      return take(s->typed_, buf, size);
    }
  };
  struct outputSide : byteWriter {
    std::shared_ptr<stage> s;
    explicit outputSide(std::shared_ptr<stage> s) : s(std::move(s)) {}
    error Write(std::string_view) override {
      std::unique_lock<std::mutex> lock(s->mu_);
      s->await(lock, s->writing_, [&] { return !s->held_; });
      return {};
    }
  };

  std::mutex mu_;
  std::condition_variable cv_;
  std::string app_, typed_;
  bool closed_ = false, inputEnded_ = false, held_ = false;
  bool reading_ = false, typing_ = false, writing_ = false;
};

// What happens at a moment of a session: an application's frame, standard
// input typed or ended, the reader of the output holding or letting go.
struct event {
  duration at;
  std::function<void(stage&)> act;
};

event frameAt(duration at, std::string line) {
  return {at, [line](stage& s) { s.send(line + "\n"); }};
}

// The inactivity timer on the relay's clock, which moves only when the test
// moves it: each case is a timeline of events and the moment the session
// ends, with the application's code or, when the timer ran out, `stopped`
// without a reason. The session must still run a nanosecond before that
// moment.
TEST(SessionTimerTest, TimelinesOfActivityAndSilence) {
  constexpr int64_t kStopped = -1000;
  const std::string progress = R"({"t":"progress"})", request = R"({"t":"stdin"})";
  auto hold = [](duration at) { return event{at, [](stage& s) { s.holdOutput(); }}; };
  auto release = [](duration at) { return event{at, [](stage& s) { s.releaseOutput(); }}; };
  auto type = [](duration at, std::string bytes) { return event{at, [bytes](stage& s) { s.type(bytes); }}; };
  auto endInput = [](duration at) { return event{at, [](stage& s) { s.endInput(); }}; };
  struct {
    const char* name;
    duration timeout;
    std::vector<event> events;
    duration endsAt;
    int64_t code;
  } cases[] = {
      {"silence from the start", 120s, {}, 120s, kStopped},
      {"a setting that is not positive gives two minutes", 0s, {}, 120s, kStopped},
      {"a short setting", 50ms, {}, 50ms, kStopped},
      {"any frame starts the timer again in full", 120s, {frameAt(60s, progress)}, 180s, kStopped},
      {"a frame a minute keeps the session open",
       120s,
       {frameAt(60s, progress), frameAt(120s, R"({"t":"OUT","d":"x"})"), frameAt(180s, progress),
        frameAt(240s, R"({"t":"exit","code":6})")},
       240s,
       6},
      {"the result a nanosecond before the timer", 120s, {frameAt(120s - 1ns, R"({"t":"exit","code":0})")},
       120s - 1ns, 0},
      {"the timer before a frame of its very moment", 120s, {frameAt(120s, R"({"t":"exit","code":0})")}, 120s,
       kStopped},
      {"a slow reader of the output holds the timer, then silence counts from the write's end",
       120s,
       {hold(10s), frameAt(10s, R"({"t":"out","d":"x"})"), release(500s)},
       620s,
       kStopped},
      {"a slow reader, then the result",
       120s,
       {hold(10s), frameAt(10s, R"({"t":"out","d":"x"})"), release(500s), frameAt(610s, R"({"t":"exit","code":3})")},
       610s,
       3},
      {"every frame of standard input sent is activity",
       120s,
       {frameAt(10s, request), type(100s, "abc"), type(200s, "d\xc3\xa9"), endInput(300s)},
       420s,
       kStopped},
      {"a slow producer of standard input is silence", 120s, {frameAt(10s, request)}, 130s, kStopped},
      {"standard input, then the result",
       120s,
       {frameAt(10s, request), type(100s, "abc"), endInput(200s), frameAt(319s, R"({"t":"exit","code":0})")},
       319s,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relayFixture fx;
    auto st = std::make_shared<stage>();
    fx.r.stdin = st->input();
    fx.r.stdout = std::make_shared<outputStream>(st->output(), "standard output");
    fx.r.timeout = c.timeout;
    std::atomic<bool> done{false};
    int64_t code = 0;
    std::thread supervisor([&] {
      code = fx.r.session(st->conn(), false, helloFrame{});
      done = true;
    });
    // Until the session has ended, or both sides wait on what only the test
    // can move: the conversation on the stage, the supervisor on the clock.
    // A minute of real time bounds a hang; nothing here is a measured margin.
    auto settle = [&] {
      for (int i = 0; i < 60000 && !done && !(st->idle() && fx.clock->waiting()); ++i)
        std::this_thread::sleep_for(1ms);
    };
    duration now{};
    std::optional<duration> endedAt;
    auto moveTo = [&](duration t) {
      fx.clock->advance(t - now);
      now = t;
      settle();
      if (done && !endedAt) endedAt = now;
    };
    settle();
    for (const event& e : c.events) {
      moveTo(e.at);
      if (done) break;
      e.act(*st);
      settle();
      if (done && !endedAt) endedAt = now;
    }
    if (!done) {
      moveTo(c.endsAt - 1ns);
      moveTo(c.endsAt);
    }
    // Frees a conversation that the session left behind, then a session
    // that has not ended.
    st->releaseOutput();
    st->endInput();
    if (!done) fx.clock->advance(1000h);
    supervisor.join();
    EXPECT_EQ(endedAt, c.endsAt);
    EXPECT_TRUE(st->closed());
    if (c.code == kStopped) {
      EXPECT_EQ(code, 3);
      EXPECT_EQ(fx.err->text(), stopped("").text);
    } else {
      EXPECT_EQ(code, c.code);
      EXPECT_EQ(fx.err->text(), "");
    }
  }
}

}  // namespace
}  // namespace zorvane
