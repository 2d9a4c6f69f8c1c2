/*
 * Checks how state.json and endpoint.json are decoded and which errors count as a permission
 * failure. The readState tests put a file's text, or a failure for its path, into the fixture's
 * file system and then look at the result's state, found flag and error together.
 */
#include "state_files.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

// The cases separate a missing file from an empty one, and an "enabled" that is false (found) from
// one that is null or a string (not found). "Enabled" shows that a key's case doesn't matter, and
// the bad "version" that one wrong type rejects the whole file, even after a good "enabled".
TEST(ReadStateTest, FoundOnlyWithEnabled) {
  struct {
    const char* file;  // null: missing
    bool found, enabled;
  } cases[] = {
      {nullptr, false, false},
      {"", false, false},
      {"[]", false, false},
      {"null", false, false},
      {"{}", false, false},
      {R"({"enabled": null})", false, false},
      {R"({"enabled": "true"})", false, false},
      {R"({"enabled": false})", true, false},
      {R"({"enabled": true})", true, true},
      {R"({"Enabled": true, "other": [1]})", true, true},
      {R"({"enabled": true, "version": 3})", false, false},
      {R"({"enabled": true} x)", false, false},
  };
  for (const auto& c : cases) {
    relayFixture fx;
    if (c.file) fx.fs->files["/d/cli/state.json"] = c.file;
    stateResult s = fx.r.readState("/d/cli");
    EXPECT_EQ(s.found, c.found) << (c.file ? c.file : "missing");
    EXPECT_EQ(s.state.has_value(), c.found);
    EXPECT_EQ(enabled(s.state), c.enabled);
    // Bad content is no error to the caller: it looks the same as a missing file.
    EXPECT_FALSE(s.err);
  }
  EXPECT_FALSE(enabled(std::nullopt));
}

TEST(ReadStateTest, LaunchEntryAndVersion) {
  relayFixture fx;
  fx.fs->files["/d/cli/state.json"] = R"({"enabled":true,"launch":{"exe":"/x"},"version":"2.3.1"})";
  stateResult s = fx.r.readState("/d/cli");
  ASSERT_TRUE(s.found);
  ASSERT_TRUE(s.state->Launch);
  EXPECT_EQ(*s.state->Launch, (launchCmd{"/x", {}}));
  EXPECT_EQ(s.state->Version, "2.3.1");

  // The second "launch" has no "args". An empty list in the result proves that "--x" and the null
  // after it were not carried over from the first.
  fx.fs->files["/d/cli/state.json"] = R"({"enabled":true,"launch":{"exe":"/a","args":["--x",null]},
                                          "launch":{"exe":"/b"}})";
  s = fx.r.readState("/d/cli");
  ASSERT_TRUE(s.found);
  EXPECT_EQ(*s.state->Launch, (launchCmd{"/b", {}}));

  fx.fs->files["/d/cli/state.json"] = R"({"enabled":true,"launch":null,"version":null})";
  s = fx.r.readState("/d/cli");
  ASSERT_TRUE(s.found);
  EXPECT_FALSE(s.state->Launch);
  EXPECT_EQ(s.state->Version, "");
}

TEST(ReadStateTest, PermissionFailureIsWrappedAndOtherFailuresAreSilent) {
  for (int errnum : {EACCES, EPERM}) {
    relayFixture fx;
    error readErr = error::fromErrno(errnum, "open /d/cli/state.json");
    fx.fs->failures["/d/cli/state.json"] = readErr;
    stateResult s = fx.r.readState("/d/cli");
    EXPECT_FALSE(s.found);
    EXPECT_FALSE(s.state);
    EXPECT_EQ(s.err.message(), "not allowed to reach the app: state.json: " + readErr.message());
    EXPECT_TRUE(s.err.is(errNotAllowedToReach));
    // The cause survives only as text in the message; the chain holds the sentinel alone, which is
    // what isPermission then recognises.
    EXPECT_FALSE(s.err.is(readErr));
    EXPECT_TRUE(isPermission(s.err));
  }
  relayFixture fx;
  // EIO is no permission failure, so the caller gets neither a state nor an error.
  fx.fs->failures["/d/cli/state.json"] = error::fromErrno(EIO, "read /d/cli/state.json");
  stateResult s = fx.r.readState("/d/cli");
  EXPECT_FALSE(s.found);
  EXPECT_FALSE(s.err);
}

TEST(IsPermissionTest, RecognisesPermissionThroughWrapping) {
  error eperm = error::fromErrno(EPERM, "connect");
  EXPECT_FALSE(isPermission(error()));
  EXPECT_FALSE(isPermission(errNoEndpoint));
  EXPECT_FALSE(isPermission(errPipeBusy));
  EXPECT_FALSE(isPermission(error::fromErrno(ECONNREFUSED, "connect")));
  EXPECT_TRUE(isPermission(errNotAllowedToReach));
  // The errno must be found through two layers of wrapping.
  EXPECT_TRUE(isPermission(error::wrap(error::wrap(eperm, "a"), "b")));
  EXPECT_TRUE(isPermission(error::fromErrno(EACCES, "open")));
}

TEST(EndpointFileTest, DecodesPipeAndTokenIgnoringOtherKeys) {
  endpointFile e;
  // "Token" matches the same field as "token", so the later value, "u", wins; "pid" is skipped.
  ASSERT_FALSE(decodeEndpointFile(R"({"pipe":"/s","token":"t","pid":12,"Token":"u"})", e));
  EXPECT_EQ(e.Pipe, "/s");
  EXPECT_EQ(e.Token, "u");
  EXPECT_TRUE(decodeEndpointFile(R"({"pipe":1})", e));
}

}  // namespace
}  // namespace zorvane
