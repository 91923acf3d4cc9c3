#include "service/DSTInfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TempRoot.h"

namespace {

struct Case {
  const char* name;
  const char* content;  // nullptr: no file
  const char* version;  // "" : no time-zone data
};

// clang-format off
const Case kCases[] = {
  {"VersionLineWithLineFeed", "2026a\nsecond line\n", "2026a"},
  {"LastLineWithoutLineFeed", "2026b",                "2026b"},
  {"EmptyFile",               "",                     ""},
  {"EmptyFirstLine",          "\n2026c\n",            ""},
  {"NoFile",                  nullptr,                ""},
};
// clang-format on

class DSTInfoTest : public testing::TestWithParam<Case> {};

TEST_P(DSTInfoTest, ReadsTheVersionFileOfTheTftpFolder) {
  const Case& c = GetParam();
  qtftp::test::TempRoot root;
  const auto folder = root.makeDir("/usr/local/vx/tftp");
  // A reading that succeeded before must not survive a failed one.
  std::ofstream(folder / "tzupdater.ver") << "old\n";
  DSTInfo::read();
  ASSERT_EQ(DSTInfo::current().m_sTzolsonVersion, "old");

  std::filesystem::remove(folder / "tzupdater.ver");
  if (c.content != nullptr) {
    std::ofstream(folder / "tzupdater.ver") << c.content;
  }
  DSTInfo::read();
  const DSTInfo info = DSTInfo::current();
  EXPECT_EQ(info.m_sTzolsonVersion, c.version);
  const bool found = std::string(c.version).size() > 0;
  EXPECT_EQ(info.m_sTzupdater, found ? "tzupdater.jar" : "");
  EXPECT_EQ(info.m_sTzupdaterLodown, found ? "tzdatacsv.csv" : "");
}

INSTANTIATE_TEST_SUITE_P(Files, DSTInfoTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
