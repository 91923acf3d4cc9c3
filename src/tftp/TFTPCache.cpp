// The file cache. Lookups copy out shared references to buffers, so nothing a reader holds is
// released by a removal, refresh or reload; the lock covers only the walk of the collections.
// Names are compared ignoring ASCII case throughout, as phones write them in any case.
#include "tftp/TFTPCache.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/DescriptorReserve.h"
#include "platform/AsciiCase.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/RequestedNameAnalysis.h"
#include "servicecore/RequestedNameValidator.h"
#include "tftp/ServingThrottle.h"

namespace tftp {
namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_SERVE | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

// Requested names are looked at up to this many characters.
constexpr std::size_t kMaxLookupName = 259;
// Room a listing keeps for its closing line.
constexpr int kListingSlack = 256;
constexpr int kTotalLineRoom = 96;

enum class Form { Cnf, Xml, Enc };

std::string lowerCopy(const char* name) {
  return platform::asciiLower(std::string_view(name, strnlen(name, kMaxLookupName)));
}

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// ".enc", or ".x" first seen at the very end: the encrypted form; ".xml": the xml form.
Form formOf(const std::string& lowerName) {
  const std::size_t dotX = lowerName.find(".x");
  if (contains(lowerName, ".enc") || (dotX != std::string::npos && dotX + 2 == lowerName.size())) {
    return Form::Enc;
  }
  return contains(lowerName, ".xml") ? Form::Xml : Form::Cnf;
}

const std::string& nameOf(const FilePathName& r, Form form) {
  switch (form) {
    case Form::Xml:
      return r.m_xmlfilename;
    case Form::Enc:
      return r.m_encfilename;
    case Form::Cnf:
      break;
  }
  return r.m_cnffilename;
}

const FilePathName::SharedBuffer& bufferOf(const FilePathName& r, Form form) {
  switch (form) {
    case Form::Xml:
      return r.m_xmlfilebuff;
    case Form::Enc:
      return r.m_encfilebuff;
    case Form::Cnf:
      break;
  }
  return r.m_cnffilebuff;
}

int lengthOf(const FilePathName& r, Form form) {
  switch (form) {
    case Form::Xml:
      return r.m_xmlfilelength;
    case Form::Enc:
      return r.m_encfilelength;
    case Form::Cnf:
      break;
  }
  return r.m_cnffilelength;
}

// A free slot holds nothing and a record marked for delete is gone for every lookup.
bool isLive(const FilePathName& r) {
  return r.m_state != RECORD_FREE && r.m_state != RECORD_MARKED_FOR_DELETE;
}

enum class Field { Key, Cnf, Xml, Enc };

const std::string& fieldOf(const FilePathName& r, Field field) {
  switch (field) {
    case Field::Cnf:
      return r.m_cnffilename;
    case Field::Xml:
      return r.m_xmlfilename;
    case Field::Enc:
      return r.m_encfilename;
    case Field::Key:
      break;
  }
  return r.key;
}

// The first live record whose field equals the probe's search term: the first non-empty of its
// key, cnf, xml and enc name. Records is the record array, const or not.
template <class Records>
auto findByProbe(Records& records, const FilePathName& probe) -> decltype(&records.front()) {
  for (Field field : {Field::Key, Field::Cnf, Field::Xml, Field::Enc}) {
    const std::string& term = fieldOf(probe, field);
    if (term.empty()) {
      continue;
    }
    for (auto& r : records) {
      if (isLive(r) && sameName(fieldOf(r, field), term)) {
        return &r;
      }
    }
    return nullptr;
  }
  return nullptr;
}

// One form of a stored record: a copy of the content when it has a name and a length of at
// least 1, nothing otherwise.
void storeForm(const std::string& name, FilePathName::SharedBuffer& buffer, int& length) {
  if (length >= 1 && !name.empty() && buffer != nullptr) {
    buffer = FilePathName::copyOf(buffer.get(), length);
  } else {
    buffer.reset();
    length = 0;
  }
}

void emptyRecord(FilePathName& r) {
  r.key.clear();
  r.m_cnffilename.clear();
  r.m_xmlfilename.clear();
  r.m_encfilename.clear();
  r.m_cnffilebuff.reset();
  r.m_xmlfilebuff.reset();
  r.m_encfilebuff.reset();
  r.m_cnffilelength = r.m_xmlfilelength = r.m_encfilelength = 0;
}

// Appends formatted lines to a caller's buffer, never past `limit` bytes plus the NUL; a line
// that does not fit whole is not written and ends the listing.
class Listing {
 public:
  Listing(char* buf, int limit) : m_buf(buf), m_limit(limit) { m_buf[0] = '\0'; }

  bool add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (m_full) {
      return false;
    }
    const int room = m_limit - m_used;
    int n = -1;
    if (room >= 0) {
      va_list args;
      va_start(args, format);
      n = std::vsnprintf(m_buf + m_used, static_cast<std::size_t>(room) + 1, format, args);
      va_end(args);
    }
    if (n < 0 || n > room) {
      m_buf[m_used] = '\0';
      m_full = true;
      return false;
    }
    m_used += n;
    return true;
  }
  int used() const { return m_used; }
  bool full() const { return m_full; }
  // Later lines may use `more` bytes beyond the first limit.
  void extend(int more) {
    m_limit += more;
    m_full = false;
  }

 private:
  char* const m_buf;
  int m_limit;
  int m_used = 0;
  bool m_full = false;
};

// Serving stays held off for the scope, also when it is left by an exception.
class ThrottleScope {
 public:
  explicit ThrottleScope(ServingThrottle* throttle) : m_throttle(throttle) {
    if (m_throttle != nullptr) {
      m_throttle->SendThrottleSignal();
    }
  }
  ~ThrottleScope() {
    if (m_throttle != nullptr) {
      m_throttle->SendListenSignal();
    }
  }
  ThrottleScope(const ThrottleScope&) = delete;
  ThrottleScope& operator=(const ThrottleScope&) = delete;

 private:
  ServingThrottle* const m_throttle;
};

bool skippedOnDisk(const std::string& name) {
  // Device files are built on request, never served from disk.
  return contains(name, ".cnf.xml");
}

}  // namespace

TFTPCache::TFTPCache() { m_lFileNamesOnDiskList.reserve(kReservedNamesOnDisk); }

TFTPCache::~TFTPCache() = default;

// ---- Configuration-file records ----

TFTPCache::SharedBuffer TFTPCache::Find(const char* name, int& length, std::string& key,
                                        E_RecordState& state, std::string* realName) const {
  const std::string lower = lowerCopy(name);
  if (lower.empty()) {
    return nullptr;
  }
  const Form form = formOf(lower);
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  for (const FilePathName& r : m_lDeviceList) {
    if (isLive(r) && sameName(nameOf(r, form), lower)) {
      length = lengthOf(r, form);
      key = r.key;
      state = r.m_state;
      if (realName != nullptr) {
        *realName = nameOf(r, form);
      }
      return bufferOf(r, form);
    }
  }
  return nullptr;
}

bool TFTPCache::Find(FilePathName& result, const FilePathName& probe) const {
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  const FilePathName* found = findByProbe(m_lDeviceList, probe);
  if (found == nullptr) {
    return false;
  }
  result = *found;
  return true;
}

bool TFTPCache::MarkChanged(FilePathName& result, const FilePathName& probe, E_RecordState state) {
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  FilePathName* found = findByProbe(m_lDeviceList, probe);
  if (found == nullptr) {
    return false;
  }
  found->m_state = state;
  result = *found;
  return true;
}

bool TFTPCache::FindEncryptInfo(const char* name, std::string& publickey, int& publickeyfrom,
                                std::string& certhash, int& model) const {
  const std::string lower = lowerCopy(name);
  if (lower.empty()) {
    return false;
  }
  const Form form = contains(lower, ".xml") ? Form::Xml : Form::Cnf;
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  for (const FilePathName& r : m_lDeviceList) {
    if (isLive(r) && sameName(nameOf(r, form), lower)) {
      publickey = r.m_publickey;
      publickeyfrom = r.m_publickeyfrom;
      certhash = r.m_certhash;
      model = r.m_devicemodel;
      return true;
    }
  }
  return false;
}

void TFTPCache::DeviceInsert(const FilePathName& record) {
  // The copies are made before the lock is taken; the caller keeps its own buffers.
  FilePathName stored(record);
  storeForm(stored.m_cnffilename, stored.m_cnffilebuff, stored.m_cnffilelength);
  storeForm(stored.m_xmlfilename, stored.m_xmlfilebuff, stored.m_xmlfilelength);
  storeForm(stored.m_encfilename, stored.m_encfilebuff, stored.m_encfilelength);

  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  FilePathName* slot = nullptr;
  if (m_iEmptySlots != 0) {
    tracef(kDetail,
           "TFTPCache::DeviceInsert(%s), checking for an empty (previously used) slot in vector, "
           "[%d]",
           record.key.c_str(), static_cast<int>(m_iEmptySlots));
    const unsigned expected = m_iEmptySlots--;
    for (FilePathName& r : m_lDeviceList) {
      if (r.m_state == RECORD_FREE && !r.m_cnffilebuff && !r.m_xmlfilebuff &&
          r.m_cnffilename.empty() && r.m_xmlfilename.empty() && r.m_encfilename.empty()) {
        slot = &r;
        break;
      }
    }
    if (slot != nullptr) {
      tracef(kDetail, "TFTPCache::DeviceInsert(%s), Replacing(%s) [%s] [%s] [%s]",
             record.key.c_str(), slot->key.c_str(), slot->m_cnffilename.c_str(),
             slot->m_xmlfilename.c_str(), slot->m_encfilename.c_str());
      *slot = stored;
    } else {
      tracef(kError, "TFTPCache::DeviceInsert(%s), Should have [%d] empty slots, but none found",
             record.key.c_str(), static_cast<int>(expected));
    }
  }
  if (slot == nullptr) {
    m_lDeviceList.push_back(stored);
    slot = &m_lDeviceList.back();
    tracef(kDetail, "TFTPCache::DeviceInsert(%s), Going to insert [%s] [%s] [%s]",
           record.key.c_str(), record.m_cnffilename.c_str(), record.m_xmlfilename.c_str(),
           record.m_encfilename.c_str());
  }
  slot->m_state = RECORD_IN_USE;
}

bool TFTPCache::DeviceRemove(const FilePathName& probe) {
  // Without a key only records without a key are candidates, matched by the first name the
  // probe has (xml, cnf, enc); a probe with nothing matches the first record without a key.
  const std::string* name = nullptr;
  Form form = Form::Xml;
  if (probe.key.empty()) {
    for (Form f : {Form::Xml, Form::Cnf, Form::Enc}) {
      if (!nameOf(probe, f).empty()) {
        name = &nameOf(probe, f);
        form = f;
        break;
      }
    }
  }
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  for (FilePathName& r : m_lDeviceList) {
    if (!isLive(r)) {
      continue;
    }
    const bool match = !probe.key.empty()
                           ? sameName(r.key, probe.key)
                           : r.key.empty() && (name == nullptr || sameName(nameOf(r, form), *name));
    if (!match) {
      continue;
    }
    tracef(kDetail,
           "TFTPCache::DeviceRemove(%s), Found(%s) for deleting [%s][%d] [%s][%d] [%s][%d]",
           probe.key.c_str(), r.key.c_str(), r.m_cnffilename.c_str(), r.m_cnffilelength,
           r.m_xmlfilename.c_str(), r.m_xmlfilelength, r.m_encfilename.c_str(), r.m_encfilelength);
    // Only the cache's references go: a transfer that still sends from a buffer keeps it.
    emptyRecord(r);
    r.m_state = RECORD_MARKED_FOR_DELETE;
    ++m_iMarkedDelete;
    return true;
  }
  tracef(kSignificant, "TFTPCache::DeviceRemove(%s), Not Found.", probe.key.c_str());
  return false;
}

void TFTPCache::LazyDeviceRemove() {
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  int used = 0;
  int removed = 0;
  int others = 0;
  for (FilePathName& r : m_lDeviceList) {
    if (r.m_state == RECORD_MARKED_FOR_DELETE) {
      tracef(kDetail,
             "TFTPCache::LazyDeviceRemove(), Found(%s) for deleting [%s][%d] [%s][%d] [%s][%d]",
             r.key.c_str(), r.m_cnffilename.c_str(), r.m_cnffilelength, r.m_xmlfilename.c_str(),
             r.m_xmlfilelength, r.m_encfilename.c_str(), r.m_encfilelength);
      emptyRecord(r);
      r.m_state = RECORD_FREE;
      ++m_iEmptySlots;
      ++removed;
    } else if (r.m_state == RECORD_IN_USE) {
      ++used;
    } else {
      ++others;
    }
  }
  tracef(kDetail, "TFTPCache::LazyDeviceRemove(), size[%d], used[%d], empty[%d](%d), removed[%d]",
         static_cast<int>(m_lDeviceList.size()), used, others, static_cast<int>(m_iEmptySlots),
         removed);
  m_iMarkedDelete = 0;
}

void TFTPCache::RefreshConfigFileCache() {
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  tracef(kDetail, "TFTPCache::RefreshConfigFileCache(), freeing file cache buffers");
  for (FilePathName& r : m_lDeviceList) {
    emptyRecord(r);
    r.m_state = RECORD_FREE;
  }
  tracef(kDetail, "TFTPCache::RefreshConfigFileCache(), done freeing file cache buffers");
  m_lDeviceList.clear();
  m_iEmptySlots = 0;
  m_iMarkedDelete = 0;
  tracef(kDetail, "TFTPCache::RefreshConfigFileCache(), done m_lDeviceList.clear().");
}

bool TFTPCache::FindMatching(const char* name) const {
  std::string upper(name);
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (m_devices != nullptr) {
    const std::string kxp = "KXP" + upper;
    const std::string ata = "ATA" + upper;
    if (m_devices->findDevice(kxp) || m_devices->findDevice(upper)) {
      tracef(kDetail, "TFTPCache::FindMatching(%s),Found", kxp.c_str());
      return true;
    }
    if (m_devices->findDevice(ata)) {
      tracef(kDetail, "TFTPCache::FindMatching(%s),Found", ata.c_str());
      return true;
    }
    if (m_devices->findCrossClusterDevice(kxp)) {
      return true;
    }
  }
  tracef(kDetail, "TFTPCache::FindMatching(%s), Not Found", upper.c_str());
  return false;
}

int TFTPCache::ConfigFileCachePrint(char* buf, int bufsize) const {
  if (buf == nullptr || bufsize <= kListingSlack) {
    tracef(kError, "TFTPCache::ConfigFileCachePrint(%p, %d), Empty Buf", static_cast<void*>(buf),
           bufsize - kListingSlack);
    return 0;
  }
  // Lines never run past the buffer: the records stop where the closing line would not fit.
  Listing out(buf, bufsize - 1 - kTotalLineRoom);
  out.add("%s\t%s\t%s\n", "Filename", "Len(In Cache)", "Build Time");
  long memory = 0;
  unsigned long buildTotal = 0;
  {
    RWLockReadGuard guard(m_rwTFTPCacheLock);
    for (const FilePathName& r : m_lDeviceList) {
      if (out.full() || out.used() > bufsize - kListingSlack) {
        break;
      }
      if (r.m_state != RECORD_IN_USE) {
        continue;
      }
      char buildTime[32];
      std::snprintf(buildTime, sizeof buildTime, "%lu", r.m_build_time);
      for (Form form : {Form::Cnf, Form::Xml, Form::Enc}) {
        if (nameOf(r, form).empty()) {
          continue;
        }
        if (!out.add("%s\t%d\t%s\n", nameOf(r, form).c_str(), lengthOf(r, form), buildTime)) {
          break;
        }
        if (bufferOf(r, form) != nullptr) {
          memory += lengthOf(r, form);
        }
        if (form == Form::Cnf) {
          std::strcpy(buildTime, "0");
        }
      }
      buildTotal += r.m_build_time;
    }
  }
  out.extend(kTotalLineRoom);
  out.add("%s\tMemory Used:%ldb\tBuild Time:%lums\n", "total", memory, buildTotal);
  tracef(kDetail, "TFTPCache::ConfigFileCachePrint(%p, %d), Transmit Size(%d)",
         static_cast<void*>(buf), bufsize, out.used());
  return out.used();
}

bool TFTPCache::configFileCacheEmpty() const {
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  return m_lDeviceList.empty();
}

// ---- Whole files kept in memory ----

namespace {

// Whether `path` names a regular file itself (not through a symbolic link).
bool isRegularFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

template <class List>
auto findBinFile(List& entries, const char* filename) {
  return std::find_if(entries.begin(), entries.end(), [filename](const BinFileCache& e) {
    return strcasecmp(e.m_filename.c_str(), filename) == 0;
  });
}

}  // namespace

bool TFTPCache::BinFileCacheInsert(const char* fileSearchPath, const std::string& filename) {
  tracef(kDetail, "TFTPCache::BinFileCacheInsert() [%s]", filename.c_str());
  if (filename.empty()) {
    return false;
  }
  {
    RWLockReadGuard guard(m_rwTFTPCacheLock);
    if (findBinFile(m_lBinFileList, filename.c_str()) != m_lBinFileList.end()) {
      tracef(kDetail, "TFTPCache::BinFileCacheInsert() [%s] - file already present in cache",
             filename.c_str());
      return false;
    }
  }
  // Read without the lock, so lookups do not wait on the disk; the name is checked again when
  // the entry goes in, in case another thread added it meanwhile.
  BinFileCache entry(filename);
  if (!readBinFile(fileSearchPath, entry)) {
    return false;
  }
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  if (findBinFile(m_lBinFileList, filename.c_str()) != m_lBinFileList.end()) {
    tracef(kDetail, "TFTPCache::BinFileCacheInsert() [%s] - file already present in cache",
           filename.c_str());
    return false;
  }
  m_BinFileCacheSize += entry.m_filelength;
  m_lBinFileList.push_back(std::move(entry));
  return true;
}

bool TFTPCache::readBinFile(const char* fileSearchPath, BinFileCache& entry) {
  // docs/design.md §7: the name passes the one validator before a path is built from it.
  if (!isSafeRequestedName(entry.m_filename)) {
    tracef(kError, "TFTPCache::BinFileCacheInsert() [%s] - not a valid file name",
           entry.m_filename.c_str());
    return false;
  }
  return entry.ReadBinFile(fileSearchPath);
}

TFTPCache::SharedBuffer TFTPCache::BinFileCacheInsert(const std::string& filename,
                                                      std::unique_ptr<unsigned char[]>& buf,
                                                      int length) {
  tracef(kDetail, "TFTPCache::BinFileCacheInsert() [%s]", filename.c_str());
  if (filename.empty() || buf == nullptr || length < 1) {
    return nullptr;
  }
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  if (findBinFile(m_lBinFileList, filename.c_str()) != m_lBinFileList.end()) {
    tracef(kDetail, "TFTPCache::BinFileCacheInsert() [%s] - file already present in cache",
           filename.c_str());
    return nullptr;
  }
  BinFileCache entry(filename);
  std::shared_ptr<unsigned char[]> owned(std::move(buf));
  entry.m_filebuff = SharedBuffer(owned, owned.get());
  entry.m_filelength = length;
  m_BinFileCacheSize += length;
  m_lBinFileList.push_back(std::move(entry));
  return m_lBinFileList.back().m_filebuff;
}

TFTPCache::SharedBuffer TFTPCache::BinFileCacheFind(const char* filename, int& length) const {
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  const auto found = findBinFile(m_lBinFileList, filename);
  if (found == m_lBinFileList.end()) {
    return nullptr;
  }
  length = found->m_filelength;
  return found->m_filebuff;
}

bool TFTPCache::removeFileFromBinFileCache(const char* filename) {
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  const auto found = findBinFile(m_lBinFileList, filename);
  if (found == m_lBinFileList.end()) {
    return false;
  }
  m_BinFileCacheSize -= found->m_filelength;
  m_lBinFileList.erase(found);
  return true;
}

bool TFTPCache::reloadFileInBinFileCache(const char* fileSearchPath, const std::string& filename,
                                         const std::function<bool()>& untouched) {
  SDIScope scope("TFTPCache::reloadFileInBinFileCache", SDI_TFTP_SERVE);
  const ThrottleScope throttled(m_throttle);
  const bool trustList = filename == kTrustListFile;
  if (!trustList && !binFileCached(filename)) {
    tracef(kError, "Could not delete %s from Bin File Cache", filename.c_str());
    return false;
  }
  // The new content is read whole before the old entry goes, and the two change places under
  // one lock: a reader finds the old file or the new one, never no entry while the file is
  // read. A file that is gone takes the old entry with it; one that is there but could not be
  // read whole, or is empty, is being written again (emptied by its next writer before the
  // last one's close was handled), and the old entry stays until its writer's close reloads it.
  tracef(kDetail, "TFTPCache::BinFileCacheInsert() [%s]", filename.c_str());
  BinFileCache entry(filename);
  const bool loaded = !filename.empty() && readBinFile(fileSearchPath, entry);
  const bool beingWritten = !loaded && !filename.empty() && isSafeRequestedName(filename) &&
                            isRegularFile(std::string(fileSearchPath) + "/" + filename);
  if (loaded && untouched && !untouched()) {
    tracef(kError, "Kept %s in Bin File Cache, the file is written again", filename.c_str());
    return false;
  }
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  const auto old = findBinFile(m_lBinFileList, filename.c_str());
  if (beingWritten && old != m_lBinFileList.end()) {
    tracef(kError, "Kept %s in Bin File Cache, the file could not be read whole", filename.c_str());
    return false;
  }
  if (loaded && entry.m_filelength == 0 && old != m_lBinFileList.end()) {
    tracef(kError, "Kept %s in Bin File Cache, the file is empty", filename.c_str());
    return false;
  }
  if (old != m_lBinFileList.end()) {
    m_BinFileCacheSize -= old->m_filelength;
    m_lBinFileList.erase(old);
  } else if (!trustList) {
    // Dropped by a refresh while the file was read: nothing to reload any more.
    tracef(kError, "Could not delete %s from Bin File Cache", filename.c_str());
    return false;
  }
  tracef(kDetail, "Deleted %s from Bin File Cache", filename.c_str());
  if (!loaded) {
    return false;
  }
  m_BinFileCacheSize += entry.m_filelength;
  m_lBinFileList.push_back(std::move(entry));
  return true;
}

bool TFTPCache::binFileCached(const std::string& filename) const {
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  return findBinFile(m_lBinFileList, filename.c_str()) != m_lBinFileList.end();
}

void TFTPCache::RefreshBinFileCache() {
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  for (BinFileCache& e : m_lBinFileList) {
    e.m_filebuff.reset();
  }
  tracef(kDetail, "TFTPCache::RefreshBinFileCache(), done deleting cache buffers.");
  m_lBinFileList.clear();
  tracef(kDetail, "TFTPCache::RefreshBinFileCache(), done m_lBinFileList.clear().");
  m_BinFileCacheSize = 0;
}

int TFTPCache::BinFileCachePrint(char* buf, int bufsize) const {
  const bool toBuffer = buf != nullptr && bufsize > 0;
  char unused[1];
  Listing out(toBuffer ? buf : unused, toBuffer ? bufsize - 1 - kTotalLineRoom : 0);
  long total = 0;
  {
    RWLockReadGuard guard(m_rwTFTPCacheLock);
    for (const BinFileCache& e : m_lBinFileList) {
      if (toBuffer) {
        if (out.full() || out.used() > bufsize - kListingSlack ||
            !out.add("%s\t%d\n", e.m_filename.c_str(), e.m_filelength)) {
          break;
        }
      } else {
        tracef(kDetail, "TFTPCache::BinFileCachePrint(), [%s] = [%d]", e.m_filename.c_str(),
               e.m_filelength);
      }
      total += e.m_filelength;
    }
  }
  if (toBuffer) {
    out.extend(kTotalLineRoom);
    out.add("%s\t%ld\n", "total", total);
  } else {
    tracef(kDetail, "TFTPCache::BinFileCachePrint(), [%s] = [%ld]", "total", total);
  }
  tracef(kDetail, "TFTPCache::BinFileCachePrint(%p, %d), Transmit Size(%d)",
         static_cast<void*>(buf), bufsize, out.used());
  return out.used();
}

int TFTPCache::binFileCacheSize() const {
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  return m_BinFileCacheSize;
}

// ---- The list of files on disk ----

void TFTPCache::build_filelist(const char* path) {
  std::vector<std::string> names;
  names.reserve(kReservedNamesOnDisk);
  const std::size_t prefix = std::strlen(path) + 1;
  std::vector<std::string> folders{path};
  // Breadth first; the queue grows while it is walked.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const std::string folder = folders[i];
    tracef(kDetail, "Path is %s\n", folder.c_str());
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr && isResourceShortage(errno)) {
      // A list without this folder's files would answer them "not found" until the next
      // rebuild, though they are there: the list stays as it was.
      tracef(kError, "Failed to load files");
      tracef(kError,
             "TFTPCache::build_filelist(%s), [%s] not read for want of resources: list kept", path,
             folder.c_str());
      return;
    }
    if (dir == nullptr) {
      tracef(kError, "Failed to load files");
      continue;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string entryName = entry->d_name;
      const std::string full = folder + "/" + entryName;
      // Only what the listing reports as a folder or a regular file: symbolic links (to files
      // or folders), devices, sockets and unreported kinds are never listed or followed.
      if (entry->d_type == DT_DIR) {
        if (entryName != "." && entryName != "..") {
          tracef(kDetail, "Directory is %s\n", full.c_str());
          folders.push_back(full);
        }
      } else if (entry->d_type == DT_REG && !skippedOnDisk(entryName)) {
        tracef(kDetail, "File is %s\n", full.c_str());
        std::string relative = full.substr(std::min(prefix, full.size()));
        tracef(kDetail, "filename on disk is %s\n", relative.c_str());
        names.push_back(std::move(relative));
      }
    }
    ::closedir(dir);
  }
  tracef(kDetail, "TFTPCache::build_filelist(%s), Found (%d) Entries/Files.", path,
         static_cast<int>(names.size()));
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  m_lFileNamesOnDiskList.swap(names);
}

void TFTPCache::erase_filelist() {
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  m_lFileNamesOnDiskList.clear();
}

bool TFTPCache::getNameOnDisk(char* filename) const {
  const std::size_t length = std::strlen(filename);
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  for (const std::string& listed : m_lFileNamesOnDiskList) {
    // Equal ignoring case means equal length, so the listed spelling fits in place.
    if (listed.size() == length && strcasecmp(listed.c_str(), filename) == 0) {
      std::memcpy(filename, listed.data(), length);
      return true;
    }
  }
  return false;
}

bool TFTPCache::getNameOnDisk(std::string& filename) const {
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  for (const std::string& listed : m_lFileNamesOnDiskList) {
    if (sameName(listed, filename)) {
      filename = listed;
      return true;
    }
  }
  return false;
}

int TFTPCache::FileListPrint(char* buf, int bufsize) const {
  tracef(kDetail, "TFTPCache::FileListPrint()");
  if (buf == nullptr || bufsize <= 0) {
    return 0;
  }
  Listing out(buf, bufsize - 1);
  RWLockReadGuard guard(m_rwTFTPCacheLock);
  for (const std::string& name : m_lFileNamesOnDiskList) {
    if (out.used() > bufsize - kListingSlack || !out.add("%s\n", name.c_str())) {
      break;
    }
  }
  return out.used();
}

bool TFTPCache::addToFilelist(const char* path, const std::string& filename) {
  // A name the monitor reports is one entry of the folder itself: no path of its own.
  if (!isSafeRequestedName(filename) || filename.find('/') != std::string::npos ||
      skippedOnDisk(filename)) {
    return false;
  }
  struct stat info {};
  const std::string full = std::string(path) + "/" + filename;
  if (::lstat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  if (std::find(m_lFileNamesOnDiskList.begin(), m_lFileNamesOnDiskList.end(), filename) !=
      m_lFileNamesOnDiskList.end()) {
    return false;
  }
  m_lFileNamesOnDiskList.push_back(filename);
  tracef(kDetail, "TFTPCache::addToFilelist(%s), added", filename.c_str());
  return true;
}

bool TFTPCache::removeFromFilelist(const std::string& filename) {
  RWLockWriteGuard guard(m_rwTFTPCacheLock);
  const auto removed =
      std::remove(m_lFileNamesOnDiskList.begin(), m_lFileNamesOnDiskList.end(), filename);
  if (removed == m_lFileNamesOnDiskList.end()) {
    return false;
  }
  m_lFileNamesOnDiskList.erase(removed, m_lFileNamesOnDiskList.end());
  tracef(kDetail, "TFTPCache::removeFromFilelist(%s), removed", filename.c_str());
  return true;
}

}  // namespace tftp
