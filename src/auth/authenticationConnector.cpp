// The data source names are read from the preferences under a double-checked lock: the atomic
// flag is set only after the names are complete, so a reader that sees it needs no lock.
#include "auth/authenticationConnector.h"

#include <filesystem>
#include <regex>

#include "auth/AuthTrace.h"
#include "platform/Preferences.h"

// Shared by every connector: the mutex orders the one load, and the flag tells later calls that
// the names are ready.
std::mutex authenticationConnector::m_StaticGuard;
std::atomic<bool> authenticationConnector::m_loaded{false};
std::string authenticationConnector::readDSN;
std::string authenticationConnector::writeDSN;
std::string authenticationConnector::configDSN;
std::string authenticationConnector::dirSyncService;
std::string authenticationConnector::ldapTrustFile;

// The getter runs before the base class is built, so a preferences failure escapes this
// constructor as vxm::util::PreferencesException.
authenticationConnector::authenticationConnector(AcType type)
    : dbl::Connector(type == WRITE ? getWriteDSN() : getReadDSN(),
                     dbl::ROLLBACK_UNCOMMITTED_TRANSACTION) {}

authenticationConnector::~authenticationConnector() = default;

void authenticationConnector::loadDSNs(const char* caller) {
  using vxm::util::Preferences;
  // The acquire load pairs with the release store below, so a thread that sees true also sees the
  // five finished strings.
  if (m_loaded.load(std::memory_order_acquire)) {
    return;
  }
  std::scoped_lock guard(m_StaticGuard);
  // The second check under the lock lets only the first of several racing threads read the
  // preferences.
  if (m_loaded.load(std::memory_order_relaxed)) {
    return;
  }
  try {
    // Locals are filled first and copied to the statics only after every read succeeds. On a throw
    // the statics are untouched and m_loaded stays false, so the next call tries again.
    std::string read = kNoReadDsn;
    std::string write = kNoWriteDsn;
    std::string config = kDefaultConfigDsn;
    std::string dirSync = kDefaultDirSync;
    std::string trustFile;
    // A missing hive keeps all the defaults.
    if (std::filesystem::exists(Preferences::hivePath(Preferences::PLATFORM, kHive))) {
      const Preferences prefs(Preferences::PLATFORM, kHive);
      read = prefs.get(kReadKey, kNoReadDsn);
      write = prefs.get(kWriteKey, kNoWriteDsn);
      config = prefs.get(kConfigKey, kDefaultConfigDsn);
      dirSync = prefs.get(kDirSyncKey, kDefaultDirSync);
      trustFile = prefs.get(kTrustFileKey, "");
    }
    readDSN = read;
    writeDSN = write;
    configDSN = config;
    dirSyncService = dirSync;
    ldapTrustFile = trustFile;
    auth::trace()->tracef(auth::kTraceMask, "authenticationConnector::Read Prefs.");
    m_loaded.store(true, std::memory_order_release);
  } catch (const vxm::util::PreferencesException&) {
    auth::trace()->tracef(auth::kTraceMask, "authenticationConnector::%s:Exception", caller);
    throw;
  }
}

namespace {

// A connection string may carry a password ("Pwd=..."): traced without it (design.md §7).
std::string shown(const std::string& dsn) {
  // The match is case-insensitive, at the start or after ';', with spaces allowed around the name:
  // "Dsn=x; PWD = abc;Uid=u" becomes "Dsn=x; PWD =****;Uid=u". The static regex is built once.
  static const std::regex password(R"(((^|;)\s*(pwd|password)\s*=)[^;]*)", std::regex::icase);
  return std::regex_replace(dsn, password, "$1****");
}

}  // namespace

// Both names are traced with passwords masked, but the name is returned unmasked.
std::string authenticationConnector::getReadDSN() {
  auth::trace()->tracef(auth::kTraceMask, "authenticationConnector::getReadDSN:enter");
  loadDSNs("getReadDSN");
  auth::trace()->tracef(auth::kTraceMask, "authenticationConnector  ReadDSN is:%s",
                        shown(readDSN).c_str());
  auth::trace()->tracef(auth::kTraceMask, "authenticationConnector  WriteDSN is:%s",
                        shown(writeDSN).c_str());
  return readDSN;
}

std::string authenticationConnector::getWriteDSN() {
  auth::trace()->tracef(auth::kTraceMask, "authenticationConnector::getWriteDSN:enter");
  loadDSNs("getWriteDSN");
  auth::trace()->tracef(auth::kTraceMask, "authenticationConnector ReadDSN is:%s",
                        shown(readDSN).c_str());
  auth::trace()->tracef(auth::kTraceMask, "authenticationConnector WriteDSN is:%s",
                        shown(writeDSN).c_str());
  return writeDSN;
}

// Unlike the two getters above, these getters trace nothing themselves.
std::string authenticationConnector::getConfigDSN() {
  loadDSNs("getConfigDSN");
  return configDSN;
}

std::string authenticationConnector::getDirSyncServiceName() {
  loadDSNs("getDirSyncServiceName");
  return dirSyncService;
}

std::string authenticationConnector::getLdapTrustFile() {
  loadDSNs("getLdapTrustFile");
  return ldapTrustFile;
}
