// "caconfig.json": the certificate authorities phones trust for remote access, with a digest of
// the list that every phone file also carries ("mraTrustHash"), and its signed form
// "caconfig.json.sgn". Built by the full build on the configuration thread and by the change-
// notification monitor thread; both builds may overlap. The digest lives in TrustListHash.
#pragma once

#include <memory>
#include <string>

class FileSigning;

namespace tftp {
class TFTPCache;
class ServingThrottle;
}  // namespace tftp

inline constexpr const char* kCaConfigFileName = "caconfig.json";
inline constexpr const char* kCaConfigSignedFileName = "caconfig.json.sgn";

// One trusted certificate authority of the list.
struct Trust {
  std::string issuername;
  std::string serialnumber;
  std::string certificate;  // PEM body: line feeds and boundary lines removed

  // By issuer, then serial number, each compared byte by byte as unsigned bytes.
  static bool TrustCompare(const Trust& a, const Trust& b);
};

// Where the built files go: the file cache, replacing a record of the same name (length above
// 0) or removing it (length 0 or less). buildTime is the build's time in milliseconds.
class CAConfigCache {
 public:
  virtual ~CAConfigCache() = default;
  virtual void CacheCAConfigUpdate(const std::string& fileName, long length,
                                   const unsigned char* bytes, unsigned long buildTime) = 0;
};
using CAConfigCachePtr = std::unique_ptr<CAConfigCache>;

// The service's file cache: each file is swapped with serving held off (HTTP 503, TFTP read
// requests refused) and resumed afterwards. The cache and the throttle outlive this object.
class CAConfigFileCache : public CAConfigCache {
 public:
  CAConfigFileCache(tftp::TFTPCache& cache, tftp::ServingThrottle& throttle);

  // CAConfigCache
  void CacheCAConfigUpdate(const std::string& fileName, long length, const unsigned char* bytes,
                           unsigned long buildTime) override;

 private:
  tftp::TFTPCache& m_cache;
  tftp::ServingThrottle& m_throttle;
};

// Builds "caconfig.json" and its signed form and replaces (or removes) both in the cache. A
// database failure is traced and thrown on; a signing failure leaves no signed file.
void BuildandInsertCAConfig(CAConfigCache& cache, FileSigning& signer);
