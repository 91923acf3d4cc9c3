/*
 * Keeps the trust-list files current. updateITLFile has the records selected, encodes and signs
 * the main and extended lists, and decides for each one whether to rewrite it. It makes that
 * choice by comparing the record-data digest and the on-disk file digest with the ones
 * ITLFileFlags keeps. A rewritten list goes to disk, then into the file cache through
 * replaceCached, then its digests go into the flags file and, for the main list, into this node's
 * TftpTlInfo row. An unchanged list is only reloaded into the cache. refreshCacheWithoutUpdateITL
 * instead promotes a recovery file dropped into the TFTP folder to the main trust list.
 */
#include "trust/ITLFileUpdate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/AsciiCase.h"
#include "platform/PlatformPath.h"
#include "platform/dbl/ConnectorPub.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "tftp/TFTPCache.h"
#include "trust/EnvelopeWriter.h"
#include "trust/ITLFileFlags.h"
#include "trust/ITLRecord.h"
#include "trust/ITLRecordSelection.h"
#include "trust/TrustFiles.h"
#include "xml/Global.h"

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;

constexpr const char* kITLFile = "ITLFile.tlv";
constexpr const char* kITLEXTFile = "ITLEXTFile.tlv";
constexpr const char* kRecoveryFile = "ITLRecoveryFile.tlv";
// Phone SAST certificates are added only while the first signed list is at most this many bytes,
// the largest value a 16-bit length holds.
constexpr std::size_t kPhoneSastFileLimit = 65535;

// A function-local static, built on first use, so every ITLFileUpdate object shares this one mutex
// around its TftpTlInfo writes.
std::mutex& dbUpdateMutex() {
  static std::mutex lock;
  return lock;
}

// Any type other than kITLFileType maps to the extended file name.
const char* fileName(int fileType) { return fileType == kITLFileType ? kITLFile : kITLEXTFile; }

// Milliseconds since construction, used as the build time of cache records. It is never below 1,
// so a call within the first millisecond gives 1 rather than 0.
class ElapsedMs {
 public:
  unsigned long operator()() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - m_start)
                        .count();
    return std::max<unsigned long>(1, static_cast<unsigned long>(ms));
  }

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace

// The name is appended with no separator added, so it must be a bare file name: "ITLFile.tlv"
// becomes the mapped "/usr/local/vx/tftp/ITLFile.tlv".
std::string ITLFileUpdate::tftpPath(const std::string& name) {
  return platform::platformPath("/usr/local/vx/tftp/" + name);
}

void updateTftpTlInfo(const std::string& hash, const std::string& hostName,
                      const std::string& domainName) {
  tracef(kDetail, "Updating TftpTlInfo ");
  // The hash is stored lower-cased, so the texts "AB12" and "ab12" end up as the same stored
  // value.
  const std::string hashText = platform::asciiLower(hash);
  // Example: host "tftp1" with domain "lab.local" gives node "tftp1.lab.local"; a domain of "" or
  // "(none)" leaves node as "tftp1".
  std::string node = hostName;
  if (domainName.empty() || domainName == "(none)") {
    tracef(kDetail, " Domain name is not available");
  } else {
    node = hostName + "." + domainName;
  }
  try {
    dbl::ConnectorPub connector(dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
    // This node's row by its exact name (short, or full): never a row whose name merely
    // contains it.
    auto select = connector.prepareStatement(
        "select tftpserver,itlhash from TftpTlInfo where tftpserver = ? or tftpserver = ?");
    select->setString(1, hostName);
    select->setString(2, node);
    auto rows = connector.executeQuery(select);
    // Only the first matching row is read, even if rows exist under both the short and the full
    // name.
    if (rows && rows->next()) {
      const std::string oldName = rows->getString(1);
      const std::string oldHash = rows->getString(2);
      // A row still under the short name is renamed to the full name first, so the hash update
      // below, which matches on node, finds it.
      if (oldName != node) {
        auto rename =
            connector.prepareStatement("update TftpTlInfo SET tftpserver = ? WHERE tftpserver = ?");
        rename->setString(1, node);
        rename->setString(2, oldName);
        connector.executeUpdate(rename);
      }
      // The comparison is with the lower-cased text, so a stored upper-case hash differs and is
      // rewritten once in lower case.
      if (oldHash != hashText) {
        auto update =
            connector.prepareStatement("update TftpTlInfo SET itlhash = ? WHERE tftpserver = ?");
        update->setString(1, hashText);
        update->setString(2, node);
        connector.executeUpdate(update);
      } else {
        tracef(kDetail, "Tftp ITTLhash is not changed");
      }
    } else {
      // No row under either name: one row is inserted under the full name.
      auto insert =
          connector.prepareStatement("Insert into TftpTlInfo(tftpserver,itlhash) values (?, ?)");
      insert->setString(1, node);
      insert->setString(2, hashText);
      connector.executeUpdate(insert);
    }
  } catch (const odbc::SQLException& e) {
    tracef(kError, "SQL Exception in updateTftpTlInfo[0x%08x] [%s]",
           static_cast<unsigned>(e.getErrorCode()), e.what());
  } catch (...) {
    tracef(kError, "DB update failed");
  }
}

void ITLFileUpdate::storeNodeHash(const std::string& hash) {
  // Holding the shared mutex keeps two threads in this process from both finding no row and both
  // inserting one.
  std::scoped_lock guard(dbUpdateMutex());
  updateTftpTlInfo(hash, m_host.hostName(), m_host.domainName());
}

// Does nothing without a cache. Otherwise it marks the record under key for deletion, frees marked
// records only while serving is idle, then inserts the new record stamped with buildTime.
void ITLFileUpdate::replaceCached(const std::string& key, const std::vector<unsigned char>& file,
                                  unsigned long buildTime) {
  tftp::TFTPCache* cache = m_host.cache();
  if (cache == nullptr) {
    return;
  }
  tftp::FilePathName record(key, file.data(), static_cast<int>(file.size()), key, "", nullptr, 0,
                            buildTime, "", nullptr, 0);
  tftp::FilePathName probe;
  probe.key = key;
  tftp::FilePathName marked;
  // The mark counter grows only when MarkChanged reports that a record was marked.
  if (cache->MarkChanged(marked, probe, tftp::RECORD_MARKED_FOR_DELETE)) {
    tracef(kDetail, "updateITLFile, Mark %s for delete", key.c_str());
    cache->countMarkedDelete();
  }
  // A transfer may still read a marked record: free them only while nothing is served.
  if (m_host.servingIdle()) {
    cache->LazyDeviceRemove();
  } else {
    tracef(kDetail, "updateITLFile(), File cannot be removed since connection count is non-zero");
  }
  // The insert happens whether or not old records were freed, so on a busy server the marked and
  // the new record both stay until a later idle removal.
  cache->DeviceInsert(record);
  tracef(kDetail, "UpdateITLFile(), Inserting %s into cache %d", key.c_str(),
         static_cast<int>(file.size()));
}

// Returns true (rewrite) when the file cannot be loaded, as on a node that has never written it,
// or when its hash text differs from the stored one.
bool ITLFileUpdate::FileHashCheck(int fileType) {
  tracef(kDetail, "In FileHashCheck()");
  const std::string path = tftpPath(fileName(fileType));
  std::vector<unsigned char> file;
  if (trust::loadFile(path, file) != 0) {
    tracef(kError, "loadFile failed. Hence markign for rebuillding ITLFile.");
    return true;
  }
  const std::string hash = hashText(file);
  const bool matches = fileType == kITLFileType ? ITLFileFlags::ITLFileHashMatches(hash)
                                                : ITLFileFlags::ITLEXTFileHashMatches(hash);
  if (!matches) {
    tracef(kDetail, "%s hash is not macthing. Hence updated itldatahash", fileName(fileType));
  }
  return !matches;
}

// The checks run in order: forced by regenITL, then a mismatch in the record-data digest, then the
// file-digest check. The data hash is computed and traced even when the rewrite is forced.
bool ITLFileUpdate::ITLRegenRequired(std::span<const unsigned char> data, int fileType,
                                     bool regenITL) {
  const std::string hash = hashText(data);
  tracef(kDetail, "calculated dataHash = %s\n", hash.c_str());
  if (regenITL) {
    return true;
  }
  const bool matches = fileType == kITLFileType ? ITLFileFlags::DataHashMatches(hash)
                                                : ITLFileFlags::ExtendedDataHashMatches(hash);
  if (!matches) {
    tracef(kDetail, "%s hash is not macthing. Hence updated itldatahash", fileName(fileType));
    return true;
  }
  return FileHashCheck(fileType);
}

bool ITLFileUpdate::writeTrustList(int fileType, const std::vector<unsigned char>& data,
                                   const std::vector<unsigned char>& signedFile, bool dbUpdate,
                                   unsigned long buildTime) {
  const char* name = fileName(fileType);
  // On disk first: a file that cannot be written leaves the cache and the digests as they were,
  // so the next update tries again.
  if (trust::writeFile(tftpPath(name), signedFile) != 0) {
    tracef(kError, "updateITLFile - %s not written; previous file kept", name);
    return false;
  }
  replaceCached(name, signedFile, buildTime);
  // dataHash is taken over the unsigned record data and fileHash over the signed bytes. The next
  // run's ITLRegenRequired and FileHashCheck compare against exactly these two.
  const std::string dataHash = hashText(data);
  const std::string fileHash = hashText(signedFile);
  tracef(kDetail, "Generated ITLHash= %s\n", fileHash.c_str());
  if (fileType == kITLFileType) {
    ITLFileFlags::SetDataHash(dataHash);
    tracef(kDetail, " Writing ITLFileHash in itlfileflags.txt");
    ITLFileFlags::SetITLFileHash(fileHash);
    // Only the main list reaches TftpTlInfo, and only when the caller allowed it.
    if (dbUpdate) {
      storeNodeHash(fileHash);
    }
  } else {
    ITLFileFlags::SetExtendedDataHash(dataHash);
    tracef(kDetail, " Writing ITLEXTFileHash in itlfileflags.txt");
    ITLFileFlags::SetITLEXTFileHash(fileHash);
  }
  return true;
}

void ITLFileUpdate::writeBackup(const std::vector<unsigned char>& backupData,
                                const std::string& mainHash) {
  tracef(kDetail, "updateITLFile - Generating ITL File in Backup Folder");
  std::vector<unsigned char> signedBackup;
  // A signing failure here, or a failed write below, is not reported and does not affect the main
  // list.
  if (!genSignedITLData(kITLFile, backupData, signedBackup)) {
    return;
  }
  // The parts are joined with no separators: the backup folder, then the lower-cased hash text of
  // the main file, then "ITLFile.tlv".
  const std::string path = backupFolder() + platform::asciiLower(mainHash) + kITLFile;
  tracef(kDetail, "updateITLFile - after sprintf: %s, %d", path.c_str(),
         static_cast<int>(path.size()));
  trust::writeFile(path, signedBackup);
}

bool ITLFileUpdate::updateITLFile(bool regenITL) {
  tracef(kSignificant, "updateITLFile - started");
  // Started before any work, so its millisecond count is the cache build time of every file
  // written in this run.
  const ElapsedMs elapsed;
  ITLRecordLists lists;
  if (!prepare_itlrecord_list(lists)) {
    tracef(kError, "updateITLFile - prepare itlrecored list failed");
    return false;
  }
  // force drives every rewrite decision; failed records any signing or write failure in either
  // list.
  bool force = regenITL;
  bool failed = false;

  // Settings the files are made with; stored only once both files are written, so that a
  // failed write is retried by the next update.
  const int signerVersion = EnvelopeWriter::parameter("EndpointEncryptionAlgorithms", 0);
  tracef(kDetail, "Signer version in DB : %d", signerVersion);
  // The signer version, the digest type and the recovery flag are stored only after both lists
  // succeed. After a failure, the same difference is seen again next run and forces another
  // rewrite.
  const bool signerChanged = signerVersion != ITLFileFlags::SignerVersion();
  tracef(kDetail, signerChanged ? "Updated new signer version" : "Signer version not changed");
  const int digestType = EnvelopeWriter::parameter("TFTPFileSignatureAlgorithm", 0);
  tracef(kDetail, "TFTP DigestAlgorithm Type in DB : %d", digestType);
  tracef(kDetail, "TFTP DigestAlgorithm Type infile system: %d",
         ITLFileFlags::TFTPDigestAlgorithmType());
  const bool digestChanged = digestType != ITLFileFlags::TFTPDigestAlgorithmType();
  tracef(kDetail, digestChanged ? "Updated new TFTP DigestAlgorithm Type in file system"
                                : "TFTP DigestAlgorithm Type not changed");
  // A stored recovery flag of 0 forces a rewrite; it is set to 1 afterward.
  const bool recoveryBack = ITLFileFlags::ITLRecoveryFileFlag() == 0;
  if (recoveryBack) {
    tracef(kDetail, "Signer changed back to ITLRecovery");
  }
  // Example: signer version 1 in the flags file and 2 in the database sets signerChanged, so both
  // lists are rewritten even if their records are unchanged.
  force = force || signerChanged || digestChanged || recoveryBack;

  // One trust list: sign, decide, write or load the unchanged file into the cache.
  auto makeFile = [&](int fileType, ITLRecordList& list, bool dbUpdateWhenPlain) {
    tracef(kDetail, fileType == kITLFileType ? "updateITLFile - Generating ITL Data"
                                             : "updateITLFile - Generating Extended ITL Data");
    std::vector<unsigned char> data = genITLData(list);
    std::vector<unsigned char> signedFile;
    if (!genSignedITLData(fileName(fileType), data, signedFile)) {
      failed = true;
      return false;
    }
    bool dbUpdate = dbUpdateWhenPlain;
    bool regenerate = false;
    // With phone SAST certificates present and the first signed file within the limit, they are
    // added to the list and the data is re-encoded. The rewrite decision and a fresh signature are
    // then made on that data, and TftpTlInfo is not written in this branch.
    if (!lists.PhoneSASTList.empty() && signedFile.size() <= kPhoneSastFileLimit) {
      tracef(kDetail, "updateITLFile - PhoneSAST trust not empty");
      int size = static_cast<int>(signedFile.size());
      FillPhoneSASTCerts(list, lists.PhoneSASTList, size);
      data = genITLData(list);
      dbUpdate = false;
      regenerate = ITLRegenRequired(data, fileType, force);
      if (regenerate && !genSignedITLData(fileName(fileType), data, signedFile)) {
        failed = true;
        return false;
      }
    } else {
      regenerate = ITLRegenRequired(data, fileType, force);
    }
    // Unchanged: the file already on disk is put into the cache again. For the main list, that
    // also stores the file's hash in TftpTlInfo.
    if (!regenerate) {
      insertCacheWithITLFile(tftpPath(fileName(fileType)));
      return false;
    }
    if (!writeTrustList(fileType, data, signedFile, dbUpdate, elapsed())) {
      failed = true;
      return false;
    }
    return true;
  };

  // The main list goes first because its backup is named after the file it just wrote. The
  // extended list passes false and never writes TftpTlInfo.
  const bool mainRewritten = makeFile(kITLFileType, lists.certvec, true);
  if (mainRewritten) {
    std::vector<unsigned char> file;
    // The backup name uses the hash of the file read back from disk.
    if (trust::loadFile(tftpPath(kITLFile), file) == 0) {
      writeBackup(genITLData(lists.backup_certvec), hashText(file));
    }
  }
  const bool extRewritten = makeFile(kITLEXTFileType, lists.ext_certvec, false);

  // The inactive-partition copy is written with mode 0664. Its signing or write failures do not
  // set failed.
  if (Global::bUpgradeFromPreRookmoor.load()) {
    tracef(kDetail, "updateITLFile - Generating ITL File in Inactive Partition");
    std::vector<unsigned char> signedInactive;
    if (genSignedITLData(kITLFile, genITLData(lists.inactive_certvec), signedInactive)) {
      trust::writeFile(platform::platformPath("/partB/usr/local/vx/tftp/ITLFile.tlv"),
                       signedInactive, 0664);
    }
  }

  if (!failed) {
    if (signerChanged) {
      ITLFileFlags::SetSignerVersion(signerVersion);
    }
    if (digestChanged) {
      ITLFileFlags::SetTFTPDigestAlgorithmType(digestType);
    }
    if (recoveryBack) {
      ITLFileFlags::SetITLRecoveryFileFlag(1);
    }
  }
  // The alarm is raised when a rewrite was forced or either list was written.
  if (force || mainRewritten || extRewritten) {
    m_host.regenerated();
  }
  // Returns true even after a signing or write failure; only a failed record preparation returns
  // false.
  return true;
}

bool ITLFileUpdate::insertCacheWithITLFile(const std::string& fName) {
  const ElapsedMs elapsed;
  // throttle is paired with listen on every return path below.
  m_host.throttle();
  std::vector<unsigned char> file;
  // A trust list not made yet (a fresh node, before its first update) is nothing to load; one
  // that is there and cannot be read is a fault.
  struct stat st {};
  // Only a missing file counts as not made yet; any other stat failure, or a failed load, is
  // traced as an error.
  const bool notMadeYet = ::stat(fName.c_str(), &st) != 0 && errno == ENOENT;
  if (notMadeYet || trust::loadFile(fName, file) != 0) {
    tracef(notMadeYet ? kDetail : kError, "insertCacheWithITLFile - loadFile failed");
    m_host.listen();
    return false;
  }
  tracef(kDetail, "insertCachewithITLFile - loadFile passed. ITLFileLen=%d",
         static_cast<int>(file.size()));
  // The cache key is the last path component after either separator, so
  // "/usr/local/vx/tftp/ITLFile.tlv" gives "ITLFile.tlv".
  const auto slash = fName.find_last_of("/\\");
  const std::string key = slash == std::string::npos ? fName : fName.substr(slash + 1);
  // Only the main list stores its hash in TftpTlInfo.
  if (key == kITLFile) {
    storeNodeHash(hashText(file));
  }
  replaceCached(key, file, elapsed());
  tracef(kDetail, "insertCacheWithITLFile - deviceInsert done");
  m_host.listen();
  return true;
}

bool ITLFileUpdate::refreshCacheWithoutUpdateITL() {
  tracef(kDetail, "refreshCacheWithoutUpdateITL - started");
  const std::string recovery = tftpPath(kRecoveryFile);
  std::vector<unsigned char> file;
  if (trust::loadFile(recovery, file) != 0) {
    tracef(kError, "refreshCacheWithoutUpdateITL - loadFile failed");
    return false;
  }
  tracef(kDetail, "refreshCacheWithoutUpdateITL - loadFile passed");
  // The recovery file goes only once it is safely in place as the trust list.
  if (trust::writeFile(tftpPath(kITLFile), file) != 0) {
    return false;
  }
  // A build time of 1, the same minimum ElapsedMs gives.
  replaceCached(kITLFile, file, 1);
  tracef(kDetail, "refreshCacheWithoutUpdateITL - deviceInsert done");
  // If unlink fails, the recovery list is already served but the flag stays unset and false is
  // returned; a later call copies it again.
  if (::unlink(recovery.c_str()) != 0) {
    tracef(kError, "refreshCacheWithoutUpdateITL - remove of ITLRecoveryFile.tlv failed");
    return false;
  }
  // Set only after the copy, the cache insert and the unlink have all succeeded.
  ITLRecord::itlrecoveryflag = true;
  tracef(kDetail, "refreshCacheWithoutUpdateITL - itlrecoveryflag:%d", 1);
  return true;
}
