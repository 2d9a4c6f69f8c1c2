// The process's facts on Windows.
#include "process_facts.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include "compat-windows.h"
#include "path.h"
#include "test_support.h"

namespace zorvane {
namespace {

// A C library descriptor over `h`, closed with the value.
struct descriptor {
  // The descriptor takes the handle over, so _close closes both and the handle must not be closed
  // on its own. If no descriptor could be made, fd is -1 and the destructor leaves it alone.
  explicit descriptor(HANDLE h) : fd(::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY)) {}
  ~descriptor() {
    if (fd >= 0) ::_close(fd);
  }
  int fd;
};

TEST(WindowsFactsTest, TheTerminalTestTakesConsolesAndNulAlone) {
  tempFolder folder;
  HANDLE read, write;
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  descriptor pipeIn(read), pipeOut(write);
  descriptor nul(::CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  descriptor file(::CreateFileW(toUTF16(folder.path() + "\\f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  EXPECT_TRUE(isTerminal(nul.fd));
  EXPECT_FALSE(isTerminal(pipeIn.fd));
  EXPECT_FALSE(isTerminal(pipeOut.fd));
  EXPECT_FALSE(isTerminal(file.fd));
  EXPECT_FALSE(isTerminal(99));  // no such stream
  // CONOUT$ names the console itself, so it opens even when the standard output is redirected. It
  // comes last so that the checks above have run before the test may be skipped.
  HANDLE console = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) SKIP_TEST("no console here: the tests run under a terminal (script) to have one");
  descriptor con(console);
  EXPECT_TRUE(isTerminal(con.fd));
}

TEST(WindowsFactsTest, TheEnvironmentIsUTF8) {
  // The value mixes characters of one to four UTF-8 bytes; the last one takes two units in UTF-16.
  std::string name = "ZORVANE_TEST_\xC3\xBC", value = "v\xC3\xA4lue \xE2\x98\x83 \xF0\x9F\x98\x80";
  setEnvironment(name, value);
  EXPECT_EQ(environment(name), value);
  wchar_t wide[64];
  // Asks the system directly, since matching mistakes in setEnvironment and environment would
  // cancel out in the round trip above.
  DWORD n = ::GetEnvironmentVariableW(L"ZORVANE_TEST_\u00FC", wide, 64);
  EXPECT_EQ(std::wstring(wide, n), L"v\u00E4lue \u2603 \U0001F600");
  EXPECT_EQ(environment("ZORVANE_TEST_UNSET"), "");
}

TEST(WindowsFactsTest, FoldersOfTheUser) {
  relayFixture fx;
  EXPECT_FALSE(homeDir(fx.r.getenv));
  // The variables are added from the lowest rank to the highest, so each new one must win over
  // those already set: USERPROFILE, then TEMP, then TMP.
  fx.env["USERPROFILE"] = "C:\\Users\\u";
  EXPECT_EQ(*homeDir(fx.r.getenv), "C:\\Users\\u");
  EXPECT_EQ(tempDir(fx.r.getenv), "C:\\Users\\u");
  fx.env["TEMP"] = "C:\\t2";
  EXPECT_EQ(tempDir(fx.r.getenv), "C:\\t2");
  fx.env["TMP"] = "C:\\t1";
  EXPECT_EQ(tempDir(fx.r.getenv), "C:\\t1");
}

TEST(WindowsFactsTest, TheExecutableAndWhatExists) {
  std::string exe = resolveExecutable();
  EXPECT_TRUE(isAbsolute(exe)) << exe;
  EXPECT_TRUE(exe.ends_with("\\relay_tests.exe")) << exe;
  EXPECT_TRUE(pathExists(exe));
  // A folder has to count as existing too, which a plain open for files would refuse.
  EXPECT_TRUE(pathExists(dirOf(exe)));
  EXPECT_FALSE(pathExists(dirOf(exe) + "\\gone"));
}

}  // namespace
}  // namespace zorvane
