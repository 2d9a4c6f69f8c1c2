#include "path.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

TEST(PathTest, Clean) {
  std::pair<const char*, const char*> cases[] = {
      {"", "."}, {"/", "/"}, {"//a//b/", "/a/b"}, {"a/./b/.", "a/b"}, {"/a/../..", "/"},
      {"a/../..", ".."}, {"../../x", "../../x"}, {"/Users/u//Library", "/Users/u/Library"},
      {"a/b/../c", "a/c"}, {".", "."}, {"./", "."},
  };
  for (auto [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

TEST(PathTest, JoinAndDir) {
  EXPECT_EQ(joinPath({"/data/", "cli"}), "/data/cli");
  EXPECT_EQ(joinPath({"relative/dir", "cli"}), "relative/dir/cli");
  EXPECT_EQ(joinPath({"", "a", "", "b"}), "a/b");
  EXPECT_EQ(joinPath({"", ""}), "");
  EXPECT_EQ(joinPath({"/opt/z/resources/bin", "..", "..", "Zorvane"}), "/opt/z/Zorvane");
  EXPECT_EQ(joinPath({".", "..", "..", ".."}), "../../..");
  EXPECT_EQ(dirOf("/x"), "/");
  EXPECT_EQ(dirOf("x"), ".");
  EXPECT_EQ(dirOf(""), ".");
  EXPECT_EQ(dirOf("/a/b/c"), "/a/b");
  EXPECT_EQ(dirOf("/a//b//"), "/a/b");
}

}  // namespace
}  // namespace zorvane
