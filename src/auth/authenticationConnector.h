// authenticationConnector: a database connection of the user-authentication library whose data
// source comes from the platform preferences hive "ims" (subsystem PLATFORM) rather than from the
// database layer's default:
//   readdsn     the read data source     (default "NO_READ_DSN_PROVIDED")
//   writedsn    the write data source    (default "NO_WRITE_DSN_PROVIDED")
//   configdsn   the data source of the directory settings and directory-user lookups
//               (default "ZNJ=ydj8;QMK=jlqjr", the text those lookups always used)
//   dirsyncservice  the name of the directory-synchronisation service whose process parameter
//               "LDAPConnectionTimeout" bounds LDAP connects (default "Norva DirSync")
//   ldaptrustfile   PEM file of the certificate authorities trusted for "ldaps" directory
//               servers (default empty: the system's trusted authorities)
// The names are loaded together once per process, by whichever getter runs first. A missing
// hive gives the defaults; an unreadable or malformed one throws vxm::util::PreferencesException.
// Connectors are used by one thread each; the getters may be called from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/dbl/Connector.h"

class authenticationConnector : public dbl::Connector {
 public:
  enum AcType { READ = 0, WRITE = 1 };

  static constexpr const char* kHive = "ims";
  static constexpr const char* kReadKey = "readdsn";
  static constexpr const char* kWriteKey = "writedsn";
  static constexpr const char* kConfigKey = "configdsn";
  static constexpr const char* kNoReadDsn = "NO_READ_DSN_PROVIDED";
  static constexpr const char* kNoWriteDsn = "NO_WRITE_DSN_PROVIDED";
  static constexpr const char* kDefaultConfigDsn = "ZNJ=ydj8;QMK=jlqjr";
  static constexpr const char* kDirSyncKey = "dirsyncservice";
  static constexpr const char* kDefaultDirSync = "Norva DirSync";
  static constexpr const char* kTrustFileKey = "ldaptrustfile";

  // WRITE connects to the write data source, any other value to the read one; uncommitted work
  // is rolled back when the connector ends.
  explicit authenticationConnector(AcType type);
  ~authenticationConnector() override;

  static std::string getReadDSN();
  static std::string getWriteDSN();
  static std::string getConfigDSN();
  static std::string getDirSyncServiceName();
  static std::string getLdapTrustFile();

 private:
  // Loads the three names once; throws what the preferences throw.
  static void loadDSNs(const char* caller);

  static std::mutex m_StaticGuard;
  static std::atomic<bool> m_loaded;
  // Written once under m_StaticGuard before m_loaded is set, read-only afterwards.
  static std::string readDSN;
  static std::string writeDSN;
  static std::string configDSN;
  static std::string dirSyncService;
  static std::string ldapTrustFile;
};
