// The one file cache of the service, owned by the service object: the configuration-file records
// the builders produce, the whole files kept in memory ("CTLFile.tlv") and the list of files on
// disk under the TFTP folder. Read by the TFTP request workers, the HTTP serving processes and
// the diagnostic listings; written by the configuration thread, the change handling, the
// file-system monitor and the main thread at shut-down. Every operation takes the one
// read-write lock itself and never holds it while calling out; any thread.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "servicecore/RWLock.h"
#include "tftp/BinFileCache.h"
#include "tftp/FilePathName.h"

class DeviceDirectory;

namespace tftp {

class ServingThrottle;

class TFTPCache {
 public:
  // Buffers handed out stay valid after the lock is released (docs/design.md §7): a removal,
  // refresh or reload only drops the cache's own reference.
  using SharedBuffer = FilePathName::SharedBuffer;

  static constexpr std::size_t kReservedNamesOnDisk = 2048;
  static constexpr const char* kTrustListFile = "CTLFile.tlv";

  TFTPCache();
  ~TFTPCache();
  TFTPCache(const TFTPCache&) = delete;
  TFTPCache& operator=(const TFTPCache&) = delete;

  // Seams set once at start-up, before any serving thread runs. Without a device directory
  // FindMatching finds no device; without a throttle a reload does not hold serving off.
  void setDeviceDirectory(DeviceDirectory* devices) { m_devices = devices; }
  void setServingThrottle(ServingThrottle* throttle) { m_throttle = throttle; }

  // ---- Configuration-file records ----

  // Looks a requested file name up among the forms (".enc" or a trailing ".x": encrypted;
  // ".xml": xml; otherwise cnf), letter case ignored. Returns the form's buffer, or null when
  // the record has no content for that form (the file is then on disk under *realName); fills
  // length, key, state and *realName (when given) whenever a record matches. No match: null,
  // outputs untouched.
  SharedBuffer Find(const char* name, int& length, std::string& key, E_RecordState& state,
                    std::string* realName = nullptr) const;
  // The record, not marked for delete, that matches the probe's key (else its cnf, xml or enc
  // name, the first not empty); copied into `result` by assignment. true if found.
  bool Find(FilePathName& result, const FilePathName& probe) const;
  // As Find, and sets the record's state first.
  bool MarkChanged(FilePathName& result, const FilePathName& probe, E_RecordState state);
  // The key material of the record whose xml name (name contains ".xml") or cnf name equals the
  // name, letter case ignored.
  bool FindEncryptInfo(const char* name, std::string& publickey, int& publickeyfrom,
                       std::string& certhash, int& model) const;
  // Stores the record with copies of its buffers, in a free slot when there is one. Never
  // replaces a record of the same key: callers remove the old one first.
  void DeviceInsert(const FilePathName& record);
  // Drops the buffers of the matching live record and marks it for delete; true if found.
  bool DeviceRemove(const FilePathName& probe);
  // Turns every record marked for delete into a free slot.
  void LazyDeviceRemove();
  // Empties the configuration-file records.
  void RefreshConfigFileCache();
  // true when a device exists for the device part of a per-device trust-list name (the device
  // table by "KXP" + NAME, NAME, "ATA" + NAME, then the cross-cluster table by "KXP" + NAME).
  // Reads only the device directory; takes no cache lock.
  bool FindMatching(const char* name) const;
  // The listing "ConfigFileCacheList.txt" into buf (NUL-terminated, never past bufsize);
  // returns the bytes written, 0 when bufsize is 256 or less.
  int ConfigFileCachePrint(char* buf, int bufsize) const;

  // Records marked for delete since the last LazyDeviceRemove. The trust-list update counts the
  // records it marks through MarkChanged itself.
  int markedDeleteCount() const { return m_iMarkedDelete.load(); }
  void countMarkedDelete() { ++m_iMarkedDelete; }
  // No configuration-file record at all (free slots count as records).
  bool configFileCacheEmpty() const;

  // ---- Whole files kept in memory ----

  // Reads fileSearchPath + "/" + filename into a new entry unless one of that name (letter case
  // ignored) exists; true if an entry was added. The name must pass the requested-name check.
  bool BinFileCacheInsert(const char* fileSearchPath, const std::string& filename);
  // Adds an entry that takes over `buf` (moved from only when taken); returns the stored buffer,
  // or null when the name is empty or present, `buf` null or length below 1 (the caller keeps
  // its buffer then).
  SharedBuffer BinFileCacheInsert(const std::string& filename,
                                  std::unique_ptr<unsigned char[]>& buf, int length);
  // The entry's buffer and length, letter case ignored; null if absent.
  SharedBuffer BinFileCacheFind(const char* filename, int& length) const;
  // Deletes the entry of that name (letter case ignored); true if one was deleted.
  bool removeFileFromBinFileCache(const char* filename);
  // Re-reads one file while serving is held off and puts it in place of the cached one at once
  // (a reader finds the old bytes or the new, never no entry). A file that is gone drops the old
  // entry; one that is there but cannot be read whole or is empty (being written again) keeps
  // it.
  // "CTLFile.tlv" is loaded even when it was not cached before; any other name only when it is
  // cached. `untouched`, when given, is asked once the file is read: false (the file was written
  // again or replaced meanwhile, and what was read may be a part) keeps the cached entry, or none.
  // true when the new content went in.
  bool reloadFileInBinFileCache(const char* fileSearchPath, const std::string& filename,
                                const std::function<bool()>& untouched = {});
  // Deletes every entry.
  void RefreshBinFileCache();
  // Lists the entries into buf (bounded by bufsize), or into the trace when buf is null; returns
  // the bytes written (0 without a buffer).
  int BinFileCachePrint(char* buf, int bufsize) const;
  // Total bytes held by the whole-file entries.
  int binFileCacheSize() const;

  // ---- The list of files on disk ----

  // Rebuilds the list from the regular files under `path` and its subfolders (names relative to
  // `path`; ".cnf.xml" files, symbolic links and other kinds of entries are left out). Walks
  // without the lock and swaps the new list in under it.
  void build_filelist(const char* path);
  void erase_filelist();
  // Finds the name in the list, letter case ignored; when found, overwrites it in place with the
  // listed spelling (same length) and returns true.
  bool getNameOnDisk(char* filename) const;
  bool getNameOnDisk(std::string& filename) const;
  // The listing "FileList.txt", one name a line, bounded by bufsize; returns the bytes written.
  int FileListPrint(char* buf, int bufsize) const;
  // The file-system monitor saw `filename` written or moved into `path` (the folder the list was
  // built from): lists it at once when it is a regular file that the walk would list. true if
  // it was added.
  bool addToFilelist(const char* path, const std::string& filename);
  // `filename` was deleted or moved away: drops it from the list. true if it was listed.
  bool removeFromFilelist(const std::string& filename);

 private:
  // Checks entry.m_filename with the requested-name validator, then reads the file; no lock.
  static bool readBinFile(const char* fileSearchPath, BinFileCache& entry);
  bool binFileCached(const std::string& filename) const;

  // Constant after start-up.
  DeviceDirectory* m_devices = nullptr;   // not owned
  ServingThrottle* m_throttle = nullptr;  // not owned

  // The one lock of all three collections.
  mutable RWLock m_rwTFTPCacheLock;
  // A deque, so that growing never copies a live record (a copy starts free) and slots keep
  // their places.
  std::deque<FilePathName> m_lDeviceList;  // guarded by m_rwTFTPCacheLock
  unsigned m_iEmptySlots = 0;              // guarded by m_rwTFTPCacheLock
  std::atomic<int> m_iMarkedDelete{0};     // written under m_rwTFTPCacheLock, read anywhere
  std::list<BinFileCache> m_lBinFileList;  // guarded by m_rwTFTPCacheLock
  std::vector<std::string> m_lFileNamesOnDiskList;  // guarded by m_rwTFTPCacheLock
  int m_BinFileCacheSize = 0;                       // guarded by m_rwTFTPCacheLock
};

}  // namespace tftp
