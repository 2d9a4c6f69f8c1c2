/*
 * Checks the JSON writer against exact output bytes, and the reader against tables of texts with
 * the result each must give. Whole texts are judged by reading one value and then demanding the
 * end, so a good value with something after it still fails. Each case gets a fresh reader, because
 * a reader keeps its position and its fault.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_reader.h"
#include "json_writer.h"

namespace zorvane {
namespace {

std::string jsonQuoted(std::string_view s) {
  std::string out;
  appendJSONString(out, s);
  return out;
}

// The control-byte case passes its length, since a plain literal would end at its zero byte. 0x7f
// is not below 0x20, so it goes out unescaped.
TEST(JsonWriterTest, EscapesAsTheWireExpects) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain <>&", "\"plain <>&\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"\x7f", "\"\x7f\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
      {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
      {"a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
      {"\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},        // cut short: one U+FFFD per byte
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // encoded surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonQuoted(c.in), c.out) << c.in;
    // Past 128 bytes, where the writer may take blocks of 32, at each place
    // within a block.
    for (size_t at = 128; at < 160; ++at) {
      // Offsets 128 to 159 cover all 32 positions within a block, and 40 bytes after the case
      // leave more than one block still to copy.
      std::string before(at, 'p'), after(40, 'q');
      std::string want = "\"" + before + c.out.substr(1, c.out.size() - 2) + after + "\"";
      EXPECT_EQ(jsonQuoted(before + c.in + after), want) << c.in << " at " << at;
    }
  }
}

// text() adds the closing brace to a copy, so `inner` can be nested whole. The first member gets
// no comma because the text is still only the opening brace.
TEST(JsonWriterTest, ObjectsAreCompactAndInOrder) {
  jsonObject inner;
  inner.str("reason", "x");
  jsonObject o;
  o.str("b", "1").integer("a", -7).boolean("c", true).strings("l", {}).strings("m", {"x", "y"}).object("d", inner);
  EXPECT_EQ(o.text(), R"({"b":"1","a":-7,"c":true,"l":[],"m":["x","y"],"d":{"reason":"x"}})");
}

bool valid(std::string_view text) {
  jsonReader r(text);
  return r.skip() && r.end();
}

TEST(JsonReaderTest, GrammarIsStrict) {
  for (const char* ok : {"{}", " [1, -0, 0.5e+3, \"\", true, false, null] ", "{\"a\":{\"b\":[{}]}}", "\"\\u00e9\""})
    EXPECT_TRUE(valid(ok)) << ok;
  // "{} {}" and "{}x" start with a good value, so it is `end` that must refuse them.
  for (const char* bad : {"", " ", "{", "{\"a\":1,}", "[1,]", "01", "1.", ".5", "+1", "-", "1e", "tru", "nul",
                          "\"a", "\"\\x\"", "\"\\u12\"", "{} {}", "{}x", "/*c*/{}", "\xef\xbb\xbf{}", "{'a':1}",
                          "[1 2]", "{\"a\" 1}", "{1:2}", "\"tab\there\"", "NaN", "Infinity"})
    EXPECT_FALSE(valid(bad)) << bad;
}

// Exactly kMaxDepth brackets pass. The fault text shows that the million open ones fail for their
// depth and not for the missing closes.
TEST(JsonReaderTest, DepthIsBoundedAndCostsNoStack) {
  std::string ok = std::string(jsonReader::kMaxDepth, '[') + std::string(jsonReader::kMaxDepth, ']');
  EXPECT_TRUE(valid(ok));
  std::string deep(1000000, '[');
  jsonReader r(deep);
  EXPECT_FALSE(r.skip());
  EXPECT_EQ(r.fault(), "exceeded max depth");
}

// A surrogate pair joins as 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600. After a lone high half, the
// next escape is still read by itself, so a second high half can pair with the low one that
// follows.
TEST(JsonReaderTest, StringsDecodeEscapesSurrogatesAndBadBytes) {
  struct {
    std::string in, out;
  } cases[] = {
      {R"("a\"\\\/\b\f\n\r\t")", "a\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u2192")", "\xc3\xa9\xe2\x86\x92"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},                 // lone high surrogate
      {R"("\ude00")", "\xef\xbf\xbd"},                   // lone low surrogate
      {R"("\ud83d\u0041")", "\xef\xbf\xbd" "A"},         // high then a non-surrogate
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"\"a\xff\xfe\"", "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"\"\xc3\"", "\xef\xbf\xbd"},
      {"\"\x7f\"", "\x7f"},
  };
  for (const auto& c : cases) {
    jsonReader r(c.in);
    std::string s;
    EXPECT_TRUE(r.string(s) && r.end()) << c.in << " " << r.fault();
    EXPECT_EQ(s, c.out) << c.in;
  }
}

// Both 64-bit limits pass and one step beyond each fails. 1.0 and 1e2 fail although their values
// are whole.
TEST(JsonReaderTest, IntegersTakeOnlyIntegerSyntaxInRange) {
  struct {
    const char* in;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", true, 0}, {"-0", true, 0}, {"300", true, 300}, {"-1", true, -1},
      {"9223372036854775807", true, INT64_MAX}, {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0}, {"-9223372036854775809", false, 0},
      {"1.5", false, 0}, {"1e2", false, 0}, {"1.0", false, 0}, {"\"1\"", false, 0}, {"true", false, 0},
  };
  for (const auto& c : cases) {
    jsonReader r(c.in);
    int64_t v = 0;
    bool ok = r.integer(v) && r.end();
    EXPECT_EQ(ok, c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.in;
    }
  }
}

// The Kelvin literal is split because the "e" after \xaa would otherwise be read as another hex
// digit.
TEST(JsonReaderTest, KeysMatchExactlyFirstThenFoldingCase) {
  EXPECT_EQ(matchKey("t", {"t", "truncated"}), 0);
  EXPECT_EQ(matchKey("T", {"t", "truncated"}), 0);
  EXPECT_EQ(matchKey("TRUNCATED", {"t", "truncated"}), 1);
  EXPECT_EQ(matchKey("to\xe2\x84\xaa" "en", {"token"}), 0);     // Kelvin sign
  EXPECT_EQ(matchKey("ver\xc5\xbfion", {"version"}), 0);        // long s
  EXPECT_EQ(matchKey("\xc4\xb0", {"i"}), -1);                   // dotted capital I does not fold to i
  EXPECT_EQ(matchKey("no_color", {"nocolor"}), -1);
  EXPECT_EQ(matchKey("x", {"t"}), -1);
}

TEST(JsonReaderTest, DecodeObjectWantsOneObjectOrNull) {
  // The result is an error, true when decoding failed. `skip` consumes nested values whole, so the
  // inner "b" is not counted and the second text gives 2.
  auto count = [](std::string_view text, int& members) {
    members = 0;
    return decodeObject(text, [&](jsonReader& r, std::string_view) {
      ++members;
      return r.skip();
    });
  };
  int n;
  EXPECT_FALSE(count("null", n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(count(R"( {"a":[1,{"b":null}],"c":"d"} )", n));
  EXPECT_EQ(n, 2);
  for (const char* bad : {"[]", "\"s\"", "1", "true", "{}{}", "{} 1", "", "{\"a\":}"})
    EXPECT_TRUE(count(bad, n)) << bad;
}

}  // namespace
}  // namespace zorvane
