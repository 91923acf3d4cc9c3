// The SQL text codec: column and value lists, sentinels, statements, quote doubling.
#include "imdb/SQLString.h"

#include <gtest/gtest.h>

namespace {

TEST(SQLStringTest, InsertListsSkipDefaultsAndMandatoryAndQuoteNull) {
  std::string columns;
  std::string values;
  EXPECT_EQ(QTFTPDB_SQLString::insertStr(columns, values, "name", "abc", nullptr), 0);
  const std::string def = "x";
  EXPECT_EQ(QTFTPDB_SQLString::insertStr(columns, values, "other", "x", &def), 0);
  const int zero = 0;
  EXPECT_EQ(QTFTPDB_SQLString::insertInt(columns, values, "id", 5, &zero), 0);
  EXPECT_EQ(QTFTPDB_SQLString::insertInt(columns, values, "m", QTFTPDB_INT_MANDATORY_TAG, nullptr),
            1);
  EXPECT_EQ(QTFTPDB_SQLString::insertInt(columns, values, "n", QTFTPDB_INT_NULL_TAG, nullptr), 0);
  const bool no = false;
  EXPECT_EQ(QTFTPDB_SQLString::insertBool(columns, values, "b", false, &no), 0);
  EXPECT_EQ(QTFTPDB_SQLString::insertBool(columns, values, "c", true, &no), 0);
  EXPECT_EQ(QTFTPDB_SQLString::insertStr(columns, values, "", "v", nullptr), 1);
  EXPECT_EQ(columns, "name, id, n, c");
  EXPECT_EQ(values, "'abc', '5', 'null', 't'");
}

TEST(SQLStringTest, UpdateListsOnlyChangedColumns) {
  std::string set;
  EXPECT_EQ(QTFTPDB_SQLString::updateStr(set, "name", "a", "a", false, false, false), 0);
  EXPECT_EQ(set, "");
  EXPECT_EQ(QTFTPDB_SQLString::updateStr(set, "name", "", "", false, true, false), 0);
  EXPECT_EQ(set, "name = null");
  EXPECT_EQ(QTFTPDB_SQLString::updateInt(set, "id", QTFTPDB_INT_NULL_TAG, 3, false), 0);
  EXPECT_EQ(QTFTPDB_SQLString::updateStr(set, "ro", "b", "a", true, false, false), 0);
  EXPECT_EQ(QTFTPDB_SQLString::updateInt(set, "id", 4, 3, false), 0);
  EXPECT_EQ(set, "name = null, id = '4'");
}

TEST(SQLStringTest, StatementsAppendAndQuoteTheKey) {
  std::string stmt;
  EXPECT_EQ(QTFTPDB_SQLString::createUpdate(stmt, "", "t", "enum", 5), 1);
  EXPECT_EQ(stmt, "");
  EXPECT_EQ(QTFTPDB_SQLString::createUpdate(stmt, "a = '1'", "t", "enum", 5), 0);
  EXPECT_EQ(stmt, "UPDATE t SET a = '1' WHERE enum = '5';");
  stmt.clear();
  QTFTPDB_SQLString::createDelete(stmt, "t", "pkid", "k");
  QTFTPDB_SQLString::createDelete(stmt, "t", "pkid", "k");
  EXPECT_EQ(stmt, "DELETE FROM t WHERE pkid = 'k';DELETE FROM t WHERE pkid = 'k';");
  stmt.clear();
  EXPECT_EQ(QTFTPDB_SQLString::createInsert(stmt, "a", "'1'", "t"), 0);
  EXPECT_EQ(stmt, "INSERT INTO t (a) VALUES ('1');");
}

// A value read from a dump file must never end its literal early.
TEST(SQLStringTest, ApostrophesInValuesAndKeysAreDoubled) {
  std::string columns;
  std::string values;
  QTFTPDB_SQLString::insertStr(columns, values, "name", "O'Brien'); DROP TABLE x; --", nullptr);
  EXPECT_EQ(values, "'O''Brien''); DROP TABLE x; --'");
  std::string set;
  QTFTPDB_SQLString::updateStr(set, "name", "it's", "its", false, false, false);
  EXPECT_EQ(set, "name = 'it''s'");
  std::string stmt;
  QTFTPDB_SQLString::createDelete(stmt, "t", "pkid", "a'b");
  EXPECT_EQ(stmt, "DELETE FROM t WHERE pkid = 'a''b';");
}

}  // namespace
