// The device-build decision: a table of devices (visiting cross-cluster device, SIP OAuth,
// cross-cluster encryption, device encryption, plain, and the cases that fall through) with the
// rule chosen and the files each gets; then the hand-over of the signed and encrypted forms with
// a real signer and real device keys (RSA and a configured symmetric key) made in the test, the
// encrypted file decrypted again to show it holds the full configuration.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/DeviceBuildDecision.h"
#include "cnfbuild/FakeBuildHost.h"
#include "cnfbuild/SignedBuilder.h"
#include "generated/imdb/device.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/ParameterSource.h"
#include "support/TempRoot.h"
#include "trust/EnvelopeLayout.h"
#include "trust/EnvelopeView.h"
#include "trust/EnvelopeWriter.h"
#include "trust/TrustTestPki.h"

namespace {

using qtftp::test::FakeBuildHost;

const std::string kFull = "<device><full/></device>";
const std::string kMini = "<device><mini/></device>";
const std::string kLegacy = "legacy-cnf";

// Content as the list would give it for a device named "KXPdev" of the model given.
class FakeContent : public DeviceContent {
 public:
  explicit FakeContent(int model, int cnfType = CNF_BUILD_SELECTIVE)
      : m_model(model), m_cnfType(cnfType) {}
  void GetCnfXML(unsigned char* buffer, long* length, std::string& name, int port) override {
    lastXmlPort = port;
    write(buffer, length, kFull);
    name = "KXPdev.cnf.xml";
  }
  void GetCnf(unsigned char* buffer, long* length, int, std::string& name) override {
    write(buffer, length, kLegacy);
    name = isSipTextModel(m_model) ? "KIPdev.cnf" : "KXPdev.cnf";
  }
  void GetCnfMinime(unsigned char* buffer, long* length, std::string& name) override {
    write(buffer, length, kMini);
    name = isSipTextModel(m_model) ? "KIPdev.cnf" : "KXPdev.cnf.xml";
  }
  int buildCnfType() const override { return m_cnfType; }
  int lastXmlPort = -1;

 private:
  static void write(unsigned char* buffer, long* length, const std::string& text) {
    std::memcpy(buffer, text.data(), text.size());
    *length = static_cast<long>(text.size());
  }
  int m_model;
  int m_cnfType;
};

std::string text(const BuildFile& file) {
  return std::string(reinterpret_cast<const char*>(file.buffer),
                     static_cast<std::size_t>(file.length));
}

// A phone that supports what the rules ask of its model, no key, not secure.
DeviceBuildFacts phone(int model = 36) {
  DeviceBuildFacts f;
  f.deviceId = "dev-1";
  f.model = model;
  f.protocol = 11;
  f.deviceClass = 1;
  f.supportsSipOAuth = true;
  f.supportsFileEncrypt = true;
  f.supportsSigning = true;
  return f;
}

const std::string kSymmetricKey = "00112233445566778899aabbccddeeff";

struct Case {
  const char* name;
  DeviceBuildFacts facts;
  DeviceBuildRule rule;
  // Files after the content build (before signing): name then content, "" for none.
  const char* cnf;
  const char* xml;
  const char* encName;
  bool miniServed = false;
  bool serveFull = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> cases() {
  std::vector<Case> all;
  auto add = [&all](const char* name, DeviceBuildFacts f, DeviceBuildRule rule, const char* cnf,
                    const char* xml, const char* enc, bool mini = false, bool full = false) {
    all.push_back(Case{name, f, rule, cnf, xml, enc, mini, full});
  };
  DeviceBuildFacts f = phone();
  f.visiting = true;
  f.encryptedConfig = true;
  f.publicKey = kSymmetricKey;
  f.keyAuthority = 3;
  add("VisitingEncryptedWithKey", f, DeviceBuildRule::Visiting, "", "mini", "KXPdev.cnf.xml.enc");
  f.publicKey.clear();
  add("VisitingEncryptedNoKey", f, DeviceBuildRule::Visiting, "", "mini", "");
  f.encryptedConfig = false;
  add("VisitingPlain", f, DeviceBuildRule::Visiting, "", "full", "");
  f.deviceClass = kClassVisitingExcluded;
  add("VisitingOfClass249IsPlain", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");

  f = phone();
  f.clusterOAuthMode = 1;
  f.sipOAuth = true;
  add("SipOAuthWithoutTokenGetsReduced", f, DeviceBuildRule::SipOAuth, "", "mini", "", true);
  add("SipOAuthWithTokenGetsFull", f, DeviceBuildRule::SipOAuth, "KXPdev.cnf", "full", "", false,
      true);
  f = phone(7);
  f.clusterOAuthMode = 1;
  f.sipOAuth = true;
  add("SipOAuthSipTextModelReducedInCnf", f, DeviceBuildRule::SipOAuth, "KIPdev.cnf", "", "", true);
  // The models that never take the SIP OAuth rule, each between neighbours that do: a limited
  // model gets the full plain files where its neighbour gets the reduced one.
  const struct {
    int model;
    const char* name;
    bool limited;
  } oauthModels[] = {
      {502, "SipOAuthForModel502", false},     {503, "SipOAuthNeverForModel503", true},
      {504, "SipOAuthForModel504", false},     {561, "SipOAuthForModel561", false},
      {562, "SipOAuthNeverForModel562", true}, {563, "SipOAuthForModel563", false},
      {574, "SipOAuthForModel574", false},     {575, "SipOAuthNeverForModel575", true},
      {576, "SipOAuthForModel576", false},     {651, "SipOAuthForModel651", false},
      {652, "SipOAuthNeverForModel652", true}, {653, "SipOAuthForModel653", false},
  };
  for (const auto& m : oauthModels) {
    f = phone(m.model);
    f.clusterOAuthMode = 1;
    f.sipOAuth = true;
    if (m.limited) {
      add(m.name, f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");
    } else {
      add(m.name, f, DeviceBuildRule::SipOAuth, "", "mini", "", true);
    }
  }
  f = phone();
  f.clusterOAuthMode = 0;
  f.sipOAuth = true;
  add("SipOAuthOffInTheCluster", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");

  f = phone();
  f.secure = true;
  f.emccEncrypted = true;
  f.emccPublicKey = kSymmetricKey;
  f.emccKeyAuthority = 3;
  add("CrossClusterEncryption", f, DeviceBuildRule::CrossClusterEncryption, "", "",
      "KXPdev.cnf.xml.enc");
  f.secure = false;
  add("CrossClusterEncryptionNeedsSecure", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");
  // Without the cross-cluster key the device's own encryption rule decides.
  f.secure = true;
  f.emccPublicKey.clear();
  f.encryptedConfig = true;
  f.publicKey = kSymmetricKey;
  f.keyAuthority = 3;
  add("CrossClusterEncryptionWithoutItsKeyFallsToDeviceEncryption", f,
      DeviceBuildRule::DeviceEncryption, "", "mini", "KXPdev.cnf.xml.enc");
  f.encryptedConfig = false;
  add("CrossClusterEncryptionWithoutItsKeyNorDeviceEncryptionIsPlain", f, DeviceBuildRule::Plain,
      "KXPdev.cnf", "full", "");

  f = phone();
  f.secure = true;
  f.encryptedConfig = true;
  f.publicKey = kSymmetricKey;
  f.keyAuthority = 3;
  add("DeviceEncryptionWithKey", f, DeviceBuildRule::DeviceEncryption, "", "mini",
      "KXPdev.cnf.xml.enc");
  f.publicKey = "not-a-key";
  add("DeviceEncryptionFailedDropsTheEncryptedFile", f, DeviceBuildRule::DeviceEncryption, "",
      "mini", "");
  f.publicKey.clear();
  add("DeviceEncryptionWithoutKeyGetsOnlyReduced", f, DeviceBuildRule::DeviceEncryption, "", "mini",
      "");
  f.supportsFileEncrypt = false;
  f.publicKey = kSymmetricKey;
  add("DeviceEncryptionNeedsFeature51", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");

  f = phone();
  add("PlainPhone", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");

  // Each rule without one of its conditions falls through to the plain files.
  f = phone(15);  // a cross-cluster device whose visit row names model 15
  f.visiting = true;
  add("VisitingNeverForModel15", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");
  f = phone();
  f.clusterOAuthMode = 1;
  f.sipOAuth = true;
  f.supportsSipOAuth = false;
  add("SipOAuthNeedsFeature175", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");
  f = phone();
  f.secure = true;
  f.emccPublicKey = kSymmetricKey;
  f.emccKeyAuthority = 3;
  add("CrossClusterEncryptionNeedsItsFlag", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");
  f.emccEncrypted = true;
  f.supportsFileEncrypt = false;
  add("CrossClusterEncryptionNeedsFeature51", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");
  f = phone();
  f.encryptedConfig = true;
  f.publicKey = kSymmetricKey;
  f.keyAuthority = 3;
  add("DeviceEncryptionNeedsSecure", f, DeviceBuildRule::Plain, "KXPdev.cnf", "full", "");
  return all;
}

class DeviceBuildsTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_TRUE(m_signed.started); }

  qtftp::test::SignedBuilder m_signed;
  const std::filesystem::path& m_root = m_signed.root.path();
  CNFFileBuffer m_buffers;
  FakeBuildHost* m_host = m_signed.host;
  ConfigFileBuilder* m_builder = m_signed.builder.get();
};

TEST_P(DeviceBuildsTest, RuleAndFiles) {
  const Case& c = GetParam();
  EXPECT_EQ(chooseDeviceBuildRule(c.facts), c.rule) << ruleName(chooseDeviceBuildRule(c.facts));
  FakeContent content(c.facts.model);
  ConfigFileBuilder::DeviceRequest request;
  request.fileType = FILE_INVALID;
  request.serveFullConfig = c.serveFull;
  bool mini = false;
  const BuildFileSet files = m_builder->buildOneDevice(c.facts, content, m_buffers, request, mini);
  EXPECT_EQ(mini, c.miniServed);
  const std::string cnf = c.cnf;
  EXPECT_EQ(files.cnf.name, cnf);
  if (!cnf.empty()) {
    EXPECT_EQ(text(files.cnf),
              c.rule == DeviceBuildRule::SipOAuth && c.miniServed ? kMini : kLegacy);
  }
  const std::string xml = c.xml;
  EXPECT_EQ(files.xml.name, xml.empty() ? "" : "KXPdev.cnf.xml");
  if (!xml.empty()) {
    EXPECT_EQ(text(files.xml), xml == "mini" ? kMini : kFull);
  }
  EXPECT_EQ(files.enc.name, c.encName);
  if (!files.enc.name.empty()) {
    EXPECT_GE(files.enc.length, static_cast<long>(kFull.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(DecisionTable, DeviceBuildsTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

// One request's hand-over: the lengths the caller gets back and the files as handed over.
struct HandOver {
  long sgn = 0;
  long enc = 0;
  long plain = 0;
  bool mini = true;
  BuildFileSet files;
};

class DeviceHandOverTest : public DeviceBuildsTest {
 protected:
  HandOver request(const DeviceBuildFacts& f, RequestedFileType type, bool serveFull = false,
                   int port = 0, int cnfType = CNF_BUILD_SELECTIVE, long encBefore = 0) {
    FakeContent content(f.model, cnfType);
    HandOver out;
    out.enc = encBefore;
    ConfigFileBuilder::DeviceRequest request;
    request.fileType = type;
    request.sgnBuffLen = &out.sgn;
    request.encBuffLen = &out.enc;
    request.plainTxtLen = &out.plain;
    request.serveFullConfig = serveFull;
    request.sslPortNumber = port;
    out.files = m_builder->buildOneDevice(f, content, m_buffers, request, out.mini);
    lastXmlPort = content.lastXmlPort;
    return out;
  }
  int lastXmlPort = -1;
};

// Decrypts an ".enc.sgn" image whose content key is the configured symmetric key.
std::string decryptWithSymmetricKey(const std::vector<unsigned char>& image,
                                    const std::filesystem::path& folder) {
  const auto view = qtftp::test::readEnvelope(image);
  const auto cipher = folder / "cipher.bin";
  const auto plain = folder / "plain.bin";
  qtftp::test::writeBytes(cipher, view.content.data(), view.content.size());
  auto [status, output] = qtftp::test::runCommand(
      "openssl enc -d -aes-128-cbc -K " + kSymmetricKey + " -iv " + qtftp::test::hex(view.one(19)) +
      " -in " + cipher.string() + " -out " + plain.string());
  EXPECT_EQ(status, 0) << output;
  const auto bytes = qtftp::test::readBytes(plain);
  return std::string(bytes.begin(), bytes.end());
}

DeviceBuildFacts encryptingPhone(const std::string& key, int authority) {
  DeviceBuildFacts f = phone();
  f.secure = true;
  f.encryptedConfig = true;
  f.publicKey = key;
  f.keyAuthority = authority;
  return f;
}

TEST_F(DeviceHandOverTest, EncryptedAndSignedFilesAreHandedBehindThePlainLength) {
  const int signedBefore = BuildStatistics::instance().signCount();
  const HandOver out = request(encryptingPhone(kSymmetricKey, 3), FILE_ENC_SGN);
  EXPECT_EQ(out.files.enc.name, "KXPdev.cnf.xml.enc.sgn");
  ASSERT_GT(out.enc, 0);
  const unsigned char* image = m_buffers.encbuf.get() + out.plain;
  EXPECT_EQ(decryptWithSymmetricKey({image, image + out.enc}, m_root), kFull);
  // Only the encrypted file is served: the reduced file beside it is not signed for nothing.
  EXPECT_EQ(out.files.xml.name, "KXPdev.cnf.xml");
  EXPECT_EQ(text(out.files.xml), kMini);
  EXPECT_EQ(out.sgn, 0);
  EXPECT_EQ(BuildStatistics::instance().signCount(), signedBefore + 1);

  // Asked for the signed reduced file, the same phone gets it.
  const HandOver reduced = request(encryptingPhone(kSymmetricKey, 3), FILE_XML_SGN);
  EXPECT_EQ(reduced.files.xml.name, "KXPdev.cnf.xml.sgn");
  EXPECT_GT(reduced.sgn, 0);
}

TEST_F(DeviceHandOverTest, ReducedFileIsSignedWhenTheEncryptedOneCannotBe) {
  // A configured key that is no key: the encryption fails and the encrypted file is dropped.
  const HandOver out = request(encryptingPhone("not a key", 3), FILE_ENC_SGN);
  EXPECT_EQ(out.enc, 0);
  EXPECT_TRUE(out.files.enc.name.empty());
  EXPECT_EQ(out.files.xml.name, "KXPdev.cnf.xml.sgn");
  ASSERT_GT(out.sgn, 0);
  const unsigned char* image = out.files.xml.buffer;
  const auto view = qtftp::test::readEnvelope({image, image + out.sgn});
  EXPECT_EQ(std::string(view.content.begin(), view.content.end()), kMini);
}

// An encrypted file makes a secure device's files signed whatever its model's signing features:
// the SIP text phones (models 7 and 8) get their text file encrypted and the reduced file as
// their ".cnf"; a model without the signing features still gets the encrypted file and the
// reduced XML signed, and without a key (no encrypted file) nothing signed.
TEST_F(DeviceHandOverTest, EncryptedFilesAreSignedForEveryModel) {
  const struct {
    const char* name;
    int model;
    bool supportsSigning;
    std::string key;
    const char* encName;    // "" for none
    std::string encrypted;  // what the encrypted file decrypts to
    const char* xmlName;    // as handed over for FILE_XML_SGN, "" for none
    bool signedXml;         // a signed XML length is handed over
    long cnf;               // the ".cnf" length handed over for FILE_CNF
  } cases[] = {
      {"SipTextModel7", 7, true, kSymmetricKey, "KIPdev.cnf.enc.sgn", kLegacy, "", false,
       static_cast<long>(kMini.size())},
      {"SipTextModel8", 8, true, kSymmetricKey, "KIPdev.cnf.enc.sgn", kLegacy, "", false,
       static_cast<long>(kMini.size())},
      {"ModelWithoutSigningFeatures", 36, false, kSymmetricKey, "KXPdev.cnf.xml.enc.sgn", kFull,
       "KXPdev.cnf.xml.sgn", true, 0},
      {"ModelWithoutSigningFeaturesNorKey", 36, false, "", "", "", "KXPdev.cnf.xml", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceBuildFacts f = encryptingPhone(c.key, 3);
    f.model = c.model;
    f.supportsSigning = c.supportsSigning;

    const HandOver enc = request(f, FILE_ENC_SGN);
    EXPECT_EQ(enc.files.enc.name, c.encName);
    if (c.encrypted.empty()) {
      EXPECT_EQ(enc.enc, 0);
    } else {
      ASSERT_GT(enc.enc, 0);
      const unsigned char* image = m_buffers.encbuf.get() + enc.plain;
      EXPECT_EQ(decryptWithSymmetricKey({image, image + enc.enc}, m_root), c.encrypted);
    }

    const HandOver xml = request(f, FILE_XML_SGN);
    EXPECT_EQ(xml.files.xml.name, c.xmlName);
    EXPECT_EQ(xml.sgn > 0, c.signedXml) << xml.sgn;

    const HandOver cnf = request(f, FILE_CNF);
    EXPECT_EQ(cnf.sgn, c.cnf);
    if (c.cnf > 0) {
      EXPECT_EQ(cnf.files.cnf.name, "KIPdev.cnf");
      EXPECT_EQ(text(cnf.files.cnf), kMini) << "the reduced file is the SIP text phone's .cnf";
    }
  }
}

// A SIP text phone's encrypted file is its legacy file: without legacy builds it gets none,
// only its reduced file. A build that is no update counts the device for the reduced ".cnf"
// alone.
TEST_F(DeviceHandOverTest, SipTextPhoneWithoutLegacyBuildsGetsOnlyItsReducedFile) {
  DeviceBuildFacts f = encryptingPhone(kSymmetricKey, 3);
  f.model = 7;
  BuildStatistics& stats = BuildStatistics::instance();
  const int before = stats.count(BuildStatistics::Kind::Devices);
  const HandOver none = request(f, FILE_CNF, false, 0, CNF_BUILD_NONE);
  EXPECT_EQ(none.files.enc.name, "");
  EXPECT_EQ(none.files.cnf.name, "KIPdev.cnf");
  EXPECT_EQ(text(none.files.cnf), kMini);
  EXPECT_EQ(none.files.xml.name, "");
  EXPECT_EQ(stats.count(BuildStatistics::Kind::Devices), before + 1);
  const HandOver selective = request(f, FILE_CNF, false, 0, CNF_BUILD_SELECTIVE);
  EXPECT_EQ(selective.files.enc.name, "KIPdev.cnf.enc");
  EXPECT_EQ(stats.count(BuildStatistics::Kind::Devices), before + 2);
}

TEST_F(DeviceHandOverTest, DeviceKeyEncryptionWrapsTheContentKeyForTheDevice) {
  auto device = qtftp::test::makeRsaKey(2048);
  const HandOver out =
      request(encryptingPhone(qtftp::test::rsaPublicPkcs1Pem(device.get()), 1), FILE_ENC_SGN);
  ASSERT_GT(out.enc, 0);
  const unsigned char* at = m_buffers.encbuf.get() + out.plain;
  const auto view = qtftp::test::readEnvelope({at, at + out.enc});
  EXPECT_EQ(view.one(25).size(), 256u) << "content key wrapped with the device's 2048-bit key";
}

// The encrypted file as the builder hands it over, its envelope compared whole with the agreed
// layout: the device's key authority gives the key source (1 and 2 wrap the content key for the
// device, 3 is a configured key), the builder's signer (2048 bits, SHA-1) signs it.
TEST_F(DeviceHandOverTest, EncryptedFileEnvelopeIsTheAgreedLayoutForEachKeyAuthority) {
  auto device = qtftp::test::makeRsaKey(1024);
  const struct {
    int authority;
    unsigned keySource;
    std::string key;
    std::size_t wrapped;
  } cases[] = {
      {1, 1, qtftp::test::rsaPublicPkcs1Pem(device.get()), 128},
      {2, 0, qtftp::test::rsaPublicPkcs1Pem(device.get()), 128},
      {3, 2, kSymmetricKey, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.authority);
    const HandOver out = request(encryptingPhone(c.key, c.authority), FILE_ENC_SGN);
    ASSERT_GT(out.enc, 0);
    const unsigned char* at = m_buffers.encbuf.get() + out.plain;
    const std::vector<unsigned char> file(at, at + out.enc);

    qtftp::test::EncryptedEnvelopeFields fields;
    qtftp::test::signedByTestSigner(fields);
    fields.digestCode = 1;
    fields.signerBits = 2048;
    fields.fileName = "KXPdev.cnf.xml.enc.sgn";
    fields.paddingLength = static_cast<unsigned>(16 - kFull.size() % 16);
    fields.keySource = c.keySource;
    fields.wrappedKeyLength = c.wrapped;
    fields.contentDigest = qtftp::test::envelope::digestBytes(
        1, std::vector<unsigned char>(kFull.begin(), kFull.end()));
    const qtftp::test::EncryptedEnvelope expected = qtftp::test::encryptedEnvelope(fields);
    const std::vector<unsigned char> header = expected.layout.filledFrom(file, expected.holes());
    ASSERT_GE(file.size(), header.size());
    EXPECT_EQ(
        qtftp::test::hexLines({file.begin(), file.begin() + static_cast<long>(header.size())}),
        qtftp::test::hexLines(header));

    const std::vector<unsigned char> content(file.begin() + static_cast<long>(header.size()),
                                             file.end());
    const std::vector<unsigned char> key =
        c.wrapped != 0 ? qtftp::test::envelope::unwrap(
                             device.get(), qtftp::test::envelope::slice(file, expected.wrappedKey))
                       : std::vector<unsigned char>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                    0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    const std::vector<unsigned char> plain = qtftp::test::envelope::decrypt(
        key, qtftp::test::envelope::slice(file, expected.iv), content);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), kFull);
  }
}

TEST_F(DeviceHandOverTest, PlainDevicesOfferNoEncryptedFileAndUnsecuredNoSignedOne) {
  for (RequestedFileType type : {FILE_ENC_SGN, FILE_XML_SGN, FILE_XML, FILE_CNF}) {
    SCOPED_TRACE(type);
    // The encrypted length is set to 0 for a plain device, whatever the caller left in it, when
    // the encrypted form is asked for.
    const HandOver out = request(phone(), type, false, 0, CNF_BUILD_SELECTIVE, 77);
    EXPECT_EQ(out.enc, type == FILE_ENC_SGN ? 0 : 77);
    const long expected = type == FILE_XML   ? static_cast<long>(kFull.size())
                          : type == FILE_CNF ? static_cast<long>(kLegacy.size())
                                             : 0;
    EXPECT_EQ(out.sgn, expected);
    EXPECT_FALSE(out.mini);
  }
  EXPECT_TRUE(m_host->cachedNames().empty()) << "device files are never cached";
}

TEST_F(DeviceHandOverTest, SipOAuthWithTokenServesAPlainCopyUnderTheSignedName) {
  DeviceBuildFacts f = phone();
  f.secure = true;
  f.clusterOAuthMode = 1;
  f.sipOAuth = true;
  const HandOver out = request(f, FILE_XML_SGN, true, 6971);
  EXPECT_FALSE(out.mini);
  EXPECT_EQ(lastXmlPort, 6971);
  EXPECT_EQ(out.files.xml.name, "KXPdev.cnf.xml.sgn");
  ASSERT_EQ(out.sgn, static_cast<long>(kFull.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_buffers.xmlbuf.get() + out.plain),
                        static_cast<std::size_t>(out.sgn)),
            kFull);
  EXPECT_TRUE(request(f, FILE_XML_SGN).mini) << "without the token: the reduced file";
}

// A request for the signed XML signs the encrypted file beside it as well. A validated token
// makes the XML a plain copy but never the encrypted file: only the secure proxy port leaves
// that one unsigned.
TEST_F(DeviceHandOverTest, EncryptedFileBesideTheXmlIsPlainOnlyOnTheSecureProxyPort) {
  const struct {
    const char* name;
    bool serveFull;
    int port;
    bool plainXml;
    bool signedEnc;
  } cases[] = {
      {"TokenOnThePlainPort", true, 0, true, true},
      {"TokenOnTheHttpPort", true, 6970, true, true},
      {"SecureProxyPort", false, 6971, true, false},
      {"NeitherTokenNorProxy", false, 6970, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HandOver out =
        request(encryptingPhone(kSymmetricKey, 3), FILE_XML_SGN, c.serveFull, c.port);
    EXPECT_EQ(out.files.xml.name, "KXPdev.cnf.xml.sgn");
    EXPECT_EQ(out.plain, static_cast<long>(kMini.size())) << "the plain XML's length";
    EXPECT_EQ(text(out.files.xml) == kMini, c.plainXml) << "the reduced file as it was built";
    ASSERT_EQ(out.files.enc.name, "KXPdev.cnf.xml.enc.sgn");
    const unsigned char* image = out.files.enc.buffer;
    const std::vector<unsigned char> file(image, image + out.files.enc.length);
    if (c.signedEnc) {
      EXPECT_EQ(decryptWithSymmetricKey(file, m_root), kFull);
    } else {
      // A copy of the cipher text (24 bytes of content padded to two blocks) behind itself.
      ASSERT_EQ(out.files.enc.length, 32);
      const unsigned char* cipher = m_buffers.encbuf.get();
      EXPECT_EQ(image, cipher + 32);
      EXPECT_EQ(file, std::vector<unsigned char>(cipher, image));
    }
  }
}

TEST(DeviceBuildDecisionTest, RollBackCountsOnlyForExactlyCapitalF) {
  for (const char* text : {"f", "F ", "", "T", "FF"}) {
    EXPECT_FALSE(rollBackFlag(text)) << "[" << text << "]";
  }
  EXPECT_TRUE(rollBackFlag("F"));
}

// Models 7 and 8 take the SIP text file; a device of those models is a SIP text phone only when
// it speaks SIP (on another protocol it gets the binary file).
TEST(DeviceBuildDecisionTest, SipTextPhonesAreModelsSevenAndEightSpeakingSip) {
  const struct {
    int model;
    int protocol;
    bool textModel;
    bool textPhone;
  } cases[] = {{7, 11, true, true},
               {8, 11, true, true},
               {7, 0, true, false},
               {8, 0, true, false},
               {501, 11, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " protocol " << c.protocol);
    QTFTPDB_DEVICE row;
    row.tkmodel_m = c.model;
    row.tkdeviceprotocol_m = c.protocol;
    EXPECT_EQ(isSipTextModel(c.model), c.textModel);
    EXPECT_EQ(isSipTextModel(row), c.textPhone);
  }
}

}  // namespace
