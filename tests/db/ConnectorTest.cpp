// The ODBC library under dbl::Connector on both backends: typed reads by column name, long
// texts, prepared statements, errors with code and state, lost connections, transactions and
// the connection settings.
#include "platform/dbl/Connector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "db/BackendTest.h"
#include "platform/PlatformPath.h"
#include "platform/dbl/ConnectorPub.h"
#include "platform/dbl/SqlQuote.h"
#include "platform/odbc/Connection.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"
#include "platform/odbc/Statement.h"
#include "support/PrivateNetwork.h"

namespace qtftp::test {
namespace {

class ConnectorTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    run(
        {"create table person (pkid varchar(36), name varchar(100), age integer, "
         "active integer, note text)",
         "insert into person values ('p1', 'Alice', 42, 1, 'first')",
         "insert into person values ('p2', 'Bob', 7, 0, null)",
         "insert into person values ('p3', 'Carol', null, 2, '')",
         "insert into person values ('p5', 'Zoë Łódź 東京', 1, 1, 'ünïcode')"});
  }
};

TEST_P(ConnectorTest, ReadsTypedColumnsByNameInAnyCase) {
  dbl::Connector connector;
  auto rows = connector.executeQuery("select * from person order by pkid");
  ASSERT_TRUE(rows);
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->getString("PKID"), "p1");
  EXPECT_EQ(rows->getString("name"), "Alice");
  EXPECT_EQ(rows->getInt("Age"), 42);
  EXPECT_EQ(rows->getLong("age"), 42);
  EXPECT_TRUE(rows->getBoolean("active"));
  EXPECT_EQ(rows->getString(2), "Alice");
  EXPECT_FALSE(rows->wasNull());

  ASSERT_TRUE(rows->next());
  EXPECT_FALSE(rows->getBoolean("active"));
  EXPECT_EQ(rows->getString("note"), "");
  EXPECT_TRUE(rows->wasNull());

  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->getInt("age"), 0);
  EXPECT_TRUE(rows->wasNull());
  EXPECT_EQ(rows->getString("note"), "");
  EXPECT_FALSE(rows->wasNull()) << "an empty text is no NULL";
  EXPECT_TRUE(rows->getBoolean("active")) << "2 reads as true";
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(rows->getString("name"), "Zoë Łódź 東京") << "UTF-8 comes through unchanged";
  EXPECT_FALSE(rows->next());
}

TEST_P(ConnectorTest, ReadsABooleanExpressionAsTrue) {
  dbl::Connector connector;
  auto rows = connector.executeQuery("select (1 = 1) as yes, (1 = 0) as no");
  ASSERT_TRUE(rows && rows->next());
  EXPECT_TRUE(rows->getBoolean("yes"));
  EXPECT_FALSE(rows->getBoolean("no"));
  EXPECT_EQ(rows->getInt("yes"), 1);
}

// A text column read as a boolean and as a number: a row per stored spelling, NULL included.
// Blanks and tabs around a value do not count, nor does letter case; a boolean that is no word
// of the table is read as a number; what is no number either is refused (state 22018), and so
// is a number past the range of a long (22003).
TEST_P(ConnectorTest, TextReadsAsABooleanAndANumberAsItsRowSays) {
  enum Outcome { kTrue, kFalse, kNotANumber, kOutOfRange };
  struct Row {
    std::optional<std::string> stored;
    Outcome boolean;
    Outcome number;
    long value;  // the number read, for kTrue/kFalse in `number`
  };
  // clang-format off
  const Row rows[] = {
      {"t", kTrue, kNotANumber, 0},       {"T", kTrue, kNotANumber, 0},
      {"true", kTrue, kNotANumber, 0},    {"TRUE", kTrue, kNotANumber, 0},
      {"True", kTrue, kNotANumber, 0},    {"y", kTrue, kNotANumber, 0},
      {"Y", kTrue, kNotANumber, 0},       {"yes", kTrue, kNotANumber, 0},
      {"YES", kTrue, kNotANumber, 0},     {" yes\t", kTrue, kNotANumber, 0},
      {"1", kTrue, kTrue, 1},             {"2", kTrue, kTrue, 2},
      {"-1", kTrue, kTrue, -1},           {" 12 ", kTrue, kTrue, 12},
      {"1.9", kTrue, kTrue, 1},           {"1e3", kTrue, kTrue, 1000},
      {"f", kFalse, kNotANumber, 0},      {"F", kFalse, kNotANumber, 0},
      {"false", kFalse, kNotANumber, 0},  {"FALSE", kFalse, kNotANumber, 0},
      {"n", kFalse, kNotANumber, 0},      {"N", kFalse, kNotANumber, 0},
      {"no", kFalse, kNotANumber, 0},     {"No", kFalse, kNotANumber, 0},
      {"", kFalse, kFalse, 0},            {" \t", kFalse, kFalse, 0},
      {"0", kFalse, kFalse, 0},           {"0.0", kFalse, kFalse, 0},
      {"0.9", kFalse, kFalse, 0},         {"-0", kFalse, kFalse, 0},
      {std::nullopt, kFalse, kFalse, 0},
      {"on", kNotANumber, kNotANumber, 0}, {"off", kNotANumber, kNotANumber, 0},
      {"yess", kNotANumber, kNotANumber, 0}, {"tru", kNotANumber, kNotANumber, 0},
      {"12abc", kNotANumber, kNotANumber, 0}, {"nan", kNotANumber, kNotANumber, 0},
      {"inf", kNotANumber, kNotANumber, 0},
      {"2147483647", kTrue, kTrue, 2147483647L},
      {"-2147483648", kTrue, kTrue, -2147483648L},
      {"9223372036854775807", kTrue, kTrue, 9223372036854775807L},
      {"-9223372036854775808", kTrue, kTrue, -9223372036854775807L - 1},
      {"9223372036854775808", kOutOfRange, kOutOfRange, 0},
      {"-9223372036854775809", kOutOfRange, kOutOfRange, 0},
      {"1e300", kOutOfRange, kOutOfRange, 0},
      {"-1e19", kOutOfRange, kOutOfRange, 0},
      // A decimal's integer part is read as an integer, every digit of it counting.
      {"9223372036854775807.0", kTrue, kTrue, 9223372036854775807L},
      {"9223372036854775807.99", kTrue, kTrue, 9223372036854775807L},
      {"9223372036854775808.0", kOutOfRange, kOutOfRange, 0},
      {"-9223372036854775808.0", kTrue, kTrue, -9223372036854775807L - 1},
      {"-9223372036854775808.99", kTrue, kTrue, -9223372036854775807L - 1},
      {"-9223372036854775809.0", kOutOfRange, kOutOfRange, 0},
      {"12.", kTrue, kTrue, 12},          {"-7.25", kTrue, kTrue, -7},
      {".5", kFalse, kFalse, 0},          {"1.5.0", kNotANumber, kNotANumber, 0},
      {"1.5x", kNotANumber, kNotANumber, 0}, {".", kNotANumber, kNotANumber, 0},
      // A number in exponent form is a double: 2^63 - 1024 is the largest below 2^63, and
      // -2^63 - 2048 the first past -2^63.
      {"9.2233720368547748e18", kTrue, kTrue, 9223372036854774784L},
      {"9.223372036854775808e18", kOutOfRange, kOutOfRange, 0},
      {"-9.223372036854775808e18", kTrue, kTrue, -9223372036854775807L - 1},
      {"-9.2233720368547778e18", kOutOfRange, kOutOfRange, 0},
      {"-9.2233720368547748e18", kTrue, kTrue, -9223372036854774784L},
      // A fraction in exponent form counts by its integer part as a decimal does, towards zero
      // on either side: below one, past an int's bounds, and at 2^52 - 0.5, the largest double
      // that still has a fraction (the doubles next to a long's bounds are all whole).
      {"2.5e-05", kFalse, kFalse, 0},     {"-2.5e-05", kFalse, kFalse, 0},
      {"9.99E-1", kFalse, kFalse, 0},     {"-9.99E-1", kFalse, kFalse, 0},
      {"1.25e1", kTrue, kTrue, 12},       {"-1.25e1", kTrue, kTrue, -12},
      {"1.75e+0", kTrue, kTrue, 1},       {"-1.75e+0", kTrue, kTrue, -1},
      {"2.1474836475e9", kTrue, kTrue, 2147483647L},
      {"-2.1474836485e9", kTrue, kTrue, -2147483648L},
      {"2.1474836485e9", kTrue, kTrue, 2147483648L},
      {"-2.1474836495e9", kTrue, kTrue, -2147483649L},
      {"4.5035996273704955e15", kTrue, kTrue, 4503599627370495L},
      {"-4.5035996273704955e15", kTrue, kTrue, -4503599627370495L},
  };
  // clang-format on
  dbl::Connector connector;
  connector.execute("create table spelling (n integer, v text)");
  // Stored last row first, so that the reads follow the order asked for, not the stored one.
  for (std::size_t i = std::size(rows); i-- > 0;) {
    const auto& stored = rows[i].stored;
    connector.execute("insert into spelling values (" + std::to_string(i) + ", " +
                      (stored ? "'" + dbl::util::sqlQuote(*stored) + "'" : std::string("null")) +
                      ")");
  }
  auto result = connector.executeQuery("select v from spelling order by n");
  ASSERT_TRUE(result);
  const auto outcome = [](const std::function<long()>& read) -> std::pair<Outcome, long> {
    try {
      const long value = read();
      return {value != 0 ? kTrue : kFalse, value};
    } catch (const odbc::SQLException& e) {
      return {e.getSQLState() == "22003" ? kOutOfRange : kNotANumber,
              e.getSQLState() == "22003" || e.getSQLState() == "22018" ? 0 : -999};
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored ? "\"" + *row.stored + "\"" : std::string("NULL"));
    ASSERT_TRUE(result->next());
    EXPECT_EQ(outcome([&] { return result->getBoolean("v") ? 1L : 0L; }).first, row.boolean);
    EXPECT_EQ(outcome([&] { return result->getLong("v"); }), std::make_pair(row.number, row.value));
    EXPECT_EQ(result->wasNull(), !row.stored.has_value());
    EXPECT_EQ(outcome([&] { return result->getLong(1); }), std::make_pair(row.number, row.value));
    EXPECT_EQ(outcome([&] { return result->getBoolean(1) ? 1L : 0L; }).first, row.boolean);
    // An int takes what a long does while the value fits (what it makes of a wider one is its
    // own affair).
    if (row.value == static_cast<int>(row.value)) {
      EXPECT_EQ(outcome([&] { return long{result->getInt("v")}; }),
                std::make_pair(row.number, row.value));
      EXPECT_EQ(outcome([&] { return long{result->getInt(1)}; }),
                std::make_pair(row.number, row.value));
    }
  }
  EXPECT_FALSE(result->next());
}

// The SQL state a call throws; "none" when it returns.
std::string stateOf(const std::function<void()>& call) {
  try {
    call();
    return "none";
  } catch (const odbc::SQLException& e) {
    return e.getSQLState();
  }
}

// A real column comes from both drivers as text, small values in exponent form ("-2.5e-05"):
// read as a long it counts by its integer part, towards zero, as the same value stored as text
// does; one past a long's range is refused.
TEST_P(ConnectorTest, RealColumnsReadAsALongByTheirIntegerPart) {
  struct Row {
    const char* stored;  // an SQL literal
    bool exponentForm;   // as the drivers hand it over
    long value;          // 0 when out of range
    bool outOfRange = false;
  };
  const Row rows[] = {
      {"-0.000025", true, 0},
      {"0.000025", true, 0},
      {"-1.25e-7", true, 0},
      {"-0.5", false, 0},
      {"-12.75", false, -12},
      {"12.75", false, 12},
      {"-2147483648.5", false, -2147483648L},
      {"-1e15", true, -1000000000000000L},
      {"1e20", true, 0, true},
      {"-1e20", true, 0, true},
  };
  dbl::Connector connector;
  connector.execute("create table reals (n integer, v double precision)");
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    connector.execute("insert into reals values (" + std::to_string(i) + ", " + rows[i].stored +
                      ")");
  }
  auto result = connector.executeQuery("select v from reals order by n");
  ASSERT_TRUE(result);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stored);
    ASSERT_TRUE(result->next());
    EXPECT_EQ(result->getString(1).find('e') != std::string::npos, row.exponentForm)
        << result->getString(1);
    long read = 0;
    EXPECT_EQ(stateOf([&] { read = result->getLong("v"); }), row.outOfRange ? "22003" : "none");
    EXPECT_EQ(read, row.value);
  }
  EXPECT_FALSE(result->next());
}

TEST_P(ConnectorTest, BadColumnReadsThrowWithTheirState) {
  dbl::Connector connector;
  auto rows = connector.executeQuery("select name, age from person where pkid = 'p1'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(stateOf([&] { rows->getString("name"); }), "24000") << "no current row yet";
  ASSERT_TRUE(rows->next());
  EXPECT_EQ(stateOf([&] { rows->getString("missing"); }), "42S22");
  EXPECT_EQ(stateOf([&] { rows->getInt("name"); }), "22018");
  EXPECT_EQ(stateOf([&] { rows->getString(0); }), "07009");
  EXPECT_EQ(stateOf([&] { rows->getString(3); }), "07009");
  EXPECT_EQ(rows->getString(2), "42") << "the last column is in range";
  EXPECT_FALSE(rows->next());
  EXPECT_EQ(stateOf([&] { rows->getString("name"); }), "24000") << "no row after the last";
}

// Two columns of one name (in any letter case): the name reads the first, an index either.
TEST_P(ConnectorTest, ANameTwiceReadsTheFirstColumn) {
  dbl::Connector connector;
  auto rows = connector.executeQuery("select name, pkid as NAME from person where pkid = 'p1'");
  ASSERT_TRUE(rows && rows->next());
  EXPECT_EQ(rows->getString("Name"), "Alice");
  EXPECT_EQ(rows->getString(2), "p1");
}

TEST_P(ConnectorTest, LongTextComesWholeInPieces) {
  std::string big;
  for (int i = 0; big.size() < 200 * 1024; ++i) {
    big += "line " + std::to_string(i) + " of a long configuration document\n";
  }
  dbl::Connector connector;
  auto insert = connector.prepareStatement("insert into person (pkid, note) values (?, ?)");
  insert->setString(1, "big");
  insert->setString(2, big);
  EXPECT_EQ(connector.executeUpdate(insert), 1);

  auto rows = connector.executeQuery("select note from person where pkid = 'big'");
  ASSERT_TRUE(rows && rows->next());
  const std::string read = rows->getString("note");
  EXPECT_EQ(read.size(), big.size());
  EXPECT_TRUE(read == big);
}

// `size` bytes in which every 8-byte block names its own offset ("@0004000"), so a byte lost,
// doubled or replaced at a piece's edge shows; `insert` (UTF-8) goes in at byte `at`.
std::string numberedText(std::size_t size, std::size_t at = 0, const std::string& insert = "") {
  std::string text;
  while (text.size() < size) {
    char block[24];
    std::snprintf(block, sizeof(block), "@%07zx", text.size());
    text += block;
  }
  text.resize(size);
  return text.replace(at, insert.size(), insert);
}

// Where two texts first differ, so that a failure names a byte instead of printing both.
std::string firstDifference(const std::string& read, const std::string& expected) {
  const auto at = std::mismatch(read.begin(), read.end(), expected.begin(), expected.end());
  if (at.first == read.end() && at.second == expected.end()) {
    return "none";
  }
  return "at byte " + std::to_string(at.first - read.begin()) + " of " +
         std::to_string(read.size()) + " read, " + std::to_string(expected.size()) + " expected";
}

// A piece holds kPieceSize - 1 bytes and a NUL: texts at that size, one byte either side of
// it, at two pieces, and with a UTF-8 character across the first piece's edge.
TEST_P(ConnectorTest, TextsAtThePieceSizeComeBackByteForByte) {
  constexpr std::size_t piece = odbc::ResultSet::kPieceSize;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"one short of a piece", numberedText(piece - 1)},
      {"a piece", numberedText(piece)},
      {"one past a piece", numberedText(piece + 1)},
      {"two pieces", numberedText(2 * piece)},
      {"two bytes across the edge", numberedText(piece + 1, piece - 2, "é")},
      {"three bytes across the edge", numberedText(piece + 2, piece - 2, "東")},
  };
  dbl::Connector connector;
  auto insert = connector.prepareStatement("insert into person (pkid, note) values (?, ?)");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    insert->setString(1, "t" + std::to_string(i));
    insert->setString(2, cases[i].text);
    EXPECT_EQ(connector.executeUpdate(insert), 1);
  }
  auto rows = connector.executeQuery("select note from person where pkid like 't%' order by pkid");
  ASSERT_TRUE(rows);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(firstDifference(rows->getString("note"), c.text), "none");
  }
  EXPECT_FALSE(rows->next());
}

TEST_P(ConnectorTest, PreparedStatementsBindParameters) {
  dbl::ConnectorPub connector;
  auto insert = connector.prepareStatement("insert into person values (?, ?, ?, ?, ?)", 0, 0);
  insert->setString(1, "p4");
  insert->setString(2, "O'Brien; drop table person; --");
  insert->setInt(3, -5);
  insert->setLong(4, 1);
  insert->setNull(5);
  EXPECT_EQ(connector.executeUpdate(insert), 1);

  auto select = connector.prepareStatement("select name, age, note from person where pkid = ?");
  select->setString(1, "p4");
  auto rows = connector.executeQuery(select);
  ASSERT_TRUE(rows && rows->next());
  EXPECT_EQ(rows->getString("name"), "O'Brien; drop table person; --");
  EXPECT_EQ(rows->getInt("age"), -5);
  rows->getString("note");
  EXPECT_TRUE(rows->wasNull());

  // Running the statement again closes the earlier result set.
  select->setString(1, "p1");
  auto again = select->executeQuery();
  EXPECT_THROW(rows->next(), odbc::SQLException);
  ASSERT_TRUE(again->next());
  EXPECT_EQ(again->getString("name"), "Alice");

  EXPECT_EQ(stateOf([&] { select->setString(0, "p1"); }), "07009");
  auto two = connector.prepareStatement("select name from person where pkid = ? or name = ?");
  two->setString(1, "p1");
  EXPECT_EQ(stateOf([&] { two->executeQuery(); }), "07002") << "the second was never set";

  select->clearParameters();
  try {
    select->executeQuery();
    FAIL() << "ran without a parameter value";
  } catch (const odbc::SQLException& e) {
    EXPECT_EQ(e.getSQLState(), "07002");
  }
  auto update = connector.prepareStatement("update person set age = ? where age > ?");
  update->setInt(1, 0);
  update->setInt(2, 100);
  EXPECT_EQ(update->executeUpdate(), 0);
}

// Bound values come back as they went in: an int's and a long's bounds, and an empty text
// apart from NULL.
TEST_P(ConnectorTest, BoundValuesComeBackAsTheyWentIn) {
  const struct {
    int key;
    long number;
    std::optional<std::string> text;
  } rows[] = {
      {-2147483647 - 1, -9223372036854775807L - 1, ""},
      {0, 4294967301L, std::nullopt},
      {2147483647, 9223372036854775807L, "x"},
  };
  dbl::Connector connector;
  connector.execute("create table wide (k integer, n bigint, s varchar(10))");
  auto insert = connector.prepareStatement("insert into wide values (?, ?, ?)");
  for (const auto& row : rows) {
    insert->setInt(1, row.key);
    insert->setLong(2, row.number);
    row.text ? insert->setString(3, *row.text) : insert->setNull(3);
    EXPECT_EQ(connector.executeUpdate(insert), 1);
  }
  auto read = connector.executeQuery("select k, n, s from wide order by k");
  ASSERT_TRUE(read);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.key);
    ASSERT_TRUE(read->next());
    EXPECT_EQ(read->getInt("k"), row.key);
    EXPECT_EQ(read->getLong("n"), row.number);
    EXPECT_EQ(read->getString("s"), row.text.value_or(""));
    EXPECT_EQ(read->wasNull(), !row.text);
  }
  EXPECT_FALSE(read->next());
}

TEST_P(ConnectorTest, QuotedTextBuildsASafeLiteral) {
  dbl::Connector connector;
  const std::string name = "it's' or '1'='1";
  EXPECT_EQ(connector.executeUpdate("insert into person (pkid, name) values ('q', '" +
                                    dbl::util::sqlQuote(name) + "')"),
            1);
  auto rows = connector.executeQuery("select count(*) as n from person where name = '" +
                                     dbl::util::sqlQuote(name) + "'");
  ASSERT_TRUE(rows && rows->next());
  EXPECT_EQ(rows->getInt("n"), 1);
}

TEST_P(ConnectorTest, SqlErrorCarriesCodeStateAndText) {
  dbl::Connector connector;
  try {
    connector.executeQuery("select * from no_such_table");
    FAIL() << "no exception";
  } catch (const odbc::SQLException& e) {
    EXPECT_NE(e.getMessage().find("no_such_table"), std::string::npos) << e.getMessage();
    // Whole, and on one line: the driver's text goes into single log lines as it is.
    EXPECT_EQ(e.getMessage(),
              postgres() ? "statement failed: ERROR: relation \"no_such_table\" does not exist; "
                           "Error while executing the query"
                         : "statement failed: [SQLite]no such table: no_such_table (1)");
    EXPECT_EQ(e.getSQLState(), postgres() ? "42P01" : "HY000");
    EXPECT_NE(e.getErrorCode(), 0);
  }
  EXPECT_EQ(connector.executeUpdate("update person set age = 1 where pkid = 'nobody'"), 0)
      << "the connection goes on after an error";
}

TEST_P(ConnectorTest, StatementWithoutRowsGivesNoResultSet) {
  dbl::Connector connector;
  EXPECT_FALSE(connector.executeQuery("update person set age = 43 where pkid = 'p1'"));
  EXPECT_TRUE(connector.execute("delete from person where pkid = 'p2'"));
  EXPECT_EQ(connector.executeUpdate("create table other (n integer)"), 0) << "no row changed";
  EXPECT_EQ(connector.executeUpdate(connector.prepareStatement("drop table other")), 0);
  // Below the layer, such a statement gives a result set without columns or rows.
  auto connection = odbc::Connection::connect(dbl::Connector::connectionString(m_dsn));
  auto rows = connection->createStatement()->executeQuery("delete from person where pkid = 'p1'");
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->getColumnCount(), 0);
  EXPECT_FALSE(rows->next());
}

// How many rows of person the connector sees that meet `condition`.
int personsWhere(dbl::Connector& connector, const std::string& condition) {
  auto rows = connector.executeQuery("select count(*) as n from person where " + condition);
  return rows && rows->next() ? rows->getInt("n") : -1;
}

// After a transaction is committed or rolled back, statements commit one by one again and the
// next transaction can be begun and rolled back; a reader on a connection of its own tells.
TEST_P(ConnectorTest, TransactionsFollowOneAnotherOnAConnector) {
  dbl::Connector connector;
  dbl::Connector reader;
  connector.beginTransaction();
  connector.executeUpdate("delete from person where pkid = 'p1'");
  connector.commit();
  EXPECT_EQ(personsWhere(reader, "pkid = 'p1'"), 0);
  connector.executeUpdate("update person set age = 8 where pkid = 'p2'");
  EXPECT_EQ(personsWhere(reader, "pkid = 'p2' and age = 8"), 1) << "commits as it goes";
  for (const int round : {1, 2}) {
    SCOPED_TRACE(round);
    connector.beginTransaction();
    connector.executeUpdate("delete from person where pkid = 'p3'");
    connector.rollback();
    EXPECT_EQ(personsWhere(reader, "pkid = 'p3'"), 1);
  }
  connector.executeUpdate("update person set age = 9 where pkid = 'p2'");
  EXPECT_EQ(personsWhere(reader, "pkid = 'p2' and age = 9"), 1) << "commits as it goes";
}

TEST_P(ConnectorTest, CommitPolicyDecidesAnOpenTransaction) {
  for (const int policy :
       {dbl::ROLLBACK_UNCOMMITTED_TRANSACTION, dbl::COMMIT_UNCOMMITTED_TRANSACTION}) {
    SCOPED_TRACE(policy);
    {
      dbl::Connector connector(policy);
      connector.beginTransaction();
      connector.executeUpdate("delete from person where pkid = 'p1'");
    }
    dbl::Connector reader;
    auto rows = reader.executeQuery("select count(*) as n from person where pkid = 'p1'");
    ASSERT_TRUE(rows && rows->next());
    EXPECT_EQ(rows->getInt("n"), policy == dbl::ROLLBACK_UNCOMMITTED_TRANSACTION ? 1 : 0);
  }
}

// Whether the connector is on the connection that made the temporary table "mark" (a
// temporary table is seen only by the connection that made it).
bool seesMark(dbl::Connector& connector) {
  try {
    connector.executeQuery("select count(*) as n from mark");
    return true;
  } catch (const odbc::SQLException&) {
    return false;
  }
}

// What the connector before the next one did, and whether the next one is on its connection.
struct ReuseCase {
  const char* what;
  std::function<void(dbl::Connector&)> before;
  bool reused;
};

TEST_P(ConnectorTest, ConnectorsOfAReuseScopeShareOneConnectionOnTheirThread) {
  const std::vector<ReuseCase> cases = {
      {"plain", [](dbl::Connector&) {}, true},
      {"open transaction",
       [](dbl::Connector& c) {
         c.beginTransaction();
         c.executeUpdate("delete from person where pkid = 'p2'");
       },
       true},
      {"failed statement",
       [](dbl::Connector& c) {
         EXPECT_THROW(c.execute("select * from nowhere"), odbc::SQLException);
       },
       false},
      {"refused", [](dbl::Connector& c) { c.forceNoRetToPool(); }, false},
  };
  for (const ReuseCase& c : cases) {
    SCOPED_TRACE(c.what);
    const dbl::ConnectionReuse scope;
    {
      dbl::Connector first;
      first.execute("create temporary table mark (n integer)");
      c.before(first);
    }
    dbl::Connector next;
    EXPECT_EQ(seesMark(next), c.reused);
    // The open transaction was rolled back and the next connector commits as it goes.
    EXPECT_EQ(personsWhere(next, "pkid = 'p2'"), 1);
    const std::string age = std::to_string(&c - cases.data() + 10);
    next.executeUpdate("update person set age = " + age + " where pkid = 'p2'");
    // Another thread never gets this thread's connection.
    std::async(std::launch::async, [&age] {
      dbl::Connector other;
      EXPECT_FALSE(seesMark(other));
      EXPECT_EQ(personsWhere(other, "pkid = 'p2' and age = " + age), 1);
    }).get();
    next.execute("drop table if exists mark");
  }
  // Without a scope every connector connects anew.
  {
    dbl::Connector first;
    first.execute("create temporary table mark (n integer)");
  }
  dbl::Connector next;
  EXPECT_FALSE(seesMark(next));
}

// A kept connection goes only to a connector of its own data source; an inner scope changes
// nothing, and the outermost one closes the connection when it ends.
TEST_P(ConnectorTest, AReuseScopeKeepsItsConnectionForItsDataSourceUntilItEnds) {
  const auto otherFile = m_root.path() / "other.db";
  std::ofstream{otherFile};
  const std::string otherDsn = "Driver=SQLite3;Database=" + otherFile.string() + ";";
  {
    const dbl::ConnectionReuse scope;
    {
      dbl::Connector first;
      first.execute("create temporary table mark (n integer)");
    }
    { const dbl::ConnectionReuse inner; }
    {
      dbl::Connector other(otherDsn, dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
      EXPECT_FALSE(seesMark(other)) << "another data source";
    }
    dbl::Connector next;
    EXPECT_TRUE(seesMark(next)) << "kept after the inner scope ended";
  }
  const dbl::ConnectionReuse again;
  dbl::Connector fresh;
  EXPECT_FALSE(seesMark(fresh)) << "closed with its scope";
}

TEST_P(ConnectorTest, APreparedStatementThatIsNoneIsRefused) {
  dbl::Connector connector;
  EXPECT_EQ(stateOf([&] { connector.executeQuery(dbl::PreparedStatementPtr()); }), "HY009");
  EXPECT_EQ(stateOf([&] { connector.executeUpdate(dbl::PreparedStatementPtr()); }), "HY009");
}

TEST_P(ConnectorTest, LostConnectionIsReported) {
  if (!postgres()) {
    // An SQLite file has no connection to lose; what it can lose is its folder.
    setDsn(dbl::kDsnKey, "Driver=SQLite3;Database=" + (m_root.path() / "gone/x.db").string());
    EXPECT_THROW(dbl::Connector(), odbc::SQLException);
    return;
  }
  dbl::Connector victim;
  auto pid = victim.executeQuery("select pg_backend_pid() as pid");
  ASSERT_TRUE(pid && pid->next());
  dbl::Connector killer;
  killer.executeQuery("select pg_terminate_backend(" + pid->getString("pid") + ")");
  try {
    victim.executeQuery("select 1");
    FAIL() << "no exception after the server ended the connection";
  } catch (const odbc::SQLException& e) {
    // PostgreSQL says why (57P01, shut down by the administrator); later calls say "08".
    EXPECT_THAT(e.getSQLState(), testing::AnyOf("57P01", testing::StartsWith("08")));
  }
  try {
    victim.executeQuery("select 1");
    FAIL() << "no exception on a lost connection";
  } catch (const odbc::SQLException& e) {
    EXPECT_THAT(e.getSQLState(), testing::StartsWith("08")) << e.getMessage();
  }
  ASSERT_TRUE(m_cluster->stop());
  EXPECT_THROW(dbl::Connector(), odbc::SQLException);
}

TEST_P(ConnectorTest, PublisherUsesItsOwnSettingElseTheDefault) {
  dbl::ConnectorPub sameAsDefault;
  setDsn(dbl::kPublisherDsnKey, m_dsn);
  setDsn(dbl::kDsnKey, "Driver=NoSuchDriver");
  dbl::ConnectorPub publisher;
  EXPECT_TRUE(publisher.executeQuery("select * from person"));
  EXPECT_THROW(dbl::Connector(), odbc::SQLException);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectorTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

TEST(ConnectorSettingsTest, DefaultIsTheSqliteFileUnderTheRoot) {
  TempRoot root;
  root.makeDir("/usr/local/vx/db");
  const std::string file = platform::platformPath(dbl::kDefaultDatabaseFile);
  EXPECT_NE(dbl::Connector::defaultDsn().find("Database=" + file + ";"), std::string::npos);
  EXPECT_EQ(dbl::Connector::publisherDsn(), dbl::Connector::defaultDsn());
  std::ofstream{file};  // an empty file is an empty database
  dbl::Connector connector;
  EXPECT_EQ(connector.dialect().backend(), dbl::Dialect::Backend::SQLite);
}

// An operator must learn which file is wrong and why; a missing file must stay missing, since
// an empty one made in its place would hide the cause from the next start ("no such table").
TEST(ConnectorSettingsTest, AnSqliteFileThatCannotBeUsedIsNamedWithTheSystemsReason) {
  TempRoot root;
  const auto folder = root.makeDir("/usr/local/vx/db");
  const auto file = folder / "qtftp.db";
  const struct {
    const char* name;
    std::function<void()> make;
    const char* reason;
  } cases[] = {
      {"missing", [] {}, "No such file or directory"},
      {"a folder", [&] { std::filesystem::create_directory(file); }, "Is a directory"},
      {"no database", [&] { std::ofstream(file) << std::string(4096, 'x'); },
       "file is not a database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file);
    c.make();
    setDsn(dbl::kDsnKey, "Driver=SQLite3;Database=" + file.string() + ";Timeout=10000");
    try {
      dbl::Connector connector;
      ADD_FAILURE() << "connected";
    } catch (const odbc::SQLException& e) {
      EXPECT_THAT(e.getMessage(),
                  testing::HasSubstr("SQLite database file \"" + file.string() + "\""));
      EXPECT_THAT(e.getMessage(), testing::HasSubstr(c.reason));
    }
  }
  // The first case again: the failed connect leaves no file behind.
  std::filesystem::remove_all(file);
  EXPECT_THROW(dbl::Connector(), odbc::SQLException);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ConnectorSettingsTest, NoCreateGoesToSqliteStringsAndNoCommunicationLogToPostgresOnes) {
  EXPECT_EQ(dbl::Connector::connectionString("Driver=SQLite3;Database=/x.db;Timeout=1"),
            "Driver=SQLite3;Database=/x.db;Timeout=1;NoCreat=1");
  EXPECT_EQ(dbl::Connector::connectionString("Driver=SQLite3;Database=/x.db;"),
            "Driver=SQLite3;Database=/x.db;NoCreat=1");
  EXPECT_EQ(dbl::Connector::connectionString("Driver=SQLite3;Database=/x.db;nocreat=0"),
            "Driver=SQLite3;Database=/x.db;nocreat=0");
  EXPECT_EQ(dbl::Connector::connectionString("Driver=PostgreSQL Unicode;Database=d"),
            "Driver=PostgreSQL Unicode;Database=d;CommLog=0");
  EXPECT_EQ(dbl::Connector::connectionString("Driver={PostgreSQL ANSI};Database=d;"),
            "Driver={PostgreSQL ANSI};Database=d;CommLog=0");
  EXPECT_EQ(dbl::Connector::connectionString("Driver=PostgreSQL Unicode;commlog=1;Database=d"),
            "Driver=PostgreSQL Unicode;commlog=1;Database=d");
  EXPECT_EQ(dbl::Connector::connectionString("qtftp"), "DSN=qtftp");
}

TEST(ConnectorSettingsTest, TheLoginTimeoutIsASettingWithADefaultOfSeconds) {
  TempRoot root;
  EXPECT_EQ(dbl::Connector::loginTimeout(), dbl::kDefaultLoginTimeoutSeconds);
  for (const auto& [text, seconds] : std::vector<std::pair<std::string, unsigned>>{{"12", 12u},
                                                                                   {"1", 1u},
                                                                                   {"0", 5u},
                                                                                   {"3600", 3600u},
                                                                                   {"3601", 5u},
                                                                                   {"-4", 5u},
                                                                                   {"soon", 5u},
                                                                                   {"3s", 5u}}) {
    SCOPED_TRACE(text);
    setDsn(dbl::kLoginTimeoutKey, text);
    EXPECT_EQ(dbl::Connector::loginTimeout(), seconds);
  }
}

// Runs `connect` on a thread of its own, so that a hang fails the test instead of holding it
// (the thread is left behind if it does); the failure's message, or "connected".
std::future<std::string> connectOnAThread(std::function<void()> connect) {
  auto outcome = std::make_shared<std::promise<std::string>>();
  std::future<std::string> message = outcome->get_future();
  std::thread([outcome, connect = std::move(connect)] {
    try {
      connect();
      outcome->set_value("connected");
    } catch (const odbc::SQLException& e) {
      outcome->set_value(e.getMessage());
    }
  }).detach();
  return message;
}

// A database host that drops packets: without a limit the connect waits out the system's SYN
// retries (about two minutes). The test's own network has a route to a host that does not
// exist, so the connect's packets are dropped unanswered.
TEST(ConnectorLoginTimeoutTest, AHostThatDropsPacketsFailsWithinTheLoginTimeoutNamingTheHost) {
  if (const std::string failed = PrivateNetwork::enter(); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  ASSERT_EQ(std::system("ip route add 10.9.7.0/24 dev lo"), 0);
  TempRoot root;
  setDsn(dbl::kDsnKey,
         "Driver=PostgreSQL Unicode;Servername=10.9.7.7;Port=5432;Database=qtftp;Uid=qtftp;"
         "Pwd=s3cret");
  setDsn(dbl::kLoginTimeoutKey, "1");
  std::future<std::string> message = connectOnAThread([] { dbl::Connector connector; });
  ASSERT_EQ(message.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the connect still waits after a minute";
  const std::string text = message.get();
  EXPECT_THAT(text, testing::HasSubstr("PostgreSQL database \"qtftp\" on 10.9.7.7:5432"));
  EXPECT_THAT(text, testing::HasSubstr("timeout"));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("s3cret")));
}

TEST(ConnectorSettingsTest, PasswordNeverReachesAnErrorText) {
  TempRoot root;
  try {
    dbl::Connector connector("Driver=NoSuchDriver;Uid=admin;PWD={s3cr;et};Database=x", 1);
    FAIL() << "connected to nothing";
  } catch (const odbc::SQLException& e) {
    EXPECT_EQ(e.getMessage().find("s3cr"), std::string::npos) << e.getMessage();
    EXPECT_NE(e.getMessage().find("PWD=***;Database=x"), std::string::npos) << e.getMessage();
    EXPECT_FALSE(e.getSQLState().empty());
  }
  EXPECT_EQ(odbc::Connection::maskPassword("Driver=d;Password=abc;Pwd=x"),
            "Driver=d;Password=***;Pwd=***");
}

// Keys are read without the blanks around them and in any letter case; a braced value may hold
// ";" and, left open, runs to the end.
TEST(ConnectorSettingsTest, ConnectionStringsAreReadAttributeByAttribute) {
  using odbc::Connection;
  EXPECT_EQ(Connection::maskPassword("Driver=d; PWD =s3cret;Database=x"),
            "Driver=d; PWD =***;Database=x");
  EXPECT_EQ(Connection::maskPassword("Driver=d;PWD={s3cr;et"), "Driver=d;PWD=***");
  EXPECT_EQ(Connection::attribute("Driver=d; database =/x.db", "Database"), "/x.db");
  EXPECT_EQ(Connection::attribute("PWD={a;b};Uid=u", "pwd"), "a;b");
  EXPECT_EQ(Connection::attribute("PWD={ab", "PWD"), "{ab");
  const std::pair<const char*, const char*> described[] = {
      {"Driver=SQLite3;Database=/x.db", "SQLite database file \"/x.db\""},
      {"Driver=SQLite3;Pwd=s", "database \"Driver=SQLite3;Pwd=***\""},
      {"Driver=PostgreSQL Unicode;Server=db1;Database=q", "PostgreSQL database \"q\" on db1"},
      {"Driver=PostgreSQL Unicode;Servername=db2;Server=db1;Port=5433;Database=q",
       "PostgreSQL database \"q\" on db2:5433"},
      {"Driver={PostgreSQL ANSI};Database=q", "PostgreSQL database \"q\" on localhost"},
      {"DSN=qtftp;Uid=u", "data source \"qtftp\""},
      {"DSN=qtftp;Driver=Other;Pwd=s", "database \"DSN=qtftp;Driver=Other;Pwd=***\""},
  };
  for (const auto& [text, description] : described) {
    EXPECT_EQ(Connection::describe(text), description) << text;
  }
}

// A password made of the mask's own characters: the failure is reported, masked once.
TEST(ConnectorSettingsTest, APasswordOfAsterisksDoesNotHoldTheFailedConnect) {
  TempRoot root;
  for (const std::string password : {"*", "**", "***", "x**"}) {
    SCOPED_TRACE(password);
    const std::string dsn = "Driver=NoSuchDriver;Uid=admin;PWD=" + password + ";Database=x";
    std::future<std::string> message =
        connectOnAThread([dsn] { dbl::Connector connector(dsn, 1); });
    ASSERT_EQ(message.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the failed connect still runs";
    const std::string text = message.get();
    EXPECT_THAT(text, testing::StartsWith("cannot connect to the ")) << text;
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("x**"))) << text;
  }
}

TEST(ConnectorSettingsTest, BrokenSettingsAreADatabaseError) {
  TempRoot root;
  const auto dir = root.makeDir("/usr/local/platform/conf/preferences");
  std::ofstream(dir / "dbl.conf") << "this line has no equals sign\n";
  EXPECT_THROW(dbl::Connector(), odbc::SQLException);
}

}  // namespace
}  // namespace qtftp::test
