// The call-control server group flagged as the TFTP default, used for auto-registration: the
// Telvane form gives the group of the default file and the legacy formats, the TVS form the key
// of the default file's TVS group fragment. Both read the same rule; each keeps what it found
// for the life of the process and looks again while nothing is found. Objects
// Global::autoRegTelvaneGroupCache and Global::autoRegTVSGroupCache; any thread (one mutex
// each, the key handed out as a copy).
#pragma once

#include <mutex>
#include <string>

class DefaultTelvaneGroupCache {
 public:
  virtual ~DefaultTelvaneGroupCache() = default;
  DefaultTelvaneGroupCache(const DefaultTelvaneGroupCache&) = delete;
  DefaultTelvaneGroupCache& operator=(const DefaultTelvaneGroupCache&) = delete;

  // The default group's pkid, or the empty text.
  std::string GetPkid();
  void BuildCache();

 protected:
  // `traceName` names the class in its trace lines.
  explicit DefaultTelvaneGroupCache(const char* traceName) : m_traceName(traceName) {}
  void clear();

 private:
  // With m_lock held.
  void build();

  const char* const m_traceName;
  std::mutex m_lock;
  std::string m_pkid;  // guarded by m_lock; empty = not found yet
};

class AutoRegTelvaneGroupCache : public DefaultTelvaneGroupCache {
 public:
  AutoRegTelvaneGroupCache() : DefaultTelvaneGroupCache("AutoRegTelvaneGroupCache") {}
  void Clear() { clear(); }
};

class AutoRegTVSGroupCache : public DefaultTelvaneGroupCache {
 public:
  AutoRegTVSGroupCache() : DefaultTelvaneGroupCache("AutoRegTVSGroupCache") {}
};
