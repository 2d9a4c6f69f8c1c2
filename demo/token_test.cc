/*
 * Checks the form and freshness of new tokens and the comparison's edge cases.
 */
#include "token.h"

#include <gtest/gtest.h>

namespace zorvane::demo {
namespace {

TEST(TokenTest, FreshHexTokens) {
  expected<std::string> a = newToken(), b = newToken();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two draws of 256 random bits practically never coincide.
  EXPECT_NE(*a, *b);
}

TEST(TokenTest, SameTokenOnlyWhenEqual) {
  EXPECT_TRUE(sameToken("abc", "abc"));
  EXPECT_FALSE(sameToken("abd", "abc"));
  EXPECT_FALSE(sameToken("ab", "abc"));
  // Only the length differs within reach of the comparison.
  EXPECT_FALSE(sameToken("abcd", "abc"));
  EXPECT_FALSE(sameToken("", "abc"));
  EXPECT_TRUE(sameToken("", ""));
}

}  // namespace
}  // namespace zorvane::demo
