// The URL parameters' load order and getters.
#include "xml/CXMLURLCache.h"

#include "xml/CXMLEnterpriseParamsCache.h"

void CXMLURLCache::load() {
  // Loads at most once between Clears. Once m_cached is set, a getter that finds its value empty
  // still comes here but returns at once, so an unset parameter stays empty without a new read.
  if (m_cached) {
    return;
  }
  m_Proxy = m_params.GetString("URLProxy");
  m_Help = m_params.GetString("URLHelp");
  m_Information = m_params.GetString("URLInformation");
  m_Directories = m_params.GetString("URLDirectories");
  m_Messages = m_params.GetString("URLMessages");
  m_Services = m_params.GetString("URLServices");
  // 0 is passed as the fallback. A stored 0 makes GetIdleTimeout call load again, which returns at
  // once while m_cached holds.
  m_IdleTimeout = m_params.GetInt("URLIdleTime", 0);
  m_Authentication = m_params.GetString("URLAuthentication");
  m_Idle = m_params.GetString("URLIdle");
  m_cached = true;
  m_SecureInformation = m_params.GetString("SecureInformationURL");
  m_SecureDirectories = m_params.GetString("SecureDirectoryURL");
  m_SecureUDSUsersAccessURL = m_params.GetString("SecureUDSUsersAccessURL");
  m_SecureMessages = m_params.GetString("SecureMessagesURL");
  m_SecureServices = m_params.GetString("SecureServicesURL");
  m_SecureAuthentication = m_params.GetString("SecureAuthenticationURL");
  m_SecureIdle = m_params.GetString("SecureIdleURL");
}

// Reads through a pointer to member, so every text getter shares one locked check-then-load path,
// and the value is copied out under the lock. For example, the first GetProxyURL finds m_Proxy
// empty, loads every parameter and returns the copy.
std::string CXMLURLCache::get(const std::string CXMLURLCache::*member) {
  std::scoped_lock guard(m_lock);
  if ((this->*member).empty()) {
    load();
  }
  return this->*member;
}

std::string CXMLURLCache::GetInformationURL() { return get(&CXMLURLCache::m_Information); }
std::string CXMLURLCache::GetAuthenticationURL() { return get(&CXMLURLCache::m_Authentication); }
std::string CXMLURLCache::GetDirectoriesURL() { return get(&CXMLURLCache::m_Directories); }
std::string CXMLURLCache::GetMessagesURL() { return get(&CXMLURLCache::m_Messages); }
std::string CXMLURLCache::GetProxyURL() { return get(&CXMLURLCache::m_Proxy); }
std::string CXMLURLCache::GetServicesURL() { return get(&CXMLURLCache::m_Services); }
std::string CXMLURLCache::GetIdleURL() { return get(&CXMLURLCache::m_Idle); }
std::string CXMLURLCache::GetHelpURL() { return get(&CXMLURLCache::m_Help); }
std::string CXMLURLCache::GetSecureAuthenticationURL() {
  return get(&CXMLURLCache::m_SecureAuthentication);
}
std::string CXMLURLCache::GetSecureInformationURL() {
  return get(&CXMLURLCache::m_SecureInformation);
}
std::string CXMLURLCache::GetSecureDirectoriesURL() {
  return get(&CXMLURLCache::m_SecureDirectories);
}
std::string CXMLURLCache::GetSecureUDSUsersAccessURL() {
  return get(&CXMLURLCache::m_SecureUDSUsersAccessURL);
}
std::string CXMLURLCache::GetSecureMessagesURL() { return get(&CXMLURLCache::m_SecureMessages); }
std::string CXMLURLCache::GetSecureServicesURL() { return get(&CXMLURLCache::m_SecureServices); }
std::string CXMLURLCache::GetSecureIdleURL() { return get(&CXMLURLCache::m_SecureIdle); }

// Same path as get for the one numeric value, with 0 standing for empty.
long CXMLURLCache::GetIdleTimeout() {
  std::scoped_lock guard(m_lock);
  if (m_IdleTimeout == 0) {
    load();
  }
  return m_IdleTimeout;
}

// Empties every text, m_Help included, and resets the timeout and m_cached, so the next getter of
// any value reads all parameters again.
void CXMLURLCache::Clear() {
  std::scoped_lock guard(m_lock);
  for (std::string* s :
       {&m_Authentication, &m_Information, &m_Directories, &m_Messages, &m_Proxy, &m_Services,
        &m_Idle, &m_Help, &m_SecureAuthentication, &m_SecureInformation, &m_SecureDirectories,
        &m_SecureUDSUsersAccessURL, &m_SecureMessages, &m_SecureServices, &m_SecureIdle}) {
    s->clear();
  }
  // Resetting m_cached is what lets load run again; clearing the texts alone would leave load
  // returning at once.
  m_IdleTimeout = 0;
  m_cached = false;
}
