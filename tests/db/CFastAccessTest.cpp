// The service's database cursor and its factory on both backends, and the do-nothing base
// cursor and factory of the in-memory database.
#include "servicecore/CFastAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "db/BackendTest.h"
#include "imdb/QTFTPDB_FastAccessFactory.h"
#include "platform/odbc/SQLException.h"
#include "servicecore/CFastAccessFactory.h"

namespace qtftp::test {
namespace {

// Each test runs on a fresh "device" table holding three rows: d2 has NULL in tkmodel and xml, d3
// has an empty xml and an isstandard of 0.
class CFastAccessTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    run(
        {"create table device (pkid varchar(36), name varchar(50), tkmodel integer, "
         "isstandard integer, xml text)",
         "insert into device values ('d1', 'KXP0001', 30, 1, '<a/>')",
         "insert into device values ('d2', 'KXP0002', null, 2, null)",
         "insert into device values ('d3', 'KXP0003', 7, 0, '')"});
    // Create comes last because it connects through the default data source that
    // BackendTest::SetUp wrote to the preferences. It throws odbc::SQLException when that source
    // cannot be reached.
    m_cursor = m_factory.Create("device");
  }
  void TearDown() override {
    // Destroy sets the pointer to null, so the second call below checks that a pointer already
    // cleared is ignored.
    m_factory.Destroy(&m_cursor);
    EXPECT_EQ(m_cursor, nullptr);
    m_factory.Destroy(&m_cursor);
  }

  CFastAccessFactory m_factory;
  QTFTPDB_FastAccess* m_cursor = nullptr;
};

TEST_P(CFastAccessTest, WalksTheRowsReadingColumnsByName) {
  EXPECT_EQ(m_cursor->m_TblName, "device");
  // A cursor that has run no query yet reads as at its end.
  EXPECT_TRUE(m_cursor->IsEOF());
  m_cursor->SelectCustom("select * from device order by pkid;");
  std::vector<std::string> seen;
  for (; !m_cursor->IsEOF(); m_cursor->MoveNext()) {
    std::string row = m_cursor->getGuid("pkid") + ":" + m_cursor->getString("name");
    row += ":" + std::to_string(m_cursor->getInt("tkmodel"));
    // wasNull reports the tkmodel read just above, so it is taken before getBool makes another
    // read.
    row += m_cursor->wasNull() ? ":null" : ":set";
    row += ":" + std::to_string(m_cursor->getBool("isstandard"));
    seen.push_back(row);
  }
  // d2's NULL tkmodel reads as 0, and its isstandard of 2 reads as 1.
  EXPECT_THAT(seen, testing::ElementsAre("d1:KXP0001:30:set:1", "d2:KXP0002:0:null:1",
                                         "d3:KXP0003:7:set:0"));
}

TEST_P(CFastAccessTest, EmptyResultIsAtTheEndAtOnce) {
  m_cursor->SelectCustom("select * from device where pkid = 'none';");
  EXPECT_TRUE(m_cursor->IsEOF());
  EXPECT_EQ(m_cursor->getString("name"), "");
}

TEST_P(CFastAccessTest, FailedColumnReadsGiveEmptyValues) {
  m_cursor->SelectCustom("select * from device where pkid = 'd2';");
  ASSERT_FALSE(m_cursor->IsEOF());
  m_cursor->getInt("tkmodel");
  EXPECT_TRUE(m_cursor->wasNull());
  EXPECT_FALSE(m_cursor->getBool("tkmodel")) << "a NULL integer is false";
  // A missing column gives an empty string and clears the null flag that the NULL read above had
  // set.
  EXPECT_EQ(m_cursor->getString("nosuchcolumn"), "");
  EXPECT_FALSE(m_cursor->wasNull());
  // Reading a text column as an integer gives 0 instead of throwing.
  EXPECT_EQ(m_cursor->getInt("name"), 0);
  EXPECT_FALSE(m_cursor->getBool("nosuchcolumn"));
}

TEST_P(CFastAccessTest, FailedQueryIsReportedAndTheNextOneRuns) {
  // The cursor writes a line to stderr naming its table and the SQL, then rethrows the exception;
  // the capture keeps that line for the check below.
  testing::internal::CaptureStderr();
  EXPECT_THROW(m_cursor->SelectCustom("select * from nosuchtable ;"), odbc::SQLException);
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_THAT(line, testing::StartsWith("TBL{device} SQL{select * from nosuchtable ;} "
                                        "odbc::SQLException{"));
  // After the failed query the cursor is at its end, and the same cursor can still run the next
  // query.
  EXPECT_TRUE(m_cursor->IsEOF());

  m_cursor->SelectCustom("select * from device where pkid = 'd1';");
  ASSERT_FALSE(m_cursor->IsEOF());
  EXPECT_EQ(m_cursor->getString("xml"), "<a/>");
}

TEST_P(CFastAccessTest, UpdatesCountRowsOrGiveMinusOne) {
  // The condition isstandard > 0 matches d1 (1) and d2 (2), so the count is 2.
  EXPECT_EQ(m_cursor->executeUpdate("update device set tkmodel = 1 where isstandard > 0"), 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(m_cursor->executeUpdate("update nosuchtable set x = 1"), -1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::StartsWith("TBL{device} SQL{}"));
  EXPECT_TRUE(m_cursor->execute("delete from device where pkid = 'd3'"));
  // Unlike executeUpdate, which returns -1, execute lets the exception through.
  EXPECT_THROW(m_cursor->execute("delete from nosuchtable"), odbc::SQLException);
}

TEST_P(CFastAccessTest, LostConnectionFailsTheNextQuery) {
  if (!postgres()) {
    GTEST_SKIP() << "an SQLite file has no connection to lose";
  }
  m_cursor->SelectCustom("select * from device order by pkid;");
  // The cluster is stopped while the cursor still holds rows, so the next query fails on the lost
  // connection.
  ASSERT_TRUE(m_cluster->stop());
  testing::internal::CaptureStderr();
  EXPECT_THROW(m_cursor->SelectCustom("select * from device;"), odbc::SQLException);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(m_cursor->IsEOF());
}

// Every test of the suite runs once per backend, and backendName names each run.
INSTANTIATE_TEST_SUITE_P(Backends, CFastAccessTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

TEST(FastAccessFactoryTest, DestroyClearsThePointerAndIgnoresNulls) {
  QTFTPDB_FastAccessFactory factory;
  QTFTPDB_FastAccess* cursor = factory.Create("device");
  factory.Destroy(&cursor);
  EXPECT_EQ(cursor, nullptr);
  factory.Destroy(&cursor);
  factory.Destroy(nullptr);
}

// The base cursor runs nothing: it has no rows, its updates give false or -1, and its reads give
// empty values.
TEST(FastAccessFactoryTest, BaseCursorHasNoRows) {
  QTFTPDB_FastAccessFactory factory;
  QTFTPDB_FastAccess* cursor = factory.Create("device");
  ASSERT_NE(cursor, nullptr);
  cursor->SelectCustom("select * from device ;");
  EXPECT_TRUE(cursor->IsEOF());
  EXPECT_FALSE(cursor->execute("delete from device"));
  EXPECT_EQ(cursor->executeUpdate("delete from device"), -1);
  EXPECT_EQ(cursor->getGuid("pkid"), "");
  EXPECT_EQ(cursor->getInt("tkmodel"), 0);
  EXPECT_FALSE(cursor->getBool("isstandard"));
  EXPECT_FALSE(cursor->wasNull());
  factory.Destroy(&cursor);
}

TEST(FastAccessFactoryTest, ServiceFactoryFailsWhenTheDatabaseIsUnreachable) {
  // TempRoot gives the test a private root, so setDsn writes a driver that does not exist there,
  // and Create throws.
  TempRoot root;
  setDsn(dbl::kDsnKey, "Driver=NoSuchDriver");
  CFastAccessFactory factory;
  EXPECT_THROW(factory.Create("device"), odbc::SQLException);
}

}  // namespace
}  // namespace qtftp::test
