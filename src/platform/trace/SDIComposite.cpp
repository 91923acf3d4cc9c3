// The list of sinks of a trace object, under a reader-writer lock so that tracing threads and
// the thread that replaces a file object never meet on a freed entry.
#include "platform/trace/SDIComposite.h"

#include <algorithm>
#include <mutex>

SDIComposite::SDIComposite(const char* name, SDI_SystemBitType mask) : SDI(name, mask) {}

SDIComposite::~SDIComposite() { removeAll(); }

SDI* SDIComposite::add(SDI* sdi) {
  if (sdi == nullptr) {
    return nullptr;
  }
  // A file object is not appended like other sinks: swapFile puts it in the place of the listed
  // one, so the list keeps at most one file object.
  if (sdi->isForFileDirect()) {
    swapFile(sdi);
    return sdi;
  }
  std::unique_lock guard(m_listLock);
  // Duplicates are ignored, so an entry is listed, and later deleted, at most once.
  if (std::find(m_entries.begin(), m_entries.end(), sdi) == m_entries.end()) {
    m_entries.push_back(sdi);
  }
  return sdi;
}

SDI* SDIComposite::remove(SDI* sdi) {
  std::unique_lock guard(m_listLock);
  auto it = std::find(m_entries.begin(), m_entries.end(), sdi);
  // For a null or unlisted pointer nothing changes, and the caller keeps what it passed.
  if (sdi == nullptr || it == m_entries.end()) {
    return nullptr;
  }
  m_entries.erase(it);
  return sdi;
}

int SDIComposite::entries() const {
  std::shared_lock guard(m_listLock);
  return static_cast<int>(m_entries.size());
}

void SDIComposite::removeAll() {
  std::vector<SDI*> taken;
  {
    std::unique_lock guard(m_listLock);
    // Swapping the vector out empties the list in one step; tracing threads that hold the shared
    // lock finish their writes before this exclusive lock is granted.
    taken.swap(m_entries);
  }
  // Deleted outside the lock: an entry's destructor may close files.
  if (ownsEntries()) {
    for (SDI* entry : taken) {
      delete entry;
    }
  }
}

SDI* SDIComposite::removeFirst() {
  std::unique_lock guard(m_listLock);
  if (m_entries.empty()) {
    return nullptr;
  }
  SDI* first = m_entries.front();
  m_entries.erase(m_entries.begin());
  return first;
}

SDI* SDIComposite::get(int index) const {
  std::shared_lock guard(m_listLock);
  // Negative and too-large indices both give null; the size is read under the same shared lock as
  // the element.
  if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size()) {
    return nullptr;
  }
  return m_entries[static_cast<std::size_t>(index)];
}

bool SDIComposite::deleteAllSDIWithSelf(bool yes) {
  m_ownsEntries.store(yes, std::memory_order_relaxed);
  return yes;
}

SDI* SDIComposite::swapFile(SDI* file) {
  std::unique_lock guard(m_listLock);
  // When `file` is already listed, nothing is swapped, and null means no object was displaced.
  if (std::find(m_entries.begin(), m_entries.end(), file) != m_entries.end()) {
    return nullptr;
  }
  auto old = std::find_if(m_entries.begin(), m_entries.end(),
                          [](const SDI* entry) { return entry->isForFileDirect(); });
  if (old == m_entries.end()) {
    m_entries.push_back(file);
    return nullptr;
  }
  // The displaced object is off the list from here, so the caller now owns it.
  SDI* previous = *old;
  *old = file;
  return previous;
}
