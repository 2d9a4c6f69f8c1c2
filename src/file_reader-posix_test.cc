#include "file_reader.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fd_streams.h"
#include "state_files.h"
#include "test_support.h"

namespace zorvane {
namespace {

TEST(OsFSTest, ReadsWholeFile) {
  std::string path = ::testing::TempDir() + "zorvane-read-XXXXXX";
  int fd = mkstemp(path.data());
  ASSERT_GE(fd, 0);
  // Larger than one read, with bytes that text handling would trip on.
  std::string contents(200000, 'x');
  contents[0] = '\0';
  contents[100000] = '\xff';
  ASSERT_TRUE(!fdWriter(fd, path).Write(contents));
  close(fd);

  expected<std::string> got = osFS().ReadFile(path);
  unlink(path.c_str());
  ASSERT_TRUE(got) << got.err().message();
  EXPECT_EQ(*got, contents);
}

// A file at the limit is read whole; one above it is unreadable without
// being read, for a reason that is no permission failure. Files that the
// system sizes as empty, as those of /proc, are read whole all the same.
TEST(OsFSTest, FilesAreReadUpToTheLimit) {
  tempFolder folder;
  std::string path = folder.path() + "/big";
  for (size_t size : {kFileLimit - 1, kFileLimit, kFileLimit + 1, size_t{3} << 30}) {
    SCOPED_TRACE(size);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, "}", 1, static_cast<off_t>(size - 1)), 1);  // the rest is a hole
    ::close(fd);
    expected<std::string> got = osFS().ReadFile(path);
    if (size <= kFileLimit) {
      ASSERT_TRUE(got) << got.err().message();
      EXPECT_EQ(got->size(), size);
      EXPECT_EQ(got->back(), '}');
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.err().message(), "read " + path + ": larger than 16777216 bytes");
      EXPECT_FALSE(isPermission(got.err()));
    }
  }
  expected<std::string> map = osFS().ReadFile("/proc/self/uid_map");
  if (map) {
    EXPECT_FALSE(map->empty());
  }
}

TEST(OsFSTest, ErrorsKeepErrno) {
  struct {
    std::string path;
    int errnum;
    std::string message;
  } cases[] = {
      {"/nonexistent-zorvane/state.json", ENOENT, "open /nonexistent-zorvane/state.json: No such file or directory"},
      {"/dev/null/x", ENOTDIR, "open /dev/null/x: Not a directory"},
  };
  for (const auto& c : cases) {
    expected<std::string> got = osFS().ReadFile(c.path);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.err().message(), c.message);
    ASSERT_NE(got.err().as<osError>(), nullptr) << c.path;
    EXPECT_EQ(got.err().as<osError>()->errnum, c.errnum) << c.path;
  }
}

TEST(OsFSTest, AnythingButARegularFileIsUnreadableAtOnce) {
  // A FIFO nobody writes to would block the open and the read; /dev/zero
  // would never end.
  tempFolder folder;
  const std::string& dir = folder.path();
  std::string fifo = dir + "/fifo", zero = dir + "/zero";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& path : {fifo, zero, dir, std::string("/dev/null")}) {
    expected<std::string> got = osFS().ReadFile(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.err().message(), "read " + path + ": not a regular file");
    EXPECT_FALSE(isPermission(got.err())) << path;
  }
}

}  // namespace
}  // namespace zorvane
