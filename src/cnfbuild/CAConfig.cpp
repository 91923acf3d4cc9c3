// "caconfig.json": the certificates of the certificate-authority service as a JSON object on
// one line, the digest of its list, and the cache update of both files.
#include "cnfbuild/CAConfig.h"

#include <jansson.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "cnfbuild/BuildFileNames.h"
#include "cnfbuild/TFTPList.h"
#include "generated/imdb/certificate.h"
#include "generated/imdb/certificateservicecertificatemap.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/CGenericBuffer.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/FileSigning.h"
#include "tftp/FilePathName.h"
#include "tftp/ServingThrottle.h"
#include "tftp/TFTPCache.h"
#include "trust/ITLRecord.h"
#include "xml/TrustListHash.h"

namespace {

using JsonPtr = std::unique_ptr<json_t, decltype(&json_decref)>;
using JsonText = std::unique_ptr<char, decltype(&free)>;

// The two encapsulation boundaries of a PEM certificate.
constexpr const char* kPemBegin = "-----BEGIN CERTIFICATE-----";
constexpr const char* kPemEnd = "-----END CERTIFICATE-----";

// A JSON string of text: invalid UTF-8 (a stored text in a single-byte character set) is read
// as Latin-1, so any text gives a valid string.
json_t* jsonString(const std::string& text) {
  if (json_t* value = json_stringn(text.data(), text.size())) {
    return value;
  }
  std::string utf8;
  for (const unsigned char c : text) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return json_stringn(utf8.data(), utf8.size());
}

std::string compactText(const json_t* value) {
  JsonText text(json_dumps(value, JSON_COMPACT | JSON_PRESERVE_ORDER | JSON_ENCODE_ANY), &free);
  return text ? std::string(text.get()) : std::string();
}

// The entries of the certificate-authority service's map rows, unsorted; nothing when the map
// holds no row of that service. A row naming a missing certificate adds no entry.
std::optional<std::vector<Trust>> trustedAuthorities() {
  QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP_LIST maps;
  qtftpdb_get_certificateservicecertificatemap_table().build_custom_list(
      QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP(), maps, matchCertsWithGdsService, nullptr,
      QTFTPDB_CLEAR);
  if (maps.empty()) {
    return std::nullopt;
  }
  std::vector<Trust> entries;
  for (const QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP& map : maps) {
    QTFTPDB_CERTIFICATE cert;
    if (!qtftpdb_get_certificate_table().find(*map.fkcertificate_m, cert)) {
      continue;
    }
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Cert %s issuer %s serial %s",
           cert.certificate_m.c_str(), cert.issuername_m.c_str(), cert.serialnumber_m.c_str());
    Trust entry{cert.issuername_m, cert.serialnumber_m, cert.certificate_m};
    ReplaceString(entry.certificate, "\n", "");
    ReplaceString(entry.certificate, kPemBegin, "");
    ReplaceString(entry.certificate, kPemEnd, "");
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The digest text of content; traced, and nothing when it cannot be computed.
std::optional<std::string> trustDigest(std::string_view content) {
  std::vector<unsigned char> digest;
  if (!generatehash(digest,
                    {reinterpret_cast<const unsigned char*>(content.data()), content.size()})) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "TFTPList::GenerateTrustSHA(), Failed to generate hash");
    return std::nullopt;
  }
  std::string hash = ConvertBinaryToHexString(digest);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::GenerateTrustSHA [%s]", hash.c_str());
  return hash;
}

}  // namespace

bool Trust::TrustCompare(const Trust& a, const Trust& b) {
  // std::string compares through char_traits<char>, which orders as unsigned char.
  if (a.issuername != b.issuername) {
    return a.issuername < b.issuername;
  }
  return a.serialnumber < b.serialnumber;
}

void TFTPList::GetCaConfig(unsigned char* buffer, long* length) const {
  CGenericBuffer out(buffer, *length);
  std::optional<std::vector<Trust>> entries = trustedAuthorities();
  if (!entries) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::GetCaConfig set hash to empty");
    TrustListHash::set("");
    *length = 0;
    return;
  }
  std::sort(entries->begin(), entries->end(), Trust::TrustCompare);
  JsonPtr list(json_array(), &json_decref);
  for (const Trust& entry : *entries) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "GetCaConfig sorted issuer %s serial %s",
           entry.issuername.c_str(), entry.serialnumber.c_str());
    json_t* object = json_object();
    json_object_set_new(object, "certificate", jsonString(entry.certificate));
    json_object_set_new(object, "name", jsonString(entry.issuername + "-" + entry.serialnumber));
    json_array_append_new(list.get(), object);
  }
  // Values are escaped as JSON strings, so any issuer or certificate text gives valid JSON. The
  // digest covers the whole of the list's content (the objects and their commas, without the
  // brackets) exactly as the file holds it; the file carries the digest computed here, even
  // when another build sets TrustListHash meanwhile.
  const std::string listText = compactText(list.get());
  const std::string_view content = std::string_view(listText).substr(1, listText.size() - 2);
  std::string hash;
  if (std::optional<std::string> digest = trustDigest(content)) {
    hash = *digest;
    TrustListHash::set(hash);
  } else {
    hash = TrustListHash::get();
  }
  JsonPtr hashValue(json_string(hash.c_str()), &json_decref);
  const std::string text =
      "{\"trustList\":" + listText + ",\"mraTrustHash\":" + compactText(hashValue.get()) + "}\n";
  out.append(text.c_str());
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::GetCaConfig set hash to %s", hash.c_str());
  *length = out.length();
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::GetCaConfig([%p], [%d])",
         static_cast<void*>(buffer), static_cast<int>(*length));
}

void TFTPList::GenerateTrustSHA(const unsigned char* buffer, long length) const {
  if (length < 0) {
    length = 0;
  }
  if (std::optional<std::string> digest =
          trustDigest({reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length)})) {
    TrustListHash::set(*digest);
  }
}

CAConfigFileCache::CAConfigFileCache(tftp::TFTPCache& cache, tftp::ServingThrottle& throttle)
    : m_cache(cache), m_throttle(throttle) {}

void CAConfigFileCache::CacheCAConfigUpdate(const std::string& fileName, long length,
                                            const unsigned char* bytes, unsigned long buildTime) {
  const int size = length > 0 ? static_cast<int>(length) : 0;
  const tftp::FilePathName record(fileName, size > 0 ? bytes : nullptr, size, fileName, "", nullptr,
                                  0, buildTime, "", nullptr, 0);
  m_throttle.SendThrottleSignal();
  tftp::FilePathName found;
  if (m_cache.Find(found, record) && m_cache.DeviceRemove(record)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "File exists in cache, remove and insert updated file");
  }
  if (size > 0) {
    m_cache.DeviceInsert(record);
  }
  m_throttle.SendListenSignal();
}

void BuildandInsertCAConfig(CAConfigCache& cache, FileSigning& signer) {
  TFTPList list;
  CNFFileBuffer buffers;
  long length = CNFFileBuffer::size;
  const auto started = std::chrono::steady_clock::now();
  try {
    list.GetCaConfig(buffers.xmlbuf.get(), &length);
  } catch (const odbc::SQLException& e) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Caught exception in BuildandInsertCAConfig: %s",
           e.what());
    throw;
  }
  const auto buildTime =
      static_cast<unsigned long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count());
  if (length <= 0) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "%s file is empty. Delete the entry from cache if it exists", kCaConfigFileName);
    cache.CacheCAConfigUpdate(kCaConfigFileName, length, nullptr, buildTime);
    cache.CacheCAConfigUpdate(kCaConfigSignedFileName, length, nullptr, buildTime);
    return;
  }
  cache.CacheCAConfigUpdate(kCaConfigFileName, length, buffers.xmlbuf.get(), buildTime);
  SignedImage image;
  const int signedLength = signer.SignTFTPFile(
      kCaConfigFileName, -1, {buffers.xmlbuf.get(), static_cast<std::size_t>(length)}, image, false,
      0, false);
  if (signedLength > 0 && image) {
    cache.CacheCAConfigUpdate(kCaConfigSignedFileName, signedLength, image.get(), buildTime);
    return;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "Signing the %s file failed, remove old sgn file from cache", kCaConfigFileName);
  cache.CacheCAConfigUpdate(kCaConfigSignedFileName, 0, nullptr, buildTime);
}
