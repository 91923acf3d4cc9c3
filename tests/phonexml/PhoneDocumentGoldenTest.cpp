// Whole documents byte for byte from one cluster of rows: a SIP phone's and an SCCP phone's full
// documents, a visiting cross-cluster phone's, the reduced document with and without SIP OAuth,
// and the short document of a phone whose user logged in on a cluster below and at release 9.
// Secrets decrypted into a document never reach the trace.
#include <gtest/gtest.h>

#include <string>

#include "phonexml/CXMLDevice.h"
#include "phonexml/PhoneCluster.h"
#include "service/TraceCapture.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/TrustListHash.h"

namespace qtftp::test {
namespace {

constexpr const char* kSshClear = "ssh-secret-1";
constexpr const char* kDigestClear = "digest-secret-2";
constexpr const char* kEnterpriseClear = "admin-secret-3";

class PhoneDocumentGoldenTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    cluster::seed(*this, storedCredential(kSshClear), storedCredential(kDigestClear),
                  storedCredential(kEnterpriseClear));
    TrustListHash::set("trusthash==");
  }
  // The full document of `pkid` as the configuration builder asks for it.
  static std::string full(const std::string& pkid, CNF_FORMAT format = UTF8_XML_FMT,
                          int port = 6970) {
    CDeviceVersionRecords bundle;
    EXPECT_TRUE(bundle.loadDevice(pkid)) << pkid;
    CXMLDevice root;
    root.BuildFromRecord(bundle, format, port);
    return toXmlText(root);
  }
  static std::string minime(const std::string& pkid) {
    CDeviceVersionRecords bundle;
    EXPECT_TRUE(bundle.loadDevice(pkid)) << pkid;
    CXMLDevice root;
    root.BuildMinimeFromRecord(bundle);
    return toXmlText(root);
  }
  static void expectNoSecretTraced(const TraceCapture& trace) {
    for (const char* secret : {kSshClear, kDigestClear, kEnterpriseClear}) {
      EXPECT_FALSE(trace.contains(secret)) << secret;
    }
  }
};

TEST_P(PhoneDocumentGoldenTest, SipPhoneFullDocument) {
  TraceCapture trace;
  const std::string text = full("sip1");
  expectGolden(text, "sip-full.cnf.xml");
  expectNoSecretTraced(trace);
}

TEST_P(PhoneDocumentGoldenTest, SccpPhoneFullDocument) {
  expectGolden(full("sccp1", XML_FMT), "sccp-full.cnf.xml");
}

TEST_P(PhoneDocumentGoldenTest, VisitingCrossClusterPhoneDocument) {
  expectGolden(full("emcc1", UTF8_XML_FMT, 6971), "emcc-visitor.cnf.xml");
}

TEST_P(PhoneDocumentGoldenTest, ReducedDocumentWithoutAndWithOAuth) {
  expectGolden(minime("sip1"), "minime-plain.cnf.xml");
  // A visiting phone's flag is its visit row's, not its security profile's (still clear).
  QTFTPDB_EMCCDYNAMIC visit;
  ASSERT_TRUE(qtftpdb_get_emccdynamic_row_given_emccdynamic_pkid("ecd1", visit));
  visit.sipoauthflag_m = true;
  put(qtftpdb_get_emccdynamic_table(), visit);
  expectGolden(minime("emcc1"), "minime-emcc.cnf.xml");
  QTFTPDB_SECURITYPROFILE sp;
  ASSERT_TRUE(qtftpdb_get_securityprofile_row_given_securityprofile_pkid("sp1", sp));
  sp.sipoauthflag_m = true;
  put(qtftpdb_get_securityprofile_table(), sp);
  expectGolden(minime("sip1"), "minime-oauth.cnf.xml");
}

TEST_P(PhoneDocumentGoldenTest, CrossClusterLoginDocumentBelowAndAtRelease9) {
  TraceCapture trace;
  const std::string utf8 = full("away1");
  expectGolden(utf8, "login-elsewhere-8.cnf.xml");
  EXPECT_TRUE(trace.contains("Remote Cluster version lesser than 9.x set encryption to false"));
  // Only the UTF-8 format carries the declaration; the document is otherwise the same.
  const std::string body = utf8.substr(utf8.find("<device "));
  for (CNF_FORMAT format : {NO_FMT, BIN_TXT_FMT, XML_FMT, ALL_FMT}) {
    EXPECT_EQ(full("away1", format), body) << format;
  }
  QTFTPDB_REMOTECLUSTER east;
  ASSERT_TRUE(qtftpdb_get_remotecluster_row_given_remotecluster_pkid("rc1", east));
  east.version_m = "9";
  put(qtftpdb_get_remotecluster_table(), east);
  QTFTPDB_SECURITYPROFILE sp;
  ASSERT_TRUE(qtftpdb_get_securityprofile_row_given_securityprofile_pkid("sp1", sp));
  sp.tftpencryptedflag_m = true;
  put(qtftpdb_get_securityprofile_table(), sp);
  expectGolden(full("away1"), "login-elsewhere-9.cnf.xml");
  expectNoSecretTraced(trace);
}

INSTANTIATE_TEST_SUITE_P(SQLite, PhoneDocumentGoldenTest, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
