// The versions of the installed locale packages: the network locale packages (United States and
// combined) and, per user locale, its phone locale and user locale packages. Filled on first
// need and kept for the life of the process. One object, CXMLStatic::XMLComponentVersionCache;
// any thread: filled and read under one mutex, versions handed out as copies.
#pragma once

#include <map>
#include <mutex>
#include <string>

class CXMLComponentVersionCache {
 public:
  CXMLComponentVersionCache() = default;
  virtual ~CXMLComponentVersionCache() = default;
  CXMLComponentVersionCache(const CXMLComponentVersionCache&) = delete;
  CXMLComponentVersionCache& operator=(const CXMLComponentVersionCache&) = delete;

  // The United States network locale version for `uid` 64, the combined one for any other.
  std::string GetNLVersion(long uid);
  // The version of the locale package of user locale `uid` (the phone locale package before
  // the user locale package), or the empty text.
  std::string GetULVersion(long uid);

 private:
  // The fills, with m_lock held; -1 asks for every user locale.
  void GetNetworkLocaleVersion(long uid);
  void GetUserLocaleVersion(long uid);
  void GetPhonelocaleVersion(long uid);
  void fillLocaleVersions(const char* prefix, long uid, std::map<long, std::string>& versions);
  bool findVersion(long uid, std::string& version) const;

  std::mutex m_lock;
  // All below guarded by m_lock.
  std::string m_NLUnitedStatesVersionCache;
  std::string m_NLCombinedVersionCache;
  std::map<long, std::string> m_UserLocaleCache;
  std::map<long, std::string> m_PhoneLocaleCache;
};
