// Signed and encrypted files read back with the openssl command line: the signature over the
// header without its signature element and the content verifies against the signer's
// certificate for each digest code and key size; encrypted content decrypts with the device's
// key (the wrapped content key) and with a configured hex key. Also the plain copies (port 6971,
// OAuth, EC device keys, each also through a writer that has just encrypted), the file names and
// the size limit.
#include "trust/TFTPFileSigning.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/TempRoot.h"
#include "trust/EnvelopeView.h"
#include "trust/TrustTestPki.h"

namespace qtftp::test {
namespace {

class SigningInteropTest : public testing::Test {
 protected:
  // Stops the writer after every test so a signer started here does not carry into the next test's
  // signing.
  void TearDown() override { EnvelopeWriter::stop(); }

  // Sets the digest code before installing a key of the given size, then stops any running writer
  // so that start runs with this key and parameter; the loops call it once per case.
  void startSigner(unsigned bits, int digestCode) {
    setParameters({{"TFTPFileSignatureAlgorithm", digestCode}});
    m_signer = installSigner(bits);
    EnvelopeWriter::stop();
    ASSERT_TRUE(EnvelopeWriter::start());
  }

  // Files land under the test's temporary root; a repeated name is overwritten, which the
  // encryption loops rely on when they reuse "cipher.bin".
  std::filesystem::path put(const std::string& name, const std::vector<unsigned char>& bytes) {
    const auto path = m_root.path() / name;
    writeBytes(path, bytes.data(), bytes.size());
    return path;
  }

  // openssl dgst -verify over the signed bytes with the signer certificate's public key.
  void expectVerifies(const std::vector<unsigned char>& file, const char* digest) {
    // The ASSERTs in this helper end only the helper, so the caller goes on after a failed check.
    const EnvelopeView view = readEnvelope(file);
    ASSERT_TRUE(view.has(12));
    const auto data = put("signed.bin", view.signedBytes);
    const auto sig = put("sig.bin", view.one(12));
    const auto pub = m_root.path() / "signer.pub";
    // openssl dgst takes a PEM public key, so the key is pulled out of the signer certificate and
    // written out.
    writeText(pub, publicPem(X509_get0_pubkey(m_signer.cert.get())));
    const auto [status, output] =
        runCommand(std::string("openssl dgst -") + digest + " -verify " + pub.string() +
                   " -signature " + sig.string() + " " + data.string());
    // Both the exit status and the "Verified OK" text must hold; the command's output is printed
    // on failure.
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Verified OK"), std::string::npos) << output;
  }

  // Bytes follow i*7+3 cut to one byte, so none repeat soon and a misplaced byte shows: i=0 gives
  // 3, i=36 gives 255, i=37 gives 262-256=6.
  std::vector<unsigned char> content(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    return bytes;
  }

  TempRoot m_root;
  TestSigner m_signer;
};

TEST_F(SigningInteropTest, SignatureVerifiesWithOpensslForEveryDigestAndKeySize) {
  struct Case {
    unsigned bits;
    int code;
    const char* digest;
  };
  // Codes 0 and 9, outside the four codes paired with a digest, are expected to sign with SHA-1
  // like code 1.
  const Case cases[] = {{1024, 1, "sha1"},   {2048, 2, "sha256"}, {3072, 3, "sha384"},
                        {4096, 4, "sha512"}, {2048, 0, "sha1"},   {2048, 9, "sha1"}};
  const auto body = content(5000);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, code " + std::to_string(c.code));
    startSigner(c.bits, c.code);
    EnvelopeWriter env;
    std::vector<unsigned char> out;
    const std::span<const unsigned char> in(body);
    // With a span given, the descriptor argument 0 is not read; the return value is the envelope's
    // length, and the next assertion ties it to out.size().
    const int size = SignTFTPFile("XMLDefault.cnf.xml", 0, &in, out, env, false, 0, false);
    ASSERT_GT(size, 0);
    ASSERT_EQ(static_cast<std::size_t>(size), out.size());
    const EnvelopeView view = readEnvelope(out);
    EXPECT_EQ(view.content, body);
    // The header length is expected to be padded to a multiple of four bytes.
    EXPECT_EQ(view.headerLength % 4, 0u);
    // Element 14 holds the signed file's name: the input name with ".sgn" added and a terminating
    // zero byte.
    EXPECT_EQ(view.one(14), (std::vector<unsigned char>{'X', 'M', 'L', 'D', 'e', 'f', 'a', 'u',
                                                        'l', 't', '.', 'c', 'n', 'f', '.', 'x',
                                                        'm', 'l', '.', 's', 'g', 'n', 0}));
    // The signature is as long as the key's modulus: 2048 bits gives 256 bytes.
    EXPECT_EQ(view.one(12).size() * 8, c.bits);
    expectVerifies(out, c.digest);
  }
}

TEST_F(SigningInteropTest, FileFromDescriptorAndEmptyContentAreSigned) {
  startSigner(2048, 2);
  const auto body = content(70000);
  const auto path = put("firmware.loads", body);
  // With a descriptor and a null span, the content comes from the file: all 70000 bytes must come
  // back unchanged.
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EnvelopeWriter env;
  std::vector<unsigned char> out;
  // Port 6971 does not matter for a file read from a descriptor.
  ASSERT_GT(SignTFTPFile("firmware.loads", fd, nullptr, out, env, false, 6971, false), 0);
  ::close(fd);
  EXPECT_EQ(readEnvelope(out).content, body);
  expectVerifies(out, "sha256");

  // A fresh writer signs the empty content, so nothing from the first signing is carried over.
  EnvelopeWriter empty;
  const std::vector<unsigned char> none;
  const std::span<const unsigned char> in(none);
  ASSERT_GT(SignTFTPFile("empty.cnf.xml", 0, &in, out, empty, false, 0, false), 0);
  // Empty content leaves a file that is the header alone, and its signature still verifies.
  EXPECT_EQ(readEnvelope(out).headerLength, out.size()) << "the header alone";
  expectVerifies(out, "sha256");
}

TEST_F(SigningInteropTest, WriteEnvelopeMakesAFileThatVerifies) {
  startSigner(2048, 3);
  const auto body = content(20000);
  const auto input = put("input.bin", body);
  EnvelopeWriter env;
  std::vector<unsigned char> out;
  const std::span<const unsigned char> in(body);
  ASSERT_GT(SignTFTPFile("input.bin", 0, &in, out, env, false, 0, false), 0);
  // writeEnvelope reads the content from inputFileName and writes the envelope to outputFileName;
  // the result must match the bytes signed in memory.
  env.inputFileName = input.string();
  env.outputFileName = (m_root.path() / "written.sgn").string();
  ASSERT_TRUE(env.writeEnvelope());
  EXPECT_EQ(readBytes(env.outputFileName), out);
  expectVerifies(readBytes(env.outputFileName), "sha384");
  // An input file that does not exist makes writeEnvelope fail.
  env.inputFileName = (m_root.path() / "missing").string();
  EXPECT_FALSE(env.writeEnvelope());
  // dumpEnvData prints to standard output, so it is captured to look for its heading and the
  // signature length line.
  testing::internal::CaptureStdout();
  env.dumpEnvData();
  const std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_NE(dump.find("---ED Data---"), std::string::npos);
  EXPECT_NE(dump.find("signatureModulus: 2"), std::string::npos);
}

TEST_F(SigningInteropTest, PlainCopiesNamesAndLimits) {
  startSigner(1024, 1);
  const auto body = content(100);
  const std::span<const unsigned char> in(body);
  std::vector<unsigned char> out;
  {
    EnvelopeWriter env;
    // On port 6971 the content is copied as it is, and the return value is its 100 bytes; a true
    // last argument gives the same plain copy.
    EXPECT_EQ(SignTFTPFile("a.cnf.xml", 0, &in, out, env, false, 6971, false), 100);
    EXPECT_EQ(out, body);
    EXPECT_EQ(SignTFTPFile("a.cnf.xml", 0, &in, out, env, false, 0, true), 100);
    EXPECT_EQ(out, body);
  }
  struct Case {
    std::string name;
    std::string written;
  };
  // Expected names: ITLFile.tlv keeps its name without ".sgn"; a 255-character name still gets
  // ".sgn" (259 characters); a 256-character name stays as given; a 300-character name is cut to
  // 259 characters with no suffix.
  const Case cases[] = {{"ITLFile.tlv", "ITLFile.tlv"},
                        {"ITLEXTFile.tlv", "ITLEXTFile.tlv.sgn"},
                        {std::string(255, 'a'), std::string(255, 'a') + ".sgn"},
                        {std::string(256, 'b'), std::string(256, 'b')},
                        {std::string(300, 'c'), std::string(259, 'c')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written.size());
    EnvelopeWriter env;
    ASSERT_GT(SignTFTPFile(c.name, 0, &in, out, env, false, 0, false), 0);
    const auto name = readEnvelope(out).one(14);
    // The name's final zero byte is dropped before comparing.
    EXPECT_EQ(std::string(name.begin(), name.end() - 1), c.written);
  }
  // The size limit: one byte under it is signed, the limit itself is not.
  std::vector<unsigned char> big(kSignContentLimit - 1, 0x5A);
  std::span<const unsigned char> bigIn(big);
  // The same writer signs both sizes; a refused signing returns 0 and leaves out empty.
  EnvelopeWriter env;
  EXPECT_GT(SignTFTPFile("big.bin", 0, &bigIn, out, env, false, 0, false), 0);
  big.push_back(0);
  bigIn = big;
  EXPECT_EQ(SignTFTPFile("big.bin", 0, &bigIn, out, env, false, 0, false), 0);
  EXPECT_TRUE(out.empty());
  // No signer: nothing is signed.
  EnvelopeWriter::stop();
  // With the writer stopped there is no signer, so signing returns 0.
  EXPECT_EQ(SignTFTPFile("a.cnf.xml", 0, &in, out, env, false, 0, false), 0);
}

// The header's signature length is fixed when the writer starts, from the 1024-bit key (128
// bytes); a 2048-bit key put in its place later would not fit, so signing returns 0.
TEST_F(SigningInteropTest, KeyReplacedSinceStartIsNotUsedForAWrongHeader) {
  startSigner(1024, 1);
  // The key file now holds a 2048-bit key while the header still counts 128 signature bytes.
  writeText(EnvelopeWriter::signerFiles(false).privateKey, privatePem(makeRsaKey(2048).get()),
            0600);
  const auto body = content(10);
  const std::span<const unsigned char> in(body);
  EnvelopeWriter env;
  std::vector<unsigned char> out;
  EXPECT_EQ(SignTFTPFile("a.cnf.xml", 0, &in, out, env, false, 0, false), 0);
}

// Encrypts and signs for a device; returns the signed file.
std::vector<unsigned char> encryptAndSign(const std::string& key, int keyFrom,
                                          const std::vector<unsigned char>& plain) {
  // One writer encrypts and then signs, so the signature covers the encryption elements; true
  // marks the content as encrypted. In these tests keyFrom 1 takes a PEM public key and 3 a hex
  // key.
  EnvelopeWriter env;
  std::vector<unsigned char> cipher;
  EXPECT_TRUE(EncryptTFTPFile(key, keyFrom, plain, cipher, env, 0));
  std::vector<unsigned char> out;
  const std::span<const unsigned char> in(cipher);
  EXPECT_GT(SignTFTPFile("KXP1.cnf.xml.enc", 0, &in, out, env, true, 0, false), 0);
  return out;
}

TEST_F(SigningInteropTest, EncryptedFileDecryptsWithTheDevicesKey) {
  startSigner(2048, 2);
  auto device = makeRsaKey(2048);
  const auto devicePem = m_root.path() / "device.pem";
  writeText(devicePem, privatePem(device.get()), 0600);
  // Padding always adds 1 to 16 bytes: 15 becomes 16 (pad 1), 16 becomes 32 (pad 16), 4000 becomes
  // 4016 (pad 16); element 20 carries the pad count after a zero byte.
  for (const std::size_t size : {std::size_t{15}, std::size_t{16}, std::size_t{4000}}) {
    SCOPED_TRACE(size);
    const auto plain = content(size);
    const auto file = encryptAndSign(rsaPublicPkcs1Pem(device.get()), 1, plain);
    const EnvelopeView view = readEnvelope(file);
    EXPECT_EQ(view.content.size(), (size / 16 + 1) * 16);
    EXPECT_EQ(view.one(20),
              (std::vector<unsigned char>{0, static_cast<unsigned char>(16 - size % 16)}));
    EXPECT_EQ(view.one(22), std::vector<unsigned char>{0});
    EXPECT_EQ(view.one(24), std::vector<unsigned char>{1});
    EXPECT_EQ(view.one(26), std::vector<unsigned char>{2});
    // The wrapped content key is as long as the 2048-bit device key's modulus, 256 bytes.
    ASSERT_EQ(view.one(25).size(), 256u);
    expectVerifies(file, "sha256");
    // Unwrap the content key with the device's private key, then decrypt the content.
    const auto wrapped = put("wrapped.bin", view.one(25));
    const auto keyFile = m_root.path() / "key.bin";
    // The content key is wrapped with PKCS#1 v1.5 padding and must unwrap to 16 bytes, an AES-128
    // key.
    auto [status, output] = runCommand("openssl pkeyutl -decrypt -inkey " + devicePem.string() +
                                       " -pkeyopt rsa_padding_mode:pkcs1 -in " + wrapped.string() +
                                       " -out " + keyFile.string());
    ASSERT_EQ(status, 0) << output;
    const auto key = readBytes(keyFile);
    ASSERT_EQ(key.size(), 16u);
    const auto cipher = put("cipher.bin", view.content);
    const auto plainFile = m_root.path() / "plain.bin";
    // The IV comes from element 19; openssl enc removes the block padding itself, so the output
    // must equal the plaintext.
    std::tie(status, output) =
        runCommand("openssl enc -d -aes-128-cbc -K " + hex(key) + " -iv " + hex(view.one(19)) +
                   " -in " + cipher.string() + " -out " + plainFile.string());
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(readBytes(plainFile), plain);
    // The plaintext's digest travels in element 27.
    std::vector<unsigned char> digest(32);
    unsigned int length = 0;
    EVP_Digest(plain.data(), plain.size(), digest.data(), &length, EVP_sha256(), nullptr);
    EXPECT_EQ(view.one(27), digest);
  }
}

TEST_F(SigningInteropTest, ConfiguredHexKeyDecryptsAndIsChecked) {
  startSigner(1024, 1);
  const std::string lower = "00112233445566778899aabbccddeeff";
  const std::string upper = "00112233445566778899AABBCCDDEEFF";
  const auto plain = content(33);
  // Upper case and a trailing newline give the same key, so every case decrypts with the
  // lower-case text.
  for (const std::string& key : {lower, upper, lower + "\n"}) {
    SCOPED_TRACE(key);
    const auto file = encryptAndSign(key, 3, plain);
    const EnvelopeView view = readEnvelope(file);
    // A configured hex key is not wrapped, so there is no element 25, and elements 22 and 24
    // differ from the device-key case.
    EXPECT_FALSE(view.has(25));
    EXPECT_EQ(view.one(22), std::vector<unsigned char>{1});
    EXPECT_EQ(view.one(24), std::vector<unsigned char>{2});
    const auto cipher = put("cipher.bin", view.content);
    const auto plainFile = m_root.path() / "plain.bin";
    const auto [status, output] =
        runCommand("openssl enc -d -aes-128-cbc -K " + lower + " -iv " + hex(view.one(19)) +
                   " -in " + cipher.string() + " -out " + plainFile.string());
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(readBytes(plainFile), plain);
  }
  // 31 digits, 34 digits and non-hex characters are each refused, and the writer is not marked
  // encrypted.
  for (const std::string& bad : {lower.substr(0, 31), lower + "00", "zz" + lower.substr(2)}) {
    SCOPED_TRACE(bad);
    EnvelopeWriter env;
    std::vector<unsigned char> out;
    EXPECT_FALSE(EncryptTFTPFile(bad, 3, plain, out, env, 0));
    EXPECT_FALSE(env.isEncrypted);
  }
}

TEST_F(SigningInteropTest, PlainCopiesForPort6971AndEcDeviceKeys) {
  startSigner(1024, 1);
  const auto plain = content(40);
  auto ec = makeEcKey();
  const std::string rsa = rsaPublicPkcs1Pem(makeRsaKey(1024).get());
  struct Case {
    const char* name;
    std::string key;
    int port;
    bool flagsKept;  // the port's copy returns before the writer's flags are cleared
  };
  const Case cases[] = {
      {"ec key", publicPem(ec.get()), 0, false},
      {"ec marker", "-----BEGIN EC PUBLIC KEY-----\nAAAA\n-----END EC PUBLIC KEY-----\n", 0, false},
      {"port 6971", rsa, 6971, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvelopeWriter env;
    std::vector<unsigned char> out;
    // An EC device key, or only its PEM marker, gives a plain copy and still returns true.
    EXPECT_TRUE(EncryptTFTPFile(c.key, 1, plain, out, env, c.port));
    EXPECT_EQ(out, plain);
    EXPECT_FALSE(env.isEncrypted);
    // The same writer just after it encrypted a file whose key it wrapped.
    ASSERT_TRUE(EncryptTFTPFile(rsa, 1, plain, out, env, 0));
    ASSERT_TRUE(env.isEncrypted && env.pkeyencsymkey);
    EXPECT_TRUE(EncryptTFTPFile(c.key, 1, plain, out, env, c.port));
    EXPECT_EQ(out, plain);
    EXPECT_EQ(env.isEncrypted, c.flagsKept);
    EXPECT_EQ(env.pkeyencsymkey, c.flagsKept);
  }
  EnvelopeWriter env;
  std::vector<unsigned char> out;
  // An empty key and a malformed RSA PEM both fail instead of giving a plain copy.
  EXPECT_FALSE(EncryptTFTPFile("", 1, plain, out, env, 0));
  EXPECT_FALSE(EncryptTFTPFile("-----BEGIN RSA PUBLIC KEY-----\nbad\n", 1, plain, out, env, 0));
}

}  // namespace
}  // namespace qtftp::test
