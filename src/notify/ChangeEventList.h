// The event list between the change-notification monitor (producer) and the configuration
// thread (consumer): rebuild events in arrival order, with scrubbing of events that a new one
// makes superfluous, and the group-change mark that tells a device build a group rebuild waits.
// TFTP request workers ask whether an event for a key is waiting. Thread-safe; the list's mutex
// is never held while anything else is called.
#pragma once

#include <atomic>
#include <list>
#include <mutex>
#include <string>

#include "notify/ChangeEvents.h"

class ChangeEventList {
 public:
  // Scrubs, then appends a copy of info; with setGroupChange and a group type, sets the mark.
  // Always true.
  bool EnqueueChangeEvent(CHANGE_NOTIFY type, const CNF_BUILD_INFO& info, bool setGroupChange);
  // Appends a remote-cluster event; never scrubbed. Always true.
  bool EnqueueChangeEvent(CHANGE_NOTIFY type, const CNF_OFFCLUSTER_INFO& info);
  // Removes the waiting events that an event (type, info) supersedes.
  void Scrub(CHANGE_NOTIFY type, const CNF_BUILD_INFO& info);
  // Takes the oldest event; false when none waits. Handing out a group event clears the mark.
  bool GetEvent(CHANGE_NOTIFY& type, CNF_BUILD_INFO& info, CNF_OFFCLUSTER_INFO& ocInfo);
  // Whether an event of any type waits for this key (an empty key never matches).
  bool HasWaitingEvent(const std::string& pkid);

  bool groupChange() const { return m_bGroupChange.load(); }
  size_t size();

 private:
  std::mutex m_changeNotifyListMutex;
  std::list<DB_CHANGENOTIFY_ITEM> m_changeNotifyList;  // guarded by m_changeNotifyListMutex
  // Written under m_changeNotifyListMutex; read without it by device builds (atomic: design.md
  // §7).
  std::atomic<bool> m_bGroupChange{false};
  // Kept beside the list so that HasWaitingEvent's first look needs no lock.
  std::atomic<size_t> m_size{0};
};
