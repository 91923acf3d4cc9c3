// Matching package names against user locale monikers.
#include "xml/CXMLComponentVersionCache.h"

#include <strings.h>

#include <cstring>

#include "generated/imdb/componentversion.h"
#include "generated/imdb/typeuserlocale.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

// These are the exact component names of the two network locale packages. GetNetworkLocaleVersion
// sends the United States row to its own cache and every other listed row to the combined one.
constexpr const char* kUnitedStates = "vx-locale-english_united_states";
constexpr const char* kCombined = "vx-locale-combinednetworklocale";
// Both package prefixes are ten characters long; a moniker's locale name follows
// "USER_LOCALE" and one separator.
constexpr std::size_t kPrefixLength = 10;
constexpr std::size_t kMonikerPrefixLength = 12;

bool matchSoftwareComponent(const QTFTPDB_COMPONENTVERSION& row,
                            const QTFTPDB_COMPONENTVERSION& match, bool&, void*) {
  // Exact equality, so only rows of the named package are selected.
  return row.softwarecomponent_m == match.softwarecomponent_m;
}

bool selectComponentVersionFromSoftwareComponent(const QTFTPDB_COMPONENTVERSION& row,
                                                 const QTFTPDB_COMPONENTVERSION& match, bool&,
                                                 void*) {
  // A substring test, not a prefix test: a component that contains the prefix anywhere is
  // selected.
  return row.softwarecomponent_m.find(match.softwarecomponent_m) != std::string::npos;
}

bool selectUserLocale(const QTFTPDB_TYPEUSERLOCALE& row, const QTFTPDB_TYPEUSERLOCALE&, bool&,
                      void*) {
  // The match row is ignored; every locale whose moniker contains USER_LOCALE is kept.
  return row.moniker_m.find("USER_LOCALE") != std::string::npos;
}

bool matchUserLocaleAndEnum(const QTFTPDB_TYPEUSERLOCALE& row, const QTFTPDB_TYPEUSERLOCALE& match,
                            bool& quit, void* app) {
  return row.enum_m == match.enum_m && selectUserLocale(row, match, quit, app);
}

// The package's locale name equals the moniker's, letter case ignored. A moniker with nothing
// after its prefix names no locale and matches no package.
bool sameLocale(const std::string& package, const std::string& moniker) {
  // The length checks keep both offsets inside their strings. Example: package
  // "vx-locale-german_germany" and moniker "USER_LOCALE_GERMAN_GERMANY" both leave
  // "german_germany" once letter case is ignored, so they match.
  if (package.size() <= kPrefixLength || moniker.size() <= kMonikerPrefixLength) {
    return false;
  }
  return ::strcasecmp(package.c_str() + kPrefixLength, moniker.c_str() + kMonikerPrefixLength) == 0;
}

}  // namespace

void CXMLComponentVersionCache::GetNetworkLocaleVersion(long uid) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLComponentVersionCache::GetNetworkLocaleVersion(%ld)", uid);
  // Either version being set counts as filled; the uid is only traced.
  if (!m_NLUnitedStatesVersionCache.empty() || !m_NLCombinedVersionCache.empty()) {
    return;
  }
  QTFTPDB_COMPONENTVERSION_TABLE& table = qtftpdb_get_componentversion_table();
  QTFTPDB_COMPONENTVERSION_LIST rows;
  QTFTPDB_COMPONENTVERSION match;
  match.softwarecomponent_m = kCombined;
  // The second list appends to the first, so rows holds both packages. A later row of the same
  // package overwrites the version of an earlier one.
  table.build_custom_list(match, rows, matchSoftwareComponent, nullptr, QTFTPDB_CLEAR);
  match.softwarecomponent_m = kUnitedStates;
  table.build_custom_list(match, rows, matchSoftwareComponent, nullptr, QTFTPDB_APPEND);
  for (const QTFTPDB_COMPONENTVERSION& row : rows) {
    (row.softwarecomponent_m == kUnitedStates ? m_NLUnitedStatesVersionCache
                                              : m_NLCombinedVersionCache) = row.version_m;
  }
}

void CXMLComponentVersionCache::fillLocaleVersions(const char* prefix, long uid,
                                                   std::map<long, std::string>& versions) {
  QTFTPDB_COMPONENTVERSION_LIST packages;
  QTFTPDB_COMPONENTVERSION packageMatch;
  packageMatch.softwarecomponent_m = prefix;
  qtftpdb_get_componentversion_table().build_custom_list(
      packageMatch, packages, selectComponentVersionFromSoftwareComponent, nullptr, QTFTPDB_CLEAR);
  QTFTPDB_TYPEUSERLOCALE_LIST locales;
  QTFTPDB_TYPEUSERLOCALE localeMatch;
  localeMatch.enum_m = static_cast<int>(uid);
  // -1 keeps every user locale; any other uid keeps only the locale whose enum equals it.
  qtftpdb_get_typeuserlocale_table().build_custom_list(
      localeMatch, locales, uid == -1 ? selectUserLocale : matchUserLocaleAndEnum, nullptr,
      QTFTPDB_CLEAR);
  // Every package is compared with every locale, so the work grows with the product of both list
  // sizes.
  for (const QTFTPDB_COMPONENTVERSION& package : packages) {
    for (const QTFTPDB_TYPEUSERLOCALE& locale : locales) {
      if (sameLocale(package.softwarecomponent_m, locale.moniker_m)) {
        versions.emplace(locale.enum_m, package.version_m);  // the first package wins
      }
    }
  }
  if (versions.empty()) {
    // No longer empty, so later fills ask for single locales.
    versions.emplace(uid, std::string());
  }
}

void CXMLComponentVersionCache::GetUserLocaleVersion(long uid) {
  fillLocaleVersions("vx-locale-", uid, m_UserLocaleCache);
}

void CXMLComponentVersionCache::GetPhonelocaleVersion(long uid) {
  fillLocaleVersions("po-locale-", uid, m_PhoneLocaleCache);
}

bool CXMLComponentVersionCache::findVersion(long uid, std::string& version) const {
  // The phone locale map is searched before the user locale map. Any entry, even an empty
  // placeholder, ends the search.
  for (const auto* versions : {&m_PhoneLocaleCache, &m_UserLocaleCache}) {
    const auto it = versions->find(uid);
    if (it != versions->end()) {
      version = it->second;
      return true;
    }
  }
  return false;
}

std::string CXMLComponentVersionCache::GetNLVersion(long uid) {
  std::scoped_lock guard(m_lock);
  GetNetworkLocaleVersion(-1);
  // The fill is the same for every uid. 64 selects the United States version, and any other value
  // selects the combined one.
  return uid == 64 ? m_NLUnitedStatesVersionCache : m_NLCombinedVersionCache;
}

std::string CXMLComponentVersionCache::GetULVersion(long uid) {
  std::scoped_lock guard(m_lock);
  std::string version;
  if (findVersion(uid, version)) {
    return version;
  }
  // An empty map is filled for every locale at once. A map that already holds entries is only
  // extended with this uid's locale.
  GetPhonelocaleVersion(m_PhoneLocaleCache.empty() ? -1 : uid);
  GetUserLocaleVersion(m_UserLocaleCache.empty() ? -1 : uid);
  // For a uid other than -1, a miss here stores nothing for that uid, so each later call repeats
  // the lookup before tracing and returning empty text.
  if (findVersion(uid, version)) {
    return version;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
         "CXMLComponentVersionCache::GetULVersion(%ld), Not Found", uid);
  return std::string();
}
