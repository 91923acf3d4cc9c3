// The dialect translation: the rewritten text for each backend, literals left alone, and the
// translated statements run for real on both backends.
#include "platform/dbl/Dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/BackendTest.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

namespace qtftp::test {
namespace {

using dbl::Dialect;

// One statement in the source dialect and the text each backend should turn it into; the Other
// backend is expected to return sql itself, and a null sqlite means the SQLite translation must
// throw odbc::SQLException.
struct Case {
  // Becomes the suffix of the test's name through the lambda in INSTANTIATE_TEST_SUITE_P, so it
  // must be unique in kCases and made only of letters, digits and underscores.
  const char* name;
  const char* sql;
  // Null only for ProcedureWithArguments in kCases, whose call with arguments is expected to have
  // no SQLite form.
  const char* sqlite;
  const char* postgres;
};

// clang-format off
const Case kCases[] = {
  {"DirtyRead", "set isolation to dirty read",
   "PRAGMA read_uncommitted = 1",
   "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"},
  {"CommittedRead", "SET ISOLATION TO COMMITTED READ;",
   "PRAGMA read_uncommitted = 0",
   "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED"},
  // "to" may be left out; the committed-read variants all read committed rows.
  {"DirtyReadWithoutTo", "set isolation dirty read",
   "PRAGMA read_uncommitted = 1",
   "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"},
  {"LastCommittedRead", "set isolation to committed read last committed",
   "PRAGMA read_uncommitted = 0",
   "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED"},
  {"CursorStability", "SET ISOLATION TO CURSOR STABILITY",
   "PRAGMA read_uncommitted = 0",
   "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL READ COMMITTED"},
  {"RepeatableRead", "Set Isolation To Repeatable Read;",
   "PRAGMA read_uncommitted = 0",
   "SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ"},
  {"JsonCastChain",
   "select data::bson::json::lvarchar(32000) as data, fkdevice, pkid from devicejson  where pkid = 'a::b';",
   "select CAST(data AS TEXT) as data, fkdevice, pkid from devicejson  where pkid = 'a::b';",
   "select data::text as data, fkdevice, pkid from devicejson  where pkid = 'a::b';"},
  // Either vendor-only type alone makes the cast one to text.
  {"LvarcharCast", "select note::lvarchar(4000) as note from t",
   "select CAST(note AS TEXT) as note from t", "select note::text as note from t"},
  {"BsonCast", "select data::bson as data from t",
   "select CAST(data AS TEXT) as data from t", "select data::text as data from t"},
  {"CastChainEndsInItsLastType", "select a::varchar(10)::int from t",
   "select CAST(a AS INTEGER) from t", "select a::varchar(10)::int from t"},
  {"PlainCast", "select t.n::int as n from t",
   "select CAST(t.n AS INTEGER) as n from t", "select t.n::int as n from t"},
  // Every type SQLite reads as an integer or a real, in any letter case; any other as text.
  {"CastTypes",
   "select a::int, b::INTEGER, c::smallint, d::BigInt, e::int8, f::serial, g::boolean, h::bool, "
   "i::float, j::REAL, k::double, l::decimal, m::numeric, n::money, o::smallfloat, p::varchar(20), q::date from t",
   "select CAST(a AS INTEGER), CAST(b AS INTEGER), CAST(c AS INTEGER), CAST(d AS INTEGER), CAST(e AS INTEGER), "
   "CAST(f AS INTEGER), CAST(g AS INTEGER), CAST(h AS INTEGER), "
   "CAST(i AS REAL), CAST(j AS REAL), CAST(k AS REAL), CAST(l AS REAL), CAST(m AS REAL), CAST(n AS REAL), "
   "CAST(o AS REAL), CAST(p AS TEXT), CAST(q AS TEXT) from t",
   "select a::int, b::INTEGER, c::smallint, d::BigInt, e::int8, f::serial, g::boolean, h::bool, "
   "i::float, j::REAL, k::double, l::decimal, m::numeric, n::money, o::smallfloat, p::varchar(20), q::date from t"},
  {"Functions", "SELECT x from enduser where MY_LOWER(userid) = my_lower('Bob') and NVL(a,'NVL(b)') = 1",
   "SELECT x from enduser where LOWER(userid) = LOWER('Bob') and COALESCE(a,'NVL(b)') = 1",
   "SELECT x from enduser where LOWER(userid) = LOWER('Bob') and COALESCE(a,'NVL(b)') = 1"},
  {"ProcedureWithoutArguments", "execute procedure ImsReadAdminUsername()",
   "select * from ImsReadAdminUsername", "select * from ImsReadAdminUsername()"},
  {"ProcedureWithBlankArguments", "execute procedure ImsReadAdminUsername( );",
   "select * from ImsReadAdminUsername", "select * from ImsReadAdminUsername( )"},
  {"ProcedureWithoutParentheses", "EXECUTE PROCEDURE ImsReadAdminUsername",
   "select * from ImsReadAdminUsername", "select * from ImsReadAdminUsername()"},
  {"ProcedureWithArguments", "execute procedure ImsReadCredential(?,?,'f')",
   nullptr, "select * from ImsReadCredential(?,?,'f')"},
  {"Catalog", "SELECT count(*) as cnt from systables where tabname='ldapauthentication';",
   "SELECT count(*) as cnt from (select lower(name) as tabname from sqlite_master where type = 'table') systables where tabname='ldapauthentication';",
   "SELECT count(*) as cnt from (select lower(table_name) as tabname from information_schema.tables where table_schema = current_schema()) systables where tabname='ldapauthentication';"},
  {"BooleanLiterals", "SELECT Name from Device where DeviceLevelTraceFlag='t' and x.y <> 'f' and name = 'tf'",
   "SELECT Name from Device where DeviceLevelTraceFlag=1 and x.y <> 0 and name = 'tf'",
   "SELECT Name from Device where DeviceLevelTraceFlag=1 and x.y <> 0 and name = 'tf'"},
  // Each operator with each literal; the spacing around the operator stays as written.
  {"BooleanComparisons",
   "select n from t where a = 't' and b='f' and c != 't' and d!='f' and e <> 't' and f<>'f'",
   "select n from t where a = 1 and b=0 and c != 1 and d!=0 and e <> 1 and f<>0",
   "select n from t where a = 1 and b=0 and c != 1 and d!=0 and e <> 1 and f<>0"},
  {"FalseAlone", "select n from t where flag != 'f'",
   "select n from t where flag != 0", "select n from t where flag != 0"},
  // A name that merely contains a translated word is left alone.
  {"NamesContainingAWord", "select XMY_LOWER(a), MY_NVL(b) from systables_old",
   "select XMY_LOWER(a), MY_NVL(b) from systables_old",
   "select XMY_LOWER(a), MY_NVL(b) from systables_old"},
  {"LiteralsUntouched", "select 'set isolation to dirty read', 'it''s MY_LOWER(x)::int' from t",
   "select 'set isolation to dirty read', 'it''s MY_LOWER(x)::int' from t",
   "select 'set isolation to dirty read', 'it''s MY_LOWER(x)::int' from t"},
  // INSERT: location's isstandard and resynctoggle are registered as boolean (see the fixture).
  {"InsertBooleans", "INSERT INTO location (pkid, isstandard, resynctoggle) VALUES ('l1', 't', 'f');",
   "INSERT INTO location (pkid, isstandard, resynctoggle) VALUES ('l1', 1, 0);",
   "INSERT INTO location (pkid, isstandard, resynctoggle) VALUES ('l1', 1, 0);"},
  {"InsertLaidOutOnLines", "\n  INSERT INTO location (isstandard,\n resynctoggle) VALUES (\n\t't',\r\n 'f'\n)",
   "\n  INSERT INTO location (isstandard,\n resynctoggle) VALUES (\n\t1,\r\n 0\n)",
   "\n  INSERT INTO location (isstandard,\n resynctoggle) VALUES (\n\t1,\r\n 0\n)"},
  // Registered in other letter cases than the statement's (see the fixture).
  {"InsertRegisteredInAnyCase", "INSERT INTO dialectprobe (LITFLAG, other) VALUES ('f', 't')",
   "INSERT INTO dialectprobe (LITFLAG, other) VALUES (0, 't')",
   "INSERT INTO dialectprobe (LITFLAG, other) VALUES (0, 't')"},
  {"InsertTextHoldingT", "INSERT INTO location (name, isstandard, id) VALUES ('t', 'f', 'f')",
   "INSERT INTO location (name, isstandard, id) VALUES ('t', 0, 'f')",
   "INSERT INTO location (name, isstandard, id) VALUES ('t', 0, 'f')"},
  // A table no generated table source registers, whichever of them the executable links.
  {"InsertUnregisteredTable", "INSERT INTO nosuchtable (isstandard) VALUES ('t')",
   "INSERT INTO nosuchtable (isstandard) VALUES ('t')",
   "INSERT INTO nosuchtable (isstandard) VALUES ('t')"},
  {"InsertNull", "INSERT INTO location (isstandard, resynctoggle) VALUES (NULL, 't')",
   "INSERT INTO location (isstandard, resynctoggle) VALUES (NULL, 1)",
   "INSERT INTO location (isstandard, resynctoggle) VALUES (NULL, 1)"},
  {"InsertMixedOrderAndCase",
   "insert into Location (ResyncToggle, name, IsStandard) values ( 't' ,'a, ''t''', COALESCE(NULL, 't'));",
   "insert into Location (ResyncToggle, name, IsStandard) values ( 1 ,'a, ''t''', COALESCE(NULL, 't'));",
   "insert into Location (ResyncToggle, name, IsStandard) values ( 1 ,'a, ''t''', COALESCE(NULL, 't'));"},
  // Only "INSERT INTO t (columns) VALUES (values)" whole is rewritten.
  {"InsertWithMoreAfterTheValues", "INSERT INTO location (isstandard) VALUES ('t') RETURNING pkid",
   "INSERT INTO location (isstandard) VALUES ('t') RETURNING pkid",
   "INSERT INTO location (isstandard) VALUES ('t') RETURNING pkid"},
  {"InsertWithoutItsClose", "INSERT INTO location (isstandard) VALUES ('t'",
   "INSERT INTO location (isstandard) VALUES ('t'",
   "INSERT INTO location (isstandard) VALUES ('t'"},
  {"InsertListsDoNotPair", "INSERT INTO location (name, isstandard) VALUES ('t')",
   "INSERT INTO location (name, isstandard) VALUES ('t')",
   "INSERT INTO location (name, isstandard) VALUES ('t')"},
};
// clang-format on

class DialectTextTest : public testing::TestWithParam<Case> {
 protected:
  // Runs once, before the first TranslatesForEachBackend case, and the Insert cases depend on it;
  // the three calls register under differently cased table and column names than the statements
  // use.
  static void SetUpTestSuite() {
    Dialect::registerBooleanColumns("location", {"isstandard"});
    // A second registration for the same table under another case: InsertMixedOrderAndCase expects
    // both ResyncToggle and IsStandard rewritten in "insert into Location", so the two
    // registrations apply together.
    Dialect::registerBooleanColumns("LOCATION", {"ResyncToggle"});
    // InsertRegisteredInAnyCase pairs LITFLAG with 'f' and expects 0, while the unregistered
    // column "other" keeps its 't'.
    Dialect::registerBooleanColumns("DialectProbe", {"LitFlag"});
  }
};

// Every case is checked on all three backends, each through a freshly built Dialect.
TEST_P(DialectTextTest, TranslatesForEachBackend) {
  const Case& c = GetParam();
  EXPECT_EQ(Dialect(Dialect::Backend::PostgreSQL).translate(c.sql), c.postgres);
  // Other is the identity translation, so every input in kCases must come back unchanged.
  EXPECT_EQ(Dialect(Dialect::Backend::Other).translate(c.sql), c.sql);
  // A throw is expected rather than a text, so the case's SQLite translation is checked with
  // EXPECT_THROW instead of compared.
  if (c.sqlite == nullptr) {
    EXPECT_THROW(Dialect(Dialect::Backend::SQLite).translate(c.sql), odbc::SQLException);
  } else {
    EXPECT_EQ(Dialect(Dialect::Backend::SQLite).translate(c.sql), c.sqlite);
  }
}

// Names each instance from Case::name, giving for example
// Statements/DialectTextTest.TranslatesForEachBackend/JsonCastChain.
INSTANTIATE_TEST_SUITE_P(Statements, DialectTextTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// forProduct chooses the backend from a product name string.
TEST(DialectTest, BackendComesFromTheProductName) {
  EXPECT_EQ(Dialect::forProduct("SQLite").backend(), Dialect::Backend::SQLite);
  EXPECT_EQ(Dialect::forProduct("PostgreSQL").backend(), Dialect::Backend::PostgreSQL);
  EXPECT_EQ(Dialect::forProduct("Other").backend(), Dialect::Backend::Other);
  // A name that carries more (a version) or another letter case still names its product.
  EXPECT_EQ(Dialect::forProduct("sqlite 3").backend(), Dialect::Backend::SQLite);
  EXPECT_EQ(Dialect::forProduct("EnterprisePostgreSQL 15").backend(), Dialect::Backend::PostgreSQL);
}

// Runs untranslated statements through a real dbl::Connector on the backend chosen by the
// parameter; run(), postgres() and the backend come from BackendTest.
class DialectRunTest : public BackendTest {
 protected:
  // The base setup runs before the tables are created; ImsReadAdminUsername is a set-returning
  // function on PostgreSQL and a view on SQLite, matching the translations "select * from
  // ImsReadAdminUsername()" and "select * from ImsReadAdminUsername".
  void SetUp() override {
    BackendTest::SetUp();
    run({"create table devicejson (pkid varchar(36), fkdevice varchar(36), data text)",
         "insert into devicejson values ('j1', 'd1', '{\"a\": 1}')",
         "create table enduser (userid varchar(50), note varchar(50))",
         "insert into enduser values ('Bob', null)",
         "create table device (name varchar(50), deviceleveltraceflag integer)",
         "insert into device values ('KXP1', 1)", "insert into device values ('KXP2', 0)",
         postgres() ? "create function ImsReadAdminUsername() returns table (adminUserName text)"
                      " as $$ select 'admin'::text $$ language sql"
                    : "create view ImsReadAdminUsername as select 'admin' as adminUserName"});
  }

  // Returns the named column of the first row as a string; a null result set records a failure
  // carrying the statement text and returns an empty string.
  std::string first(const std::string& sql, const std::string& column) {
    auto rows = m_connector->executeQuery(sql);
    EXPECT_TRUE(rows && rows->next()) << sql;
    return rows ? rows->getString(column) : "";
  }

  // Starts null; each test builds it only after its extra rows or registrations are in place.
  std::unique_ptr<dbl::Connector> m_connector = nullptr;
};

// Every statement is handed to the Connector in the source dialect, so each one only runs if the
// Connector's translation fits the backend under test.
TEST_P(DialectRunTest, TranslatedStatementsRun) {
  m_connector = std::make_unique<dbl::Connector>();
  EXPECT_TRUE(m_connector->execute("set isolation to dirty read"));
  // The cast chain becomes a cast to text, so the stored JSON text comes back exactly as inserted.
  EXPECT_EQ(first("select data::bson::json::lvarchar(32000) as data, fkdevice, pkid from "
                  "devicejson  where pkid = 'j1';",
                  "data"),
            "{\"a\": 1}");
  // MY_LOWER on both sides becomes LOWER, so 'BOB' matches the stored 'Bob'.
  EXPECT_EQ(first("select userid from enduser where MY_LOWER(userid) = MY_LOWER('BOB')", "userid"),
            "Bob");
  // NVL becomes COALESCE; Bob's note was inserted as null, so the fallback 'none' is returned.
  EXPECT_EQ(first("select NVL(note, 'none') as n from enduser", "n"), "none");
  // systables becomes a subquery of lowercased table names from the backend's catalog: enduser
  // exists, giving 1, while ldapauthentication is never created, giving 0.
  EXPECT_EQ(first("SELECT count(*) as cnt from systables where tabname='enduser';", "cnt"), "1");
  EXPECT_EQ(
      first("SELECT count(*) as cnt from systables where tabname='ldapauthentication';", "cnt"),
      "0");
  // 't' becomes 1, so only KXP1 matches; the column is read as "name" although the statement
  // writes Name.
  EXPECT_EQ(first("SELECT Name from Device where DeviceLevelTraceFlag='t' order by Name", "name"),
            "KXP1");
  // Both the parenthesized call and the bare call ending in a semicolon must reach the same
  // function or view and read its adminUserName column.
  EXPECT_EQ(first("execute procedure ImsReadAdminUsername()", "adminUserName"), "admin");
  EXPECT_EQ(first("execute procedure ImsReadAdminUsername;", "adminUserName"), "admin");
  // Repeatable read and cursor stability map to different statements on each backend, and both are
  // expected to run.
  EXPECT_TRUE(m_connector->execute("set isolation to repeatable read"));
  EXPECT_TRUE(m_connector->execute("set isolation to cursor stability"));
}

// A boolean compared with 't' or 'f' by each operator: the rows of the flag's value, or of the
// other one.
TEST_P(DialectRunTest, BooleanComparisonsSelectTheRowsOfTheirValue) {
  // Each condition is appended to the query, with the names expected in order; after the insert
  // below, device holds KXP1 and KXP3 with flag 1 and KXP2 with flag 0.
  const struct {
    const char* condition;
    std::vector<std::string> names;
  } cases[] = {
      {"= 't'", {"KXP1", "KXP3"}},  {"= 'f'", {"KXP2"}},  {"!= 't'", {"KXP2"}},
      {"!= 'f'", {"KXP1", "KXP3"}}, {"<> 't'", {"KXP2"}}, {"<> 'f'", {"KXP1", "KXP3"}},
  };
  run({"insert into device values ('KXP3', 1)"});
  m_connector = std::make_unique<dbl::Connector>();
  for (const auto& c : cases) {
    // Tags any failure in this pass with the condition being tested.
    SCOPED_TRACE(c.condition);
    auto rows = m_connector->executeQuery(
        std::string("select name from device where DeviceLevelTraceFlag ") + c.condition +
        " order by name");
    std::vector<std::string> names;
    // A null result set leaves names empty, so the comparison below fails rather than crashing.
    while (rows && rows->next()) {
      names.push_back(rows->getString("name"));
    }
    EXPECT_EQ(names, c.names);
  }
}

// The restore's INSERT of a boolean in the other database's dialect: PostgreSQL refuses 't' for
// an integer column and SQLite would keep the text.
TEST_P(DialectRunTest, InsertedBooleansAreStoredAsIntegers) {
  // Registered here rather than in SetUp, so only this test expects INSERT literals for device's
  // flag to be rewritten.
  Dialect::registerBooleanColumns("device", {"deviceleveltraceflag"});
  m_connector = std::make_unique<dbl::Connector>();
  EXPECT_EQ(m_connector->executeUpdate(
                "INSERT INTO device (name, deviceleveltraceflag) VALUES ('KXP3', 't');"),
            1);
  // The column list is in the other order and name is the text 't'; only the registered column's
  // 'f' is expected to become 0, leaving a row named "t".
  EXPECT_EQ(m_connector->executeUpdate(
                "INSERT INTO device (deviceleveltraceflag, name) VALUES ('f', 't')"),
            1);
  // KXP1 from SetUp plus KXP3 inserted above gives 2 rows with flag 1.
  EXPECT_EQ(first("select count(*) as cnt from device where deviceleveltraceflag = 1", "cnt"), "2");
  // Among rows with flag 0, excluding SetUp's KXP2 leaves only the row whose name was stored as
  // the text 't'.
  EXPECT_EQ(
      first("select name from device where deviceleveltraceflag = 0 and name <> 'KXP2'", "name"),
      "t");
}

// Runs every DialectRunTest on both SQLite and PostgreSQL, naming each instance with backendName.
INSTANTIATE_TEST_SUITE_P(Backends, DialectRunTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
