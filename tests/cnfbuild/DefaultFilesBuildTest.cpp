// The default files a full build caches, over a cluster whose auto-registration server group has
// three servers: each under its own name with its whole content (the phone default under three
// names with the servers' phone ports, the analog gateway default with port 2002, the digital
// one with port 2001, the SIP text default, the default feature policy signed), the record's
// empty key and zero model and protocol, in a secure cluster and one that is not, and with the
// binary defaults switched off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "LegacyBytes.h"
#include "LegacyCluster.h"
#include "cnfbuild/BuildFileNames.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/FakeBuildHost.h"
#include "tftp/FilePathName.h"
#include "trust/EnvelopeView.h"
#include "trust/TrustTestPki.h"

namespace qtftp::test {
namespace {

class DefaultFilesBuildTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    legacy::seedLegacyCluster(*this);
    legacy::sipPhoneDefaults();
    setParameters({});
    installSigner(2048);
    ASSERT_TRUE(EnvelopeWriter::start());
    auto host = std::make_unique<FakeBuildHost>();
    m_host = host.get();
    m_builder = std::make_unique<ConfigFileBuilder>(std::move(host));
  }
  void TearDown() override { EnvelopeWriter::stop(); }

  // The cached record holding `name` as its ".cnf" or XML form, and that form's content.
  struct Cached {
    bool found = false;
    tftp::FilePathName record;
    std::vector<unsigned char> content;
  };
  Cached cached(const std::string& name) const {
    Cached out;
    tftp::FilePathName probe;
    const bool xml = name.find(".xml") != std::string::npos;
    (xml ? probe.m_xmlfilename : probe.m_cnffilename) = name;
    out.found = m_host->cache().Find(out.record, probe);
    const auto& buffer = xml ? out.record.m_xmlfilebuff : out.record.m_cnffilebuff;
    const int length = xml ? out.record.m_xmlfilelength : out.record.m_cnffilelength;
    if (out.found && buffer) {
      out.content.assign(buffer.get(), buffer.get() + length);
    }
    return out;
  }
  std::vector<std::string> sortedNames() const {
    std::vector<std::string> names = m_host->cachedNames();
    std::sort(names.begin(), names.end());
    return names;
  }

  FakeBuildHost* m_host = nullptr;
  std::unique_ptr<ConfigFileBuilder> m_builder;
};

TEST_P(DefaultFilesBuildTest, EachFileUnderItsOwnNameWithItsWholeContent) {
  const Bytes phone = poolServers(2000, 2010, 2020).end();
  const Bytes analog = poolServers(2002, 2002, 2002).end();
  const Bytes digital = poolServers(2001, 2001, 2001).end();
  const std::string sip = legacy::sipPhoneDefaultFile();
  const Bytes sipBytes(sip.begin(), sip.end());
  std::vector<unsigned char> policy(64 * 1024);
  long policyLength = static_cast<long>(policy.size());
  std::string token;
  TFTPList::GetFcpXMLDefault(policy.data(), &policyLength, token);
  policy.resize(static_cast<std::size_t>(policyLength));
  const std::string policyName = GetFcpDefaultFileName(token) + ".sgn";

  // A content's build time goes with the first record made from it (a time is never 0).
  struct File {
    const char* name;
    const Bytes* content;
    bool timed;
  };
  const File binary[] = {{"KXPDefault.cnf", &phone, true},
                         {"MTPDefault.cnf", &phone, false},
                         {"CFBDefault.cnf", &phone, false},
                         {"KXADefault.cnf", &analog, true},
                         {"KXDDefault.cnf", &digital, true}};
  const struct {
    const char* name;
    bool secure;
    int cnfType;
  } cases[] = {
      {"not secure", false, CNF_BUILD_SELECTIVE},
      {"secure", true, CNF_BUILD_SELECTIVE},
      {"binary defaults off", false, CNF_BUILD_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_host->cache().RefreshConfigFileCache();
    m_host->secure = c.secure;
    m_host->cnfType = c.cnfType;
    m_builder->BuildDefaults();

    std::vector<std::string> names = {"SIPDefault.cnf", policyName};
    if (c.cnfType != CNF_BUILD_NONE) {
      for (const File& f : binary) {
        names.emplace_back(f.name);
      }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(sortedNames(), names) << "the binary defaults stay unsigned in a secure cluster";

    std::vector<File> files = {{"SIPDefault.cnf", &sipBytes, true}};
    if (c.cnfType != CNF_BUILD_NONE) {
      files.insert(files.end(), std::begin(binary), std::end(binary));
    }
    for (const File& f : files) {
      SCOPED_TRACE(f.name);
      const Cached got = cached(f.name);
      ASSERT_TRUE(got.found);
      EXPECT_EQ(got.content, *f.content);
      EXPECT_EQ(got.record.key, "");
      EXPECT_EQ(got.record.m_xmlfilename, "");
      EXPECT_EQ(got.record.m_encfilename, "");
      EXPECT_EQ(got.record.m_devicemodel, 0);
      EXPECT_EQ(got.record.m_deviceprot, 0);
      EXPECT_EQ(got.record.m_build_time > 0, f.timed);
    }
    const Cached signedPolicy = cached(policyName);
    ASSERT_TRUE(signedPolicy.found);
    EXPECT_EQ(signedPolicy.record.key, "");
    const EnvelopeView view = readEnvelope(signedPolicy.content);
    EXPECT_EQ(view.content, policy);
    const auto& named = view.one(14);
    EXPECT_EQ(std::string(named.begin(), named.end()), policyName + '\0');
  }
}

// The default device file of one request, in the caller's buffers and never cached: plain for
// any request but the signed one; signed, its length and the plain one handed back, the signed
// form behind the plain content; a failed signing hands back length 0, never the plain length.
TEST_P(DefaultFilesBuildTest, DefaultDeviceFileIsServedPlainOrSignedOrNotAtAll) {
  std::vector<unsigned char> plain(64 * 1024);
  long plainLength = static_cast<long>(plain.size());
  TFTPList::GetCnfXMLDefault(plain.data(), &plainLength);
  ASSERT_GT(plainLength, 0);
  plain.resize(static_cast<std::size_t>(plainLength));
  constexpr long kUntouched = -7;

  const struct {
    const char* name;
    RequestedFileType type;
    bool signer;
    bool withPlainLength;
    long plainTxtLen;  // expected
    bool signedForm;
  } cases[] = {
      {"xml", FILE_XML, true, true, kUntouched, false},
      {"encrypted", FILE_ENC_SGN, true, true, kUntouched, false},
      {"json signed", FILE_JSON_SGN, true, true, kUntouched, false},
      {"signed", FILE_XML_SGN, true, true, plainLength, true},
      {"signed without a plain length", FILE_XML_SGN, true, false, kUntouched, true},
      {"signing fails", FILE_XML_SGN, false, true, plainLength, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.signer) {
      EnvelopeWriter::stop();
    }
    auto buffers = std::make_unique<CNFFileBuffer>();
    RequestedFileType type = c.type;
    long sgnBuffLen = kUntouched;
    long plainTxtLen = kUntouched;
    m_builder->BuildDefaultXML(type, buffers.get(), &sgnBuffLen,
                               c.withPlainLength ? &plainTxtLen : nullptr);
    EXPECT_EQ(plainTxtLen, c.plainTxtLen);
    EXPECT_EQ(
        std::vector<unsigned char>(buffers->xmlbuf.get(), buffers->xmlbuf.get() + plain.size()),
        plain);
    EXPECT_TRUE(m_host->cachedNames().empty());
    if (c.type != FILE_XML_SGN) {
      EXPECT_EQ(sgnBuffLen, plainLength);
    } else if (!c.signedForm) {
      EXPECT_EQ(sgnBuffLen, 0);
    } else {
      ASSERT_GT(sgnBuffLen, plainLength);
      const unsigned char* image = buffers->xmlbuf.get() + plainLength;
      const EnvelopeView view = readEnvelope({image, image + sgnBuffLen});
      EXPECT_EQ(view.content, plain);
      const auto& named = view.one(14);
      EXPECT_EQ(std::string(named.begin(), named.end()),
                std::string("XMLDefault.cnf.xml.sgn") + '\0');
    }
  }

  RequestedFileType type = FILE_XML;
  long sgnBuffLen = kUntouched;
  long plainTxtLen = kUntouched;
  m_builder->BuildDefaultXML(type, nullptr, &sgnBuffLen, &plainTxtLen);
  EXPECT_EQ(sgnBuffLen, 0) << "no buffers, no file";
  EXPECT_EQ(plainTxtLen, kUntouched);
}

INSTANTIATE_TEST_SUITE_P(SQLite, DefaultFilesBuildTest, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
