// "caconfig.json" from in-memory certificate rows: valid JSON for any issuer or certificate
// text, the order of the entries, the digest over every byte of the list, the empty cases, and
// the cache update with and without a signed form.
#include "cnfbuild/CAConfig.h"

#include <gtest/gtest.h>
#include <jansson.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cnfbuild/TFTPList.h"
#include "generated/imdb/certificate.h"
#include "generated/imdb/certificateservicecertificatemap.h"
#include "servicecore/FileSigning.h"
#include "tftp/ServingThrottle.h"
#include "tftp/TFTPCache.h"
#include "xml/InMemoryTables.h"
#include "xml/TrustListHash.h"

namespace {

using qtftp::test::interned;
using qtftp::test::put;
using JsonPtr = std::unique_ptr<json_t, decltype(&json_decref)>;

// The digest the file carries when the trust list is empty, because the text between the brackets
// is then zero bytes long.
constexpr const char* kSha1OfNothing = "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709";

// SHA-1 of text as upper-case hexadecimal, computed here independently of the builder.
std::string sha1Hex(const std::string& text) {
  // EVP_MAX_MD_SIZE bounds every digest EVP can produce; SHA-1 fills the first 20 bytes and
  // reports that count in size.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  unsigned int first = 0;
  // Leading zero bytes are dropped as whole bytes, not nibble by nibble: a digest starting 00 0A
  // 3B gives "0A3B…", so the expected text can be shorter than 40 characters.
  while (first < size && digest[first] == 0) {
    ++first;
  }
  for (unsigned int i = first; i < size; ++i) {
    // The high nibble is written first, then the low one, so byte 0xA7 becomes "A" followed by
    // "7".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

// Every test starts with empty certificate and mapping tables and a hash of "stale", which is
// neither a digest nor empty, so a test can see whether the build set or cleared TrustListHash.
class CAConfigTest : public testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::clearTables(
        {&qtftpdb_get_certificate_table(), &qtftpdb_get_certificateservicecertificatemap_table()});
    TrustListHash::set("stale");
  }
  // A certificate of the certificate-authority service (or of service, when given).
  static void addCert(const std::string& pkid, const std::string& issuer, const std::string& serial,
                      const std::string& pem = "MIIB",
                      int service = TFTPList::kCertificateServiceCa) {
    // Each certificate gets its own mapping row keyed "map-" plus its pkid. Only rows mapped to
    // the certificate-authority service reach the list, as the order and empty-case tests show.
    QTFTPDB_CERTIFICATE cert;
    cert.pkid_m = pkid;
    cert.issuername_m = issuer;
    cert.serialnumber_m = serial;
    cert.certificate_m = pem;
    put(qtftpdb_get_certificate_table(), cert);
    mapCert("map-" + pkid, pkid, service);
  }
  // Used on its own, this maps a certificate pkid that has no certificate row, which the
  // empty-list case relies on.
  static void mapCert(const std::string& pkid, const std::string& cert, int service) {
    QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP map;
    map.pkid_m = pkid;
    map.fkcertificate_m = interned(cert);
    map.tkcertificateservice_m = service;
    put(qtftpdb_get_certificateservicecertificatemap_table(), map);
  }
  std::string build() {
    // 1 MiB leaves room for the 70,000-byte certificate. length goes in as the capacity and holds
    // the bytes written afterwards, which may be 0.
    std::vector<unsigned char> buffer(1 << 20);
    long length = static_cast<long>(buffer.size());
    TFTPList().GetCaConfig(buffer.data(), &length);
    return std::string(reinterpret_cast<const char*>(buffer.data()), length);
  }
  // The file parsed; fails the test when it is not valid JSON.
  static JsonPtr parse(const std::string& file) {
    json_error_t error;
    // "\u0000" is valid JSON; the parser wants to be told that it may hand one back.
    JsonPtr root(json_loadb(file.data(), file.size(), JSON_ALLOW_NUL, &error), &json_decref);
    // EXPECT rather than ASSERT, because an ASSERT cannot return a value here; each caller checks
    // the null pointer with its own ASSERT_NE.
    EXPECT_NE(root, nullptr) << error.text << " in " << file;
    return root;
  }
  // The text between the brackets of "trustList", as the file holds it.
  static std::string listContent(const std::string& file) {
    // The first '[' is the one after "trustList" because that key opens the file. The last ']'
    // closes the list because only hexadecimal follows it.
    const std::size_t open = file.find('[');
    const std::size_t close = file.rfind(']');
    return file.substr(open + 1, close - open - 1);
  }
};

TEST_F(CAConfigTest, AnyIssuerTextGivesValidJson) {
  // The explicit length 6 keeps the NUL and the "in" after it; the plain literal would stop at the
  // NUL.
  const std::vector<std::string> issuers = {
      "CN=\"Quoted\" CA", "C:\\path\\CA", "line\nbreak", "tab\there", std::string("nul\0in", 6),
      "caf\xc3\xa9 CA",  // UTF-8
      "caf\xe9 CA",      // a single-byte character set
      "</script>{}[],:",
  };
  for (std::size_t i = 0; i < issuers.size(); ++i) {
    // The serial is the index, so each expected name is issuer, "-", index; for example, the
    // fourth issuer gives "tab\there-3".
    addCert("c" + std::to_string(i), issuers[i], std::to_string(i));
  }
  const std::string file = build();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), '\n');
  // The only newline is the final one, so the raw line break in "line\nbreak" must have been
  // escaped.
  EXPECT_EQ(file.find('\n'), file.size() - 1) << "one line";
  JsonPtr root = parse(file);
  ASSERT_NE(root, nullptr);
  json_t* list = json_object_get(root.get(), "trustList");
  ASSERT_TRUE(json_is_array(list));
  ASSERT_EQ(json_array_size(list), issuers.size());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < json_array_size(list); ++i) {
    json_t* entry = json_array_get(list, i);
    // The length is taken from the parser so that the name holding a NUL is compared whole, not
    // cut at the NUL.
    names.emplace_back(json_string_value(json_object_get(entry, "name")),
                       json_string_length(json_object_get(entry, "name")));
  }
  for (std::size_t i = 0; i < issuers.size(); ++i) {
    if (issuers[i] == "caf\xe9 CA") {
      continue;  // read as Latin-1, so its name is the UTF-8 form
    }
    const std::string name = issuers[i] + "-" + std::to_string(i);
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  // The Latin-1 issuer is seventh (index 6), so its serial suffix is "-6". The valid UTF-8 issuer
  // at index 5 gives the same text with "-5", and the two remain distinct entries.
  EXPECT_NE(std::find(names.begin(), names.end(), "caf\xc3\xa9 CA-6"), names.end());
}

// Issuers compare first, then serials as byte strings: "10" comes before "9" because '1' < '9'.
// The certificate of service 66 is left out.
TEST_F(CAConfigTest, EntriesByIssuerThenSerialBytewise) {
  addCert("c1", "B", "9");
  addCert("c2", "B", "10");
  addCert("c3", "A", "5");
  addCert("c4", "Z", "1", "MIIB", 66);  // another service's certificate
  // Its first byte, 0xC3, is greater than every ASCII letter, so this entry sorts last.
  addCert("c5", "\xc3\x84", "1");       // a byte above 0x7F sorts after ASCII
  JsonPtr root = parse(build());
  ASSERT_NE(root, nullptr);
  json_t* list = json_object_get(root.get(), "trustList");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < json_array_size(list); ++i) {
    names.emplace_back(json_string_value(json_object_get(json_array_get(list, i), "name")));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A-5", "B-10", "B-9", "\xc3\x84-1"}));
}

TEST_F(CAConfigTest, CertificatesLoseLineFeedsAndBoundariesKeepCarriageReturns) {
  addCert("c1", "A", "1",
          "-----BEGIN CERTIFICATE-----\r\nMIIBa\r\nMIIBb\r\n-----END CERTIFICATE-----\r\n");
  const std::string file = build();
  // rfind at position 0 is a starts-with check. It also fixes the key order: "certificate" before
  // "name", and "trustList" before "mraTrustHash". The four \r come from the BEGIN line, the two
  // body lines and the END line, whose text is dropped.
  EXPECT_EQ(file.rfind("{\"trustList\":[{\"certificate\":\"\\rMIIBa\\rMIIBb\\r\\r\","
                       "\"name\":\"A-1\"}],\"mraTrustHash\":\"",
                       0),
            0u)
      << file;
}

TEST_F(CAConfigTest, TheDigestCoversEveryByteOfTheList) {
  // Above 65,536 bytes of list, where a 16-bit length would cover only part of it.
  addCert("c1", "A", "1", std::string(70000, 'M'));
  // The quote ends up escaped in the file, and the digest is taken over that escaped form, the
  // list content exactly as written.
  addCert("c2", "B", "2", "MIIB\"tail");
  const std::string file = build();
  JsonPtr root = parse(file);
  ASSERT_NE(root, nullptr);
  const std::string content = listContent(file);
  // Guarantees the list is longer than a 16-bit length can express.
  ASSERT_GT(content.size(), 65536u);
  const std::string digest = json_string_value(json_object_get(root.get(), "mraTrustHash"));
  EXPECT_EQ(digest, sha1Hex(content));
  EXPECT_EQ(TrustListHash::get(), digest);

  // A change to the last byte of the list changes the digest.
  qtftp::test::clearTables({&qtftpdb_get_certificate_table()});
  addCert("c1", "A", "1", std::string(70000, 'M'));
  // "tail" becomes "tale", a change past byte 65,536, so a digest over only a prefix would not
  // notice it.
  addCert("c2", "B", "2", "MIIB\"tale");
  // The file itself is discarded; only the hash the build stored is checked.
  build();
  EXPECT_NE(TrustListHash::get(), digest);
}

TEST_F(CAConfigTest, NoAuthorityRowsNoFileAndMissingCertificatesAnEmptyList) {
  // The only mapping row belongs to another service, so there is no file and the stored hash goes
  // from "stale" to empty.
  addCert("c1", "A", "1", "MIIB", 66);
  EXPECT_EQ(build(), "");
  EXPECT_EQ(TrustListHash::get(), "");

  // A certificate-authority mapping row whose certificate is missing still produces a file, with
  // an empty list and the digest of nothing.
  mapCert("map-gone", "deleted-cert", TFTPList::kCertificateServiceCa);
  const std::string file = build();
  EXPECT_EQ(file, std::string("{\"trustList\":[],\"mraTrustHash\":\"") + kSha1OfNothing + "\"}\n");
  EXPECT_EQ(TrustListHash::get(), kSha1OfNothing);
}

// Records what the build puts into the cache.
class RecordingCache : public CAConfigCache {
 public:
  void CacheCAConfigUpdate(const std::string& fileName, long length, const unsigned char* bytes,
                           unsigned long) override {
    // A zero length records an empty string without reading bytes, which the real cache receives
    // as nullptr on removal.
    updates.push_back({fileName, length > 0 ? std::string(reinterpret_cast<const char*>(bytes),
                                                          static_cast<std::size_t>(length))
                                            : std::string()});
  }
  std::vector<std::pair<std::string, std::string>> updates;  // name, content ("": removed)
};

// Signs by putting "SGN:" in front, or fails.
class FakeSigner : public FileSigning {
 public:
  explicit FakeSigner(bool works) : m_works(works) {}
  int SignTFTPFile(const std::string&, int, std::span<const unsigned char> content,
                   SignedImage& image, bool, int, bool) override {
    // A negative result reports a failed signature to the builder.
    if (!m_works) {
      return -1;
    }
    std::string text = "SGN:" + std::string(content.begin(), content.end());
    auto bytes = std::make_shared<unsigned char[]>(text.size());
    std::copy(text.begin(), text.end(), bytes.get());
    // The image shares ownership of the bytes, so they outlive this call.
    image = SignedImage(bytes, bytes.get());
    // On success the return value is the signed length, which covers the four-byte "SGN:" prefix.
    return static_cast<int>(text.size());
  }
  // The remaining overrides only satisfy the interface; the build under test does not need them to
  // act.
  bool envelopeWriterStart(bool) override { return true; }
  void envelopeWriterStop() override {}
  void updateITLFile(bool) override {}
  void itlFileFlagsLoad() override {}
  void setITLRecoveryFileFlag(int) override {}

 private:
  bool m_works;
};

// Updates arrive in a fixed order, the JSON file first and then its signed form. Each build
// replaces both files, or removes the ones it cannot produce.
TEST_F(CAConfigTest, BuildReplacesBothFilesOrRemovesThem) {
  addCert("c1", "A", "1");
  const std::string file = build();
  {
    RecordingCache cache;
    FakeSigner signer(true);
    BuildandInsertCAConfig(cache, signer);
    EXPECT_EQ(cache.updates, (std::vector<std::pair<std::string, std::string>>{
                                 {"caconfig.json", file}, {"caconfig.json.sgn", "SGN:" + file}}));
  }
  {
    RecordingCache cache;
    FakeSigner signer(false);
    BuildandInsertCAConfig(cache, signer);
    EXPECT_EQ(cache.updates, (std::vector<std::pair<std::string, std::string>>{
                                 {"caconfig.json", file}, {"caconfig.json.sgn", ""}}))
        << "a failed signature leaves no signed file";
  }
  // With no mapping rows left, the build writes neither file and removes both, as the empty-case
  // test showed for the file.
  qtftp::test::clearTables({&qtftpdb_get_certificateservicecertificatemap_table()});
  RecordingCache cache;
  FakeSigner signer(true);
  BuildandInsertCAConfig(cache, signer);
  EXPECT_EQ(cache.updates, (std::vector<std::pair<std::string, std::string>>{
                               {"caconfig.json", ""}, {"caconfig.json.sgn", ""}}));
}

}  // namespace

namespace {

class CountingThrottle : public tftp::ServingThrottle {
 public:
  // Counts each signal, so the test can compare the number of hold-offs with the number of
  // resumes.
  void SendThrottleSignal() override { ++held; }
  void SendListenSignal() override { ++resumed; }
  int held = 0;
  int resumed = 0;
};

// The content the cache serves under name, or nothing.
std::optional<std::string> served(const tftp::TFTPCache& cache, const char* name) {
  int length = 0;
  std::string key;
  tftp::E_RecordState state{};
  // A null buffer means nothing is cached under name; otherwise length gives the size of the
  // content.
  const tftp::TFTPCache::SharedBuffer buffer = cache.Find(name, length, key, state);
  if (!buffer) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(buffer.get()), length);
}

TEST(CAConfigFileCacheTest, FilesAreSwappedWithServingHeldOff) {
  tftp::TFTPCache cache;
  CountingThrottle throttle;
  CAConfigFileCache files(cache, throttle);
  const std::string first = "{\"trustList\":[]}\n";
  const std::string second = "{\"trustList\":[{}]}\n";
  // The last argument is passed unchanged in every call and plays no part in the checks.
  files.CacheCAConfigUpdate("caconfig.json", static_cast<long>(first.size()),
                            reinterpret_cast<const unsigned char*>(first.data()), 3);
  EXPECT_EQ(served(cache, "caconfig.json"), first);
  files.CacheCAConfigUpdate("caconfig.json", static_cast<long>(second.size()),
                            reinterpret_cast<const unsigned char*>(second.data()), 3);
  EXPECT_EQ(served(cache, "caconfig.json"), second) << "replaced, not added beside";
  files.CacheCAConfigUpdate("caconfig.json", 0, nullptr, 3);
  EXPECT_EQ(served(cache, "caconfig.json"), std::nullopt);
  // Each update (add, replace and remove) holds serving off once and resumes it once, so three
  // updates give three of each.
  EXPECT_EQ(throttle.held, 3);
  EXPECT_EQ(throttle.resumed, 3);
}

}  // namespace
