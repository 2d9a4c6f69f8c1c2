// Whole files on Windows.
#include "file_reader.h"

#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "compat-windows.h"
#include "state_files.h"
#include "test_support.h"

namespace zorvane {
namespace {

// One file must come back byte for byte; then each listed path must fail with its own message and
// errno, and never as a permission failure.
TEST(WindowsFileReaderTest, RegularFilesWholeAndNothingElse) {
  tempFolder folder;
  std::string file = folder.path() + "\\state.json", big = folder.path() + "\\big";
  // The length is given because a NUL would end the text early: 16 bytes of JSON, 2 of line end,
  // then \0 and \xFF make 20.
  std::string bytes("{\"enabled\":true}\r\n\0\xFF", 20);
  std::ofstream(std::filesystem::path(toUTF16(file)), std::ios::binary) << bytes;
  // One byte over the limit, so readWhole refuses it by size before reading; the temporary stream
  // closes when its statement ends.
  std::ofstream(std::filesystem::path(toUTF16(big)), std::ios::binary) << std::string(kFileLimit + 1, 'x');
  expected<std::string> read = osFS().ReadFile(file);
  ASSERT_TRUE(read) << read.err().message();
  EXPECT_EQ(*read, bytes);

  struct {
    std::string path, message;
    int errnum;  // of the error, 0 for none of the system's
  } failures[] = {
      {folder.path() + "\\gone", "open " + folder.path() + "\\gone: ", ENOENT},
      {folder.path() + "\\gone\\x", "open " + folder.path() + "\\gone\\x: ", ENOENT},
      {folder.path(), "read " + folder.path() + ": not a regular file", 0},
      {"NUL", "read NUL: not a regular file", 0},
      {big, "read " + big + ": larger than 16777216 bytes", 0},
  };
  for (const auto& f : failures) {
    expected<std::string> got = osFS().ReadFile(f.path);
    ASSERT_FALSE(got) << f.path;
    // Only the start is compared, since the system's own wording follows in the open errors.
    EXPECT_TRUE(got.err().message().starts_with(f.message)) << got.err().message();
    EXPECT_FALSE(isPermission(got.err())) << f.path;
    const osError* os = got.err().as<osError>();
    EXPECT_EQ(os ? os->errnum : 0, f.errnum) << f.path;
  }
}

}  // namespace
}  // namespace zorvane
