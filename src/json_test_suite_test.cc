// Runs the public JSON parsing test suite through the reader: files named
// y_ must parse, n_ must be rejected, and i_ may go either way but must
// neither crash nor hang.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "json_reader.h"

namespace zorvane {
namespace {

TEST(JsonTestSuite, AcceptsAndRejectsAsTheSuiteSays) {
  int counted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(JSON_TEST_SUITE_DIR)) {
    std::string name = entry.path().filename().string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string json = text.str();
    jsonReader r(json);
    bool ok = r.skip() && r.end();
    if (name[0] == 'y') {
      EXPECT_TRUE(ok) << name << ": " << r.fault();
    } else if (name[0] == 'n') {
      EXPECT_FALSE(ok) << name;
    }
    ++counted;
  }
  EXPECT_GT(counted, 300);
}

}  // namespace
}  // namespace zorvane
