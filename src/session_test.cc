#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "json_writer.h"
#include "test_support.h"

namespace zorvane {
namespace {

using namespace std::chrono_literals;

// The application's end of a socket pair, driven by a test script.
class appEnd {
 public:
  explicit appEnd(int fd) : fd_(fd) {}
  ~appEnd() { ::close(fd_); }
  std::string line() {
    std::string out;
    char c;
    while (::read(fd_, &c, 1) == 1) {
      out += c;
      if (c == '\n') break;
    }
    return out;
  }
  void send(std::string_view bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct SessionTest : ::testing::Test {
  relayFixture fx;
  helloFrame hello;
  std::string helloSeen;

  // Holds a session against `script`, which plays the application.
  int64_t run(std::function<void(appEnd&)> script, bool json = false) {
    int fds[2];
    EXPECT_EQ(socketPair(fds), 0);
    std::thread app([&, fd = fds[1]] {
      appEnd a(fd);
      helloSeen = a.line();
      script(a);
    });
    hello.Token = "secret";
    hello.Argv = {"search", "x"};
    int64_t code = fx.r.session(socketConnection(fds[0]), json, hello);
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
    fx.r.stderr = fresh.err;
    int64_t code = run([&](appEnd& a) { a.send(c.frames); }, true);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(fx.err->text(), "{\"error\":{\"code\":\"UNAVAILABLE\",\"message\":\"Zorvane stopped responding. A write "
                              "may or may not have been applied; check with `get`/`search` before retrying.\","
                              "\"hint\":\"Start Zorvane if it is not running, then verify before retrying.\","
                              "\"details\":{\"reason\":" +
                                  [&] { std::string q; appendJSONString(q, c.reason); return q; }() + "}}}\n")
        << c.frames;
  }
}

TEST_F(SessionTest, HelloThatCannotBeSentStops) {
  int fds[2];
  ASSERT_EQ(socketPair(fds), 0);
  ::close(fds[1]);
  EXPECT_EQ(fx.r.session(socketConnection(fds[0]), false, hello), 3);
  EXPECT_NE(fx.err->text().find("reason: could not send the request\n"), std::string::npos) << fx.err->text();
}

TEST_F(SessionTest, SilenceEndsInStoppedWithoutReasonAndClosesTheConnection) {
  fx.r.timeout = 50ms;
  bool sawClose = false;
  int64_t code = run([&](appEnd& a) { sawClose = a.line().empty(); });
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(sawClose);
  EXPECT_EQ(fx.err->text().find("reason:"), std::string::npos);
  EXPECT_EQ(fx.err->text().rfind("Error: Zorvane stopped responding.", 0), 0u);
}

TEST_F(SessionTest, AnyFrameKeepsTheSessionAlive) {
  fx.r.timeout = 150ms;
  int64_t code = run([](appEnd& a) {
    for (int i = 0; i < 8; ++i) {
      std::this_thread::sleep_for(50ms);
      a.send("{\"t\":\"progress\"}\n");
    }
    a.send("{\"t\":\"exit\",\"code\":6}\n");
  });
  EXPECT_EQ(code, 6);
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
  EXPECT_EQ(fx.err->text(),
            "Error: Could not read standard input; the request was cancelled and nothing was written.\n"
            "Hint: Fix the input source and retry.\nreason: read /dev/stdin: Is a directory\n");
}

TEST_F(SessionTest, StdinThatCannotBeSentStops) {
  fx.r.stdin = std::make_shared<stringReader>("data");
  int64_t code = run([](appEnd& a) {
    ::shutdown(a.fd(), SHUT_RD);
    a.send("{\"t\":\"stdin\"}\n");
  });
  EXPECT_EQ(code, 3);
  EXPECT_NE(fx.err->text().find("reason: could not send standard input\n"), std::string::npos) << fx.err->text();
}

TEST_F(SessionTest, TimeoutWhileTheConversationIsBlockedOnStdin) {
  // A pipe nobody writes to stands for a terminal nobody types on.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  struct pipeReader : byteReader {
    int fd;
    explicit pipeReader(int fd) : fd(fd) {}
    readResult Read(char* buf, size_t size) override {
      ssize_t n = ::read(fd, buf, size);
      return {n > 0 ? size_t(n) : 0, n == 0, {}};
    }
  };
  fx.r.stdin = std::make_shared<pipeReader>(p[0]);
  fx.r.timeout = 50ms;
  int64_t code = run([](appEnd& a) {
    a.send("{\"t\":\"stdin\"}\n");
    a.line();
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(fx.err->text().find("reason:"), std::string::npos);
  ::close(p[1]);  // lets the abandoned conversation finish
}

TEST_F(SessionTest, MemoryThatRunsOutInTheConversationStops) {
  struct noRoom : byteWriter {
    error Write(std::string_view) override { throw std::bad_alloc(); }
  };
  fx.r.stdout = std::make_shared<noRoom>();
  EXPECT_EQ(run([](appEnd& a) { a.send("{\"t\":\"out\",\"d\":\"x\"}\n"); }), 3);
  EXPECT_NE(fx.err->text().find("Error: Zorvane stopped responding."), std::string::npos) << fx.err->text();
  EXPECT_NE(fx.err->text().find("reason: out of memory\n"), std::string::npos) << fx.err->text();
}

TEST_F(SessionTest, ASlowReaderOfTheOutputIsNotSilence) {
  // Each write takes four timeouts, as a pager would that nobody scrolls.
  struct slowWriter : stringWriter {
    error Write(std::string_view data) override {
      std::this_thread::sleep_for(200ms);
      return stringWriter::Write(data);
    }
  };
  fx.r.timeout = 50ms;
  auto slow = std::make_shared<slowWriter>();
  fx.r.stdout = slow;
  EXPECT_EQ(run([](appEnd& a) { a.send("{\"t\":\"out\",\"d\":\"1\"}\n{\"t\":\"out\",\"d\":\"2\"}\n{\"t\":\"exit\",\"code\":0}\n"); }), 0);
  EXPECT_EQ(slow->text(), "12");
  EXPECT_EQ(fx.err->text(), "");
  // Once the write is done, the application's own silence counts again.
  EXPECT_EQ(run([](appEnd& a) {
              a.send("{\"t\":\"out\",\"d\":\"3\"}\n");
              a.line();
            }),
            3);
  EXPECT_EQ(slow->text(), "123");
  EXPECT_EQ(fx.err->text().rfind("Error: Zorvane stopped responding.", 0), 0u);
  EXPECT_EQ(fx.err->text().find("reason:"), std::string::npos);
}

}  // namespace
}  // namespace zorvane
