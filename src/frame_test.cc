#include "frame.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

TEST(EncodeFrameTest, HelloMembersInWireOrder) {
  helloFrame h;
  h.Token = "tok";
  h.Cwd = "/w";
  h.StdoutTty = true;
  EXPECT_EQ(encodeFrame(h),
            "{\"t\":\"hello\",\"v\":1,\"token\":\"tok\",\"argv\":[],\"cwd\":\"/w\",\"stdinTty\":false,"
            "\"stdoutTty\":true,\"stderrTty\":false,\"noColor\":false}\n");
  h.Argv = {"a<b>&c", "\xff", "\xe2\x80\xa8"};
  std::string line = encodeFrame(h);
  EXPECT_NE(line.find("\"argv\":[\"a<b>&c\",\"\xef\xbf\xbd\",\"\\u2028\"]"), std::string::npos) << line;
}

TEST(EncodeFrameTest, MapsInAscendingKeyOrder) {
  EXPECT_EQ(encodeFrame(frameMap{{"t", "in"}, {"d", "abc"}}), "{\"d\":\"abc\",\"t\":\"in\"}\n");
  EXPECT_EQ(encodeFrame(frameMap{{"t", "in-end"}}), "{\"t\":\"in-end\"}\n");
  EXPECT_EQ(encodeFrame(frameMap{{"truncated", true}, {"t", "in-end"}}), "{\"t\":\"in-end\",\"truncated\":true}\n");
}

// The pump's "in" frame is the map's line, also when its buffer held a longer
// frame before, and around the 16-byte steps of the string scan.
TEST(EncodeFrameTest, InFrameIsTheMapsLine) {
  // Pieces about the 16- and 32-byte blocks of the scan, with an escape at
  // their ends.
  struct {
    std::string piece, line;
  } cases[] = {
      {"", R"({"d":"","t":"in"})"},
      {"abc", R"({"d":"abc","t":"in"})"},
      {"abcdefghijklmno\"", R"({"d":"abcdefghijklmno\"","t":"in"})"},
      {"abcdefghijklmnop\"", R"({"d":"abcdefghijklmnop\"","t":"in"})"},
      {"\"abcdefghijklmnopqrstuvwxyz01234\\", R"({"d":"\"abcdefghijklmnopqrstuvwxyz01234\\","t":"in"})"},
      {"tab\tnew\nline\x01\x1f\x7f", "{\"d\":\"tab\\tnew\\nline\\u0001\\u001f\x7f\",\"t\":\"in\"}"},
      {"\b\f\r", R"({"d":"\b\f\r","t":"in"})"},
      {"caf\xc3\xa9 \xe2\x80\xa8 \xe2\x80\xa9 \xf0\x9f\x98\x80",
       "{\"d\":\"caf\xc3\xa9 \\u2028 \\u2029 \xf0\x9f\x98\x80\",\"t\":\"in\"}"},
      {"bad \xff\xc3 end\xe2\x80", "{\"d\":\"bad \xef\xbf\xbd\xef\xbf\xbd end\xef\xbf\xbd\xef\xbf\xbd\",\"t\":\"in\"}"},
      {"<>&", R"({"d":"<>&","t":"in"})"},
      {std::string(15, '\x01'), R"({"d":")" + [] {
         std::string s;
         for (int i = 0; i < 15; ++i) s += "\\u0001";
         return s;
       }() + R"(","t":"in"})"},
  };
  std::vector<char> line(inFrameRoom(64), '#');
  for (const auto& c : cases) {
    EXPECT_EQ(encodeInFrame(c.piece, line.data()), c.line + "\n") << c.piece;
    EXPECT_EQ(encodeFrame(frameMap{{"d", c.piece}, {"t", "in"}}), c.line + "\n") << c.piece;
  }
}

// Reads every frame of `stream`; the last element is the error that ended it.
struct framesOf {
  std::vector<frame> frames;
  error end;
  framesOf(std::string stream, size_t buffer = 65536, size_t chunk = SIZE_MAX) {
    stringReader in(std::move(stream), chunk);
    lineReader lines(in, buffer);
    frame f;
    while (!(end = readFrame(lines, f))) frames.push_back(f);
  }
};

TEST(ReadFrameTest, DecodesKindsTextCodeAndTruncation) {
  framesOf r("{\"t\":\"out\",\"d\":\"hi\\n\"}\n{\"t\":\"exit\",\"code\":-300,\"truncated\":true}\n");
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[0].T, "out");
  EXPECT_EQ(r.frames[0].D, "hi\n");
  EXPECT_FALSE(r.frames[0].Code);
  EXPECT_EQ(r.frames[1].Code, -300);
  EXPECT_TRUE(r.frames[1].Truncated);
  EXPECT_TRUE(r.end.is(errUnexpectedEnd));
}

TEST(ReadFrameTest, LineEndingsAndBlankLines) {
  framesOf r(std::string("\n\r\n \t\r\n\xc2\xa0\xe3\x80\x80\n{\"t\":\"a\"}\r\r\n{\"t\":\"b\"}\n  {\"t\":\"c\"}  \n"));
  ASSERT_EQ(r.frames.size(), 3u) << r.end.message();
  EXPECT_EQ(r.frames[0].T, "a");
  EXPECT_EQ(r.frames[2].T, "c");
}

// One frame read after another into the same record: each starts afresh,
// whatever text the one before it held.
TEST(ReadFrameTest, ReusedFrameStartsAfresh) {
  stringReader in(
      "{\"t\":\"out\",\"d\":\"first text, a long one\"}\n{\"t\":\"x\"}\n{\"d\":\"b\",\"t\":\"err\"}\n"
      "{\"t\":\"out\",\"d\":null}\n{\"t\":\"out\",\"d\":\"\"}\n{\"d\":\"a\",\"d\":\"c\"}\n");
  lineReader lines(in);
  frame f;
  std::vector<std::optional<std::string>> texts;
  while (!readFrame(lines, f)) texts.push_back(f.D ? std::optional<std::string>(*f.D) : std::nullopt);
  std::vector<std::optional<std::string>> want = {"first text, a long one", {}, "b", {}, "", "c"};
  EXPECT_EQ(texts, want);
}

// A text without escapes is seen in the line itself; one with escapes, or
// with bytes beyond ASCII, is decoded. Either way a copy keeps its text after
// the reader has moved on, and so does a frame moved into a vector.
TEST(ReadFrameTest, CopiesKeepTheirTextAfterTheNextRead) {
  // As written in the line, and as decoded.
  const char* texts[] = {"plain text", R"(esc\\aped\n)", R"(caf\u00e9)", "caf\xc3\xa9", "", R"(\")"};
  const char* wants[] = {"plain text", "esc\\aped\n", "caf\xc3\xa9", "caf\xc3\xa9", "", "\""};
  std::string stream;
  for (const char* t : texts) stream += std::string("{\"t\":\"out\",\"d\":\"") + t + "\"}\n";
  for (size_t buffer : {size_t{16}, size_t{65536}}) {
    stringReader in(stream, 5);
    lineReader lines(in, buffer);
    frame f;
    std::vector<frame> kept;
    while (!readFrame(lines, f)) {
      frame copy = f;
      kept.push_back(copy);
    }
    ASSERT_EQ(kept.size(), std::size(wants));
    for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].D, wants[i]) << i << " buffer " << buffer;
  }
}

// Decoded over its own escaped bytes, a text is what decoding a copy gives:
// with escapes, characters and ill-formed bytes on both sides of the 16-byte
// blocks, and with U+FFFD outgrowing the bytes it replaces before escapes
// have made room (then the text goes to the frame's own buffer).
TEST(DecodeFrameTest, InPlaceGivesTheSameText) {
  const std::string texts[] = {
      "", "plain", R"(a\nb)", std::string(15, 'p') + R"(\t)" + std::string(17, 'q'),
      std::string(31, 'p') + R"(\u001b[0m\\)" + std::string(40, 'q'), "caf\xc3\xa9 \xe6\x97\xa5\xf0\x9f\x98\x80",
      "\xff", "\xff\xff\xc3", R"(\n\n\n)" "\xff\xff", std::string(16, '\xff') + R"(\"\u00e9\ud83d\ude00)",
      R"(\u0041\u00e9\u2028\ud800x\udc00)" + std::string(20, 'z') + "\xed\xa0\x80",
      std::string(40, 'p') + "\xe2\x80\xa8" + std::string(3, '\x80') + R"(\/)",
      R"(\n)" "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", R"(\n\n)" "\xe6\x97\xa5\xf0\x9f\x98\x80", R"(\n\n\n)" "\xf0\x9f\x98\x80"};
  for (const std::string& text : texts) {
    std::string line = "{\"t\":\"out\",\"d\":\"" + text + "\",\"t\":\"x\"}";
    frame copied, inPlace;
    ASSERT_FALSE(decodeFrame(std::string_view(line), copied)) << text;
    ASSERT_FALSE(decodeFrame(std::span<char>(line), inPlace)) << text;
    EXPECT_EQ(inPlace.D, copied.D) << text;
    EXPECT_EQ(inPlace.T, "x");
  }
}

TEST(ReadFrameTest, CompleteObjectWithoutLineFeedIsUnexpectedEnd) {
  framesOf r("{\"t\":\"exit\",\"code\":0}");
  EXPECT_TRUE(r.frames.empty());
  EXPECT_TRUE(r.end.is(errUnexpectedEnd));
}

TEST(ReadFrameTest, KeysValuesAndNulls) {
  struct {
    const char* line;
    std::string T;
    std::optional<std::string> D;
    std::optional<int64_t> Code;
  } cases[] = {
      {"null", "", {}, {}},
      {"{}", "", {}, {}},
      {R"({"T":"out","D":"x"})", "out", "x", {}},
      {R"({"CODE":7,"t":"exit"})", "exit", {}, 7},
      {R"({"t":"exit","code":1,"code":2})", "exit", {}, 2},
      {R"({"t":"out","d":null})", "out", {}, {}},
      {R"({"t":"exit","code":1,"code":null})", "exit", {}, {}},
      {R"({"t":"x","t":null})", "x", {}, {}},
      {R"({"t":"x","extra":{"a":[1,2,{"b":null}]},"t2":5})", "x", {}, {}},
      {R"({"t":"OUT","d":""})", "OUT", "", {}},
  };
  for (const auto& c : cases) {
    frame f;
    error err = decodeFrame(c.line, f);
    ASSERT_FALSE(err) << c.line << ": " << err.message();
    EXPECT_EQ(f.T, c.T) << c.line;
    EXPECT_EQ(f.D, c.D) << c.line;
    EXPECT_EQ(f.Code, c.Code) << c.line;
  }
}

TEST(ReadFrameTest, BadFramesNameTheFaultAndLeaveTheReaderAtTheNextLine) {
  const char* bad[] = {
      R"({"t":"exit","code":"1"})", R"({"t":"exit","code":1.5})", R"({"t":"exit","code":1e3})",
      R"({"t":1})", R"({"d":5,"t":"hello"})", R"({"truncated":"yes"})", R"({"code":[]})",
      R"({"t":"a"}{"t":"b"})", R"({"t":"a")", "[]", "\"out\"", "42", R"({"t":"a",})",
      R"({"x":[1,]})", "{\"t\":\"a\x01\"}", R"({"t":"a"} x)", R"({"d":"abc)", R"({"d":"abc"x})",
  };
  for (const char* line : bad) {
    framesOf r(std::string(line) + "\n{\"t\":\"next\"}\n");
    ASSERT_EQ(r.frames.size(), 0u) << line;
    std::string m = r.end.message();
    EXPECT_EQ(m.rfind("bad frame: ", 0), 0u) << line << " -> " << m;
    EXPECT_GT(m.size(), std::string("bad frame: ").size());

    stringReader in(std::string(line) + "\n{\"t\":\"next\"}\n");
    lineReader lines(in);
    frame f;
    EXPECT_TRUE(readFrame(lines, f));
    ASSERT_FALSE(readFrame(lines, f)) << line;
    EXPECT_EQ(f.T, "next");
  }
}

TEST(ReadFrameTest, InvalidUtf8InStringsBecomesReplacement) {
  framesOf r("{\"t\":\"out\",\"d\":\"a\xff\xc3\"}\n");
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].D, "a\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(ReadFrameTest, LinesLongerThanTheBufferAreGatheredWhole) {
  std::string big(300000, 'x');
  std::string stream = "{\"t\":\"out\",\"d\":\"" + big + "\"}\n{\"t\":\"out\",\"d\":\"" + big + "y\"}\n";
  for (size_t chunk : {size_t{1000}, size_t{7}, SIZE_MAX}) {
    framesOf r(stream, 64, chunk);
    ASSERT_EQ(r.frames.size(), 2u) << chunk;
    EXPECT_EQ(r.frames[0].D, big);
    EXPECT_EQ(r.frames[1].D, big + "y");
  }
}

TEST(ReadFrameTest, MillionBracketsIsABadFrameNotACrash) {
  framesOf r("{\"t\":\"out\",\"x\":" + std::string(1000000, '[') + "\n");
  EXPECT_EQ(r.end.message(), "bad frame: exceeded max depth");
  framesOf top(std::string(1000000, '[') + "\n");
  EXPECT_EQ(top.end.message().rfind("bad frame: ", 0), 0u);
}

}  // namespace
}  // namespace zorvane
