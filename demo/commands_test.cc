/*
 * Runs commands entirely in memory, without a process or a socket. The client's frames are
 * prepared as a string, the channel writes into another, and what was written is parsed back into
 * frames for the checks. Because the input is complete before the command starts, a missing
 * "in-end" frame looks like a client that hung up.
 */
#include "commands.h"
#include "help.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane::demo {
namespace {

// The status is kept apart because answer returns it without writing an exit frame, so `frames`
// holds only what the command itself sent.
struct answered {
  int64_t code;
  std::vector<frame> frames;
};

// Answers `argv` with `input` as what the client sends after its hello.
answered answerOf(const std::vector<std::string>& argv, const std::string& input = "", helloFrame hello = {},
                  bool stopped = false) {
  stringReader in(input);
  lineReader lines(in);
  stringWriter out;
  stopSignal stop;
  // Stopped before the command starts, so its first pause already reports the stop.
  if (stopped) stop.stop();
  hello.Argv = argv;
  channel c(out, lines, hello, stop);
  answered a{answer(c, argv), {}};
  stringReader written(out.text());
  lineReader back(written);
  // Running out of written text makes readFrame return an error, which ends the loop.
  for (frame f; !readFrame(back, f);) a.frames.push_back(f);
  return a;
}

std::string in(const std::string& text) { return encodeFrame(frameMap{{"d", text}, {"t", "in"}}); }
const std::string kEnd = encodeFrame(frameMap{{"t", "in-end"}});

// The text of every "out" frame, checking each frame's size.
std::string outText(const std::vector<frame>& frames) {
  std::string text;
  for (const frame& f : frames) {
    if (f.T != "out") continue;
    // The limit applies to the decoded text, not to the longer encoded line.
    EXPECT_LE(f.D->size(), kMaxFrameText);
    text += *f.D;
  }
  return text;
}

TEST(AnswerTest, CatLosesNoByteAcrossFrames) {
  // Each line is 10 bytes long and holds a two-byte and a three-byte character, so that frame
  // limits can fall inside one. The limit at byte 196608 does: it is 8 bytes into a line, within
  // the euro sign, so the third piece has to end at 196606.
  std::string text;
  while (text.size() < 200000) text += "caf\xc3\xa9 \xe2\x82\xac\n";
  answered a = answerOf({"cat"}, in(text.substr(0, 70000)) + in(text.substr(70000)) + kEnd);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(a.frames.front().T, "stdin");
  // One "stdin" request and four "out" frames: 200000 bytes are more than three times 65536.
  EXPECT_EQ(a.frames.size(), 5u);
  EXPECT_EQ(outText(a.frames), text);
}

TEST(AnswerTest, HelpForOneCommandIsItsHelpText) {
  for (auto argv : {std::vector<std::string>{"help", "stream"}, {"stream", "--help"}}) {
    answered a = answerOf(argv);
    EXPECT_EQ(a.code, 0);
    ASSERT_EQ(a.frames.size(), 1u);
    EXPECT_EQ(*a.frames[0].D, commandHelp(*findCommand("stream")) + "\n");
  }
}

TEST(AnswerTest, StreamWritesNumberedLines) {
  answered a = answerOf({"stream", "100000"});
  std::string text = outText(a.frames);
  ASSERT_EQ(text.size(), 100000u);
  EXPECT_EQ(text.substr(0, 14), "00000000 abcde");
  EXPECT_EQ(text.substr(65536, 9), "00001024 ");
  EXPECT_EQ(a.frames.size(), 2u);
  // Zero bytes means no frame at all, not an empty one.
  EXPECT_EQ(answerOf({"stream", "0"}).frames.size(), 0u);
}

TEST(AnswerTest, WcCountsBytesAndNotesTruncation) {
  EXPECT_EQ(outText(answerOf({"wc"}, in("ab") + in("\xc3\xa9") + kEnd).frames), "4\n");
  EXPECT_EQ(outText(answerOf({"wc"}, in("abc") + encodeFrame(frameMap{{"t", "in-end"}, {"truncated", true}})).frames),
            "3 truncated\n");
}

TEST(AnswerTest, ClientGoneWhileSendingInput) {
  // kEnd is left out, so reading fails after "abc". The one frame expected is the request for
  // input: a partial text is not converted and sent.
  answered a = answerOf({"upper"}, in("abc"));
  EXPECT_NE(a.code, 0);
  EXPECT_EQ(a.frames.size(), 1u);
}

TEST(AnswerTest, UnknownCommandsAndBadArguments) {
  answered a = answerOf({"nope"});
  EXPECT_EQ(a.code, 2);
  ASSERT_EQ(a.frames.size(), 1u);
  EXPECT_EQ(*a.frames[0].D, "unknown command: nope\nRun \"zorvane help\" for the list of commands.\n");
  EXPECT_EQ(answerOf({"help", "nope"}).code, 2);
  for (std::vector<std::string> argv : std::vector<std::vector<std::string>>{
           {"fail"}, {"fail", "1.5"}, {"stream", "-1"}, {"sleep", "x"}, {"tick", "2"}, {"upper", "x"}}) {
    a = answerOf(argv);
    EXPECT_EQ(a.code, 2) << argv[0];
    // Exactly one frame also shows that `upper x` is refused before it asks for standard input.
    ASSERT_EQ(a.frames.size(), 1u) << argv[0];
    EXPECT_TRUE(a.frames[0].D->starts_with("usage: zorvane " + argv[0])) << *a.frames[0].D;
  }
}

TEST(AnswerTest, InfoShowsWhatTheHelloSaid) {
  helloFrame h;
  h.Cwd = "/w";
  h.StdoutTty = h.NoColor = true;
  EXPECT_EQ(outText(answerOf({"info"}, "", h).frames),
            "cwd: /w\nstdinTty: false\nstdoutTty: true\nstderrTty: false\nnoColor: true\n");
  // Comparing the whole text fixes the order of the members as well as their values.
  EXPECT_EQ(outText(answerOf({"info", "--json"}, "", h).frames),
            "{\"cwd\":\"/w\",\"stdinTty\":false,\"stdoutTty\":true,\"stderrTty\":false,\"noColor\":true}\n");
}

TEST(AnswerTest, StoppingEndsWaits) {
  // If the stop went unnoticed, this would hang for ten minutes rather than fail. `tick` sends
  // nothing because it waits before its first frame.
  EXPECT_EQ(answerOf({"sleep", "600"}, "", {}, true).code, 0);
  EXPECT_EQ(answerOf({"tick", "5", "600"}, "", {}, true).frames.size(), 0u);
}

}  // namespace
}  // namespace zorvane::demo
