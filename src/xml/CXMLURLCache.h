// The phone-service URL parameters, read together from the parameter cache on first use and
// kept until the service re-reads its configuration (Clear). One object,
// CXMLStatic::XMLURLCache, read by every building thread: the values are read, loaded and
// cleared under one mutex and handed out as copies, so a Clear during a build cannot change a
// text a builder holds.
#pragma once

#include <mutex>
#include <string>

class CXMLEnterpriseParamsCache;

class CXMLURLCache {
 public:
  // Reads its values from `params` (the service's parameter cache).
  explicit CXMLURLCache(CXMLEnterpriseParamsCache& params) : m_params(params) {}
  virtual ~CXMLURLCache() = default;
  CXMLURLCache(const CXMLURLCache&) = delete;
  CXMLURLCache& operator=(const CXMLURLCache&) = delete;

  std::string GetInformationURL();
  std::string GetAuthenticationURL();
  std::string GetDirectoriesURL();
  std::string GetMessagesURL();
  std::string GetProxyURL();
  std::string GetServicesURL();
  std::string GetIdleURL();
  // Never loaded: "URLHelp" is not among the parameters the service reads.
  std::string GetHelpURL();
  std::string GetSecureAuthenticationURL();
  std::string GetSecureInformationURL();
  std::string GetSecureDirectoriesURL();
  std::string GetSecureUDSUsersAccessURL();
  std::string GetSecureMessagesURL();
  std::string GetSecureServicesURL();
  std::string GetSecureIdleURL();
  long GetIdleTimeout();

  void Clear();

 private:
  // The value of `member` after loading when it is empty and nothing is loaded yet.
  std::string get(const std::string CXMLURLCache::*member);
  // With m_lock held.
  void load();

  CXMLEnterpriseParamsCache& m_params;

  // Taken before the parameter cache's map_Mutex (a load reads it); never the other way.
  std::mutex m_lock;
  // All below guarded by m_lock.
  std::string m_Authentication;
  std::string m_Information;
  std::string m_Directories;
  std::string m_Messages;
  std::string m_Proxy;
  std::string m_Services;
  std::string m_Idle;
  std::string m_Help;
  long m_IdleTimeout = 0;
  bool m_cached = false;
  std::string m_SecureAuthentication;
  std::string m_SecureInformation;
  std::string m_SecureDirectories;
  std::string m_SecureUDSUsersAccessURL;
  std::string m_SecureMessages;
  std::string m_SecureServices;
  std::string m_SecureIdle;
};
