// The standard streams on Windows: bytes through pipes, text on a console.
#include "fd_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <thread>

#include <gtest/gtest.h>

#include "compat-windows.h"
#include "test_support.h"

namespace zorvane {
namespace {

int descriptorOf(HANDLE h) { return ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY); }

TEST(WindowsStreamsTest, PipesCarryEveryByteUnchanged) {
  HANDLE read, write;
  ASSERT_TRUE(::CreatePipe(&read, &write, nullptr, 0));
  int in = descriptorOf(read), out = descriptorOf(write);
  std::string data;
  for (int i = 0; i < 300000; ++i) data += static_cast<char>(i * 7 + i / 251);
  data += "\r\n\n\x1A\xC3";  // line ends, Ctrl+Z and a cut character stay as they are
  std::thread writer([&] {
    fdWriter w(out, "standard output");
    EXPECT_FALSE(w.Write(data));
    ::_close(out);
  });
  fdReader r(in, "standard input");
  std::string got;
  char buf[1000];
  for (readResult res; !(res = r.Read(buf, sizeof buf)).eof;) {
    ASSERT_FALSE(res.err) << res.err.message();
    got.append(buf, res.n);
  }
  writer.join();
  ::_close(in);
  EXPECT_EQ(got, data);
}

TEST(WindowsStreamsTest, AStreamTheProcessWasStartedWithoutFailsToRead) {
  fdReader r(99, "standard input");
  char c;
  readResult res = r.Read(&c, 1);
  EXPECT_TRUE(res.err);
  EXPECT_TRUE(res.err.message().starts_with("read standard input: ")) << res.err.message();
}

// A console of its own, which the test reads back as the screen shows it.
TEST(WindowsStreamsTest, AConsoleShowsUTF8AsTextAndTypedTextComesAsUTF8) {
  HANDLE screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE) SKIP_TEST("no console here: the tests run under a terminal (script) to have one");
  int out = descriptorOf(screen);
  fdWriter w(out, "standard output");
  // Characters cut across writes, as frames may cut them, and one that
  // never ends.
  for (std::string piece : {"h\xC3", "\xA9llo \xF0\x9F", "\x98\x80!\xE2\x82", "x"}) EXPECT_FALSE(w.Write(piece));
  wchar_t shown[16] = {};
  DWORD n = 0;
  ASSERT_TRUE(::ReadConsoleOutputCharacterW(screen, shown, 12, COORD{0, 0}, &n));
  EXPECT_EQ(std::wstring(shown, n), L"h\u00E9llo \U0001F600!\uFFFDx ");
  ::_close(out);

  HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  std::wstring typed = L"\u00FCn \U0001F600\r";
  std::vector<INPUT_RECORD> keys;
  for (wchar_t c : typed) {
    INPUT_RECORD key{};
    key.EventType = KEY_EVENT;
    key.Event.KeyEvent.bKeyDown = TRUE;
    key.Event.KeyEvent.wRepeatCount = 1;
    key.Event.KeyEvent.uChar.UnicodeChar = c;
    key.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
    keys.push_back(key);
  }
  DWORD written = 0;
  ASSERT_TRUE(::WriteConsoleInputW(input, keys.data(), static_cast<DWORD>(keys.size()), &written));
  int in = descriptorOf(input);
  fdReader r(in, "standard input");
  std::string got;
  char buf[4];  // smaller than the line: the rest waits for the next read
  for (readResult res; got.find('\n') == std::string::npos && !(res = r.Read(buf, sizeof buf)).eof && !res.err;)
    got.append(buf, res.n);
  EXPECT_EQ(got, "\xC3\xBCn \xF0\x9F\x98\x80\n");
  ::_close(in);
}

}  // namespace
}  // namespace zorvane
