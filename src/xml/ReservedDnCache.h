// The reserved mobility numbers (hand-off, DTMF and IVR) by pattern usage, found once in the
// dial-plan table and kept for the life of the process. One object, Global::reservedDnCache;
// any thread (one mutex, the number handed out as a copy).
#pragma once

#include <map>
#include <mutex>
#include <string>

class ReservedDnCache {
 public:
  ReservedDnCache() = default;
  virtual ~ReservedDnCache() = default;
  ReservedDnCache(const ReservedDnCache&) = delete;
  ReservedDnCache& operator=(const ReservedDnCache&) = delete;

  // The number of pattern usage `usage` (16 hand-off, 17 DTMF, 18 IVR), or the empty text.
  std::string GetDN(int usage);
  void BuildCache();
  void Clear();

 private:
  // With m_lock held.
  void build();
  void clear();

  std::mutex m_lock;
  std::map<int, std::string> m_Cache;  // guarded by m_lock
  bool m_cached = false;               // guarded by m_lock
};
