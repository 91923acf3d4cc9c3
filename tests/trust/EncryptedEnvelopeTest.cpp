// The envelope of an encrypted device file as the encrypting path writes it (encrypt, then sign
// with the encryption group), read back from the written bytes and compared whole with the
// header the agreed format gives: every element, its length and its place, for each signing key
// size (512 to 4096 bits) and digest, for a device key that wraps the content key (both key
// sources) and for a configured key (through a writer that has just wrapped another file's
// key), and for each number of padding bytes. What the test cannot know beforehand is checked by
// use: the IV and the content key decrypt the content, the signature verifies.
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "support/TempRoot.h"
#include "trust/EnvelopeLayout.h"
#include "trust/TFTPFileSigning.h"
#include "trust/TrustTestPki.h"

namespace qtftp::test {
namespace {

const std::vector<unsigned char> kConfiguredKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

class EncryptedEnvelopeTest : public testing::Test {
 protected:
  void TearDown() override { EnvelopeWriter::stop(); }
  TempRoot m_root;
};

TEST_F(EncryptedEnvelopeTest, HeaderIsTheAgreedLayoutForEveryKeySizeDigestAndKeySource) {
  struct Case {
    const char* name;
    unsigned signerBits;
    int digestParameter;  // "TFTPFileSignatureAlgorithm"
    unsigned digestCode;  // what the envelope names
    int publickeyfrom;
    unsigned keySource;
    unsigned deviceBits;  // 0: a configured key
    std::size_t plainSize;
    const char* file;
  };
  const Case cases[] = {
      {"1024 SHA-1, key from 1", 1024, 1, 1, 1, 1, 1024, 15, "KXP00000001.cnf.xml.enc"},
      {"2048 SHA-256, key from 2", 2048, 2, 2, 2, 0, 2048, 16, "KXP0000001.cnf.xml.enc"},
      {"3072 SHA-384, configured", 3072, 3, 3, 3, 2, 0, 33, "KXP000001.cnf.xml.enc"},
      {"4096 SHA-512, key from 1", 4096, 4, 4, 1, 1, 2048, 4000, "KXP00001.cnf.xml.enc"},
      {"2048 unknown digest, configured", 2048, 0, 1, 3, 2, 0, 1, "KXP000000001.cnf.enc"},
      {"1024 SHA-256, key from 0", 1024, 2, 2, 0, 0, 1024, 100, "KXP0000000001.cnf.xml.enc"},
      {"2048 SHA-1, configured", 2048, 1, 1, 3, 2, 0, 31, "KXP00000000001.cnf.xml.enc"},
      {"512 SHA-256, key from 2", 512, 2, 2, 2, 0, 1024, 48, "KXP0000000000001.cnf.xml.enc"},
  };
  std::set<std::size_t> paddings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setParameters({{"TFTPFileSignatureAlgorithm", c.digestParameter}});
    const TestSigner signer = installSigner(c.signerBits);
    EnvelopeWriter::stop();
    ASSERT_TRUE(EnvelopeWriter::start());
    trust::PKeyPtr device = c.deviceBits != 0 ? makeRsaKey(c.deviceBits) : nullptr;
    const std::string keyText = device ? rsaPublicPkcs1Pem(device.get()) : hex(kConfiguredKey);
    std::vector<unsigned char> plain(c.plainSize);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      plain[i] = static_cast<unsigned char>(i * 13 + 5);
    }

    // The encrypting path: encrypt, then sign with the encryption group.
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    EnvelopeWriter env;
    std::vector<unsigned char> cipher;
    if (!device) {
      // The writer has just encrypted a file whose key it wrapped: none of that may show.
      const std::string earlier = rsaPublicPkcs1Pem(makeRsaKey(1024).get());
      ASSERT_TRUE(EncryptTFTPFile(earlier, 1, plain, cipher, env, 0));
      ASSERT_TRUE(env.pkeyencsymkey);
    }
    ASSERT_TRUE(EncryptTFTPFile(keyText, c.publickeyfrom, plain, cipher, env, 0));
    const std::span<const unsigned char> in(cipher);
    std::vector<unsigned char> file;
    ASSERT_GT(SignTFTPFile(c.file, 0, &in, file, env, true, 0, false), 0);
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));

    EncryptedEnvelopeFields fields;
    signedByTestSigner(fields);
    fields.digestCode = c.digestCode;
    fields.signerBits = c.signerBits;
    fields.fileName = std::string(c.file) + ".sgn";
    fields.paddingLength = static_cast<unsigned>(16 - c.plainSize % 16);
    fields.keySource = c.keySource;
    fields.wrappedKeyLength = c.deviceBits / 8;
    fields.contentDigest = envelope::digestBytes(c.digestCode, plain);
    const EncryptedEnvelope expected = encryptedEnvelope(fields);
    const std::vector<unsigned char> header = expected.layout.filledFrom(file, expected.holes());
    paddings.insert(expected.layout.padding());

    ASSERT_GE(file.size(), header.size());
    EXPECT_EQ(hexLines({file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header.size())}),
              hexLines(header));
    const std::vector<unsigned char> content(
        file.begin() + static_cast<std::ptrdiff_t>(header.size()), file.end());
    EXPECT_EQ(content.size(), c.plainSize + fields.paddingLength) << "the ciphertext follows";

    // What the holes hold does its work.
    const std::uint32_t time = envelope::bigEndian32(envelope::slice(file, expected.time));
    EXPECT_TRUE(time >= before && time <= after) << time;
    const std::vector<unsigned char> key =
        device ? envelope::unwrap(device.get(), envelope::slice(file, expected.wrappedKey))
               : kConfiguredKey;
    EXPECT_EQ(envelope::decrypt(key, envelope::slice(file, expected.iv), content), plain);
    EXPECT_TRUE(
        envelope::signatureVerifies(signer.cert.get(), c.digestCode, file, expected.signature));
  }
  EXPECT_EQ(paddings, (std::set<std::size_t>{0, 1, 2, 3})) << "every padding count is met";
}

}  // namespace
}  // namespace qtftp::test
