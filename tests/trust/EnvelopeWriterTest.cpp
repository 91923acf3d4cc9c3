// The envelope header byte for byte from a fixed time, the key-size flag of each RSA key size
// (3072 after 4096, the order peers know), the trust-list forms of the header, the encryption
// group, the signer's start and stop, and the device public keys that wrap a content key
// (PKCS#1 and "PUBLIC KEY" blocks holding an RSA key, nothing else).
#include "trust/EnvelopeWriter.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempRoot.h"
#include "trust/EnvelopeView.h"
#include "trust/TrustTestPki.h"

namespace qtftp::test {
namespace {

// Builds an element in the same tag, big-endian length, value layout that readElements parses.
std::vector<unsigned char> element(int tag, const std::vector<unsigned char>& value) {
  std::vector<unsigned char> out;
  out.reserve(value.size() + 3);
  out.push_back(static_cast<unsigned char>(tag));
  out.push_back(static_cast<unsigned char>(value.size() >> 8));
  out.push_back(static_cast<unsigned char>(value.size() & 0xFF));
  for (unsigned char b : value) {
    out.push_back(b);
  }
  return out;
}

// Appends a NUL, so a text element's length is the string length plus one.
std::vector<unsigned char> text(const std::string& s) {
  std::vector<unsigned char> out(s.begin(), s.end());
  out.push_back(0);
  return out;
}

std::vector<unsigned char> join(std::initializer_list<std::vector<unsigned char>> parts) {
  std::vector<unsigned char> out;
  for (const auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// EnvelopeWriter keeps its signer and isITLsign as static state, so TearDown stops the signer and
// clears the flag before the next test.
class EnvelopeWriterTest : public testing::Test {
 protected:
  // Each test starts with no parameters set.
  void SetUp() override { setParameters({}); }
  void TearDown() override {
    EnvelopeWriter::stop();
    EnvelopeWriter::isITLsign = false;
  }
  TempRoot m_root;
};

// The output names differ in length only, so each forces its own number of padding bytes
// (value 13) between the time element and the end of the header; the header length stays 420.
TEST_F(EnvelopeWriterTest, HeaderIsByteForByteTheAgreedLayout) {
  // Algorithm 2 with a 2048-bit signer gives element 8 the value 2 and a 256-byte signature.
  setParameters({{"TFTPFileSignatureAlgorithm", 2}});
  TestSigner signer = installSigner(2048);
  ASSERT_TRUE(EnvelopeWriter::start());
  struct Case {
    const char* name;
    std::size_t padding;
  };
  const Case cases[] = {
      {"KXP0011AABBCCDD.cnf.xml.sgn", 0},
      {"KXP0011AABBCCD.cnf.xml.sgn", 1},
      {"KXP0011AABBCC.cnf.xml.sgn", 2},
      {"KXP0011AABBC.cnf.xml.sgn", 3},
  };
  // 259 is the three header bytes of element 12 plus its 256-byte value.
  constexpr std::size_t kTotal = 420;  // header, 259 signature-element bytes and the padding
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvelopeWriter env;
    env.outputFileName = c.name;
    // A fixed time makes element 15 the four big-endian bytes 0x5F 0x5E 0x10 0x00.
    env.creationTime = 0x5F5E1000;
    env.genEnvelopeHeader(false);

    const std::vector<unsigned char> serial = {0x4A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                               0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D,
                                               0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};
    const auto signerGroup =
        join({element(4, text("CN=node1.example;OU=VTG;O=Example;C=US")), element(5, serial),
              element(6, text("CN=Example CA;O=Example"))});
    // Element 2 holds 0x01A4, which is 420, the announced length that kTotal also holds; group 7
    // nests element 8 and group 9.
    const auto head = join(
        {element(1, {2, 0}), element(2, {0x01, 0xA4}), element(3, signerGroup),
         element(7,
                 join({element(8, {2}), element(9, join({element(10, {0}), element(11, {2})}))}))});
    // The signature element goes in right after group 7, before the file name element.
    const std::size_t marker = head.size();
    auto expected = join({head, element(14, text(c.name)), element(15, {0x5F, 0x5E, 0x10, 0x00})});
    expected.insert(expected.end(), c.padding, 0x0D);
    // The longest name fills the header with no padding; each name one byte shorter needs one more
    // padding byte.
    ASSERT_EQ(expected.size() + 259, kTotal);

    // Before insertion the header length leaves out the 259 signature bytes.
    ASSERT_EQ(env.totalHeaderLength, static_cast<int>(expected.size()));
    EXPECT_EQ(std::vector<unsigned char>(env.totalHeader.begin(),
                                         env.totalHeader.begin() + env.totalHeaderLength),
              expected);
    EXPECT_EQ(env.sigBlockPosMarker, static_cast<int>(marker));
    // Byte 2 is the low length byte of element 4: the 38-character name plus its NUL gives 39.
    EXPECT_EQ(signerGroup[2], 39) << "element 4 length is strlen + 1";

    // The signature goes in at the marker and the header reaches its announced length.
    env.signatureBlock.assign(256, 0xAB);
    ASSERT_EQ(env.insertSignatureBlock(), 0);
    EXPECT_EQ(env.totalHeaderLength, static_cast<int>(kTotal));
    EXPECT_EQ(env.totalHeader[marker], 12);
    // Length bytes 1 and 0 read as 0x0100, which is 256, the signature size.
    EXPECT_EQ(env.totalHeader[marker + 1], 1);
    EXPECT_EQ(env.totalHeader[marker + 2], 0);
    EXPECT_EQ(std::vector<unsigned char>(env.totalHeader.end() - c.padding, env.totalHeader.end()),
              std::vector<unsigned char>(c.padding, 0x0D))
        << "the padding ends the header";
  }
}

// The flag is 1, 2, 4 and 3 for 1024, 2048, 3072 and 4096 bits, and getSigLen maps each flag back
// to a byte count.
TEST_F(EnvelopeWriterTest, KeySizeFlagFollowsTheAgreedOrder) {
  struct Case {
    unsigned bits;
    int flag;
  };
  const Case cases[] = {{1024, 1}, {2048, 2}, {3072, 4}, {4096, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    installSigner(c.bits);
    // start on a writer already started changes nothing, so each key size needs a stop first.
    EnvelopeWriter::stop();
    ASSERT_TRUE(EnvelopeWriter::start());
    EXPECT_EQ(EnvelopeWriter::identity().signatureModulus, c.flag);
    EXPECT_EQ(EnvelopeWriter::getSigLen(c.flag) * 8, static_cast<int>(c.bits));
  }
  // Flag 0 gives 64 bytes; flags outside 0 to 4 give 0.
  EXPECT_EQ(EnvelopeWriter::getSigLen(0), 64);
  EXPECT_EQ(EnvelopeWriter::getSigLen(5), 0);
  EXPECT_EQ(EnvelopeWriter::getSigLen(-1), 0);
}

TEST_F(EnvelopeWriterTest, TrustListNamesGetTheirVersionAndAlgorithmElement) {
  installSigner(1024);
  ASSERT_TRUE(EnvelopeWriter::start());
  struct Case {
    const char* name;
    int endpointAlgorithms;  // kAbsent: the parameter is not set
    std::vector<unsigned char> version;
    std::vector<unsigned char> element28;  // empty: absent
  };
  constexpr int kAbsent = -1;
  const Case cases[] = {
      {"ITLFile.tlv", 0, {1, 2}, {1, 0}},          {"ITLFile.tlv", 7, {1, 2}, {1, 1}},
      {"ITLFile.tlv", kAbsent, {1, 2}, {1, 0}},    {"ITLEXTFile.tlv", 0, {2, 0}, {1, 0}},
      {"ITLEXTFile.tlv", kAbsent, {2, 0}, {1, 0}}, {"KXP001.cnf.xml.sgn", 1, {2, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.endpointAlgorithms));
    // An empty parameter set leaves EndpointEncryptionAlgorithms unset.
    if (c.endpointAlgorithms == kAbsent) {
      setParameters({});
    } else {
      setParameters({{"EndpointEncryptionAlgorithms", c.endpointAlgorithms}});
    }
    EnvelopeWriter env;
    env.outputFileName = c.name;
    env.genEnvelopeHeader(false);
    // 128 bytes match the 1024-bit signer installed above.
    env.signatureBlock.assign(128, 1);
    ASSERT_EQ(env.insertSignatureBlock(), 0);
    std::vector<unsigned char> file(env.totalHeader.begin(),
                                    env.totalHeader.begin() + env.totalHeaderLength);
    const EnvelopeView view = readEnvelope(file);
    EXPECT_EQ(view.one(1), c.version);
    EXPECT_EQ(view.one(28), c.element28);
    // With no content, the announced length equals the header bytes handed to readEnvelope.
    EXPECT_EQ(view.headerLength, file.size());
    // The elements 1 and 2 come first with fixed lengths: the length sits at bytes 8 and 9.
    EXPECT_EQ(file[5], 2);
  }
}

TEST_F(EnvelopeWriterTest, EncryptionGroupIsWrittenOnceAndOversizedHeadersGiveZero) {
  installSigner(1024);
  ASSERT_TRUE(EnvelopeWriter::start());
  EnvelopeWriter env;
  env.outputFileName = "KXP1.cnf.xml.enc.sgn";
  // These fields feed elements 18 to 27 of group 16.
  env.isEncrypted = true;
  env.initialVector.assign(16, 0x11);
  env.paddingLength = 16;
  env.keySize = 128;
  env.keySource = 2;
  env.contentHash.assign(20, 0x22);
  env.genEnvelopeHeader(true);
  env.signatureBlock.assign(128, 1);
  ASSERT_EQ(env.insertSignatureBlock(), 0);
  const EnvelopeView view =
      readEnvelope(std::vector<unsigned char>(env.totalHeader.begin(), env.totalHeader.end()));
  ASSERT_TRUE(view.has(16));
  EXPECT_EQ(view.one(18), std::vector<unsigned char>{0});
  EXPECT_EQ(view.one(19), std::vector<unsigned char>(16, 0x11));
  // paddingLength 16 as two big-endian bytes; keySize 128 becomes 0 and 128 in element 23.
  EXPECT_EQ(view.one(20), (std::vector<unsigned char>{0, 16}));
  EXPECT_EQ(view.one(22), std::vector<unsigned char>{1});
  EXPECT_EQ(view.one(23), (std::vector<unsigned char>{0, 128}));
  EXPECT_EQ(view.one(24), std::vector<unsigned char>{2});
  EXPECT_FALSE(view.has(25));
  EXPECT_EQ(view.one(27), std::vector<unsigned char>(20, 0x22));
  // Generating the header clears isEncrypted.
  EXPECT_FALSE(env.isEncrypted) << "consumed";

  EnvelopeWriter again;
  again.outputFileName = "x";
  // Without isEncrypted set, passing true writes no encryption group.
  again.genEnvelopeHeader(true);
  EXPECT_FALSE(readEnvelope(again.totalHeader).has(16));

  EnvelopeWriter small;
  small.outputFileName = std::string(300, 'n');
  // A length set before generation acts as a capacity; a 300-byte name cannot fit in 100, so the
  // header comes out empty and insertion then returns -1.
  small.totalHeaderLength = 100;
  small.genEnvelopeHeader(false);
  EXPECT_EQ(small.totalHeaderLength, 0);
  EXPECT_EQ(small.insertSignatureBlock(), -1);

  // A capacity of exactly the announced length (signature included) holds the header; one
  // byte less does not.
  EnvelopeWriter unbounded;
  unbounded.outputFileName = "x";
  unbounded.genEnvelopeHeader(false);
  const int unsignedLength = unbounded.totalHeaderLength;
  const int announced = (unbounded.totalHeader[8] << 8) | unbounded.totalHeader[9];
  // For the 1024-bit signer the announced length adds 128 signature bytes and 3 header bytes to
  // the unsigned header.
  ASSERT_EQ(announced, unsignedLength + 128 + 3);
  for (const int capacity : {announced, announced - 1}) {
    SCOPED_TRACE(capacity);
    EnvelopeWriter bounded;
    bounded.outputFileName = "x";
    bounded.totalHeaderLength = capacity;
    bounded.genEnvelopeHeader(false);
    EXPECT_EQ(bounded.totalHeaderLength, capacity == announced ? unsignedLength : 0);
  }
}

TEST_F(EnvelopeWriterTest, StartFailsWithoutAUsableKeyAndSwitchesSigners) {
  // No signer key is installed yet, so start fails and valid stays false.
  EXPECT_FALSE(EnvelopeWriter::start()) << "no key yet";
  EXPECT_FALSE(EnvelopeWriter::valid());

  // Installs an ordinary key and a recovery key; signerFiles(false) names the ordinary one.
  installSigner(1024, false, "ordinary");
  installSigner(2048, true, "ITLRECOVERY_node1");
  // A key file readable by others is refused.
  const SignerFiles files = EnvelopeWriter::signerFiles(false);
  ::chmod(files.privateKey.c_str(), 0644);
  // A private key file readable by others is refused; restoring mode 0600 lets start succeed.
  EXPECT_FALSE(EnvelopeWriter::start());
  ::chmod(files.privateKey.c_str(), 0600);
  ASSERT_TRUE(EnvelopeWriter::start());
  EXPECT_EQ(EnvelopeWriter::identity().signerName, "CN=ordinary;OU=VTG;O=Example;C=US");

  // isITLsign selects the recovery signer only at the next start after a stop.
  EnvelopeWriter::isITLsign = true;
  EXPECT_TRUE(EnvelopeWriter::start()) << "already initialised: nothing changes";
  // Still flag 1, the ordinary 1024-bit signer.
  EXPECT_EQ(EnvelopeWriter::identity().signatureModulus, 1);
  EnvelopeWriter::stop();
  ASSERT_TRUE(EnvelopeWriter::start());
  EXPECT_EQ(EnvelopeWriter::identity().signerName, "CN=ITLRECOVERY_node1;OU=VTG;O=Example;C=US");
  EXPECT_EQ(EnvelopeWriter::identity().signatureModulus, 2);

  // A key file that is not a key.
  EnvelopeWriter::stop();
  // Overwriting the recovery key file with text makes start fail.
  writeText(EnvelopeWriter::signerFiles(true).privateKey, "not a key", 0600);
  EXPECT_FALSE(EnvelopeWriter::start());
}

// No key file is no fault in a cluster that is not secure (its files go out unsigned); in a
// secure cluster, and for a key file that is there but unusable, it is one.
TEST_F(EnvelopeWriterTest, OnlyAMissingKeyInAClusterThatIsNotSecureIsNoFault) {
  struct Case {
    const char* name;
    int securityMode;
    const char* keyFile;  // nullptr: no file; "" : a real key; else this text as the file
    bool started;
    bool withoutKey;
  };
  const Case cases[] = {
      {"NoKeyNotSecure", 0, nullptr, false, true},
      {"NoKeySecure", 1, nullptr, false, false},
      {"NotAKeyNotSecure", 0, "not a key", false, false},
      {"KeyNotSecure", 0, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvelopeWriter::stop();
    setParameters({{"ClusterSecurityMode", c.securityMode}});
    // The ordinary key is removed each round, so a row starts from no key unless it writes one.
    const std::string key = EnvelopeWriter::signerFiles(false).privateKey;
    std::filesystem::remove(key);
    // An empty keyFile installs a real key.
    if (c.keyFile != nullptr && *c.keyFile == '\0') {
      installSigner(1024, false, "ordinary");
    } else if (c.keyFile != nullptr) {
      writeText(key, c.keyFile, 0600);
    }
    // withoutKey holds only for a missing key in a cluster that is not secure.
    EXPECT_EQ(EnvelopeWriter::start(), c.started);
    EXPECT_EQ(EnvelopeWriter::withoutKey(), c.withoutKey);
  }
}

TEST_F(EnvelopeWriterTest, ContentKeyIsWrappedOnlyForAnRsaDeviceKey) {
  trust::PKeyPtr device = makeRsaKey(2048);
  const std::string pkcs1 = rsaPublicPkcs1Pem(device.get());
  struct Case {
    const char* name;
    std::string pem;
    bool wraps;
  };
  const Case cases[] = {
      {"PKCS#1 RSA PUBLIC KEY", pkcs1, true},
      {"RSA key in a PUBLIC KEY block", publicPem(device.get()), true},
      {"EC key in a PUBLIC KEY block", publicPem(makeEcKey().get()), false},
      {"PKCS#1 block cut short", pkcs1.substr(0, 100) + "\n-----END RSA PUBLIC KEY-----\n", false},
      {"no PEM at all", "not a key", false},
  };
  // A 16-byte content key of 0x5A bytes.
  const std::vector<unsigned char> contentKey(16, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvelopeWriter env;
    const int result = env.setEncryptedKey(c.pem, contentKey);
    // A refused key leaves encryptedKey empty, pkeyencsymkey false and keyUsage 1.
    if (!c.wraps) {
      EXPECT_EQ(result, -1);
      EXPECT_TRUE(env.encryptedKey.empty());
      EXPECT_FALSE(env.pkeyencsymkey);
      EXPECT_EQ(env.keyUsage, 1);
      continue;
    }
    ASSERT_EQ(result, 0);
    EXPECT_TRUE(env.pkeyencsymkey);
    EXPECT_EQ(env.keyUsage, 0);
    // 256 bytes, the size of the 2048-bit device modulus.
    ASSERT_EQ(env.encryptedKey.size(), 256u);
    // The device's private key unwraps it.
    trust::PKeyCtxPtr ctx(EVP_PKEY_CTX_new(device.get(), nullptr));
    std::vector<unsigned char> unwrapped(256);
    std::size_t length = unwrapped.size();
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    // PKCS#1 v1.5 padding is set so the private key can undo the wrap.
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
    ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), unwrapped.data(), &length, env.encryptedKey.data(),
                               env.encryptedKey.size()),
              1);
    // The decrypt call reports the real plaintext length, 16 here.
    unwrapped.resize(length);
    EXPECT_EQ(unwrapped, contentKey);
  }
}

}  // namespace
}  // namespace qtftp::test
