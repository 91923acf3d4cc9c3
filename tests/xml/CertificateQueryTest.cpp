// The certificate read from the database when the in-memory table does not hold the row yet,
// on SQLite and PostgreSQL, and the mapping check that relies on it.
#include <gtest/gtest.h>

#include <string>

#include "generated/imdb/certificate.h"
#include "imdb/SchemaDatabaseTest.h"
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

INSTANTIATE_TEST_SUITE_P(Backends, CertificateQueryTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
