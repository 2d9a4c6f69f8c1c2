/*
 * Tests the process facts against the real system: open descriptors, temporary folders with links,
 * the working directory and the running test program. The exit status and the user folders need
 * none of it; the folders read a made-up environment from fakeEnv. The working directory belongs
 * to the whole process, so scopedChdir puts it back at the end of its scope.
 */
#include "process_facts.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "path.h"
#include "test_support.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

// Changes the working directory for the life of the value.
class scopedChdir {
 public:
  // The member is initialised before the body runs, so old_ holds the directory from before the
  // change.
  explicit scopedChdir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~scopedChdir() {
    // The form with an error code does not throw on a failed change; an exception leaving a
    // destructor would end the program.
    std::error_code ignored;
    fs::current_path(old_, ignored);
  }

 private:
  fs::path old_;
};

std::function<std::string(const std::string&)> fakeEnv(std::map<std::string, std::string> vars) {
  // The map is captured by value because the returned function outlives the parameter.
  return [vars](const std::string& name) {
    auto it = vars.find(name);
    return it == vars.end() ? "" : it->second;
  };
}

TEST(ProcessFactsTest, IsTerminalMeansCharacterDevice) {
  tempFolder dir;
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int file = open((dir.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  int directory = open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_GE(devNull, 0);
  ASSERT_GE(file, 0);
  ASSERT_GE(directory, 0);

  // The null device is a character device, so it passes although nobody types there.
  EXPECT_TRUE(isTerminal(devNull));
  EXPECT_FALSE(isTerminal(file));
  EXPECT_FALSE(isTerminal(directory));
  EXPECT_FALSE(isTerminal(pipeFds[0]));
  EXPECT_FALSE(isTerminal(pipeFds[1]));
  EXPECT_FALSE(isTerminal(-1));

  for (int fd : {devNull, file, directory, pipeFds[0], pipeFds[1]}) close(fd);
  // Nothing may open a descriptor between the loop and this check, or the number could be in use
  // again.
  EXPECT_FALSE(isTerminal(devNull));  // closed
}

TEST(ProcessFactsTest, WorkingDirectoryKeepsPwdOnlyWhenItNamesTheSameDirectory) {
  tempFolder dir;
  fs::create_directory(dir.path() + "/real");
  fs::create_directory(dir.path() + "/other");
  fs::create_directory_symlink("real", dir.path() + "/link");
  // Declared after dir and so destroyed before it: the process has left the folder by the time dir
  // ends.
  scopedChdir inReal(dir.path() + "/real");
  // getcwd gives a path without links, so the comparison needs dir.path() to be free of them too.
  const std::string real = dir.path() + "/real";

  // The first three values name the current directory and come back as written, with the link or
  // the ".." still in them. The others name another directory, nothing at all or no absolute path,
  // so the system's own answer is expected.
  struct {
    std::optional<std::string> pwd;
    std::string want;
  } cases[] = {
      {dir.path() + "/link", dir.path() + "/link"},
      {dir.path() + "/real", real},
      {dir.path() + "/link/../real", dir.path() + "/link/../real"},
      {dir.path() + "/other", real},
      {dir.path() + "/missing", real},
      {"link", real},
      {"", real},
      {std::nullopt, real},
  };
  for (const auto& c : cases) {
    scopedEnv pwd("PWD", c.pwd ? c.pwd->c_str() : nullptr);
    EXPECT_EQ(workingDirectory(), c.want) << c.pwd.value_or("(unset)");
  }
}

TEST(ProcessFactsTest, ResolveExecutableNamesThisProgram) {
  std::string exe = resolveExecutable();
  ASSERT_TRUE(isAbsolute(exe)) << exe;
  // The test is tied to the name of its program: a renamed test binary fails here.
  EXPECT_EQ(fs::path(exe).filename(), "relay_tests");
  // Resolving the path once more changes nothing, so no link is left in it.
  EXPECT_EQ(fs::canonical(exe), exe);
}

TEST(ProcessFactsTest, PathExistsFollowsSymbolicLinks) {
  tempFolder dir;
  { std::ofstream(dir.path() + "/file") << "x"; }
  fs::create_directory(dir.path() + "/sub");
  fs::create_symlink("file", dir.path() + "/toFile");
  fs::create_directory_symlink("sub", dir.path() + "/toSub");
  fs::create_symlink("missing", dir.path() + "/dangling");

  // A dangling link is itself there, yet gives false because stat asks about its target.
  // "/file/below" fails because a file cannot contain anything.
  struct {
    std::string path;
    bool want;
  } cases[] = {
      {dir.path(), true},
      {dir.path() + "/file", true},
      {dir.path() + "/sub", true},
      {dir.path() + "/toFile", true},
      {dir.path() + "/toSub", true},
      {dir.path() + "/dangling", false},
      {dir.path() + "/missing", false},
      {dir.path() + "/file/below", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(pathExists(c.path), c.want) << c.path;
}

TEST(ProcessFactsTest, OwnerOfFollowsLinksAndNamesTheUser) {
  expected<fileOwner> root = ownerOf("/");
  ASSERT_TRUE(root) << root.err().message();
  EXPECT_EQ(root->uid, 0u);
  EXPECT_EQ(root->name, "root");

  tempFolder dir;
  fs::create_directory(dir.path() + "/sub");
  fs::create_directory_symlink("sub", dir.path() + "/link");
  uint32_t want = ::getuid();
  // Run as root, the folder would belong to 0 just like the link. Giving the folder alone to
  // another user makes the two differ, so the uid shows that the link was followed.
  if (want == 0) {
    want = 65534;  // nobody
    ASSERT_EQ(::chown((dir.path() + "/sub").c_str(), want, want), 0);
  }
  expected<fileOwner> linked = ownerOf(dir.path() + "/link");
  ASSERT_TRUE(linked) << linked.err().message();
  EXPECT_EQ(linked->uid, want);
#if defined(__linux__)
  if (want == 65534) {
    EXPECT_EQ(linked->name, "nobody");
  }
#endif

  expected<fileOwner> missing = ownerOf(dir.path() + "/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.err().as<osError>()->errnum, ENOENT);
}

// A parent sees the low 8 bits of a status; a code that would read as
// success there fails instead.
TEST(ProcessFactsTest, ExitStatusIsNeverSuccessForAFailingCode) {
  // 300 is 256 + 44 and gives 44. -255 has a low byte of 1 and passes unchanged, while 512, -256,
  // 2^32 and INT64_MIN have a low byte of 0 and are turned into 1.
  struct {
    int64_t code;
    int status;
  } cases[] = {{0, 0},     {1, 1},     {5, 5},     {255, 255}, {256, 1},          {512, 1},
               {300, 44},  {-1, 255},  {-255, 1},  {-256, 1},  {int64_t{1} << 32, 1},
               {INT64_MIN, 1}, {INT64_MAX, 255}};
  for (const auto& c : cases) EXPECT_EQ(exitStatus(c.code), c.status) << c.code;
}

TEST(ProcessFactsTest, UserFolders) {
  auto home = fakeEnv({{"HOME", "/home/u"}});
  auto temp = fakeEnv({{"TMPDIR", "/var/t/"}});
  auto none = fakeEnv({});

  EXPECT_EQ(*homeDir(home), "/home/u");
  // A missing home is an error, whereas a missing temporary folder falls back to "/tmp".
  EXPECT_FALSE(homeDir(none));

  // The value comes back as it was set, trailing separator included; nothing cleans it.
  EXPECT_EQ(tempDir(temp), "/var/t/");
  EXPECT_EQ(tempDir(none), "/tmp");
}

}  // namespace
}  // namespace zorvane
