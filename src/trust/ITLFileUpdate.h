// The trust-list update: selects the records, encodes and signs each list, decides from the
// stored digests whether a file really changed, and for a changed file replaces it in the file
// cache, on disk (atomically), in the backup folder and on the inactive partition, stores its
// digests in the flags file and this node's row of "TftpTlInfo", and raises the alarm
// "ITLFileRegenerated". A failed signing or write leaves the previous file, cache entry and
// digests as they were. Configuration thread (the update); the cache helpers on any thread.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tftp {
class TFTPCache;
}

// What the update needs of the running service.
class TrustListHost {
 public:
  virtual ~TrustListHost() = default;
  // The file cache the serving reads; null when there is none.
  virtual tftp::TFTPCache* cache() = 0;
  // No TFTP transfer and no HTTP connection in progress: replaced records may be freed now.
  virtual bool servingIdle() = 0;
  // Holds serving off and resumes it.
  virtual void throttle() = 0;
  virtual void listen() = 0;
  // Raises the alarm "ITLFileRegenerated".
  virtual void regenerated() = 0;
  // This node's short host name and the host's domain name ("" or "(none)" when there is none).
  virtual std::string hostName() = 0;
  virtual std::string domainName() = 0;
};
using TrustListHostPtr = std::unique_ptr<TrustListHost>;

inline constexpr int kITLFileType = 0;
inline constexpr int kITLEXTFileType = 1;

class ITLFileUpdate {
 public:
  explicit ITLFileUpdate(TrustListHost& host) : m_host(host) {}

  // Makes the trust lists current (always rewritten when regenITL); false when no trust list
  // could be prepared (nothing changes).
  bool updateITLFile(bool regenITL);

  // Whether file `fileType` must be rewritten for the record data given.
  bool ITLRegenRequired(std::span<const unsigned char> data, int fileType, bool regenITL);
  // Whether the file on disk is unreadable or differs from its stored digest.
  bool FileHashCheck(int fileType);

  // Puts a trust-list file from disk into the file cache; false when it cannot be loaded.
  bool insertCacheWithITLFile(const std::string& fName);
  // Serves the recovery trust list dropped into the TFTP folder as "ITLFile.tlv".
  bool refreshCacheWithoutUpdateITL();

  static std::string tftpPath(const std::string& name);

 private:
  void replaceCached(const std::string& key, const std::vector<unsigned char>& file,
                     unsigned long buildTime);
  bool writeTrustList(int fileType, const std::vector<unsigned char>& data,
                      const std::vector<unsigned char>& signedFile, bool dbUpdate,
                      unsigned long buildTime);
  void writeBackup(const std::vector<unsigned char>& backupData, const std::string& mainHash);
  void storeNodeHash(const std::string& hash);

  TrustListHost& m_host;
};

// Stores a hash text for this node in "TftpTlInfo": the row of exactly this node (its short
// name, or its full name when the host has a domain) renamed to the full name when needed and
// its hash updated, or a new row. Values are bound, never SQL text. Database errors are traced.
void updateTftpTlInfo(const std::string& hash, const std::string& hostName,
                      const std::string& domainName);
