// Voice-mail pilot numbers: the default pilot's number, kept once found until the full build
// clears it, and the pilot number of a voice messaging profile, read on every call. One
// object, Global::VMCache; any thread (the default under its own mutex, handed out as a copy).
#pragma once

#include <mutex>
#include <string>

class VoiceMProfileCache {
 public:
  VoiceMProfileCache() = default;
  virtual ~VoiceMProfileCache() = default;
  VoiceMProfileCache(const VoiceMProfileCache&) = delete;
  VoiceMProfileCache& operator=(const VoiceMProfileCache&) = delete;

  // The pilot number of profile `pkid`; the default pilot's for an empty `pkid`; the empty text
  // when a row is missing.
  std::string GetDN(const std::string& pkid);
  // The default pilot's number; looked for again on every call while none is found.
  std::string GetDefaultDN();
  void Clear();

 private:
  std::mutex m_lock;
  std::string default_dn;  // guarded by m_lock; empty = not looked up
};
