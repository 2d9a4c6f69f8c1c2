/*
 * Checks that searches follow only the links a chain keeps: wrapped errors are found, while errors
 * printed into a message or stored in a typed node's own field are not.
 */
#include "error.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace zorvane {
namespace {

const error& errSentinel = error::sentinel("sentinel");

struct typedError : errorNode {
  // No next error is passed to errorNode, so the chain ends at this node.
  typedError(error inner) : errorNode("typed: " + inner.message()), inner(inner) {}
  error inner;
};

TEST(ErrorTest, IsFindsSentinelThroughWrapping) {
  error wrapped = error::wrap(error::wrap(errSentinel, "a: sentinel"), "b: a: sentinel");
  EXPECT_TRUE(wrapped.is(errSentinel));
  EXPECT_FALSE(wrapped.is(error::make("sentinel")));  // same text, other identity
  EXPECT_EQ(wrapped.message(), "b: a: sentinel");
  EXPECT_FALSE(error().is(errSentinel));
}

TEST(ErrorTest, WrapKeepsOnlyTheFirstOperand) {
  error printed = error::fromErrno(EACCES, "open x");
  error both = error::wrap(errSentinel, errSentinel.message() + ": " + printed.message());
  EXPECT_TRUE(both.is(errSentinel));
  EXPECT_FALSE(both.is(printed));
  // The osError behind the printed text was never linked, so the search runs off the chain and
  // gives null.
  EXPECT_EQ(both.as<osError>(), nullptr);
}

TEST(ErrorTest, AsFindsTypedNodesAndErrnoSurvivesWrapping) {
  error os = error::fromErrno(EPERM, "connect");
  EXPECT_EQ(os.message(), "connect: Operation not permitted");
  error wrapped = error::wrap(os, "dial: " + os.message());
  ASSERT_NE(wrapped.as<osError>(), nullptr);
  EXPECT_EQ(wrapped.as<osError>()->errnum, EPERM);

  error typed = error::of(std::make_shared<typedError>(os));
  error outer = error::wrap(typed, "outer");
  ASSERT_NE(outer.as<typedError>(), nullptr);
  // The field is a copy that shares its node with os, so the comparison by identity succeeds.
  EXPECT_TRUE(outer.as<typedError>()->inner.is(os));
  EXPECT_FALSE(outer.is(os));  // the typed node does not chain its inner error
}

}  // namespace
}  // namespace zorvane
