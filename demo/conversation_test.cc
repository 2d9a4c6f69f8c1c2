// Requests over the real socket of a running application.
#include "conversation.h"

#include <gtest/gtest.h>

#include "app_process.h"
#include "help.h"

namespace zorvane::demo {
namespace {

// Each test runs an application of its own. The member order matters: data is built before app,
// which takes its path, and destroyed after it.
class ConversationTest : public testing::Test {
 protected:
  void SetUp() override {
    // The application listens before it writes this file, so once the file is there the socket can
    // be dialled.
    ASSERT_TRUE(waitForFile(data.path() + "/cli/endpoint.json"));
    ASSERT_FALSE(decodeEndpointFile(readFile(data.path() + "/cli/endpoint.json"), endpoint));
  }

  tempFolder data;
  appProcess app{data.path()};
  endpointFile endpoint;
};

TEST_F(ConversationTest, Echo) {
  EXPECT_EQ(show(ask(endpoint, {"echo", "a", "b"})), "out \"a b\\n\"\nexit 0\n");
}

TEST_F(ConversationTest, FailPassesAnyStatus) {
  // 300 is more than the eight bits of a POSIX exit status hold, and -1 is negative; both must
  // arrive unchanged.
  EXPECT_EQ(show(ask(endpoint, {"fail", "300", "disk", "full"})), "err \"disk full\\n\"\nexit 300\n");
  EXPECT_EQ(show(ask(endpoint, {"fail", "-1"})), "err \"failed with status -1\\n\"\nexit -1\n");
}

TEST_F(ConversationTest, UpperAsksForStandardInput) {
  // Only ASCII letters are raised; the two bytes of the accented letter pass through. The literals
  // are split so that the "f" is not read as part of the hex escape.
  EXPECT_EQ(show(ask(endpoint, {"upper"}, {"abc ", "d\xc3\xa9" "f\n"})),
            "stdin\nout \"ABC D\xc3\xa9" "F\\n\"\nexit 0\n");
}

TEST_F(ConversationTest, WrongOrMissingTokenGetsOneErrorAndExit) {
  const char* refused = "err \"invalid token\\n\"\nexit 77\n";
  std::string wrong = endpoint.Token;
  // Swaps the first character for one that surely differs, so that the length still fits and only
  // the content is wrong.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  EXPECT_EQ(show(ask({endpoint.Pipe, wrong}, {"echo", "x"})), refused);
  // An empty token and one with a character too many would both pass a comparison that stopped at
  // the shorter length.
  EXPECT_EQ(show(ask({endpoint.Pipe, ""}, {"echo", "x"})), refused);
  EXPECT_EQ(show(ask({endpoint.Pipe, endpoint.Token + "0"}, {"echo", "x"})), refused);
}

TEST_F(ConversationTest, BadHelloIsAUsageError) {
  rawClient client(endpoint.Pipe);
  // The string where argv needs an array fails the decoding, which is reported before the token,
  // absent here, is looked at.
  client.send("{\"t\":\"hello\",\"v\":1,\"argv\":\"echo\"}\n");
  std::vector<frame> frames;
  for (frame f; client.next(f);) frames.push_back(f);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].T, "err");
  EXPECT_TRUE(frames[0].D->starts_with("bad hello frame: ")) << *frames[0].D;
  EXPECT_EQ(frames[1].Code, 2);
}

TEST_F(ConversationTest, ServesClientsAtOnce) {
  // The first client holds its request open while the second is served.
  rawClient waiting(endpoint.Pipe);
  waiting.sendHello(endpoint.Token, {"cat"});
  frame f;
  // The "stdin" frame proves that cat has started and waits for input, so the next request really
  // overlaps it.
  ASSERT_TRUE(waiting.next(f));
  EXPECT_EQ(f.T, "stdin");
  EXPECT_EQ(show(ask(endpoint, {"echo", "meanwhile"})), "out \"meanwhile\\n\"\nexit 0\n");
  waiting.send(encodeFrame(frameMap{{"d", "held"}, {"t", "in"}}) + encodeFrame(frameMap{{"t", "in-end"}}));
  std::vector<frame> rest;
  while (waiting.next(f)) rest.push_back(f);
  EXPECT_EQ(show(rest), "out \"held\"\nexit 0\n");
}

TEST_F(ConversationTest, HelpAsTheHelpFilesHaveIt) {
  // generalHelp() ends with a line feed of its own, while commandHelp() does not, so one is added
  // for wc.
  auto printed = [](const std::string& text) { return show({{"out", text, {}, false}, {"exit", {}, 0, false}}); };
  EXPECT_EQ(show(ask(endpoint, {})), printed(generalHelp()));
  EXPECT_EQ(show(ask(endpoint, {"wc", "--help"})), printed(commandHelp(*findCommand("wc")) + "\n"));
}

TEST_F(ConversationTest, TickSendsSignsOfLife) {
  EXPECT_EQ(show(ask(endpoint, {"tick", "2", "0"})), "progress\nprogress\nexit 0\n");
}

}  // namespace
}  // namespace zorvane::demo
