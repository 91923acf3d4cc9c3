// Trust-list records from real certificates: the record bytes (names, roles, reduced records,
// certificate and hash), lists that parse back to the certificates they were built from, signed
// trust-list data, and the hash texts.
#include "trust/ITLRecord.h"

#include <gtest/gtest.h>

#include "generated/imdb/certificatehashmap.h"
#include "imdb/StrDict.h"
#include "support/TempRoot.h"
#include "trust/CertificateReader.h"
#include "trust/EnvelopeView.h"
#include "trust/ExpectedRecord.h"
#include "trust/TrustListView.h"
#include "trust/TrustTestPki.h"

namespace qtftp::test {
namespace {

// Collects the tag of each element in record order, so a test can check an encoding's layout as a
// single vector.
std::vector<int> tagsOf(const ITLRecord& record) {
  std::vector<int> tags;
  for (const auto& [tag, value] : elementsOf(record.itldata())) {
    tags.push_back(tag);
  }
  return tags;
}

// A certificate issued by a CA of its own: its subject and issuer names differ.
trust::X509Ptr issued(EVP_PKEY* key, CertSpec spec) {
  // The CA key is static, so it is made once and every certificate from issued() is signed by the
  // same issuer; overwriting spec.issuer makes the issuer name differ from the subject.
  static const trust::PKeyPtr ca = makeRsaKey(1024);
  spec.issuer = {{"CN", "Issuing CA"}, {"O", "Example"}};
  return makeCert(key, spec, ca.get());
}

TEST(ITLRecordTest, RecordBytesForNamesRolesAndFlags) {
  auto key = makeRsaKey(1024);
  CertSpec plainSpec;
  plainSpec.subject = {{"CN", "cm1"}, {"O", "Example"}};
  auto plain = issued(key.get(), plainSpec);

  // The full and hashOnly records differ only in the first argument, and only full carries tag 9
  // (the certificate DER). Both omit tag 10 because this certificate has no address.
  ITLRecord full(true, plain.get(), TRUST_ROLES_SAST, true, 1, 0);
  EXPECT_EQ(tagsOf(full), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12}));
  const auto elements = elementsOf(full.itldata());
  // Each element is one tag byte, a two-byte big-endian length and the value. Element 1 holds the
  // whole record's length, high byte first.
  EXPECT_EQ(elements[0].second,
            (std::vector<unsigned char>{static_cast<unsigned char>(full.itldata().size() >> 8),
                                        static_cast<unsigned char>(full.itldata().size())}));
  // No alternative names: element 2 is 02 00 02 00 00.
  EXPECT_EQ(std::vector<unsigned char>(full.itldata().begin() + 5, full.itldata().begin() + 10),
            (std::vector<unsigned char>{2, 0, 2, 0, 0}));
  // Name components are joined with ';' as "key=value" and end in a NUL, so "CN=cm1;O=Example"
  // takes 17 bytes.
  EXPECT_EQ(elements[2].second,
            (std::vector<unsigned char>{'C', 'N', '=', 'c', 'm', '1', ';', 'O', '=', 'E', 'x', 'a',
                                        'm', 'p', 'l', 'e', 0}));
  EXPECT_EQ(elements[3].second, (std::vector<unsigned char>{0, 0}));
  EXPECT_EQ(elements[4].second, withNul("CN=Issuing CA;O=Example"));
  // Tag 9 is the certificate's DER, and the next element, tag 11, must be the SHA-1 of exactly
  // those bytes.
  EXPECT_EQ(elements[8].second, toDer(plain.get()));
  std::vector<unsigned char> sha1(20);
  unsigned int length = 0;
  const auto der = toDer(plain.get());
  EVP_Digest(der.data(), der.size(), sha1.data(), &length, EVP_sha1(), nullptr);
  EXPECT_EQ(elements[9].second, sha1);
  EXPECT_EQ(elements[10].second, std::vector<unsigned char>{0});

  ITLRecord hashOnly(false, plain.get(), TRUST_ROLES_CAPF, true, 1, 0);
  EXPECT_EQ(tagsOf(hashOnly), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12}));

  CertSpec sanSpec;
  sanSpec.altNames = "DNS:first.example,DNS:second.example,IP:10.1.2.3";
  auto san = makeCert(key.get(), sanSpec);
  // A last argument of 1 gives the reduced form, which has only tags 1, 2, 10 and 4. Tag 2 here
  // holds the first DNS name alone, NUL-terminated; second.example is dropped.
  ITLRecord reduced(true, san.get(), TRUST_ROLES_TFTP, false, 1, 1);
  EXPECT_EQ(tagsOf(reduced), (std::vector<int>{1, 2, 10, 4}));
  const auto small = elementsOf(reduced.itldata());
  const std::string dns = "first.example";
  EXPECT_EQ(small[1].second.size(), dns.size() + 1);
  EXPECT_EQ(std::string(small[1].second.begin(), small[1].second.end() - 1), dns);
  // 10.1.2.3: 0A 00 05 0A 01 02 03 00.
  EXPECT_EQ(small[2].second, (std::vector<unsigned char>{10, 1, 2, 3, 0}));
  // The role is two bytes, high byte first, so this role is encoded as {0, 3}.
  EXPECT_EQ(small[3].second, (std::vector<unsigned char>{0, 3}));
  // Worked size: tag 1 is 3+2, tag 2 is 3+14, tag 10 is 3+5 and tag 4 is 3+2, which totals 37.
  EXPECT_EQ(reduced.itldata().size(), 5 + 3 + dns.size() + 1 + 8 + 5);

  ITLRecord reducedNoIp(true, plain.get(), ROLE_AUTHENTICATION_AUTHORIZATION, true, 1, 1);
  // With no address, tag 10 is left out, and tag 2 holds two zero bytes: 5 + 5 + 5 = 15.
  EXPECT_EQ(reducedNoIp.itldata().size(), 5u + 3 + 2 + 5);

  // A null certificate is rejected with CTLException rather than producing a record.
  EXPECT_THROW(ITLRecord(true, nullptr, 0, false, 1, 0), CTLException);
}

// A full record of a certificate that names an address: every element in its place, each value
// taken from the certificate with the TLS library.
TEST(ITLRecordTest, FullRecordOfACertificateWithAnAddressKeepsEveryElementInOrder) {
  auto key = makeRsaKey(1024);
  CertSpec spec;
  spec.subject = {{"CN", "cm1"}, {"O", "Example"}};
  spec.serial = {0x01, 0x23};
  spec.altNames = "DNS:cm1.example,IP:10.1.2.3";
  auto cert = issued(key.get(), spec);
  ITLRecord record(true, cert.get(), TRUST_ROLES_TELVANE_TFTP, true, 1, 0);

  const RecordElements expected = expectedElements(
      {cert.get(), "CN=cm1;O=Example", "CN=Issuing CA;O=Example", "cm1.example", {10, 1, 2, 3}},
      TRUST_ROLES_TELVANE_TFTP, RecordShape::CertificateAndHash);
  const RecordElements elements = elementsOf(record.itldata());
  EXPECT_EQ(elements, expected);
  // Because the address is present, tag 10 appears and all twelve tags 1 to 12 occur in order, so
  // index 6 holds tag 6, the serial.
  ASSERT_EQ(elements.size(), 12u);
  EXPECT_EQ(elements[6], (std::pair<int, std::vector<unsigned char>>{6, {0x01, 0x23}}));
  std::size_t encoded = 0;
  for (const auto& [tag, value] : expected) {
    encoded += 3 + value.size();
  }
  // The sum of 3-byte headers plus values must equal the buffer size, so any padding or trailing
  // byte fails this check.
  EXPECT_EQ(record.itldata().size(), encoded) << "nothing before, between or after the elements";
}

TEST(ITLRecordTest, ListParsesBackToItsCertificates) {
  std::vector<trust::X509Ptr> certs;
  ITLRecordList list;
  for (int i = 0; i < 5; ++i) {
    // The loop mixes key types: i=3 uses an EC key, and the others alternate RSA 1024 (even i) and
    // 2048 (odd i).
    auto key = i == 3 ? makeEcKey() : makeRsaKey(1024 + 1024 * (i % 2));
    CertSpec spec;
    spec.subject = {{"CN", "node" + std::to_string(i)}, {"OU", "VTG"}};
    spec.serial = {static_cast<unsigned char>(0x10 + i), 0x01};
    certs.push_back(makeCert(key.get(), spec));
    // The role is set to the index, so each parsed record's tag 4 shows whether records kept their
    // order.
    list.push_back(std::make_unique<ITLRecord>(true, certs.back().get(),
                                               static_cast<unsigned short>(i), false, 1, 0));
  }
  const auto data = genITLData(list);
  const auto records = splitRecords(data);
  ASSERT_EQ(records.size(), certs.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<unsigned char> der;
    int role = -1;
    for (const auto& [tag, value] : elementsOf(records[i])) {
      if (tag == 9) {
        der = value;
      } else if (tag == 4) {
        // The role is decoded big-endian, e.g. {0, 3} gives 3.
        role = value[0] * 256 + value[1];
      }
    }
    EXPECT_EQ(der, toDer(certs[i].get()));
    EXPECT_EQ(role, static_cast<int>(i));
    CDefaultCertificateReader reader;
    // The reader reports success as 0.
    ASSERT_EQ(reader.GetCertificateInfoFromDER(der), 0u);
    EXPECT_EQ(reader.SubjectName(), "CN=node" + std::to_string(i) + ";OU=VTG");
  }
  // An empty list produces no bytes at all, not even a header.
  EXPECT_TRUE(genITLData(ITLRecordList{}).empty());
}

TEST(ITLRecordTest, SignedTrustListDataIsAnITLFileEnvelope) {
  TempRoot root;
  setParameters({});
  installSigner(2048, true, "ITLRECOVERY_node1");
  // The static signing flag is set before start(); the signer installed above must exist for
  // start() to succeed.
  EnvelopeWriter::isITLsign = true;
  ASSERT_TRUE(EnvelopeWriter::start());
  auto key = makeRsaKey(1024);
  auto cert = makeCert(key.get(), CertSpec{});
  ITLRecordList list;
  list.push_back(std::make_unique<ITLRecord>(true, cert.get(), TRUST_ROLES_SAST, false, 1, 0));
  const auto data = genITLData(list);
  std::vector<unsigned char> signedData;
  ASSERT_TRUE(genSignedITLData("ITLEXTFile.tlv", data, signedData));
  const EnvelopeView view = readEnvelope(signedData);
  EXPECT_EQ(view.one(1), (std::vector<unsigned char>{1, 2}));
  // The envelope's name element is expected to read "ITLFile.tlv" with a NUL, even though
  // "ITLEXTFile.tlv" was passed.
  EXPECT_EQ(view.one(14),
            (std::vector<unsigned char>{'I', 'T', 'L', 'F', 'i', 'l', 'e', '.', 't', 'l', 'v', 0}));
  EXPECT_TRUE(view.has(28));
  // The signed envelope carries the unsigned list bytes unchanged as its content.
  EXPECT_EQ(view.content, data);
  EnvelopeWriter::stop();
  // Once the writer is stopped, signing fails and the output buffer is left empty, not holding the
  // earlier envelope.
  EXPECT_FALSE(genSignedITLData("ITLFile.tlv", data, signedData));
  EXPECT_TRUE(signedData.empty());
}

TEST(ITLRecordTest, HashTextsAndWholeBufferDigests) {
  const std::vector<unsigned char> bytes = {0x00, 0x00, 0xAB, 0xCD};
  // Leading zero bytes are dropped, but each remaining byte keeps two digits: {01, 0F} gives
  // "010F", and an all-zero input gives "0".
  EXPECT_EQ(ConvertBinaryToHexString(bytes), "ABCD");
  EXPECT_EQ(ConvertBinaryToHexString(std::vector<unsigned char>(20, 0)), "0");
  EXPECT_EQ(ConvertBinaryToHexString(std::vector<unsigned char>{0x01, 0x0F}), "010F");

  // A change past 65,536 bytes changes the digest: the whole buffer counts.
  std::vector<unsigned char> big(70000, 1);
  const std::string before = hashText(big);
  big[69999] = 2;
  EXPECT_NE(hashText(big), before);
  std::vector<unsigned char> out;
  EXPECT_FALSE(generatehash(out, big, 1));
}

TEST(ITLRecordTest, CertificateHashComesFromTheFirstMapRow) {
  // The table is global, so it is cleared first, and again at the end, to keep rows from leaking
  // between tests.
  qtftpdb_get_certificatehashmap_table().clear();
  std::string hash;
  // The type starts at 9 so the check below shows it is overwritten with the row's tkhash_m.
  unsigned int type = 9;
  EXPECT_FALSE(getCertificateHash(hash, type, "c-1"));
  QTFTPDB_CERTIFICATEHASHMAP row;
  row.pkid_m = "h-1";
  // The certificate key is the dictionary entry for "c-1", the same text that getCertificateHash
  // is later given.
  row.fkcertificate_m = gStrDict2.find("c-1");
  row.hash_m = "ABCDEF";
  row.tkhash_m = 1;
  ASSERT_TRUE(qtftpdb_get_certificatehashmap_table().insert(row.pkid_m, row, nullptr));
  ASSERT_TRUE(getCertificateHash(hash, type, "c-1"));
  EXPECT_EQ(hash, "ABCDEF");
  EXPECT_EQ(type, 1u);
  qtftpdb_get_certificatehashmap_table().clear();
}

TEST(ITLRecordTest, PemAndDerConversions) {
  auto key = makeRsaKey(1024);
  auto cert = makeCert(key.get(), CertSpec{});
  // A PEM round trip must yield the same DER as the original. Unparsable text gives a null
  // certificate, and a null certificate makes DER conversion return false.
  auto parsed = convertBase64ToX509(toPem(cert.get()));
  ASSERT_TRUE(parsed);
  std::vector<unsigned char> der;
  ASSERT_TRUE(convertX509ToDER(der, parsed.get()));
  EXPECT_EQ(der, toDer(cert.get()));
  EXPECT_FALSE(convertBase64ToX509("not a certificate"));
  EXPECT_FALSE(convertX509ToDER(der, nullptr));
}

}  // namespace
}  // namespace qtftp::test
