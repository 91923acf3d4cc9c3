// The device pool fragment of every device file, keyed by pool and common device configuration,
// with a roaming pool's date/time, SRST and connection-monitor elements exchanged into the
// returned copy; and the never-cached fragment of a visiting (cross-cluster) device's pool.
// The pool builder (Pool, by default the phone documents' CXMLDevicePool) is named only where
// the cache is used. Any thread: hits are copied out under the read lock, so device builds on
// many threads look pools up at once; a miss is built with no lock held (the nested builds take
// the inner caches' own mutexes) and stored under the write lock unless a clear came meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/RWLock.h"
#include "xml/CXMLElement.h"

class CXMLDevicePool;

class CXMLDevicePoolCache {
 public:
  CXMLDevicePoolCache() = default;
  virtual ~CXMLDevicePoolCache() = default;
  CXMLDevicePoolCache(const CXMLDevicePoolCache&) = delete;
  CXMLDevicePoolCache& operator=(const CXMLDevicePoolCache&) = delete;

  // The pool fragment of `dpid` with `cpid`, adjusted for the roaming pool `rdpid` when that is
  // not empty. `devid` and `bEMNotLoggedin` do not change the result.
  template <class Pool = CXMLDevicePool>
  std::string GetXML(const std::string& dpid, const std::string& cpid, const std::string& devid,
                     bool bEMNotLoggedin, const std::string& rdpid);

  // The pool fragment of a visiting device, built anew on every call; empty when `emcc` is
  // false.
  template <class Pool = CXMLDevicePool>
  std::string GetXML(const std::string& dpid, const std::string& cpid, bool emcc,
                     const std::string& emccdynamicid, const std::string& devid,
                     bool bEMNotLoggedin, const std::string& rdpid);

  // Replaces in `dest` the span from "<" + tag up to (not including) "</" + tag by the same
  // span of `source`; nothing when either text lacks either mark.
  static void ReplaceTags(std::string& dest, const std::string& source, const std::string& tag);

  void Clear();

  // Test seam: when set, a hit calls it while it holds the read lock, the moment another
  // thread's lookup may come.
  void setHitHook(void (*hook)()) { m_hitHook = hook; }

 private:
  template <class Pool, class... Args>
  static std::string build(const Args&... args) {
    Pool element;
    element.BuildFromId(args...);
    std::ostringstream os;
    os << static_cast<const CXMLElement*>(&element);
    return os.str();
  }
  // The stored fragment of `key`, built with `build` on a miss. A fragment built while a full
  // build emptied the cache may come from the tables before its change: it is returned to this
  // caller but not stored, so the next lookup builds again.
  template <class Pool, class... Args>
  std::string cached(const std::string& key, const Args&... args) {
    std::uint64_t generation = 0;
    {
      RWLockReadGuard read(lock);
      const auto it = m_Cache.find(key);
      if (it != m_Cache.end()) {
        if (auto* const hook = m_hitHook.load()) {
          hook();
        }
        return it->second;
      }
      generation = m_generation;
    }
    std::string text = build<Pool>(args...);
    RWLockWriteGuard write(lock);
    if (m_generation != generation) {
      return text;
    }
    return m_Cache.try_emplace(key, std::move(text)).first->second;
  }

  std::atomic<void (*)()> m_hitHook{nullptr};

  RWLock lock;
  std::map<std::string, std::string> m_Cache;  // guarded by lock
  std::uint64_t m_generation = 0;              // guarded by lock; counts the clears
};

template <class Pool>
std::string CXMLDevicePoolCache::GetXML(const std::string& dpid, const std::string& cpid,
                                        const std::string& /*devid*/, bool /*bEMNotLoggedin*/,
                                        const std::string& rdpid) {
  std::string result = cached<Pool>(dpid + ":" + cpid, dpid, cpid);
  if (!rdpid.empty()) {
    const std::string roaming = cached<Pool>(rdpid, rdpid, std::string());
    for (const char* tag : {"dateTimeSetting", "srstInfo", "connectionMonitorDuration"}) {
      ReplaceTags(result, roaming, tag);
    }
  }
  return result;
}

template <class Pool>
std::string CXMLDevicePoolCache::GetXML(const std::string& dpid, const std::string& cpid, bool emcc,
                                        const std::string& emccdynamicid,
                                        const std::string& /*devid*/, bool /*bEMNotLoggedin*/,
                                        const std::string& rdpid) {
  if (!emcc) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLDevicePoolCache::GetXML: Not a EMCC device pool dpid(%s}, cpid(%s), emcc=false, "
           "emccdynamicid(%s), rdpid(%s)",
           dpid.c_str(), cpid.c_str(), emccdynamicid.c_str(), rdpid.c_str());
    return std::string();
  }
  std::string result = build<Pool>(dpid, true, emccdynamicid, cpid);
  if (!rdpid.empty()) {
    // A visiting device keeps the srstInfo it was built with.
    const std::string roaming = build<Pool>(rdpid, std::string());
    for (const char* tag : {"dateTimeSetting", "connectionMonitorDuration"}) {
      ReplaceTags(result, roaming, tag);
    }
  }
  return result;
}
