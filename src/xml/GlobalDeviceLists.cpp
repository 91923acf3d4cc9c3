// The devices that a changed group row concerns, followed through the device pools and common
// configurations, the mobility filters, and the sorted member lists of the server groups, VPN
// groups, date/time groups, dial rules and dial-rule patterns.
#include <strings.h>

#include <optional>

#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/devicepool.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/RequestedNameAnalysis.h"
#include "xml/Global.h"
#include "xml/SortRows.h"

namespace {

using DeviceList = std::list<std::string>;

// The device table by name, as the request-time lookup asks it, starting from the row the scan
// holds: the name the lookup asks for is that row's own, so no row is copied for it.
class DeviceTableDirectory : public DeviceDirectory {
 public:
  explicit DeviceTableDirectory(const QTFTPDB_DEVICE& row) : m_row(row) {}

  std::optional<Device> findDevice(const std::string& name) override {
    // Names are compared without regard to case, so a request for "sepabc" matches a scanned row
    // named "SEPABC" and is answered from the row itself, with no table lookup.
    if (::strcasecmp(name.c_str(), m_row.name_m.c_str()) == 0) {
      return Device{m_row.pkid_m, m_row.tkclass_m};
    }
    // Any other name goes to the device table's name index. Only the first row found is used, and
    // a miss gives no device.
    QTFTPDB_DEVICE_LIST rows;
    if (!qtftpdb_get_device_table().build_list_given_name(name, rows, nullptr, nullptr,
                                                          QTFTPDB_CLEAR)) {
      return std::nullopt;
    }
    return Device{rows.begin()->pkid_m, rows.begin()->tkclass_m};
  }
  // The rows handed to the filters are devices, which findDevice always finds first, so the
  // cross-cluster table is never reached from here.
  std::optional<Device> findCrossClusterDevice(const std::string&) override { return std::nullopt; }

 private:
  // This is a reference to the row being scanned, so the directory must not outlive it.
  // builtAtRequest keeps it on its own stack frame, which meets that rule.
  const QTFTPDB_DEVICE& m_row;
};

// Whether the device's file is built when it is requested (and so kept in no group's list).
bool builtAtRequest(const QTFTPDB_DEVICE& row) {
  DeviceTableDirectory devices(row);
  std::string name = row.name_m;
  // The device counts as built at request time when RequestedNameAnalysis yields a non-empty id
  // for the device's own name.
  return !RequestedNameAnalysis(devices).getIDForRequest(name).empty();
}

// The filtered devices of every row of `rows`, found through the device index `byKey`.
template <class Rows>
void addDevicesOf(const Rows& rows,
                  bool (QTFTPDB_DEVICE_TABLE::*byKey)(const std::string&, QTFTPDB_DEVICE_LIST&,
                                                      QTFTPDB_DEVICE_TABLE::FilterFunc, void*,
                                                      QTFTPDB_LIST_OP) const,
                  DeviceList& devices) {
  // Rows are collected through the filter: Global::addDevicePkidToList pushes pkids onto
  // `devices`. This row list is only scratch and is dropped when the function returns.
  // QTFTPDB_APPEND keeps each pool's devices after those of the pools before it.
  QTFTPDB_DEVICE_LIST none;
  for (const auto& row : rows) {
    (qtftpdb_get_device_table().*byKey)(row.pkid_m, none, Global::addDevicePkidToList, &devices,
                                        QTFTPDB_APPEND);
  }
}

// Returns false and traces the operation and id when nothing was collected, otherwise true. So a
// pool that exists but whose devices are all built at request time still reports false.
bool reportEmpty(const char* operation, const std::string& id, const DeviceList& devices) {
  if (devices.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "%s(%s), *** No device Records found ***",
           operation, id.c_str());
    return false;
  }
  return true;
}

// Pool-only shape: the devices of every device pool whose column `byKey` names `id`.
bool devicesOfPools(const char* operation, const std::string& id,
                    bool (QTFTPDB_DEVICEPOOL_TABLE::*byKey)(const std::string&,
                                                            QTFTPDB_DEVICEPOOL_LIST&,
                                                            QTFTPDB_DEVICEPOOL_TABLE::FilterFunc,
                                                            void*, QTFTPDB_LIST_OP) const,
                    DeviceList& devices) {
  // The list is cleared first, so the result holds only the devices of this id, unlike
  // devicesOfPhoneConfigs, which appends.
  devices.clear();
  QTFTPDB_DEVICEPOOL_LIST pools;
  (qtftpdb_get_devicepool_table().*byKey)(id, pools, nullptr, nullptr, QTFTPDB_CLEAR);
  // Each pool found is expanded through the device table's device-pool index, and every device
  // passes the same build-at-request filter.
  addDevicesOf(pools, &QTFTPDB_DEVICE_TABLE::build_list_given_fkdevicepool, devices);
  return reportEmpty(operation, id, devices);
}

// Direct-and-intermediate shape: the devices that name `id` themselves, then the devices of
// every intermediate row (pool or configuration) that names it. A device that does both is
// listed twice.
template <class Table, class List>
bool devicesDirectAndThrough(
    const char* operation, const std::string& id,
    bool (QTFTPDB_DEVICE_TABLE::*deviceByKey)(const std::string&, QTFTPDB_DEVICE_LIST&,
                                              QTFTPDB_DEVICE_TABLE::FilterFunc, void*,
                                              QTFTPDB_LIST_OP) const,
    Table& intermediates,
    bool (Table::*intermediateByKey)(const std::string&, List&, typename Table::FilterFunc, void*,
                                     QTFTPDB_LIST_OP) const,
    bool (QTFTPDB_DEVICE_TABLE::*deviceByIntermediate)(const std::string&, QTFTPDB_DEVICE_LIST&,
                                                       QTFTPDB_DEVICE_TABLE::FilterFunc, void*,
                                                       QTFTPDB_LIST_OP) const,
    DeviceList& devices) {
  // The list is cleared, then direct devices come first and devices reached through intermediate
  // rows follow, in the order the indexes return them.
  devices.clear();
  QTFTPDB_DEVICE_LIST none;
  (qtftpdb_get_device_table().*deviceByKey)(id, none, Global::addDevicePkidToList, &devices,
                                            QTFTPDB_APPEND);
  List rows;
  (intermediates.*intermediateByKey)(id, rows, nullptr, nullptr, QTFTPDB_CLEAR);
  addDevicesOf(rows, deviceByIntermediate, devices);
  return reportEmpty(operation, id, devices);
}

// VPN shape: the devices of every common phone configuration whose column names `id`.
bool devicesOfPhoneConfigs(const std::string& id,
                           bool (QTFTPDB_COMMONPHONECONFIG_TABLE::*byKey)(
                               const std::string&, QTFTPDB_COMMONPHONECONFIG_LIST&,
                               QTFTPDB_COMMONPHONECONFIG_TABLE::FilterFunc, void*, QTFTPDB_LIST_OP)
                               const,
                           DeviceList& devices) {
  // `devices` is not cleared here. Get_device_pkid_List_given_vpngateway_pkid depends on that,
  // because it calls this once per VPN group into one list.
  QTFTPDB_COMMONPHONECONFIG_LIST configs;
  if (!(qtftpdb_get_commonphoneconfig_table().*byKey)(id, configs, nullptr, nullptr,
                                                      QTFTPDB_CLEAR)) {
    // When no phone configuration names `id`, the result is false with no trace and the list is
    // left untouched.
    return false;
  }
  for (const QTFTPDB_COMMONPHONECONFIG& config : configs) {
    Global::Get_VPN_device_pkid_List_given_commonphoneconfig_pkid(config.pkid_m, devices);
  }
  // True whenever the list holds anything, including entries it held before the call.
  return !devices.empty();
}

// The context of the defaults scan.
struct selectDevice {
  // The device model that a device row must equal to be listed.
  int model = 0;
  // The device protocol that must match along with the model.
  int deviceProtocol = 0;
  // The caller's list. Matches are pushed onto it directly, so the list must outlive the scan.
  DeviceList* devPkidList = nullptr;
};

// Keeps a device only when both its model and its protocol equal those of the defaults row, and
// pushes its pkid. Unlike addDevicePkidToList, it applies no build-at-request filter. The second
// row parameter (the match template) is ignored.
bool getDeviceRowsGivenModel(const QTFTPDB_DEVICE& deviceRow, const QTFTPDB_DEVICE&, bool&,
                             void* app_object) {
  auto* context = static_cast<selectDevice*>(app_object);
  if (deviceRow.tkmodel_m == context->model &&
      deviceRow.tkdeviceprotocol_m == context->deviceProtocol) {
    context->devPkidList->push_back(deviceRow.pkid_m);
    return true;
  }
  return false;
}

// Member lists: the index lookup `byKey` (clearing the list), then a stable ascending sort by
// `less`; `message` traced when there are no rows.
template <class Table, class List, class Row>
bool sortedMembers(Table& table,
                   bool (Table::*byKey)(const std::string&, List&, typename Table::FilterFunc,
                                        void*, QTFTPDB_LIST_OP) const,
                   const std::string& id, List& list, bool (*less)(const Row&, const Row&),
                   const char* message) {
  // `message` is a printf format that gets exactly one argument, the id, so it must hold a single
  // %s. On failure the list holds whatever the cleared lookup left in it, and it is not sorted.
  if (!(table.*byKey)(id, list, nullptr, nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, message, id.c_str());
    return false;
  }
  sortRows(list, less);
  return true;
}

}  // namespace

// Pushes the device key of each mobility row onto the list passed as app_object and always returns
// false. fkdevice_m is dereferenced without a check.
bool Global::addDeviceMobilityDynamicFkdeviceToList(const QTFTPDB_DEVICEMOBILITYDYNAMIC& row, bool&,
                                                    void* app_object) {
  static_cast<DeviceList*>(app_object)->push_back(*row.fkdevice_m);
  return false;
}

// Same as the dynamic device-mobility filter, but for extension-mobility rows; fkdevice_m is again
// dereferenced unchecked.
bool Global::addExtensionMobilityDynamicFkdeviceToList(const QTFTPDB_EXTENSIONMOBILITYDYNAMIC& row,
                                                       bool&, void* app_object) {
  static_cast<DeviceList*>(app_object)->push_back(*row.fkdevice_m);
  return false;
}

// The shared device filter. It collects the pkid of each device whose file is not built at request
// time, and always returns false.
bool Global::addDevicePkidToList(const QTFTPDB_DEVICE& row, bool&, void* app_object) {
  if (!builtAtRequest(row)) {
    static_cast<DeviceList*>(app_object)->push_back(row.pkid_m);
  }
  return false;
}

// Adapter with the custom-list signature. It ignores the match-template row and applies the same
// filter.
bool Global::addAllDevicePkidToList(const QTFTPDB_DEVICE& row, const QTFTPDB_DEVICE&, bool& quit,
                                    void* app_object) {
  return addDevicePkidToList(row, quit, app_object);
}

// Region → device pools whose fkregion is `id` → devices of those pools. Devices that name the
// region only on their own row are not found.
bool Global::Get_device_pkid_List_given_region_pkid(const std::string& id, DeviceList& list) {
  return devicesOfPools("Global::Get_device_pkid_List_given_region_pkid", id,
                        &QTFTPDB_DEVICEPOOL_TABLE::build_list_given_fkregion, list);
}

bool Global::Get_device_pkid_List_given_datetimesetting_pkid(const std::string& id,
                                                             DeviceList& list) {
  return devicesOfPools("Global::Get_device_pkid_List_given_datetimesetting_pkid", id,
                        &QTFTPDB_DEVICEPOOL_TABLE::build_list_given_fkdatetimesetting, list);
}

bool Global::Get_device_pkid_List_given_srst_pkid(const std::string& id, DeviceList& list) {
  return devicesOfPools("Global::Get_device_pkid_List_given_srst_pkid", id,
                        &QTFTPDB_DEVICEPOOL_TABLE::build_list_given_fksrst, list);
}

bool Global::Get_device_pkid_List_given_telvanegroup_pkid(const std::string& id, DeviceList& list) {
  return devicesOfPools("Global::Get_device_pkid_List_given_telvanegroup_pkid", id,
                        &QTFTPDB_DEVICEPOOL_TABLE::build_list_given_fktelvanegroup, list);
}

// Location is read both on the device and on its pool. A device whose fklocation is `id` and whose
// pool's fklocation is also `id` appears twice.
bool Global::Get_device_pkid_List_given_location_pkid(const std::string& id, DeviceList& list) {
  return devicesDirectAndThrough("Global::Get_device_pkid_List_given_location_pkid", id,
                                 &QTFTPDB_DEVICE_TABLE::build_list_given_fklocation,
                                 qtftpdb_get_devicepool_table(),
                                 &QTFTPDB_DEVICEPOOL_TABLE::build_list_given_fklocation,
                                 &QTFTPDB_DEVICE_TABLE::build_list_given_fkdevicepool, list);
}

bool Global::Get_device_pkid_List_given_callingsearchspace_pkid(const std::string& id,
                                                                DeviceList& list) {
  return devicesDirectAndThrough("Global::Get_device_pkid_List_given_callingsearchspace_pkid", id,
                                 &QTFTPDB_DEVICE_TABLE::build_list_given_fkcallingsearchspace,
                                 qtftpdb_get_devicepool_table(),
                                 &QTFTPDB_DEVICEPOOL_TABLE::build_list_given_fkcallingsearchspace,
                                 &QTFTPDB_DEVICE_TABLE::build_list_given_fkdevicepool, list);
}

// MLPP domain is reached directly and through the common device configuration rather than the
// pool, with the same duplicates rule.
bool Global::Get_device_pkid_List_given_mlppdomain_pkid(const std::string& id, DeviceList& list) {
  return devicesDirectAndThrough(
      "Global::Get_device_pkid_List_given_mlppdomain_pkid", id,
      &QTFTPDB_DEVICE_TABLE::build_list_given_fkmlppdomain, qtftpdb_get_commondeviceconfig_table(),
      &QTFTPDB_COMMONDEVICECONFIG_TABLE::build_list_given_fkmlppdomain,
      &QTFTPDB_DEVICE_TABLE::build_list_given_fkcommondeviceconfig, list);
}

bool Global::Get_device_pkid_List_given_softkeytemplate_pkid(const std::string& id,
                                                             DeviceList& list) {
  return devicesDirectAndThrough(
      "Global::Get_device_pkid_List_given_softkeytemplate_pkid", id,
      &QTFTPDB_DEVICE_TABLE::build_list_given_fksoftkeytemplate,
      qtftpdb_get_commondeviceconfig_table(),
      &QTFTPDB_COMMONDEVICECONFIG_TABLE::build_list_given_fksoftkeytemplate,
      &QTFTPDB_DEVICE_TABLE::build_list_given_fkcommondeviceconfig, list);
}

// Feature control policy is reached directly and through the common phone configuration.
bool Global::Get_device_pkid_List_given_featurecontrolpolicy_pkid(const std::string& id,
                                                                  DeviceList& list) {
  return devicesDirectAndThrough(
      "Global::Get_device_pkid_List_given_featurecontrolpolicy_pkid", id,
      &QTFTPDB_DEVICE_TABLE::build_list_given_fkfeaturecontrolpolicy,
      qtftpdb_get_commonphoneconfig_table(),
      &QTFTPDB_COMMONPHONECONFIG_TABLE::build_list_given_fkfeaturecontrolpolicy,
      &QTFTPDB_DEVICE_TABLE::build_list_given_fkcommonphoneconfig, list);
}

// Appends without clearing. The result is true whenever the list is non-empty afterwards, even if
// this configuration added nothing.
bool Global::Get_VPN_device_pkid_List_given_commonphoneconfig_pkid(const std::string& id,
                                                                   DeviceList& list) {
  QTFTPDB_DEVICE_LIST none;
  qtftpdb_get_device_table().build_list_given_fkcommonphoneconfig(id, none, addDevicePkidToList,
                                                                  &list, QTFTPDB_APPEND);
  return !list.empty();
}

bool Global::Get_device_pkid_List_given_vpngroup_pkid(const std::string& id, DeviceList& list) {
  return devicesOfPhoneConfigs(id, &QTFTPDB_COMMONPHONECONFIG_TABLE::build_list_given_fkvpngroup,
                               list);
}

bool Global::Get_device_pkid_List_given_vpnprofile_pkid(const std::string& id, DeviceList& list) {
  return devicesOfPhoneConfigs(id, &QTFTPDB_COMMONPHONECONFIG_TABLE::build_list_given_fkvpnprofile,
                               list);
}

// Gateway → group/gateway maps → each VPN group → its phone configurations → devices, all into one
// list. A device reached through two groups is listed twice.
bool Global::Get_device_pkid_List_given_vpngateway_pkid(const std::string& id, DeviceList& list) {
  QTFTPDB_VPNGROUPVPNGATEWAYMAP_LIST maps;
  if (!qtftpdb_get_vpngroupvpngatewaymap_table().build_list_given_fkvpngateway(
          id, maps, nullptr, nullptr, QTFTPDB_CLEAR)) {
    // This is the only early false: no map rows name the gateway. Later, empty groups simply add
    // nothing.
    return false;
  }
  for (const QTFTPDB_VPNGROUPVPNGATEWAYMAP& map : maps) {
    Get_device_pkid_List_given_vpngroup_pkid(*map.fkvpngroup_m, list);
  }
  return !list.empty();
}

bool Global::Get_device_pkid_List_given_defaults_table_pkid(const std::string& id,
                                                            DeviceList& list) {
  QTFTPDB_DEFAULTS defaults;
  // A missing defaults row is traced at the detailed level only, and the result is false.
  if (!qtftpdb_get_defaults_row_given_defaults_pkid(id, defaults)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "Global::Get_device_pkid_List_given_defaults_table_pkidDefaults Row not found");
    return false;
  }
  // A context of its own per call, so that two scans cannot share one.
  selectDevice listOfDevices{defaults.tkmodel_m, defaults.tkdeviceprotocol_m, &list};
  QTFTPDB_DEVICE_LIST matched;
  // A default-constructed row is passed as the match template; getDeviceRowsGivenModel ignores it.
  QTFTPDB_DEVICE match;
  // The result is build_custom_list's own return value, not whether any pkid was pushed.
  return qtftpdb_get_device_table().build_custom_list(match, matched, getDeviceRowsGivenModel,
                                                      &listOfDevices, QTFTPDB_CLEAR);
}

// Ascending priority: members with priorities 3, 1, 2 come out as 1, 2, 3.
bool Global::telvanegroupmemberCompFunc(const QTFTPDB_TELVANEGROUPMEMBER& a,
                                        const QTFTPDB_TELVANEGROUPMEMBER& b) {
  return a.priority_m < b.priority_m;
}

// Ascending selection order, so the first map after sorting is the preferred NTP server.
bool Global::ntpserverdatetimesettingCompFunc(const QTFTPDB_NTPSERVERDATETIMESETTINGMAP& a,
                                              const QTFTPDB_NTPSERVERDATETIMESETTINGMAP& b) {
  return a.selectionorder_m < b.selectionorder_m;
}

// Ascending priority for the gateways of a VPN group.
bool Global::vpngroupmemberCompFunc(const QTFTPDB_VPNGROUPVPNGATEWAYMAP& a,
                                    const QTFTPDB_VPNGROUPVPNGATEWAYMAP& b) {
  return a.priority_m < b.priority_m;
}

// Ascending selection order for the patterns of a dial rule.
bool Global::dialrulespatternmapListCompFunc(const QTFTPDB_DIALRULESPATTERNMAP& a,
                                             const QTFTPDB_DIALRULESPATTERNMAP& b) {
  return a.selectionorder_m < b.selectionorder_m;
}

bool Global::patternparametermapListCompFunc(const QTFTPDB_PATTERNPARAMETERMAP& a,
                                             const QTFTPDB_PATTERNPARAMETERMAP& b) {
  // Ascending selection order for the parameters of a pattern.
  return a.selectionorder_m < b.selectionorder_m;
}

bool Global::Get_vpngroupvpngatewaymap_List_given_fkvpngroup(
    const std::string& id, QTFTPDB_VPNGROUPVPNGATEWAYMAP_LIST& list) {
  return sortedMembers(qtftpdb_get_vpngroupvpngatewaymap_table(),
                       &QTFTPDB_VPNGROUPVPNGATEWAYMAP_TABLE::build_list_given_fkvpngroup, id, list,
                       vpngroupmemberCompFunc,
                       "Global::Get_vpngroupmember_List_given_fkvpngroup(%s), *** "
                       "vpngroupvpngatewaymap Record not found ***");
}

bool Global::Get_dialrulespatternmap_List_given_fkdialrules(
    const std::string& id, QTFTPDB_DIALRULESPATTERNMAP_LIST& list) {
  return sortedMembers(qtftpdb_get_dialrulespatternmap_table(),
                       &QTFTPDB_DIALRULESPATTERNMAP_TABLE::build_list_given_fkdialrules, id, list,
                       dialrulespatternmapListCompFunc,
                       "Global::Get_dialrulespatternmap_List_given_fkdialrules(%s), *** "
                       "dialrulespatternmap Record not found ***");
}

bool Global::Get_patternparametermap_List_given_fkdialrulespatternmap(
    const std::string& id, QTFTPDB_PATTERNPARAMETERMAP_LIST& list) {
  return sortedMembers(qtftpdb_get_patternparametermap_table(),
                       &QTFTPDB_PATTERNPARAMETERMAP_TABLE::build_list_given_fkdialrulespatternmap,
                       id, list, patternparametermapListCompFunc,
                       "Global::Get_patternparametermap_List_given_fkdialrulespatternmap(%s), *** "
                       "patternparametermap Record not found ***");
}

// Same steps as sortedMembers, written out: a cleared index lookup, a trace and false on a miss,
// otherwise a sort by priority.
bool Global::Get_telvanegroupmember_List_given_fktelvanegroup(
    const std::string& id, QTFTPDB_TELVANEGROUPMEMBER_LIST& list) {
  if (!qtftpdb_get_telvanegroupmember_table().build_list_given_fktelvanegroup(
          id, list, nullptr, nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "Global::Get_telvanegroupmember_List_given_fktelvanegroup(%s), *** telvanegroupmember "
           "Record not found ***",
           id.c_str());
    return false;
  }
  sortRows(list, telvanegroupmemberCompFunc);
  return true;
}

// Same steps, sorted by selection order so that callers can take the first map as the preferred
// server.
bool Global::Get_ntpserverdatetimesettingmap_List_given_fkdatetimesetting(
    const std::string& id, QTFTPDB_NTPSERVERDATETIMESETTINGMAP_LIST& list) {
  if (!qtftpdb_get_ntpserverdatetimesettingmap_table().build_list_given_fkdatetimesetting(
          id, list, nullptr, nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "Global::Get_ntpserverdatetimesettingmap_List_given_fkdatetimesetting(%s), *** "
           "ntpserverdatetimesettingmap Record not found ***",
           id.c_str());
    return false;
  }
  sortRows(list, ntpserverdatetimesettingCompFunc);
  return true;
}

bool Global::Get_ntpserver_given_fkdatetimesetting(const std::string& id,
                                                   QTFTPDB_NTPSERVER& ntpsRow) {
  QTFTPDB_NTPSERVERDATETIMESETTINGMAP_LIST maps;
  if (!Get_ntpserverdatetimesettingmap_List_given_fkdatetimesetting(id, maps)) {
    return false;
  }
  // The lookup above succeeded, so the list has at least one map. After sorting, the first map has
  // the lowest selection order: orders 3 and 1 give the server of order 1.
  const std::string& server = *maps.begin()->fkntpserver_m;
  // Only that one server is tried. If its row is missing, the result is false even when other maps
  // name servers that exist.
  if (!qtftpdb_get_ntpserver_row_given_ntpserver_pkid(server, ntpsRow)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "Global::Get_ntpserver_given_fkdatetimesetting(%s), *** ntpserver Record(%s) not found "
           "***",
           id.c_str(), server.c_str());
    return false;
  }
  return true;
}
