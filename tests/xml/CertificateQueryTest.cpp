// The certificate read from the database when the in-memory table does not hold the row yet,
// on SQLite and PostgreSQL, and the mapping check that relies on it; the analog gateway's
// start-up data read the same way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "generated/imdb/certificate.h"
#include "imdb/SchemaDatabaseTest.h"
#include "servicecore/RunningService.h"
#include "xml/Axg2400Defaults.h"
#include "xml/Global.h"

namespace qtftp::test {
namespace {

class CertificateQueryTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    qtftpdb_get_certificate_table().clear();
  }
  void TearDown() override { qtftpdb_get_certificate_table().clear(); }
};

TEST_P(CertificateQueryTest, RowMissingInMemoryIsReadFromTheDatabase) {
  m_shell->run(
      "INSERT INTO certificate (pkid, certificate, ipv4address, ipv6address, issuername, "
      "serialnumber, servername, subjectname, timetolive, tkcertificatedistribution) VALUES "
      "('c-1', 'PEM', '10.0.0.7', 'fd00::7', 'CN=ca', '01ab', 'cm7', 'CN=cm7', 3650, 2);");
  QTFTPDB_CERTIFICATE row;
  row.tkcertificatedistribution_m = 1;
  EXPECT_TRUE(Global::getCertificate_given_fkcertificate("c-1", row));
  EXPECT_EQ(row.pkid_m, "c-1");
  EXPECT_EQ(row.certificate_m, "PEM");
  EXPECT_EQ(row.ipv4address_m, "10.0.0.7");
  EXPECT_EQ(row.ipv6address_m, "fd00::7");
  EXPECT_EQ(row.issuername_m, "CN=ca");
  EXPECT_EQ(row.serialnumber_m, "01ab");
  EXPECT_EQ(row.servername_m, "cm7");
  EXPECT_EQ(row.subjectname_m, "CN=cm7");
  EXPECT_EQ(row.timetolive_m, 3650);
  EXPECT_EQ(row.tkcertificatedistribution_m, 1) << "left as it was";

  // A key is a bound value, never SQL text: a quote in it finds nothing.
  QTFTPDB_CERTIFICATE none;
  EXPECT_TRUE(Global::getCertificate_using_executeQuery("x' OR '1'='1", none));
  EXPECT_EQ(none.pkid_m, "");
  EXPECT_EQ(none.servername_m, "");

  // The mapping form with the database row: a TVS certificate always rebuilds, a web one never.
  EXPECT_TRUE(Global::CheckIsCertificateRelatedtoITLFile("c-1", 11));
  EXPECT_FALSE(Global::CheckIsCertificateRelatedtoITLFile("c-1", 5));
}

// This node's call-control certificate replaced: a multi-SAN one asks the service to raise the
// restart flag (global setting 58) before the restart; a single-node one asks nothing. The
// service's write of the flag is its own (tests/service).
TEST_P(CertificateQueryTest, MultiSanCertificateOfThisNodeRaisesTheRestartFlag) {
  class FlagRequests : public RunningService {
   public:
    explicit FlagRequests(std::vector<int>& asked) : m_asked(asked) {}
    void handleException(const odbc::SQLException&) override {}
    void handleException() override {}
    void updateITLresetNotifyDB(int setting) override { m_asked.push_back(setting); }
    bool configFilesCached() override { return false; }

   private:
    std::vector<int>& m_asked;
  };
  std::vector<int> asked;
  installRunningService(std::make_unique<FlagRequests>(asked));
  Global::set_local_host_name("cm7");
  std::string server = "cm7";
  std::string address = "10.0.0.7";
  EXPECT_TRUE(Global::isRestartRequired(1, 3, server, address));
  EXPECT_TRUE(asked.empty()) << "a single-node certificate";
  EXPECT_FALSE(Global::isRestartRequired(2, 3, server = "cm8", address = "10.0.0.8"));
  EXPECT_TRUE(asked.empty()) << "another node's certificate";
  EXPECT_TRUE(Global::isRestartRequired(2, 3, server = "cm7", address = "10.0.0.7"));
  EXPECT_EQ(asked, std::vector<int>{58});
}

// The analog gateway's start-up data: the profile fragments in their fixed order, the regional
// settings of the default network locale (0 here), the port details with the first row of a port
// kept and any non-zero line-side flag counted; the duplicate list is the last such row, and
// nothing is left as it was without one.
TEST_P(CertificateQueryTest, AnalogGatewayDefaultsComeFromTheirTablesInOrder) {
  m_shell->run(
      "CREATE TABLE scratch (pkid VARCHAR(36) PRIMARY KEY, name VARCHAR(100), content TEXT);"
      "CREATE TABLE vemocountryregionalinfo (pkid VARCHAR(36) PRIMARY KEY, tkcountry INTEGER,"
      " xml TEXT);"
      "CREATE TABLE typeaxg2400port (enum INTEGER PRIMARY KEY, mgcpport INTEGER, tcpport INTEGER,"
      " ispstnconnection INTEGER);"
      "INSERT INTO scratch VALUES ('s1', 'VexaAXG2400DefaultsXmlFXO4', '<fxo4/>'),"
      " ('s2', 'VexaAXG2400DefaultsXmlGW', '<gw a=\"x&amp;y\"/>'),"
      " ('s3', 'VexaAXG2400DefaultsXmlFXS1', '<fxs1/>'), ('s4', 'Other', '<no/>');"
      "INSERT INTO vemocountryregionalinfo VALUES ('r0', 0, '<region0/>'), ('r1', 1, '<r1/>');"
      "INSERT INTO typeaxg2400port VALUES (1, 5, 2001, 1), (2, 6, 2002, 0), (3, 5, 2999, 0),"
      " (4, 7, 2003, 2);");
  Global::getAxg2400Defaults();
  EXPECT_EQ(Axg2400Defaults::defaultTags(), "<gw a=\"x&amp;y\"/><fxs1/><fxo4/><region0/>");
  const auto ports = Axg2400Defaults::portDetails();
  ASSERT_EQ(ports.size(), 3U);
  EXPECT_EQ(ports.at(5).tcpPort, 2001);
  EXPECT_TRUE(ports.at(5).isPstnConnection);
  EXPECT_FALSE(ports.at(6).isPstnConnection);
  EXPECT_TRUE(ports.at(7).isPstnConnection);

  std::string dupList = "unchanged";
  Global::getAxg2400DuplicateList(dupList);
  EXPECT_EQ(dupList, "unchanged");
  m_shell->run("INSERT INTO scratch VALUES ('d1', 'VexaAXG2400DuplicateTags', 'a,b');");
  Global::getAxg2400DuplicateList(dupList);
  EXPECT_EQ(dupList, "a,b");
}

INSTANTIATE_TEST_SUITE_P(Backends, CertificateQueryTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
