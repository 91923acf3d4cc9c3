/*
 * Answers request routing's device lookups from the in-memory device and cross-cluster device
 * tables, the process-node cache and the enterprise-parameter cache. Each call reads them anew. A
 * missing row or a failed list build becomes an empty optional or false.
 */
#include "xml/DeviceTableLookups.h"

#include <strings.h>

#include "generated/imdb/device.h"
#include "generated/imdb/emccdynamic.h"
#include "xml/CXMLStatic.h"

namespace {

// The cross-cluster table has no index on the device name: a scan that stops at the first row
// whose name matches in any case.
bool sameDeviceName(const QTFTPDB_EMCCDYNAMIC& row, const QTFTPDB_EMCCDYNAMIC& match, bool& quit,
                    void* /*app*/) {
  if (::strcasecmp(row.devicename_m.c_str(), match.devicename_m.c_str()) != 0) {
    return false;
  }
  // Setting quit ends the scan after this row, so the list holds at most the first match.
  quit = true;
  return true;
}

}  // namespace

std::optional<DeviceDirectory::Device> DeviceTableLookups::findDevice(const std::string& name) {
  QTFTPDB_DEVICE_LIST rows;
  if (!qtftpdb_get_device_table().build_list_given_name(name, rows, nullptr, nullptr,
                                                        QTFTPDB_CLEAR) ||
      rows.empty()) {
    return std::nullopt;
  }
  // When the name matches several rows, the first row of the list gives the pkid and class.
  return Device{rows.begin()->pkid_m, rows.begin()->tkclass_m};
}

std::optional<DeviceDirectory::Device> DeviceTableLookups::findCrossClusterDevice(
    const std::string& name) {
  QTFTPDB_EMCCDYNAMIC match;
  match.devicename_m = name;
  QTFTPDB_EMCCDYNAMIC_LIST rows;
  if (!qtftpdb_get_emccdynamic_table().build_custom_list(match, rows, sameDeviceName, nullptr,
                                                         QTFTPDB_CLEAR) ||
      rows.empty()) {
    return std::nullopt;
  }
  // The device key comes from the row's fkdevice, not from the cross-cluster row's own pkid.
  return Device{*rows.begin()->fkdevice_m, rows.begin()->tkclass_m};
}

bool DeviceTableLookups::activationIdEnabled(const std::string& pkid) {
  QTFTPDB_DEVICE row;
  // False both when the row is missing and when activation id is off.
  return qtftpdb_get_device_row_given_device_pkid(pkid, row) && row.enableactivationid_m;
}

std::uint32_t DeviceTableLookups::activeCapfNodeIp() {
  return static_cast<std::uint32_t>(CXMLStatic::XMLProcessNodeCache.GetActiveCAPFNodeIP());
}

int DeviceTableLookups::clusterSipOAuthMode() {
  return CXMLStatic::XMLEnterpriseParamsCache.GetInt("ClusterSIPOAuthMode", 0);
}
