#include "service/DSTInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "support/FifoRelease.h"
#include "support/TempRoot.h"

namespace {

struct Case {
  const char* name;
  const char* content;  // nullptr: no file
  const char* version;  // "" : no time-zone data
  bool fifo;            // a FIFO at the name that no writer ever opens, instead of a file
};

// clang-format off
const Case kCases[] = {
  {"VersionLineWithLineFeed", "2026a\nsecond line\n", "2026a", false},
  {"LastLineWithoutLineFeed", "2026b",                "2026b", false},
  {"EmptyFile",               "",                     "",      false},
  {"EmptyFirstLine",          "\n2026c\n",            "",      false},
  {"NoFile",                  nullptr,                "",      false},
  {"Fifo",                    nullptr,                "",      true},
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
  if (c.fifo) {
    ASSERT_EQ(::mkfifo((folder / "tzupdater.ver").c_str(), 0644), 0);
  }
  {
    // A reading that waits for the FIFO's writer is freed after the bound, and fails.
    qtftp::test::FifoRelease release({folder / "tzupdater.ver"}, std::chrono::seconds(20));
    DSTInfo::read();
    EXPECT_FALSE(release.released()) << "the reading waited for a writer";
  }
  const DSTInfo info = DSTInfo::current();
  EXPECT_EQ(info.m_sTzolsonVersion, c.version);
  const bool found = std::string(c.version).size() > 0;
  EXPECT_EQ(info.m_sTzupdater, found ? "tzupdater.jar" : "");
  EXPECT_EQ(info.m_sTzupdaterLodown, found ? "tzdatacsv.csv" : "");
}

INSTANTIATE_TEST_SUITE_P(Files, DSTInfoTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
