// The SQL text codec: column and value lists, sentinels, statements, quote doubling.
#include "imdb/SQLString.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(SQLStringTest, InsertListsSkipDefaultsAndMandatoryAndQuoteNull) {
  std::string columns;
  std::string values;
  // With no default the value is listed, quoted.
  EXPECT_EQ(QTFTPDB_SQLString::insertStr(columns, values, "name", "abc", nullptr), 0);
  const std::string def = "x";
  // Equal to its default, the column is left out.
  EXPECT_EQ(QTFTPDB_SQLString::insertStr(columns, values, "other", "x", &def), 0);
  const int zero = 0;
  EXPECT_EQ(QTFTPDB_SQLString::insertInt(columns, values, "id", 5, &zero), 0);
  EXPECT_EQ(QTFTPDB_SQLString::insertInt(columns, values, "d", 0, &zero), 0);
  // The mandatory sentinel is refused with 1 and adds nothing; the string sentinel is refused too,
  // even with a default given.
  EXPECT_EQ(QTFTPDB_SQLString::insertInt(columns, values, "m", QTFTPDB_INT_MANDATORY_TAG, nullptr),
            1);
  EXPECT_EQ(QTFTPDB_SQLString::insertStr(columns, values, "s", QTFTPDB_STR_MANDATORY_TAG, &def), 1);
  // The null sentinel is listed as the quoted text null.
  EXPECT_EQ(QTFTPDB_SQLString::insertInt(columns, values, "n", QTFTPDB_INT_NULL_TAG, nullptr), 0);
  const bool no = false;
  // A false flag equal to its default false is left out, while true is listed as t.
  EXPECT_EQ(QTFTPDB_SQLString::insertBool(columns, values, "b", false, &no), 0);
  EXPECT_EQ(QTFTPDB_SQLString::insertBool(columns, values, "c", true, &no), 0);
  // An empty column name is refused with 1.
  EXPECT_EQ(QTFTPDB_SQLString::insertStr(columns, values, "", "v", nullptr), 1);
  EXPECT_EQ(columns, "name, id, n, c");
  EXPECT_EQ(values, "'abc', '5', 'null', 't'");
}

// Each row adds to a set list that already holds one assignment, so the separator shows too.
TEST(SQLStringTest, UpdateListsOnlyChangedColumns) {
  using Add = std::function<int(std::string&)>;
  // result is the expected return value and set the expected set list after the call.
  struct Case {
    const char* name;
    Add add;
    int result;
    const char* set;
  };
  const Case cases[] = {
      {"an unchanged value adds nothing",
       [](std::string& s) {
         // Arguments: column, new value, old value, whether the column cannot be modified, whether
         // the new value is null and whether the old one was.
         return QTFTPDB_SQLString::updateStr(s, "name", "a", "a", false, false, false);
       },
       0, "x = '1'"},
      {"an equal value that became null is set null",
       [](std::string& s) {
         return QTFTPDB_SQLString::updateStr(s, "name", "", "", false, true, false);
       },
       0, "x = '1', name = null"},
      {"an equal value that was null is set to its text",
       [](std::string& s) {
         return QTFTPDB_SQLString::updateStr(s, "name", "", "", false, false, true);
       },
       0, "x = '1', name = ''"},
      {"a column that cannot be modified adds nothing",
       [](std::string& s) {
         return QTFTPDB_SQLString::updateStr(s, "ro", "b", "a", true, false, false);
       },
       0, "x = '1'"},
      {"a column without a name is refused",
       [](std::string& s) {
         return QTFTPDB_SQLString::updateStr(s, "", "b", "a", false, false, false);
       },
       1, "x = '1'"},
      {"the null sentinel adds nothing",
       [](std::string& s) {
         // The sentinel stands as the new value here.
         return QTFTPDB_SQLString::updateInt(s, "id", QTFTPDB_INT_NULL_TAG, 3, false);
       },
       0, "x = '1'"},
      {"the mandatory sentinel adds nothing",
       [](std::string& s) {
         return QTFTPDB_SQLString::updateInt(s, "id", QTFTPDB_INT_MANDATORY_TAG, 3, false);
       },
       0, "x = '1'"},
      {"a changed number",
       [](std::string& s) { return QTFTPDB_SQLString::updateInt(s, "id", 4, 3, false); }, 0,
       "x = '1', id = '4'"},
      {"a number that cannot be modified",
       [](std::string& s) { return QTFTPDB_SQLString::updateInt(s, "id", 4, 3, true); }, 0,
       "x = '1'"},
      {"a changed flag",
       [](std::string& s) { return QTFTPDB_SQLString::updateBool(s, "on", false, true, false); }, 0,
       "x = '1', on = 'f'"},
      {"an unchanged flag",
       [](std::string& s) { return QTFTPDB_SQLString::updateBool(s, "on", true, true, false); }, 0,
       "x = '1'"},
      {"a flag that cannot be modified",
       [](std::string& s) { return QTFTPDB_SQLString::updateBool(s, "on", true, false, true); }, 0,
       "x = '1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from one assignment, so an added column shows after a comma.
    std::string set = "x = '1'";
    EXPECT_EQ(c.add(set), c.result);
    EXPECT_EQ(set, c.set);
  }
}

// Each builder appends to what the statement already holds; a missing part appends nothing.
// An integer key goes through the integer conversion, sentinels included, and is quoted too.
TEST(SQLStringTest, StatementsAppendAndQuoteTheKey) {
  using Build = std::function<int(std::string&)>;
  using S = QTFTPDB_SQLString;
  // result is the expected return value and statement the expected text after the call.
  struct Case {
    const char* name;
    Build build;
    int result;
    const char* statement;
  };
  const Case cases[] = {
      {"insert", [](std::string& s) { return S::createInsert(s, "a", "'1'", "t"); }, 0,
       "X;INSERT INTO t (a) VALUES ('1');"},
      {"insert without columns", [](std::string& s) { return S::createInsert(s, "", "'1'", "t"); },
       1, "X;"},
      {"insert without values", [](std::string& s) { return S::createInsert(s, "a", "", "t"); }, 1,
       "X;"},
      {"insert without table", [](std::string& s) { return S::createInsert(s, "a", "'1'", ""); }, 1,
       "X;"},
      {"update by text key",
       [](std::string& s) { return S::createUpdate(s, "a = '1'", "t", "pkid", "k"); }, 0,
       "X;UPDATE t SET a = '1' WHERE pkid = 'k';"},
      {"update by integer key",
       [](std::string& s) { return S::createUpdate(s, "a = '1'", "t", "enum", 5); }, 0,
       "X;UPDATE t SET a = '1' WHERE enum = '5';"},
      {"update by the null sentinel as key",
       [](std::string& s) {
         // The null sentinel key becomes the quoted sentinel text rather than a number.
         return S::createUpdate(s, "a = '1'", "t", "enum", QTFTPDB_INT_NULL_TAG);
       },
       0, "X;UPDATE t SET a = '1' WHERE enum = 'QTFTPDB_STR_NULL_TAG';"},
      {"update without set list",
       [](std::string& s) { return S::createUpdate(s, "", "t", "enum", 5); }, 1, "X;"},
      {"update without table",
       [](std::string& s) { return S::createUpdate(s, "a = '1'", "", "pkid", "k"); }, 1, "X;"},
      {"update without key column",
       [](std::string& s) { return S::createUpdate(s, "a = '1'", "t", "", "k"); }, 1, "X;"},
      {"update without key",
       [](std::string& s) { return S::createUpdate(s, "a = '1'", "t", "pkid", ""); }, 1, "X;"},
      {"delete by text key", [](std::string& s) { return S::createDelete(s, "t", "pkid", "k"); }, 0,
       "X;DELETE FROM t WHERE pkid = 'k';"},
      {"delete by integer key", [](std::string& s) { return S::createDelete(s, "t", "enum", 5); },
       0, "X;DELETE FROM t WHERE enum = '5';"},
      {"delete by the mandatory sentinel as key",
       [](std::string& s) { return S::createDelete(s, "t", "enum", QTFTPDB_INT_MANDATORY_TAG); }, 0,
       "X;DELETE FROM t WHERE enum = 'QTFTPDB_STR_MANDATORY_TAG';"},
      {"delete without table", [](std::string& s) { return S::createDelete(s, "", "pkid", "k"); },
       1, "X;"},
      {"delete without key column", [](std::string& s) { return S::createDelete(s, "t", "", "k"); },
       1, "X;"},
      {"delete without key", [](std::string& s) { return S::createDelete(s, "t", "pkid", ""); }, 1,
       "X;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed build returns 1 and leaves the X; prefix unchanged.
    std::string stmt = "X;";
    EXPECT_EQ(c.build(stmt), c.result);
    EXPECT_EQ(stmt, c.statement);
  }
}

// A value or key read from a dump file must never end its literal early, on any path a text
// reaches a statement by: the apostrophes at its ends and two in a row are doubled too.
TEST(SQLStringTest, ApostrophesInValuesAndKeysAreDoubled) {
  // Starts and ends with an apostrophe and holds a doubled pair, followed by text that would end
  // the literal and add a statement.
  const std::string text = "'a''b'); DROP TABLE x; --";
  // Each of the four apostrophes is doubled and the whole is wrapped in one more pair, so the
  // leading ' becomes ''' and the inner '' becomes ''''.
  const std::string quoted = "'''a''''b''); DROP TABLE x; --'";
  struct Case {
    const char* name;
    std::function<std::string()> build;
    std::string expected;
  };
  const Case cases[] = {
      {"insert value",
       [&] {
         std::string columns;
         std::string values;
         QTFTPDB_SQLString::insertStr(columns, values, "name", text, nullptr);
         return values;
       },
       quoted},
      {"update value",
       [&] {
         std::string set;
         // The old value differs from the new one, so the column is written.
         QTFTPDB_SQLString::updateStr(set, "name", text, "its", false, false, false);
         return set;
       },
       "name = " + quoted},
      {"update key",
       [&] {
         std::string stmt;
         QTFTPDB_SQLString::createUpdate(stmt, "a = '1'", "t", "pkid", text);
         return stmt;
       },
       "UPDATE t SET a = '1' WHERE pkid = " + quoted + ";"},
      {"delete key",
       [&] {
         std::string stmt;
         QTFTPDB_SQLString::createDelete(stmt, "t", "pkid", text);
         return stmt;
       },
       "DELETE FROM t WHERE pkid = " + quoted + ";"},
  };
  // Every path must give the same doubled literal.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.build(), c.expected);
  }
}

}  // namespace
