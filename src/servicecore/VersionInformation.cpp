/*
 * Finds the version text of the master component in the in-memory component-version table and
 * reshapes it for display; getMasterVersionRow is the filter that getVersionInformation hands to
 * the table's list builder.
 */
#include "servicecore/VersionInformation.h"

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"

namespace {
constexpr SDI_SystemBitType kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
}

bool getMasterVersionRow(const QTFTPDB_COMPONENTVERSION& row,
                         const QTFTPDB_COMPONENTVERSION& /*key*/, bool& /*stop*/, void* /*user*/) {
  return row.softwarecomponent_m == "master";
}

bool getVersionInformation(std::string& version) {
  SDIScope scope("getVersionInformation", SDI_TFTP_SERVE);
  QTFTPDB_COMPONENTVERSION_LIST rows;
  // The key row is default-constructed because the filter looks only at each row's component name.
  if (!qtftpdb_get_componentversion_table().build_custom_list(
          QTFTPDB_COMPONENTVERSION(), rows, getMasterVersionRow, nullptr, QTFTPDB_CLEAR)) {
    tracef(kDetail, "Could not find DB entry for Master version");
    return false;
  }
  version = rows.begin()->version_m;
  // Only the first "(" becomes "-": "1.2(3)" gives "1.2-3".
  const auto open = version.find('(');
  if (open != std::string::npos) {
    version[open] = '-';
  }
  // An empty version text has no closing character to drop.
  if (!version.empty()) {
    version.pop_back();
  }
  tracef(kDetail, "version = %s", version.c_str());
  return !version.empty();
}
