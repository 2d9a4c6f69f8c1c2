#include "launcher.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "process_facts.h"
#include "test_support.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

// Waits for the started process to leave its record, and parses it.
std::map<std::string, std::string> awaitRecord(const fs::path& dir) {
  fs::path record = dir / "record";
  waitForFile(record);
  std::map<std::string, std::string> fields;
  std::istringstream lines(readFile(record));
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Writes into the folder of its first argument what the process sees of
// itself. The listing of its descriptors comes from a grandchild so that no
// redirection of the shell's own shows up in it.
const char* const recorder = R"sh(d=$1; shift
read -r pid comm state ppid pgrp sid rest < /proc/$$/stat
null=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2 | tr '\n' ' ')
sh -c 'ls /proc/$1/fd | tr "\n" " " > "$2"' sh $$ "$d/fds"
IFS='|'
printf '%s\n' "args=$*" "cwd=$(pwd -P)" "PWD=$PWD" "pid=$$" "sid=$sid" "ppid=$ppid" "null=$null" \
  "fds=$(cat "$d/fds")" > "$d/record.tmp"
mv "$d/record.tmp" "$d/record"
)sh";

TEST(OsLauncherTest, StartsDetachedInItsFolder) {
  tempFolder tmp;
  const fs::path root = tmp.path();
  // Reached through a link, the folder's own path and PWD differ, and a shell
  // keeps PWD only when it is absolute.
  fs::create_directories(root / "dir");
  fs::create_directory_symlink("dir", root / "link");
  // A folder early in PATH whose sh may not be run: the search goes on past it.
  fs::create_directories(root / "denied");
  std::ofstream(root / "denied" / "sh") << "#!/bin/sh\n";
  const std::string path = environment("PATH"), deniedFirst = (root / "denied").native() + ":" + path;
  int leaked = open(root.c_str(), O_RDONLY);  // no O_CLOEXEC: must still not reach the process
  ASSERT_GE(leaked, 0);
  // Nor one above a soft limit lowered after it was opened.
  rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_cur, 300u);
  int high = fcntl(leaked, F_DUPFD, 256);
  ASSERT_GE(high, 256);
  rlimit lowered = limit;
  lowered.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  fs::path before = fs::current_path();
  fs::current_path(root);

  struct {
    std::string name, program, path, home, tmpdir, wantPwd;
  } cases[] = {
      {"absolute program", "/bin/sh", path, "", "", "/bin"},
      {"found in PATH, home folder", "sh", path, (root / "link").native(), "", (root / "link").native()},
      {"relative TMPDIR made absolute", "sh", path, "", "link", (root / "link").native()},
      {"found in PATH past one not executable", "sh", deniedFirst, "/", "", "/"},
  };
  for (const auto& c : cases) {
    scopedEnv home("HOME", c.home.c_str()), tmpdir("TMPDIR", c.tmpdir.c_str()), pathVar("PATH", c.path.c_str());
    fs::path out = root / ("out-" + std::to_string(&c - cases));
    fs::create_directories(out);

    EXPECT_FALSE(osLauncher().Launch({c.program, {"-c", recorder, "sh", out.native(), "a b", "c"}})) << c.name;
    std::map<std::string, std::string> got = awaitRecord(out);
    EXPECT_EQ(got["args"], "a b|c") << c.name;
    EXPECT_EQ(got["PWD"], c.wantPwd) << c.name;
    EXPECT_EQ(got["cwd"], fs::canonical(c.wantPwd).native()) << c.name;
    EXPECT_EQ(got["sid"], got["pid"]) << c.name;
    EXPECT_NE(got["ppid"], std::to_string(getpid())) << c.name;
    EXPECT_EQ(got["null"], "/dev/null /dev/null /dev/null ") << c.name;
    EXPECT_EQ(got["fds"], "0 1 2 ") << c.name;
  }
  fs::current_path(before);
  setrlimit(RLIMIT_NOFILE, &limit);
  close(leaked);
  close(high);
}

TEST(OsLauncherTest, FailsToStart) {
  tempFolder tmp;
  const fs::path root = tmp.path();
  std::ofstream(root / "plain") << "#!/bin/sh\n";
  struct {
    std::string name, program, path, home;
    int errnum;
  } cases[] = {
      {"missing program", (root / "missing").native(), "/bin", "/", ENOENT},
      {"not executable", (root / "plain").native(), "/bin", "/", EACCES},
      {"not in PATH", "zorvane-launcher-test-no-such-program", "/bin:/usr/bin", "/", ENOENT},
      {"in PATH, not executable", "plain", "/bin:" + root.native() + ":/usr/bin", "/", EACCES},
      {"missing working folder", "sh", "/bin", (root / "missing").native(), ENOENT},
  };
  for (const auto& c : cases) {
    scopedEnv home("HOME", c.home.c_str()), pathVar("PATH", c.path.c_str());
    error err = osLauncher().Launch({c.program, {"-c", "exit 0"}});
    ASSERT_TRUE(err) << c.name;
    ASSERT_TRUE(err.as<osError>()) << c.name << ": " << err.message();
    EXPECT_EQ(err.as<osError>()->errnum, c.errnum) << c.name << ": " << err.message();
  }
}

}  // namespace
}  // namespace zorvane
