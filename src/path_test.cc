/*
 * Pins the lexical path functions with inputs and expected results, under "/" rules and under
 * Windows' rules. No file is touched, and each call names its style, so both sets give the same
 * results on any system, whatever kHostPaths holds.
 */
#include "path.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

constexpr pathStyle slash = pathStyle::slash, windows = pathStyle::windows;

TEST(PathTest, Clean) {
  // Under "/" rules a backslash is an ordinary character: "a\b" is one element, which ".." removes
  // whole. "C:" is likewise a plain element and no volume.
  std::pair<const char*, const char*> cases[] = {
      {"", "."}, {"/", "/"}, {"//a//b/", "/a/b"}, {"a/./b/.", "a/b"}, {"/a/../..", "/"},
      {"a/../..", ".."}, {"../../x", "../../x"}, {"/Users/u//Library", "/Users/u/Library"},
      {"a/b/../c", "a/c"}, {".", "."}, {"./", "."}, {"a\\b/..", "."}, {"C:/x", "C:/x"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(cleanPath(in, slash), out) << in;
}

TEST(PathTest, CleanByWindowsRules) {
  // A drive without a separator is not rooted, so in "C:a\..\.." the second ".." stays and gives
  // "C:..". In "c:\a\..\..\b" the path is rooted and the second ".." is dropped.
  std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"C:\\Users\\u\\AppData\\Roaming", "C:\\Users\\u\\AppData\\Roaming"},
      {"C:/Users//u/", "C:\\Users\\u"},
      {"c:\\a\\..\\..\\b", "c:\\b"},
      {"C:\\", "C:\\"},
      {"C:", "C:."},
      {"C:a\\..\\..", "C:.."},
      {"\\x\\.\\y", "\\x\\y"},
      {"\\\\server\\share\\a\\..", "\\\\server\\share\\"},
      {"//server/share", "\\\\server\\share"},
      {"a/b\\..\\c", "a\\c"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(cleanPath(in, windows), out) << in;
}

TEST(PathTest, JoinAndDir) {
  EXPECT_EQ(joinPath({"/data/", "cli"}, slash), "/data/cli");
  EXPECT_EQ(joinPath({"relative/dir", "cli"}, slash), "relative/dir/cli");
  EXPECT_EQ(joinPath({"", "a", "", "b"}, slash), "a/b");
  EXPECT_EQ(joinPath({"", ""}, slash), "");
  // The elements are joined before they are cleaned, so each ".." climbs over the elements given
  // earlier: first "bin", then "resources".
  EXPECT_EQ(joinPath({"/opt/z/resources/bin", "..", "..", "Zorvane"}, slash), "/opt/z/Zorvane");
  EXPECT_EQ(joinPath({".", "..", "..", ".."}, slash), "../../..");
  EXPECT_EQ(dirOf("/x", slash), "/");
  EXPECT_EQ(dirOf("x", slash), ".");
  EXPECT_EQ(dirOf("", slash), ".");
  EXPECT_EQ(dirOf("/a/b/c", slash), "/a/b");
  // The last separator ends the path, so nothing is cut off and cleaning alone gives "/a/b", not
  // "/a".
  EXPECT_EQ(dirOf("/a//b//", slash), "/a/b");
}

TEST(PathTest, JoinAndDirByWindowsRules) {
  EXPECT_EQ(joinPath({"C:\\Users\\u\\AppData\\Roaming", "Zorvane"}, windows), "C:\\Users\\u\\AppData\\Roaming\\Zorvane");
  EXPECT_EQ(joinPath({"D:/data/", "cli"}, windows), "D:\\data\\cli");
  EXPECT_EQ(joinPath({"C:\\Program Files\\Zorvane\\resources\\bin", "..", "..", "Zorvane.exe"}, windows),
            "C:\\Program Files\\Zorvane\\Zorvane.exe");
  // The first ".." removes "z"; the second finds the root of the share and goes no higher.
  EXPECT_EQ(joinPath({"\\\\server\\share\\z", "..", "..", "x"}, windows), "\\\\server\\share\\x");
  EXPECT_EQ(dirOf("C:\\Zorvane\\resources\\bin\\zorvane.exe", windows), "C:\\Zorvane\\resources\\bin");
  EXPECT_EQ(dirOf("C:\\zorvane.exe", windows), "C:\\");
  EXPECT_EQ(dirOf("C:/a/b", windows), "C:\\a");
  EXPECT_EQ(dirOf("\\\\server\\share\\x", windows), "\\\\server\\share\\");
  EXPECT_EQ(dirOf("\\\\server\\share", windows), "\\\\server\\share");
  EXPECT_EQ(dirOf("zorvane.exe", windows), ".");
}

TEST(PathTest, Absolute) {
  // "\\.\pipe\z" counts as absolute because "." reads as the server and "pipe" as the share. "/x"
  // has no volume, so by Windows' rules it is not absolute.
  struct {
    const char* path;
    bool bySlash, byWindows;
  } cases[] = {
      {"/x", true, false},           {"C:\\x", false, true},  {"C:/x", false, true},
      {"C:x", false, false},         {"C:", false, false},    {"\\\\server\\share", false, true},
      {"\\\\server", false, false},  {"x", false, false},     {"", false, false},
      {"\\\\.\\pipe\\z", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isAbsolute(c.path, slash), c.bySlash) << c.path;
    EXPECT_EQ(isAbsolute(c.path, windows), c.byWindows) << c.path;
  }
}

}  // namespace
}  // namespace zorvane
