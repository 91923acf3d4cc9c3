// A trace sink made of other sinks: the trace objects (SDIBase) list the trace files their lines
// go to. Ownership: an entry handed to add belongs to the composite while it is listed and is
// deleted with the composite unless deleteAllSDIWithSelf(false) was set; remove and removeFirst
// hand the entry back to the caller. Any thread may trace while another changes the list: the
// list sits under a reader-writer lock that tracing holds shared for the whole write.
#pragma once

#include <shared_mutex>
#include <vector>

#include "platform/trace/SDI.h"

class SDIComposite : public SDI {
 public:
  SDIComposite(const char* name, SDI_SystemBitType mask);
  ~SDIComposite() override;

  // Lists `sdi` (once; null is ignored) and returns it. A composite lists at most one file
  // object (isForFileDirect): a new one takes the place of the listed one, which is neither
  // closed nor deleted here; whoever replaces it disposes of it (SDIBase::add closes and deletes
  // it, a trace object that still writes to it outside the list keeps it for a while).
  virtual SDI* add(SDI* sdi);
  // Takes `sdi` off the list; the caller owns it again. Returns it, or null when not listed.
  virtual SDI* remove(SDI* sdi);
  virtual int entries() const;
  // Takes every entry off the list, deleting those the composite owns.
  virtual void removeAll();
  // Takes the first entry off the list and hands it to the caller (null when empty).
  virtual SDI* removeFirst();
  // The entry at `index` (null when out of range); valid while it stays listed.
  virtual SDI* get(int index) const;
  // Whether listed entries die with the composite (default true); stores `yes` and returns it.
  virtual bool deleteAllSDIWithSelf(bool yes);

 protected:
  bool ownsEntries() const { return m_ownsEntries.load(std::memory_order_relaxed); }

  // Replaces the listed file object (isForFileDirect) by `file`, or lists `file` when there is
  // none; returns the file object taken off the list (the caller now owns it) or null.
  SDI* swapFile(SDI* file);

  // Calls `visit(entry)` for each listed entry with the list locked shared, so no entry is taken
  // off (and deleted) during the call.
  template <class Visit>
  void forEachEntry(Visit&& visit) const {
    std::shared_lock guard(m_listLock);
    for (SDI* entry : m_entries) {
      visit(*entry);
    }
  }

 private:
  std::atomic<bool> m_ownsEntries{true};

  mutable std::shared_mutex m_listLock;
  std::vector<SDI*> m_entries;  // guarded by m_listLock
};
