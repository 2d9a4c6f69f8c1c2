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
// frame before, and around the 32-byte blocks of the string scan.
TEST(EncodeFrameTest, InFrameIsTheMapsLine) {
  // Pieces about the 16-byte vectors and 32-byte blocks of the scan, with an
  // escape at their ends.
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
// with escapes, characters and ill-formed bytes on both sides of the 32-byte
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

// The inside of a JSON string decoded byte by byte, as the grammar and the
// Unicode Standard's table of well-formed sequences have it, apart from the
// relay's reader: each escape, surrogate pairs joined and any other surrogate
// as U+FFFD, each byte that begins no well-formed sequence as U+FFFD.
std::string referenceDecoded(std::string_view s) {
  auto utf8 = [](uint32_t cp) {
    std::string out;
    if (cp < 0x80) return std::string(1, static_cast<char>(cp));
    size_t n = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    for (size_t i = 0; i < n - 1; ++i, cp >>= 6) out.insert(out.begin(), static_cast<char>(0x80 | (cp & 0x3F)));
    out.insert(out.begin(), static_cast<char>((0xF00 >> n) | cp));
    return out;
  };
  auto hex = [&](size_t at) { return static_cast<uint32_t>(std::stoul(std::string(s.substr(at, 4)), nullptr, 16)); };
  // The first byte's range, then the others', of each row of the table.
  static const std::vector<std::vector<std::pair<int, int>>> kTable = {
      {{0xC2, 0xDF}, {0x80, 0xBF}},
      {{0xE0, 0xE0}, {0xA0, 0xBF}, {0x80, 0xBF}},
      {{0xE1, 0xEC}, {0x80, 0xBF}, {0x80, 0xBF}},
      {{0xED, 0xED}, {0x80, 0x9F}, {0x80, 0xBF}},
      {{0xEE, 0xEF}, {0x80, 0xBF}, {0x80, 0xBF}},
      {{0xF0, 0xF0}, {0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
      {{0xF1, 0xF3}, {0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}},
      {{0xF4, 0xF4}, {0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    auto at = [&](size_t k) -> unsigned { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0x100; };
    if (s[i] == '\\') {
      char e = s[i + 1];
      i += 2;
      if (e != 'u') {
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'b' ? '\b' : e == 'f' ? '\f' : e;
        continue;
      }
      uint32_t cp = hex(i);
      i += 4;
      if (cp >= 0xD800 && cp < 0xE000) {
        bool paired = cp < 0xDC00 && s.substr(i, 2) == "\\u" && hex(i + 2) >= 0xDC00 && hex(i + 2) < 0xE000;
        cp = paired ? 0x10000 + ((cp - 0xD800) << 10) + (hex(i + 2) - 0xDC00) : 0xFFFD;
        if (paired) i += 6;
      }
      out += utf8(cp);
      continue;
    }
    size_t len = at(0) < 0x80 ? 1 : 0;
    for (const auto& row : kTable) {
      size_t k = 0;
      while (k < row.size() && at(k) >= static_cast<unsigned>(row[k].first) && at(k) <= static_cast<unsigned>(row[k].second)) ++k;
      if (k == row.size()) len = k;
    }
    out += len ? std::string(s.substr(i, len)) : "\xEF\xBF\xBD";
    i += len ? len : 1;
  }
  return out;
}

// Makes each kernel that the processor runs the one in use in turn, then
// puts back the one that was.
template <typename F>
void forEachKernel(F f) {
  blockScan was = chosenScan();
  for (blockScan s : processorScans()) {
    useScan(s);
    f(nameOf(s));
  }
  useScan(was);
}

// Long texts through readFrame, decoded over their own bytes in the line
// reader's buffer by each kernel, against the reference: every escape, bytes
// beyond ASCII well-formed and not, rows of backslashes, each at the places
// around the ends of the first spans of 64 bytes, after a beginning that
// leaves the text as it was, shrinks it by a little, or by more than a span
// (runs are then copied a span at a time), with a long text after it.
TEST(ReadFrameTest, LongTextsDecodeAsTheReferenceWithEveryKernel) {
  const std::string pieces[] = {
      R"(\n)", R"(\t)", R"(\")", R"(\\)", R"(\/)", R"(\b\f\r)", R"(\u00e9)", R"(\u001b[0m)", R"(\u00E9\u65e5)",
      R"(\ud83d\ude00)", R"(\ud800x)", R"(\udc00)", R"(\ud83d\u0041)", R"(\ud83d\ud83d\ude00)", R"(\\\")",
      R"(\\\\\\)", R"(\\\\\\\n)", R"(\\\\\\\\\\\")", "\xc3\xa9", "\xe6\x97\xa5", "\xf0\x9f\x98\x80",
      "\xe2\x80\xa8", "\xff", "\xc3", "\xe6\x97z", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80", "\x80\x80",
      "\xf0\x9f\x98" R"(\n)", "\xc3" R"(\u00e9)"};
  const std::string starts[] = {"", R"(\n\t\"\\)", std::string(30, 'a') + R"(\u001b[0m)" + [] {
                                  std::string s;
                                  for (int i = 0; i < 20; ++i) s += R"(\u00e9\n)";
                                  return s;
                                }()};
  const std::string after = "caf\xc3\xa9 \xe6\x97\xa5 " R"(\tx\"y\\z\n)" + std::string(100, 'q') + R"(\u00e9 end)";
  std::vector<std::string> texts;
  for (const std::string& start : starts)
    for (const std::string& piece : pieces)
      for (size_t at = 0; at < 136; at = at == 7 ? 56 : at == 71 ? 120 : at + 1)
        texts.push_back(start + std::string(at, 'p') + piece + after);
  std::string stream;
  for (const std::string& text : texts) stream += "{\"t\":\"out\",\"d\":\"" + text + "\"}\n";
  forEachKernel([&](const char* kernel) {
    framesOf r(stream);
    ASSERT_TRUE(r.end.is(errUnexpectedEnd)) << kernel << ": " << r.end.message();
    ASSERT_EQ(r.frames.size(), texts.size()) << kernel;
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(r.frames[i].D, referenceDecoded(texts[i])) << kernel << ": " << texts[i];
  });
}

// A malformed escape anywhere in a long text is the same bad frame with
// every kernel.
TEST(ReadFrameTest, MalformedEscapesInLongTextsAreTheSameFaultWithEveryKernel) {
  std::vector<std::string> lines;
  for (std::string bad : {R"(\x)", R"(\u12G4)", R"(\u00)", "\\\x01", "\\\xc3\xa9", R"(\ud83d\u12)"})
    for (size_t at : {0, 5, 60, 63, 64, 70, 130})
      lines.push_back("{\"t\":\"out\",\"d\":\"" + std::string(at, 'a') + R"(\n)" + bad + std::string(200, 'z') + "\"}\n");
  lines.push_back("{\"t\":\"out\",\"d\":\"" + std::string(200, 'a') + "\\\n");
  std::vector<std::string> faults;
  forEachKernel([&](const char* kernel) {
    for (size_t i = 0; i < lines.size(); ++i) {
      framesOf r(lines[i]);
      ASSERT_TRUE(r.frames.empty()) << kernel << ": " << lines[i];
      if (faults.size() < lines.size()) faults.push_back(r.end.message());
      EXPECT_EQ(r.end.message(), faults[i]) << kernel << ": " << lines[i];
      EXPECT_EQ(r.end.message().rfind("bad frame: ", 0), 0u) << r.end.message();
    }
  });
}

// A text that U+FFFD makes longer than its escaped bytes only for a while
// (ill-formed bytes near its start, escapes later) is still decoded in the
// line, not into a copy of its own; one that ends longer is decoded into the
// frame's own buffer.
TEST(DecodeFrameTest, AnIllFormedStartStaysInTheLineWhenEscapesMakeRoom) {
  struct {
    std::string text;
    bool inLine;
  } cases[] = {
      {"\x80\xff" + std::string(3000, 'a') + R"(\n\t\n\t)" + std::string(3000, 'b'), true},
      {"\xc3" + std::string(200, 'a') + R"(\u00e9)" + std::string(200, 'b'), true},
      {std::string(100, '\xff') + std::string(100, 'a') + std::string(100, '\n'), false},
      {"\xff" + std::string(300, 'a'), false},
      {"\xff" + std::string(300, 'a') + R"(\n\n)", true},
  };
  for (const auto& c : cases) {
    std::string json = "{\"d\":\"" + c.text + "\"}";
    for (size_t i = 0; i < json.size(); ++i)
      if (json[i] == '\n') json.replace(i, 1, R"(\n)");
    frame copied, inPlace;
    ASSERT_FALSE(decodeFrame(std::string_view(json), copied));
    forEachKernel([&](const char* kernel) {
      std::string line = json;
      ASSERT_FALSE(decodeFrame(std::span<char>(line), inPlace)) << kernel;
      EXPECT_EQ(inPlace.D, copied.D) << kernel;
      EXPECT_EQ(inPlace.decoded.empty(), c.inLine) << kernel << ": " << c.text.substr(0, 20);
      bool viewsLine = inPlace.D->data() >= line.data() && inPlace.D->data() < line.data() + line.size();
      EXPECT_EQ(viewsLine, c.inLine) << kernel;
    });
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
