// Device lookups over the in-memory device and cross-cluster device tables.
#include "servicecore/TableDeviceDirectory.h"

#include <strings.h>

#include "generated/imdb/device.h"
#include "generated/imdb/emccdynamic.h"

namespace {

// Filter for the cross-cluster table's custom list: accepts a row whose device name equals the
// match's, letter case ignored, and raises `quit` on that first hit.
bool sameDeviceName(const QTFTPDB_EMCCDYNAMIC& row, const QTFTPDB_EMCCDYNAMIC& match, bool& quit,
                    void*) {
  if (::strcasecmp(row.devicename_m.c_str(), match.devicename_m.c_str()) != 0) {
    return false;
  }
  quit = true;
  return true;
}

}  // namespace

// An empty name returns nothing without touching the table; otherwise the first row of the name
// index's list gives the device's pkid and class.
std::optional<DeviceDirectory::Device> TableDeviceDirectory::findDevice(const std::string& name) {
  QTFTPDB_DEVICE_LIST rows;
  if (name.empty() ||
      !qtftpdb_get_device_table().build_list_given_name(name, rows, nullptr, nullptr,
                                                        QTFTPDB_CLEAR) ||
      rows.empty()) {
    return std::nullopt;
  }
  return Device{rows.begin()->pkid_m, rows.begin()->tkclass_m};
}

std::optional<DeviceDirectory::Device> TableDeviceDirectory::findCrossClusterDevice(
    const std::string& name) {
  if (name.empty()) {
    return std::nullopt;
  }
  QTFTPDB_EMCCDYNAMIC match;
  match.devicename_m = name;
  QTFTPDB_EMCCDYNAMIC_LIST rows;
  if (!qtftpdb_get_emccdynamic_table().build_custom_list(match, rows, sameDeviceName, nullptr,
                                                         QTFTPDB_CLEAR) ||
      rows.empty()) {
    return std::nullopt;
  }
  const QTFTPDB_EMCCDYNAMIC& row = *rows.begin();
  // A row without a device key still counts as found, with an empty pkid.
  return Device{row.fkdevice_m != nullptr ? *row.fkdevice_m : std::string(), row.tkclass_m};
}

// Reads the row by its pkid; the flag is consulted only when that lookup succeeds.
bool TableDeviceDirectory::activationIdEnabled(const std::string& pkid) {
  QTFTPDB_DEVICE row;
  return qtftpdb_get_device_row_given_device_pkid(pkid, row) && row.enableactivationid_m;
}
