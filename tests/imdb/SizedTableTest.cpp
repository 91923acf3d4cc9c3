// Two generator options, through the test schema "sized": a table whose description fixes the
// size it counts for its own object, and an int column whose SQL NULL, or "null" in a change
// record, reads as -1 while an empty or missing text still reads as 0.
#include <gtest/gtest.h>

#include <string>

#include "HostLock.h"
#include "SqlShell.h"
#include "generated/imdb/sized.h"
#include "support/TempRoot.h"

// The registry of the product tables does not know the test table; this stands in for it.
QTFTPDB_SIZED_TABLE& qtftpdb_get_sized_table() {
  static QTFTPDB_SIZED_TABLE table;
  return table;
}

namespace {

class SizedTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::HostLock::install();
    table.clear();
  }

  static QTFTPDB_XMLString record(const std::string& text) {
    int error = 0;
    QTFTPDB_XMLString xml(text, error);
    EXPECT_EQ(error, 0) << text;
    return xml;
  }

  QTFTPDB_SIZED_TABLE& table = qtftpdb_get_sized_table();
};

TEST_F(SizedTableTest, TheTableCountsTheObjectSizeItsSchemaFixes) {
  EXPECT_EQ(QTFTPDB_SIZED_TABLE().mem_size(), 256u);
  EXPECT_EQ(table.mem_size(), 256u);
  QTFTPDB_SIZED row;
  row.pkid_m = "p";
  row.name_m = "Name";
  ASSERT_TRUE(table.insert("p", row, nullptr));
  // 28 for the key, the record (24 x 2 + 4 x 2 + 1 + 4), 8 for the row number, 12 for the name
  EXPECT_EQ(table.mem_size(), 256u + 28 + 61 + 8 + 12);
  table.clear();
  EXPECT_EQ(table.mem_size(), 256u);
}

TEST_F(SizedTableTest, NullReadsAsTheColumnsNullValueAndEmptyAsZero) {
  const struct {
    const char* name;
    const char* parts;
    int timeout;
  } cases[] = {
      {"null", "<new><pkid>p</pkid><timeout>null</timeout><retries>null</retries></new>", -1},
      {"NULL in any case", "<new><pkid>p</pkid><timeout>NuLL</timeout></new>", -1},
      {"empty", "<new><pkid>p</pkid><timeout></timeout></new>", 0},
      {"missing", "<new><pkid>p</pkid></new>", 0},
      {"a number", "<new><pkid>p</pkid><timeout>30</timeout></new>", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto xml = record("<msg><type>DB</type><table>sized</table><action>I</action><time>1</time>" +
                      std::string(c.parts) + "</msg>");
    ASSERT_TRUE(table.process_cnf(xml, nullptr));
    QTFTPDB_SIZED stored;
    ASSERT_TRUE(table.find("p", stored));
    EXPECT_EQ(stored.timeout_m, c.timeout);
    EXPECT_EQ(stored.retries_m, 0) << "an int without the option reads null as 0";
  }
  // The row text keeps -1 as a number.
  QTFTPDB_SIZED unset;
  unset.pkid_m = "u";
  unset.timeout_m = -1;
  std::string text;
  ASSERT_EQ(unset.to_xml(text), 0);
  QTFTPDB_SIZED back;
  ASSERT_EQ(back.from_xml(text), 0);
  EXPECT_EQ(back, unset);
}

TEST_F(SizedTableTest, TriggersSendSqlNullAsNull) {
  qtftp::test::TempRoot root;
  qtftp::test::SqlShell db(root.path(), QTFTP_IMDB_KINDS_DIR "/schema_sqlite.sql");
  db.run(
      "INSERT INTO sized (pkid, name, timeout, retries) VALUES ('a', 'A', NULL, NULL);"
      "INSERT INTO sized (pkid, name, timeout) VALUES ('b', 'B', 45);"
      "UPDATE sized SET timeout = NULL WHERE pkid = 'b';");
  const auto records = db.records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_NE(records[0].find("<timeout>null</timeout><retries>0</retries>"), std::string::npos)
      << records[0];
  for (const std::string& text : records) {
    auto xml = record(text);
    ASSERT_TRUE(table.process_cnf(xml, nullptr)) << text;
  }
  QTFTPDB_SIZED a;
  ASSERT_TRUE(table.find("a", a));
  EXPECT_EQ(a.timeout_m, -1);
  EXPECT_EQ(a.retries_m, 0);
  QTFTPDB_SIZED b;
  ASSERT_TRUE(table.find("b", b));
  EXPECT_EQ(b.timeout_m, -1);
}

}  // namespace
