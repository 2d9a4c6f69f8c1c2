// The endpoint's token goes to the application in the hello frame and
// nowhere else: not to standard output or error, not into a report, not into
// the arguments or environment of a process the relay starts, whatever fails
// after the relay has read it.
#include <unistd.h>

#include <gtest/gtest.h>

#include "fault_peer.h"
#include "relay_process.h"
#include "reports.h"

namespace zorvane::e2e {
namespace {

// Distinctive, so that finding it anywhere cannot be a coincidence.
const std::string kSecret = "Qx7-secret-token-Wz4Kp9";
const std::string kOtherSecret = "Rv2-second-token-Hm8Ld3";

struct SecretsTest : testing::Test {
  sandbox box;
  std::string record = box.home.path() + "/record";
  std::string environ = box.home.path() + "/environ";

  std::unique_ptr<faultPeer> serve(std::vector<step> script, const std::string& token = kSecret) {
    auto peer = std::make_unique<faultPeer>(box.cli + "/app.sock", std::move(script));
    EXPECT_TRUE(peer->listening());
    writeFile(box.cli + "/endpoint.json", peer->endpointJSON(token));
    return peer;
  }

  // Runs `call` in text and JSON mode; neither token may show in what it wrote.
  void expectNoSecret(invocation call) {
    for (outputTo out : {outputTo::terminal, outputTo::pipe}) {
      call.out = out;
      outcome r = runRelay(call);
      SCOPED_TRACE(out == outputTo::pipe ? "JSON mode" : "text mode");
      EXPECT_FALSE(r.timedOut);
      for (const std::string& secret : {kSecret, kOtherSecret}) {
        EXPECT_EQ(r.out.find(secret), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
      }
    }
  }

  // The launch probe as the application, recording its arguments and environment.
  invocation probed(std::vector<std::string> args) {
    writeFile(box.cli + "/state.json",
              std::string(R"({"enabled":true,"launch":{"exe":")") + LAUNCH_PROBE + R"(","args":["--cli-launch"]}})");
    invocation c = box.call(std::move(args));
    c.env.push_back("ZORVANE_PROBE_RECORD=" + record);
    c.env.push_back("ZORVANE_PROBE_ENVIRON=" + environ);
    return c;
  }

  void expectProbeWithoutSecret() {
    ASSERT_TRUE(waitForFile(record));
    ASSERT_TRUE(waitForFile(environ));
    std::string args = readFile(record), env = readFile(environ);
    EXPECT_NE(env.find("ZORVANE_PROBE_RECORD="), std::string::npos) << env;
    for (const std::string& secret : {kSecret, kOtherSecret}) {
      EXPECT_EQ(args.find(secret), std::string::npos) << args;
      EXPECT_EQ(env.find(secret), std::string::npos) << env;
    }
  }
};

// How an application can fail once it has the hello frame, and so the token.
struct failure {
  const char* name;
  std::vector<step> script;
};

std::vector<failure> failures() {
  return {
      {"closes", {readLine()}},
      {"closes mid-line", {readLine(), send("{\"t\":\"out\",\"d\":\"par")}},
      {"bad frame", {readLine(), send("token?\n")}},
      {"deep frame", {readLine(), send(std::string(100000, '[') + "\n")}},
      {"wrong answer", {readLine(), send("{\"t\":\"out\"}\n")}},
      {"wrong exit", {readLine(), send("{\"t\":\"exit\",\"code\":\"0\"}\n")}},
      {"times out", {readLine(), hold()}},
      {"input that cannot be read", {readLine(), send(kStdinFrame), hold()}},
      {"refuses the token", {readLine(), send(errFrame("invalid token\n")), send(exitFrame(77))}},
  };
}

TEST_F(SecretsTest, CommandAndHelpRoadsAfterTheConnection) {
  for (const failure& f : failures()) {
    SCOPED_TRACE(f.name);
    auto peer = serve(f.script);
    for (std::vector<std::string> args :
         {std::vector<std::string>{"search", "x"}, {"help", "search"}, {}}) {
      SCOPED_TRACE(args.empty() ? "no arguments" : args[0]);
      invocation call = box.call(args);
      call.env.push_back(kShortTimeout);
      call.inputPath = box.home.path();  // a folder: reading it fails
      expectNoSecret(call);
      // The token did reach the application, so the relay had read it.
      ASSERT_FALSE(peer->received().empty());
      ASSERT_FALSE(peer->received().back().empty());
      EXPECT_NE(peer->received().back()[0].find(kSecret), std::string::npos);
    }
  }
}

TEST_F(SecretsTest, RoadsThatReadTheTokenAndCannotConnect) {
  staleSocket(box.cli + "/old.sock");
  writeFile(box.cli + "/endpoint.json", R"({"pipe":")" + box.cli + R"(/old.sock","token":")" + kSecret + R"("})");
  writeFile(box.cli + "/help.json", R"({"find":"Find entries."})");
  for (std::vector<std::string> args : {std::vector<std::string>{"search", "--no-launch"}, {"help"}, {"help", "find"},
                                        {"help", "other"}, {"--no-launch", "-h"}}) {
    SCOPED_TRACE(args[0]);
    expectNoSecret(box.call(args));
  }
}

TEST_F(SecretsTest, LaunchedApplicationNeverSeesTheToken) {
  // The relay reads the stale endpoint's token, starts the application,
  // which publishes a live endpoint with another token, then fails.
  staleSocket(box.cli + "/old.sock");
  faultPeer live(box.cli + "/live.sock", {readLine(), send("nope\n")});
  writeFile(box.home.path() + "/live.json", live.endpointJSON(kOtherSecret));
  for (bool summon : {false, true}) {
    SCOPED_TRACE(summon ? "summon" : "command");
    ::unlink(record.c_str());
    ::unlink(environ.c_str());
    writeFile(box.cli + "/endpoint.json", R"({"pipe":")" + box.cli + R"(/old.sock","token":")" + kSecret + R"("})");
    invocation call = probed({summon ? "summon" : "search"});
    call.env.push_back("ZORVANE_PROBE_FROM=" + box.home.path() + "/live.json");
    call.env.push_back("ZORVANE_PROBE_TO=" + box.cli + "/endpoint.json");
    call.out = outputTo::pipe;
    outcome r = runRelay(call);
    EXPECT_EQ(r.status, summon ? 0 : 3) << r.err;
    for (const std::string& secret : {kSecret, kOtherSecret}) {
      EXPECT_EQ(r.out.find(secret), std::string::npos);
      EXPECT_EQ(r.err.find(secret), std::string::npos);
    }
    expectProbeWithoutSecret();
  }
}

}  // namespace
}  // namespace zorvane::e2e
