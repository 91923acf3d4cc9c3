// authenticationLDAPConfig: the process-wide cache of the LDAP directory settings: the directory
// servers in priority order, the manager account, the user base and user-id attribute, and the
// per-user search filter, server type and search base. Read from the configuration database
// (the "configdsn" data source of authenticationConnector). Every value is guarded by one
// reader-writer lock that the callers take around each use (acquire.../release...); the text
// accessors take none. The instance is created once and lives until the process ends.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class authenticationLDAPConfig {
 public:
  static constexpr int kMaxServers = 64;
  static constexpr const char* kDefaultUserIdAttribute = "samAccountName";

  // One directory server.
  struct config {
    std::optional<std::string> ldapHost;
    std::int32_t ldapPort = 389;
    std::uint8_t priority = 0;
    bool sslEnabled = false;
  };

  // The instance, created (and the settings read) on first use; throws authException when the
  // settings cannot be read, and the next call tries again.
  static authenticationLDAPConfig& getInstance();

  virtual ~authenticationLDAPConfig();
  authenticationLDAPConfig(const authenticationLDAPConfig&) = delete;
  authenticationLDAPConfig& operator=(const authenticationLDAPConfig&) = delete;

  void readLDAPServerDetailsFromDB();
  // The caller holds the write lock. The ids are lower-case user ids.
  void getUserFilter(const std::string& userID);
  void getLDAPServerType();
  void getUserSearchBase(const std::string& userID);
  // Seconds; 0 when none is configured. Read afresh at every call.
  int getLDAPConnectionTimeout();

  // Stored texts, null when never read. The caller holds the read lock while it uses them.
  const char* getLDAPManagerDN() const { return text(mgrDN); }
  const char* getLDAPManagerPW() const { return text(mgrPW); }
  const char* getUserBase() const { return text(userBase); }
  const char* getUserIdAttrName() const { return text(userIdAttrName); }
  const char* getFilter() const { return text(filter); }
  const char* getServerType() const { return text(ldapServerType); }
  int availableServers() const { return available_servers; }
  const config& server(int index) const { return ldapConfig[index]; }

  int acquireLDAPConfigCacheRWLockForRead();
  int acquireLDAPConfigCacheRWLockForWrite();
  int releaseLDAPConfigCacheRWLock();
  int LDAPConfigCacheRWLockInit();
  int LDAPConfigCacheRWLockDestroy();

 private:
  authenticationLDAPConfig();
  static const char* text(const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
  }
  void readAll();

  static std::mutex creationLock;
  static authenticationLDAPConfig* pConfig;  // guarded by creationLock until set; never freed
  static bool bInit;

  pthread_rwlock_t m_rwLDAPConfigCacheLock;
  // Guarded by m_rwLDAPConfigCacheLock.
  config ldapConfig[kMaxServers];
  std::int16_t available_servers = 0;
  std::optional<std::string> mgrDN;
  std::optional<std::string> mgrPW;
  std::optional<std::string> userBase;
  std::optional<std::string> userIdAttrName;
  std::optional<std::string> filter;
  std::optional<std::string> ldapServerType;
};
