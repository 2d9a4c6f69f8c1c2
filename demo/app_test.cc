// The application's life as the relay sees it: the files it publishes, one
// instance per folder, and how it ends.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app_files.h"
#include "app_process.h"
#include "help.h"
#include "identity.h"

namespace zorvane::demo {
namespace {

// Members are initialised in the order they are declared, so `data` must stay above `cli`, and
// `cli` above `endpointPath`. Most tests wait for endpoint.json and then read the other files at
// once, which relies on the application publishing the endpoint after them.
struct AppTest : testing::Test {
  tempFolder data;
  std::string cli = data.path() + "/cli";
  std::string endpointPath = cli + "/endpoint.json";

  endpointFile endpoint() {
    endpointFile e;
    // decodeEndpointFile returns an error, so false means success. ASSERT_FALSE cannot be used
    // here, as it needs a function that returns void.
    EXPECT_FALSE(decodeEndpointFile(readFile(endpointPath), e));
    return e;
  }
};

bool isHexToken(const std::string& token) {
  // Upper-case digits fail as well: the token has to be exactly 64 characters of 0-9 and a-f.
  return token.size() == 64 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(AppTest, PublishesPrivateFilesAndEndpoint) {
  appProcess app(data.path());
  ASSERT_TRUE(waitForFile(endpointPath));
  EXPECT_EQ(modeOf(cli), 0700);
  for (const char* name : {"state.json", "help.txt", "help.json", "endpoint.json"})
    EXPECT_EQ(modeOf(cli + "/" + name), 0600) << name;
  // The published path is the resolved one, so ZORVANE_APP goes through canonical before the two
  // are compared.
  EXPECT_EQ(readFile(cli + "/state.json"), stateJSON(true, std::filesystem::canonical(ZORVANE_APP), {}));
  EXPECT_EQ(readFile(cli + "/help.txt"), generalHelp());
  EXPECT_EQ(readFile(cli + "/help.json"), helpJSON());

  endpointFile e = endpoint();
  EXPECT_TRUE(isHexToken(e.Token)) << e.Token;
  struct stat st;
  ASSERT_EQ(::stat(e.Pipe.c_str(), &st), 0) << e.Pipe;
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AppTest, StateCarriesTheSettingsIntoTheLaunchPlan) {
  appProcess app(data.path(), {"--summon", "--idle-exit=60"});
  ASSERT_TRUE(waitForFile(endpointPath));
  appState state;
  ASSERT_FALSE(decodeAppState(readFile(cli + "/state.json"), state));
  EXPECT_EQ(state.Enabled, true);
  EXPECT_EQ(state.Version, kVersion);
  ASSERT_TRUE(state.Launch);
  // "--summon" is not carried over, while "--idle-exit=60" is; the leading "--cli-launch" comes
  // from stateJSON.
  EXPECT_EQ(state.Launch->Args, (std::vector<std::string>{"--cli-launch", "--idle-exit=60"}));
}

TEST_F(AppTest, SecondInstanceLeavesAtOnce) {
  appProcess first(data.path());
  ASSERT_TRUE(waitForFile(endpointPath));
  std::string published = readFile(endpointPath);
  // Started only once the first instance has published, so that it is sure to find the folder
  // taken. The echo below shows that the first one still serves.
  appProcess second(data.path(), {"--summon"});
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(readFile(endpointPath), published);
  EXPECT_EQ(show(ask(endpoint(), {"echo", "still", "here"})), "out \"still here\\n\"\nexit 0\n");
}

TEST_F(AppTest, TerminationWithdrawsEndpointAndSocket) {
  appProcess app(data.path());
  ASSERT_TRUE(waitForFile(endpointPath));
  // Read the socket's path before the signal: the endpoint file that names it is gone afterwards.
  std::string socket = endpoint().Pipe;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
  EXPECT_EQ(modeOf(endpointPath), -1);
  EXPECT_EQ(modeOf(socket), -1);
  // state.json has to outlive the process; only the endpoint and the socket are withdrawn.
  EXPECT_EQ(modeOf(cli + "/state.json"), 0600);
}

TEST_F(AppTest, TerminationEndsClientsInTheMiddle) {
  appProcess app(data.path());
  ASSERT_TRUE(waitForFile(endpointPath));
  endpointFile e = endpoint();
  rawClient client(e.Pipe);
  client.sendHello(e.Token, {"cat"});
  frame f;
  // Receiving "stdin" proves that `cat` is running and waits for input. None is ever sent, so only
  // the signal can end this request.
  ASSERT_TRUE(client.next(f));
  EXPECT_EQ(f.T, "stdin");
  app.signal(SIGINT);
  EXPECT_EQ(app.wait(), 0);
  EXPECT_FALSE(client.next(f));
  EXPECT_EQ(modeOf(endpointPath), -1);
}

// `stop` answers, then ends the application as a termination signal does.
TEST_F(AppTest, StopAnswersThenEndsTheApplication) {
  appProcess app(data.path());
  ASSERT_TRUE(waitForFile(endpointPath));
  std::string socket = endpoint().Pipe;
  // ask returns once the connection has ended, so the complete answer is compared before the wait
  // for the process.
  EXPECT_EQ(show(ask(endpoint(), {"stop"})), "out \"The demo application stops.\\n\"\nexit 0\n");
  EXPECT_EQ(app.wait(), 0);
  EXPECT_EQ(modeOf(endpointPath), -1);
  EXPECT_EQ(modeOf(socket), -1);
}

TEST_F(AppTest, IdleApplicationEndsAndCleansUp) {
  // There is no wait for endpoint.json here: with an idle time of 0.1 s the file may come and go
  // between two looks.
  appProcess app(data.path(), {"--cli-launch", "--idle-exit=0.1"});
  EXPECT_EQ(app.wait(), 0);
  EXPECT_EQ(modeOf(endpointPath), -1);
  EXPECT_EQ(modeOf(cli + "/app.sock"), -1);
}

TEST_F(AppTest, CommandLineOffPublishesNoEndpoint) {
  appProcess app(data.path(), {"--cli-launch", "--command-line-off"});
  // state.json is the file to wait for, since endpoint.json is not expected at all in this mode.
  ASSERT_TRUE(waitForFile(cli + "/state.json"));
  appState state;
  ASSERT_FALSE(decodeAppState(readFile(cli + "/state.json"), state));
  EXPECT_EQ(state.Enabled, false);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0);
  EXPECT_EQ(modeOf(endpointPath), -1);
  EXPECT_EQ(modeOf(cli + "/app.sock"), -1);
}

TEST_F(AppTest, RefusesOtherArguments) {
  // The explicit {} replaces the default "--cli-launch", so this process gets no arguments.
  EXPECT_EQ(appProcess(data.path(), {}).wait(), 2);
  EXPECT_EQ(appProcess(data.path(), {"--cli-launch", "--bogus"}).wait(), 2);
  // The folder must not even exist: bad arguments are refused before anything is created.
  EXPECT_EQ(modeOf(cli), -1);
}

}  // namespace
}  // namespace zorvane::demo
