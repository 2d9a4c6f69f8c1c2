/*
 * Checks decodeHello with a frame encoded and read back, with lines it must refuse, and with
 * unusual keys.
 */
#include "hello.h"

#include <gtest/gtest.h>

namespace zorvane::demo {
namespace {

TEST(DecodeHelloTest, ReadsWhatTheRelayWrites) {
  helloFrame sent;
  sent.Token = "t0k";
  sent.Argv = {"echo", "a\"b", ""};
  sent.Cwd = "/home/u";
  sent.StdinTty = sent.StderrTty = sent.NoColor = true;
  std::string line = encodeFrame(sent);
  line.pop_back();
  helloFrame got;
  ASSERT_FALSE(decodeHello(line, got));
  // Comparing the encoded forms checks the written fields in one go.
  EXPECT_EQ(encodeFrame(got), encodeFrame(sent));
}

TEST(DecodeHelloTest, RefusesWhatIsNotAVersionOneHello) {
  helloFrame h;
  // In order: texts that are not exactly one object, a missing or wrong kind or version, and
  // values of the wrong type.
  for (const char* text : {
           "", "[]", "null", "{\"t\":\"hello\",\"v\":1", "{\"t\":\"hello\",\"v\":1} {}",
           "{\"v\":1}", "{\"t\":\"in\",\"v\":1}", "{\"t\":\"hello\"}", "{\"t\":\"hello\",\"v\":2}",
           "{\"t\":\"hello\",\"v\":1,\"argv\":\"echo\"}", "{\"t\":\"hello\",\"v\":1,\"argv\":[null]}",
           "{\"t\":\"hello\",\"v\":1,\"stdinTty\":1}", "{\"t\":\"hello\",\"v\":1.0}"})
    EXPECT_TRUE(decodeHello(text, h)) << text;
}

TEST(DecodeHelloTest, KeysAsTheWireMatchesThem) {
  helloFrame h;
  // Case does not matter and the later key wins, so "b" replaces "a".
  ASSERT_FALSE(decodeHello("{\"T\":\"hello\",\"V\":1,\"Token\":\"a\",\"token\":\"b\",\"cwd\":null,\"extra\":[1]}", h));
  EXPECT_EQ(h.Token, "b");
  EXPECT_EQ(h.Cwd, "");
}

}  // namespace
}  // namespace zorvane::demo
