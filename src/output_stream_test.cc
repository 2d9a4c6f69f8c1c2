/*
 * Checks that an output stream keeps its first failure, drops what is written afterwards and
 * reports a refused close in the same way. A writer that fails on demand sits below the stream and
 * counts what reaches it, and the tests compare the texts and error numbers that come back.
 */
#include "output_stream.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "test_support.h"

namespace zorvane {
namespace {

// A writer that fails from its `failFrom`th write on with `err`, and counts
// the writes that reach it.
struct failingWriter : stringWriter {
  int failFrom = 1;
  error err;
  int writes = 0;
  error Write(std::string_view data) override {
    // Writes count from 1, failing ones included: with failFrom 2 the first is stored by
    // stringWriter, and the second returns err and stores nothing.
    if (++writes >= failFrom) return err;
    return stringWriter::Write(data);
  }
};

TEST(OutputStreamTest, TheFirstFailureIsKeptAndEndsTheWriting) {
  struct {
    const char* name;
    error err;
    std::string lost;
  } cases[] = {
      {"full disk", error::fromErrno(ENOSPC, "write /dev/stdout"),
       "could not write standard output: No space left on device"},
      {"closed", error::fromErrno(EBADF, "write /dev/stdout"), "could not write standard output: Bad file descriptor"},
      {"hung up", error::fromErrno(EIO, "write /dev/stdout"), "could not write standard output: Input/output error"},
      {"not the system's", error::make("gone"), "could not write standard output: gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto to = std::make_shared<failingWriter>();
    to->failFrom = 2;
    to->err = c.err;
    outputStream out(to, "standard output");
    EXPECT_FALSE(out.Write("kept"));
    EXPECT_FALSE(out.lost());
    EXPECT_TRUE(out.Write("lost"));
    EXPECT_TRUE(out.Write("dropped"));
    EXPECT_EQ(to->writes, 2);  // nothing more reached the writer
    EXPECT_EQ(to->text(), "kept");
    ASSERT_TRUE(out.lost());
    EXPECT_EQ(out.lost().message(), c.lost);
    // Wrapping must keep the system's number as well as its text; the case without an osError has
    // no number to compare.
    if (const osError* os = c.err.as<osError>()) {
      ASSERT_NE(out.lost().as<osError>(), nullptr);
      EXPECT_EQ(out.lost().as<osError>()->errnum, os->errnum);
    }
  }
}

// What the system refuses only at the close is lost output too; a failure
// before it stays the one reported.
TEST(OutputStreamTest, AFailedCloseIsAFailedWrite) {
  const error eio = error::fromErrno(EIO, "close /dev/stdout");
  struct {
    const char* name;
    error write, close;
    std::string lost;  // "": none
  } cases[] = {
      {"written and closed", {}, {}, ""},
      {"refused at the close", {}, eio, "could not write standard output: Input/output error"},
      {"a write failed before", error::fromErrno(ENOSPC, "write"), eio,
       "could not write standard output: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto to = std::make_shared<failingWriter>();
    to->err = c.write;
    // Without a write error the failure moves to a second write, which never comes; otherwise
    // failFrom stays 1 and "text" itself fails.
    if (!c.write) to->failFrom = 2;
    int closes = 0;
    outputStream out(to, "standard output", [&] {
      ++closes;
      return c.close;
    });
    // The result is left aside because the error must still be there later: in the third case
    // ENOSPC has to outlast the EIO of the close.
    out.Write("text");
    EXPECT_EQ(out.close().message(), c.lost);
    EXPECT_EQ(out.lost().message(), c.lost);
    // The close function runs even after a failed write, and lost() does not run it again.
    EXPECT_EQ(closes, 1);
  }
}

}  // namespace
}  // namespace zorvane
