// The certificate reader on real certificates made in the test: the name text form, the serial
// number, key and signature, and the error codes of missing, empty, PEM, malformed and
// unsupported certificates.
#include "trust/CertificateReader.h"

#include <gtest/gtest.h>
#include <openssl/dsa.h>

#include "support/TempRoot.h"
#include "trust/TrustTestPki.h"

namespace qtftp::test {
namespace {

// Writes a certificate as DER into the fixture's temporary root and returns the path, for the
// readers that take a file name.
class CertificateReaderTest : public testing::Test {
 protected:
  std::string writeDer(X509* cert, const std::string& name) {
    const auto der = toDer(cert);
    const auto path = m_root.path() / name;
    writeBytes(path, der.data(), der.size());
    return path.string();
  }
  TempRoot m_root;
};

// Name text lists CN, OU, O, L, ST and C in that order, separated by ';'. Every OU is kept, but
// only the first of a repeated CN or O. Units outside the list, such as emailAddress or DC, are
// dropped, so a name of only DC still yields a value, an empty one.
TEST_F(CertificateReaderTest, NameTextKeepsTheFixedOrderAndEveryUnit) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> subject;
    const char* text;
  };
  const Case cases[] = {
      {"full",
       {{"C", "US"},
        {"ST", "CA"},
        {"L", "Town"},
        {"O", "Org"},
        {"OU", "first"},
        {"OU", "second"},
        {"CN", "node1"},
        {"emailAddress", "a@b.c"}},
       "CN=node1;OU=first;OU=second;O=Org;L=Town;ST=CA;C=US"},
      {"country only", {{"C", "DE"}}, "C=DE"},
      {"first of repeated", {{"CN", "a"}, {"CN", "b"}, {"O", "x"}, {"O", "y"}}, "CN=a;O=x"},
      {"no listed parts", {{"DC", "example"}}, ""},
  };
  // One key serves every case; only the subject name varies.
  auto key = makeRsaKey(1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CertSpec spec;
    spec.subject = c.subject;
    auto cert = makeCert(key.get(), spec);
    const auto text =
        CCertificateReader::getReadableIssuerOrSubjectName(X509_get_subject_name(cert.get()));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
  }
  // A null name yields no value, unlike the empty text of a name with no listed parts.
  EXPECT_FALSE(CCertificateReader::getReadableIssuerOrSubjectName(nullptr).has_value());
}

TEST_F(CertificateReaderTest, OneLineAndCommaNamesBecomeNameTexts) {
  // The one-line form splits only where a '/' begins a new "key=" unit: "x/y" stays inside the CN
  // value, and "OU=b/emailAddress=e" stays one OU value. Only the first of the two CNs is kept,
  // and text with no parts gives "".
  EXPECT_EQ(
      CCertificateReader::ReplaceSlashWithComma("/C=US/O=Org/OU=a/CN=x/y/OU=b/emailAddress=e"),
      "CN=x/y;OU=a;OU=b/emailAddress=e;O=Org;C=US");
  EXPECT_EQ(CCertificateReader::ReplaceSlashWithComma("/ST=CA/L=Town/CN=a/CN=b"),
            "CN=a;L=Town;ST=CA");
  EXPECT_EQ(CCertificateReader::ReplaceSlashWithComma("no parts"), "");
  // The comma form is matched without regard to case, with spaces around units dropped, and is
  // written in lower case as cn, ou, o. The later OU replaces the earlier one, and "o=" appears
  // even when absent. A value is cut to 99 characters.
  EXPECT_EQ(CCertificateReader::GetShortDNString("CN=John, OU=Eng, ou=Ops,  O=Acme"),
            "cn=John;ou=Ops;o=Acme");
  EXPECT_EQ(CCertificateReader::GetShortDNString("cn=John,o=Acme"), "cn=John;o=Acme");
  EXPECT_EQ(CCertificateReader::GetShortDNString("CN=" + std::string(120, 'x')),
            "cn=" + std::string(99, 'x') + ";o=");
}

TEST_F(CertificateReaderTest, ReadsGoodAndExpiredCertificateFiles) {
  auto key = makeRsaKey(2048);
  // Both a current certificate and one expired ten days ago read with code 0.
  for (const long notAfter : {365L, -10L}) {
    SCOPED_TRACE(notAfter);
    CertSpec spec;
    spec.subject = {{"CN", "tftp1"}, {"OU", "VTG"}, {"C", "US"}};
    spec.issuer = {{"CN", "Root"}, {"O", "Example"}};
    spec.serial = {0x80, 0x01};  // high bit: DER keeps a leading zero byte
    spec.notBeforeDays = notAfter - 30;
    spec.notAfterDays = notAfter;
    auto cert = makeCert(key.get(), spec);
    CDefaultCertificateReader reader;
    ASSERT_EQ(reader.GetCertificateInfo(writeDer(cert.get(), "c.der").c_str()), 0u);
    EXPECT_EQ(reader.SubjectName(), "CN=tftp1;OU=VTG;C=US");
    EXPECT_EQ(reader.IssuerName(), "CN=Root;O=Example");
    // The serial is expected with the leading zero byte that DER keeps.
    EXPECT_EQ(reader.certInfo().serialNumber, (std::vector<unsigned char>{0x00, 0x80, 0x01}));
    // 256 bytes is the size of a 2048-bit RSA signature.
    EXPECT_EQ(reader.certInfo().signature.size(), 256u);
    EXPECT_EQ(reader.certInfo().certificate, toDer(cert.get()));
    // The DER RSAPublicKey: a SEQUENCE of modulus and exponent.
    ASSERT_FALSE(reader.certInfo().publicKey.empty());
    EXPECT_EQ(reader.certInfo().publicKey[0], 0x30);
  }
}

TEST_F(CertificateReaderTest, EcKeyIsTheEncodedPointAndLargeSignaturesAreBounded) {
  auto ec = makeEcKey();
  auto ecCert = makeCert(ec.get(), CertSpec{});
  CDefaultCertificateReader reader;
  ASSERT_EQ(reader.GetCertificateInfo(writeDer(ecCert.get(), "ec.der").c_str()), 0u);
  // The same reader is reused below; the second read must replace what the first one stored.
  ASSERT_EQ(reader.certInfo().publicKey.size(), 65u);  // uncompressed P-256 point
  EXPECT_EQ(reader.certInfo().publicKey[0], 0x04);

  // Signed by a 4096-bit key: a 512-byte signature is accepted.
  auto big = makeRsaKey(4096);
  auto leaf = makeRsaKey(1024);
  // The leaf key has 1024 bits but the signer has 4096, so the 512-byte signature follows the
  // signer's key size.
  auto cert4096 = makeCert(leaf.get(), CertSpec{}, big.get());
  EXPECT_EQ(reader.GetCertificateInfo(writeDer(cert4096.get(), "big.der").c_str()), 0u);
  EXPECT_EQ(reader.certInfo().signature.size(), 512u);
}

TEST_F(CertificateReaderTest, FailuresGiveTheirCodes) {
  CDefaultCertificateReader reader;
  // A missing file and a zero-byte file give the reader's two distinct file codes.
  EXPECT_EQ(reader.GetCertificateInfo((m_root.path() / "missing.der").c_str()), kCertFileNotOpened);
  writeText(m_root.path() / "empty.der", "");
  EXPECT_EQ(reader.GetCertificateInfo((m_root.path() / "empty.der").c_str()), kCertFileNotRead);

  // A PEM file is not DER: the library's own code, none of the reader's.
  auto key = makeRsaKey(1024);
  auto cert = makeCert(key.get(), CertSpec{});
  writeText(m_root.path() / "c.pem", toPem(cert.get()));
  // Only checked to be nonzero and unlike the reader's own codes, since the value comes from the
  // library.
  const unsigned long pemCode = reader.GetCertificateInfo((m_root.path() / "c.pem").c_str());
  EXPECT_NE(pemCode, 0u);
  EXPECT_NE(pemCode, kCertFileNotOpened);
  EXPECT_NE(pemCode, kCertFileNotRead);

  // Truncated DER.
  auto der = toDer(cert.get());
  der.resize(der.size() / 2);
  // Half of a valid DER must fail to parse. This reader takes the bytes directly, with no file.
  EXPECT_NE(reader.GetCertificateInfoFromDER(der), 0u);

  // A DSA key is neither RSA nor EC.
  trust::PKeyCtxPtr params(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
  EVP_PKEY* dsaParams = nullptr;
  ASSERT_EQ(EVP_PKEY_paramgen_init(params.get()), 1);
  EVP_PKEY_CTX_set_dsa_paramgen_bits(params.get(), 1024);
  ASSERT_EQ(EVP_PKEY_paramgen(params.get(), &dsaParams), 1);
  trust::PKeyPtr paramsKey(dsaParams);
  trust::PKeyCtxPtr gen(EVP_PKEY_CTX_new(paramsKey.get(), nullptr));
  EVP_PKEY* dsa = nullptr;
  ASSERT_EQ(EVP_PKEY_keygen_init(gen.get()), 1);
  ASSERT_EQ(EVP_PKEY_keygen(gen.get(), &dsa), 1);
  trust::PKeyPtr dsaKey(dsa);
  auto dsaCert = makeCert(dsaKey.get(), CertSpec{});
  // For an unsupported key, the DER reader returns a code, while GetPublicKeyFromX509 throws.
  EXPECT_EQ(reader.GetCertificateInfoFromDER(toDer(dsaCert.get())), kCertKeyUnsupported);
  EXPECT_THROW(CDefaultCertificateReader::GetPublicKeyFromX509(dsaCert.get()), CTLException);
}

}  // namespace
}  // namespace qtftp::test
