// The two statistics reports over every table, on tables loaded with a few rows.
#include <gtest/gtest.h>

#include <sstream>

#include "HostLock.h"
#include "NotifyTestSupport.h"

namespace qtftp::test {
namespace {

// Splits the text at each newline with getline, so a final newline adds no empty last entry, while
// a blank line inside the text still becomes an empty entry; the tests index report lines by this
// split.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(TableDumpsTest, TableReportListsEveryTableOnceInReportOrder) {
  HostLock::install();
  storeRow(changeText("location", "I", {}, {{"pkid", "l1"}, {"name", "One"}}));
  storeRow(changeText("location", "I", {}, {{"pkid", "l2"}, {"name", "Two"}}));
  // The report starts with text in it and is filled twice, yet the expected count below leaves
  // room for neither the old text nor a second copy, so each call replaces the report.
  std::string report = "old text";
  CQtftpChangeNotifyServer server;
  server.dumpTableInfo(report);
  server.dumpTableInfo(report);
  const auto lines = linesOf(report);
  // 165 lines are one header plus one line per table, 164 tables.
  ASSERT_EQ(lines.size(), 165u) << "one report: the header and 164 tables";
  EXPECT_EQ(lines[0], "name, number of rows, memory size");
  // rfind(prefix, 0) == 0 is a starts-with test; a table with no stored rows reports a row count
  // of 0.
  EXPECT_EQ(lines[1].rfind("advanceddeviceconfigparams, 0, ", 0), 0u) << lines[1];
  // The checked neighbours at these positions are in alphabetical order, which pins where each
  // table lands in the report.
  EXPECT_EQ(lines[94].rfind("quillonsubscribedservice, ", 0), 0u) << lines[94];
  EXPECT_EQ(lines[95].rfind("typeappserver, ", 0), 0u) << lines[95];
  EXPECT_EQ(lines[147].rfind("typezzuserinfo, ", 0), 0u) << lines[147];
  EXPECT_EQ(lines[148].rfind("ucservice, ", 0), 0u) << lines[148];
  EXPECT_EQ(lines[164].rfind("wirelesslanprofilegroupmember, ", 0), 0u) << lines[164];
  bool sawLocation = false;
  // The location table is found by prefix rather than by position; its 13-character prefix
  // "location, " plus "2, " checks that both stored rows are counted.
  for (const std::string& line : lines) {
    if (line.rfind("location, ", 0) == 0) {
      sawLocation = true;
      EXPECT_EQ(line.substr(0, 13), "location, 2, ") << line;
    }
  }
  EXPECT_TRUE(sawLocation);
}

TEST(TableDumpsTest, ColumnReportAppendsOneBlockPerTable) {
  HostLock::install();
  storeRow(changeText("location", "I", {}, {{"pkid", "l1"}, {"name", "Somewhere"}}));
  // "kept\n" is 5 characters, so the substr(5) below is the first report without the starting
  // text.
  std::string report = "kept\n";
  CQtftpChangeNotifyServer server;
  server.dumpTableColumnInfo(report);
  const std::string once = report;
  server.dumpTableColumnInfo(report);
  // Unlike the table report, the column report appends: the second call adds the same blocks after
  // the first report, and the starting text appears only once.
  EXPECT_EQ(report, once + once.substr(5)) << "the second report follows the first";
  const auto lines = linesOf(once);
  EXPECT_EQ(lines[0], "kept");
  EXPECT_EQ(lines[1], "advanceddeviceconfigparams");
  EXPECT_EQ(lines[2], "column_name, min_size, max_size, total_size");
  size_t blocks = 0;
  // A block is the table name on one line and the column header on the next, so each header
  // preceded by a line counts one block; the bound stops one line short so that i + 1 stays in
  // range.
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i + 1] == "column_name, min_size, max_size, total_size") {
      ++blocks;
    }
  }
  EXPECT_EQ(blocks, 164u);
  const auto at = once.find("\nlocation\ncolumn_name, min_size, max_size, total_size\n");
  ASSERT_NE(at, std::string::npos);
  // The block runs from the line before location's name up to the next empty line.
  const std::string block = once.substr(at, once.find("\n\n", at + 1) - at);
  // The stored row has a name column, so location's block holds a size line for it.
  EXPECT_NE(block.find("\nname, "), std::string::npos) << block;
}

}  // namespace
}  // namespace qtftp::test
