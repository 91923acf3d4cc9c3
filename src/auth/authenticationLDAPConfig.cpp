// The settings are read with the queries of the directory settings tables; the manager password
// is deciphered with the platform utility and never traced.
#include "auth/authenticationLDAPConfig.h"

#include <cstdio>
#include <memory>

#include "auth/AuthTrace.h"
#include "auth/CredentialDigest.h"
#include "auth/authException.h"
#include "auth/authenticationConnector.h"
#include "auth/authenticationDB.h"
#include "platform/crypto/VXMEncryption.h"
#include "platform/dbl/Connector.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

// Serialises getInstance, so the null check and the publication of pConfig happen under one lock.
std::mutex authenticationLDAPConfig::creationLock;
// Set only after the settings were read without an exception, so a failed first read leaves it
// null and the next getInstance builds a fresh instance.
authenticationLDAPConfig* authenticationLDAPConfig::pConfig = nullptr;
bool authenticationLDAPConfig::bInit = false;

namespace {

using auth::kErrorTraceMask;
using auth::kLdapTraceMask;
using auth::trace;

// Each read opens its own connector to the configuration data source, and the connector is freed
// when the caller's scope ends, so no connection is kept between reads.
std::unique_ptr<dbl::Connector> configConnector() {
  return std::make_unique<dbl::Connector>(authenticationConnector::getConfigDSN(),
                                          dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
}

// Releases the lock when the scope ends, whatever leaves it.
class LockRelease {
 public:
  // Holds the config by reference and releases its reader-writer lock in the destructor, so a
  // throw from the reading code still unlocks it.
  explicit LockRelease(authenticationLDAPConfig& config) : m_config(config) {}
  ~LockRelease() { m_config.releaseLDAPConfigCacheRWLock(); }
  LockRelease(const LockRelease&) = delete;
  LockRelease& operator=(const LockRelease&) = delete;

 private:
  authenticationLDAPConfig& m_config;
};

}  // namespace

authenticationLDAPConfig& authenticationLDAPConfig::getInstance() {
  // Serialised, so that two first callers never build two instances.
  std::scoped_lock guard(creationLock);
  if (pConfig == nullptr) {
    // The unique_ptr frees the half-built instance if the read throws; release() hands ownership
    // to pConfig only after success.
    std::unique_ptr<authenticationLDAPConfig> created(new authenticationLDAPConfig());
    created->readLDAPServerDetailsFromDB();
    pConfig = created.release();
    bInit = true;
  }
  return *pConfig;
}

authenticationLDAPConfig::authenticationLDAPConfig() { LDAPConfigCacheRWLockInit(); }

authenticationLDAPConfig::~authenticationLDAPConfig() { LDAPConfigCacheRWLockDestroy(); }

// Each lock wrapper returns the pthread result code, 0 on success, and leaves checking it to the
// caller.
int authenticationLDAPConfig::LDAPConfigCacheRWLockInit() {
  return pthread_rwlock_init(&m_rwLDAPConfigCacheLock, nullptr);
}
int authenticationLDAPConfig::LDAPConfigCacheRWLockDestroy() {
  return pthread_rwlock_destroy(&m_rwLDAPConfigCacheLock);
}
int authenticationLDAPConfig::acquireLDAPConfigCacheRWLockForRead() {
  return pthread_rwlock_rdlock(&m_rwLDAPConfigCacheLock);
}
int authenticationLDAPConfig::acquireLDAPConfigCacheRWLockForWrite() {
  return pthread_rwlock_wrlock(&m_rwLDAPConfigCacheLock);
}
int authenticationLDAPConfig::releaseLDAPConfigCacheRWLock() {
  return pthread_rwlock_unlock(&m_rwLDAPConfigCacheLock);
}

void authenticationLDAPConfig::readLDAPServerDetailsFromDB() {
  // The write lock keeps readers of the cached values out while readAll overwrites them.
  if (acquireLDAPConfigCacheRWLockForWrite() != 0) {
    throw authException("Could not acquire write lock");
  }
  LockRelease release(*this);
  trace()->tracef(kLdapTraceMask, "authenticationLDAPConfig::readLDAPServerDetailsFromDB():enter");
  // An authException passes through unchanged. An SQL error becomes kSqlError after its code and
  // message are traced, and any other exception becomes kConfigurationError.
  try {
    readAll();
  } catch (const authException&) {
    throw;
  } catch (const odbc::SQLException& e) {
    trace()->tracef(kErrorTraceMask,
                    "authenticationLDAPConfig: SQL exception reading the LDAP "
                    "settings, %d. %s",
                    e.getErrorCode(), e.getMessage().c_str());
    throw authException(authException::kSqlError, "SQL error");
  } catch (...) {
    trace()->tracef(kErrorTraceMask, "authenticationLDAPConfig: failure reading the LDAP settings");
    throw authException(authException::kConfigurationError, "Unknown error");
  }
  trace()->tracef(kLdapTraceMask, "authenticationLDAPConfig::readLDAPServerDetailsFromDB():exit");
}

// Values are assigned as they are read, so a throw part-way leaves the earlier fields replaced and
// the later ones as they were.
void authenticationLDAPConfig::readAll() {
  auto connector = configConnector();
  dbl::XResultSetPtr rs = connector->executeQuery("SELECT * from ldapsystemconfig ;");
  // Every row is read and the last one wins; an empty attribute name falls back to
  // kDefaultUserIdAttribute.
  while (rs && rs->next()) {
    std::string attribute = rs->getString("useridattributename");
    userIdAttrName = attribute.empty() ? kDefaultUserIdAttribute : attribute;
    trace()->tracef(kLdapTraceMask, "userIdAttrName = %s", userIdAttrName->c_str());
  }

  rs = connector->executeQuery("SELECT * from LDAPAuthentication ;");
  // Only the first row is used. Without any row the function returns before the manager account,
  // user base and servers are read, and available_servers keeps its previous value.
  if (!rs || !rs->next()) {
    return;
  }
  mgrDN = rs->getString("ldapdn");
  trace()->tracef(kLdapTraceMask, "mgrDN = %s", mgrDN->c_str());
  const std::string hex = rs->getString("ldappassword");
  VXMEncryption crypto;
  // Two hex digits make one byte, so 64 digits give 32 bytes; the buffer has one zeroed byte more
  // than half the digit count.
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[hex.size() / 2 + 1]());
  const int count =
      crypto.hexToPassword(reinterpret_cast<const unsigned char*>(hex.c_str()), bytes.get());
  unsigned char* clear = nullptr;
  if (!crypto.DecryptText(bytes.get(), count, &clear) || clear == nullptr) {
    throw authException(authException::kConfigurationError,
                        "Failed to decrypt LDAP Admin Password");
  }
  // The clear text is copied into mgrPW before freeSecret releases the buffer that DecryptText
  // filled.
  mgrPW = reinterpret_cast<const char*>(clear);
  auth::freeSecret(clear);
  const std::string base = rs->getString("userbase");
  if (base.empty()) {
    throw authException(authException::kConfigurationError, "UserBase not defined ");
  }
  userBase = base;
  trace()->tracef(kLdapTraceMask, "userBase = %s", userBase->c_str());

  // Rows arrive in ascending priority, so slot 0 holds the server with the lowest priority value;
  // rows past kMaxServers (64) are ignored.
  rs = connector->executeQuery("SELECT * from LDAPAuthenticationHost order by priority;");
  int filled = 0;
  while (filled < kMaxServers && rs && rs->next()) {
    config& server = ldapConfig[filled++];
    server.ldapHost = rs->getString("hostname");
    server.ldapPort = rs->getInt("portnumber");
    server.sslEnabled = rs->getBoolean("sslenabled");
    trace()->tracef(kLdapTraceMask, "hostname = %s", server.ldapHost->c_str());
    trace()->tracef(kLdapTraceMask, "SSL Enabled = %d", server.sslEnabled ? 1 : 0);
    std::printf("LDAP HostName (%s)\n", server.ldapHost->c_str());
    std::printf("LDAP Port Number (%d)\n", server.ldapPort);
    // These three lines go to standard output as well as to the trace.
    std::printf(server.sslEnabled ? "SSL is enabled" : "SSL is disabled ");
  }
  // With three rows, filled ends at 3 and only slots 0 to 2 are rewritten by this read; zero rows
  // is a configuration error.
  available_servers = static_cast<std::int16_t>(filled);
  if (available_servers == 0) {
    throw authException(authException::kConfigurationError,
                        "Configuration Information not available");
  }
}

void authenticationLDAPConfig::getUserFilter(const std::string& userID) {
  // NVL takes the filter of the user's directory plugin and falls back to the standard filter of
  // the configured server type. The id goes through sqlstring before it is spliced into the query
  // text.
  const std::string query =
      "SELECT NVL( (SELECT Filter FROM lDAPFilter F WHERE F.pkid = A.fkLDAPFilter), (SELECT "
      "T.StandardIssueFilterString FROM LDAPSystemConfig C, TypeLDAPServer T WHERE T.enum = "
      "C.tkLDAPServer)) enduserfilter FROM EndUser E, DirectoryPluginConfig A WHERE A.pkid = "
      "E.fkDirectoryPluginConfig AND my_lower(E.UserID) = '" +
      authenticationDB::sqlstring(userID) + "' ;";
  auto connector = configConnector();
  dbl::XResultSetPtr rs = connector->executeQuery(query);
  // The last row wins; with no row the previous filter stays.
  while (rs && rs->next()) {
    filter = rs->getString("enduserfilter");
    trace()->tracef(kLdapTraceMask, "enduserfilter = %s", filter->c_str());
  }
}

void authenticationLDAPConfig::getLDAPServerType() {
  auto connector = configConnector();
  dbl::XResultSetPtr rs = connector->executeQuery("SELECT * from ldapsystemconfig ;");
  while (rs && rs->next()) {
    // Same pattern: the tkldapserver value of the last row is kept as text.
    ldapServerType = rs->getString("tkldapserver");
    trace()->tracef(kLdapTraceMask, "ldapServerType = %s", ldapServerType->c_str());
  }
}

void authenticationLDAPConfig::getUserSearchBase(const std::string& userID) {
  const std::string query =
      "SELECT ldapsynchronizationbase from directorypluginconfig where pkid in (SELECT  "
      "fkdirectorypluginconfig from enduser where MY_LOWER(userid)= '" +
      authenticationDB::sqlstring(userID) + "') ;";
  auto connector = configConnector();
  dbl::XResultSetPtr rs = connector->executeQuery(query);
  // A row with an empty base throws; with no row the user base read by readAll stays.
  while (rs && rs->next()) {
    const std::string base = rs->getString("ldapsynchronizationbase");
    if (base.empty()) {
      throw authException(authException::kConfigurationError, "UserBase not defined ");
    }
    userBase = base;
    trace()->tracef(kLdapTraceMask, "userBase = %s", userBase->c_str());
  }
}

int authenticationLDAPConfig::getLDAPConnectionTimeout() {
  const std::string query =
      "SELECT ParamValue from ProcessConfig where tkService=(select Enum from TypeService where "
      "Name='" +
      authenticationDB::sqlstring(authenticationConnector::getDirSyncServiceName()) +
      "') and ParamName='LDAPConnectionTimeout' ;";
  auto connector = configConnector();
  dbl::XResultSetPtr rs = connector->executeQuery(query);
  // Stays 0 when the service has no LDAPConnectionTimeout row; with several rows the value of the
  // last one is returned.
  int seconds = 0;
  while (rs && rs->next()) {
    seconds = rs->getInt("ParamValue");
    trace()->tracef(kLdapTraceMask, "ldapConnectionTimeout = %d", seconds);
  }
  return seconds;
}
