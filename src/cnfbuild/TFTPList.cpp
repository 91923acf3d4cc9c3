// The build list: selections of devices and group rows, the walk over them, the formats a
// device accepts, and the reset of the group-level caches before a full build.
#include "cnfbuild/TFTPList.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "cnfbuild/BuildFileNames.h"
#include "cnfbuild/TFTPListLegacy.h"
#include "generated/imdb/certificateservicecertificatemap.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicemobilitydynamic.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/dialrules.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/featurecontrolpolicy.h"
#include "generated/imdb/mgcp.h"
#include "generated/imdb/softkeytemplate.h"
#include "generated/imdb/ucserviceprofile.h"
#include "notify/CNFTableIndex.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"

namespace {

using DeviceList = std::list<std::string>;
using DeviceByKey = bool (QTFTPDB_DEVICE_TABLE::*)(const std::string&, QTFTPDB_DEVICE_LIST&,
                                                   QTFTPDB_DEVICE_TABLE::FilterFunc, void*,
                                                   QTFTPDB_LIST_OP) const;
using GlobalLookup = bool (*)(const std::string&, DeviceList&);

// Used wherever a lookup should apply to any protocol rather than to the device's own protocol.
constexpr int kDeviceProtocolNotSpecified = CProductSupportsFeature::kDeviceProtocolNotSpecified;

// The classes whose files are built at request time (phones and the cross-cluster device).
bool isRequestTimeClass(int deviceClass) {
  // Only these five class values count as request-time classes. Any other class gives false.
  switch (deviceClass) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 249:
      return true;
    default:
      return false;
  }
}

// The failure handling of a list built without one: the file operation has traced the failure.
class TraceOnlyFailures : public BuildFailureHandling {
 public:
  // Both overloads do nothing, so a list made by the default constructor only traces its failures.
  void handleException(const odbc::SQLException&) override {}
  void handleException() override {}
};

TraceOnlyFailures& traceOnlyFailures() {
  // A function-local static: one instance shared by every default-constructed list, created on
  // first use and living until process exit, so no list outlives it.
  static TraceOnlyFailures failures;
  return failures;
}

// Appends the devices whose column `byKey` is key and whose file is built ahead of requests.
void addFilteredDevices(DeviceByKey byKey, const std::string& key, DeviceList& devices) {
  // The table's own result list is never used. The filter callback appends the pkids to devices,
  // and QTFTPDB_APPEND keeps entries added by earlier calls.
  QTFTPDB_DEVICE_LIST none;
  (qtftpdb_get_device_table().*byKey)(key, none, Global::addDevicePkidToList, &devices,
                                      QTFTPDB_APPEND);
}

// Every device whose file is built ahead of requests.
void addAllDevices(DeviceList& devices) {
  QTFTPDB_DEVICE_LIST none;
  // The filter callback decides which devices are appended, so the result may be narrower than the
  // whole device table.
  qtftpdb_get_device_table().build_custom_list(
      QTFTPDB_DEVICE(), none, Global::addAllDevicePkidToList, &devices, QTFTPDB_APPEND);
}

void traceFound(const char* format, const DeviceList& devices, const std::string& key) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, format, static_cast<int>(devices.size()),
         key.c_str());
}

void traceNone(const char* format, const std::string& key) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, format, key.c_str());
}

// The devices listed for a column of the device table, with the traces of both outcomes.
void byDeviceColumn(DeviceByKey byKey, const char* column, const std::string& key,
                    DeviceList& devices) {
  addFilteredDevices(byKey, key, devices);
  // The emptiness test covers the whole list, including anything that was in devices before this
  // call.
  if (devices.empty()) {
    traceNone((std::string("No Device Records Found for ") + column + "[%s]").c_str(), key);
  } else {
    traceFound((std::string("Found [%d]Device Records for ") + column + "[%s]").c_str(), devices,
               key);
  }
}

// The devices of a group lookup, which traces its own empty result.
void byLookup(GlobalLookup lookup, const char* what, const std::string& key, DeviceList& devices) {
  // A failed lookup and an empty result both leave tracing to the lookup itself, so this only
  // traces a non-empty find.
  if (lookup(key, devices) && !devices.empty()) {
    traceFound((std::string("Found [%d]Device Records for ") + what + "[%s]").c_str(), devices,
               key);
  }
}

bool addVendorConfigDevice(const QTFTPDB_DEVICE& row, bool& quit, void* list) {
  // Forwards to checkGroupVendorConfigSupport. That function appends only devices whose product
  // supports multi-level vendor config, and it always returns false.
  return checkGroupVendorConfigSupport(row, quit, list);
}

// A Wi-Fi hotspot profile: its devices, else those of the common phone configurations that
// name it; with none of either, every device when the enterprise names a hotspot profile.
void byWifiHotspot(const std::string& key, DeviceList& devices) {
  addFilteredDevices(&QTFTPDB_DEVICE_TABLE::build_list_given_fkwifihotspotprofile, key, devices);
  // Directly assigned devices win. The common-phone-configuration route is used only when no
  // device names the profile itself.
  if (!devices.empty()) {
    traceFound("Found [%d]Device Records for Wi-Fi Hotspot[%s]", devices, key);
    return;
  }
  QTFTPDB_COMMONPHONECONFIG_LIST configs;
  qtftpdb_get_commonphoneconfig_table().build_list_given_fkwifihotspotprofile(
      key, configs, nullptr, nullptr, QTFTPDB_CLEAR);
  // Devices of every common phone configuration that names the profile are appended into one list,
  // in configuration order.
  for (const QTFTPDB_COMMONPHONECONFIG& config : configs) {
    addFilteredDevices(&QTFTPDB_DEVICE_TABLE::build_list_given_fkcommonphoneconfig, config.pkid_m,
                       devices);
  }
  if (devices.empty()) {
    // When no device is reached either way, the enterprise parameter decides the outcome. If it is
    // empty, nothing is selected. If it is set, every device whose file is built ahead of requests
    // is selected.
    if (CXMLStatic::XMLEnterpriseParamsCache.GetString("WifiHotspotProfile").empty()) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "No Records Found for wifi hotspot profile");
      return;
    }
    addAllDevices(devices);
  }
}

// A wireless LAN profile group: its devices, else the devices of the pools that name it.
void byWirelessLanGroup(const std::string& key, DeviceList& devices) {
  addFilteredDevices(&QTFTPDB_DEVICE_TABLE::build_list_given_fkwirelesslanprofilegroup, key,
                     devices);
  // Devices naming the group directly win. Otherwise the devices of every pool that names the
  // group are appended, pool by pool.
  if (!devices.empty()) {
    traceFound("Found [%d]Device Records for wirelesslanprofile[%s]", devices, key);
    return;
  }
  QTFTPDB_DEVICEPOOL_LIST pools;
  qtftpdb_get_devicepool_table().build_list_given_fkwirelesslanprofilegroup(key, pools, nullptr,
                                                                            nullptr, QTFTPDB_CLEAR);
  for (const QTFTPDB_DEVICEPOOL& pool : pools) {
    addFilteredDevices(&QTFTPDB_DEVICE_TABLE::build_list_given_fkdevicepool, pool.pkid_m, devices);
  }
  if (devices.empty()) {
    traceNone("No Device Records Found for wirelesslanprofilegroup[%s]", key);
  }
}

// A device pool: its devices, then every device roaming in it (request-time ones included).
void byDevicePool(const std::string& key, DeviceList& devices) {
  addFilteredDevices(&QTFTPDB_DEVICE_TABLE::build_list_given_fkdevicepool, key, devices);
  QTFTPDB_DEVICEMOBILITYDYNAMIC_LIST none;
  // Mobility rows whose pool is key add their fkdevice through the callback, after the pool's own
  // devices. A device that both belongs to and roams in the pool can appear twice.
  qtftpdb_get_devicemobilitydynamic_table().build_list_given_fkdevicepool(
      key, none, Global::addDeviceMobilityDynamicFkdeviceToList, &devices, QTFTPDB_APPEND);
  if (devices.empty()) {
    traceNone("No Device Records Found for fkdevicepool[%s]", key);
  } else {
    traceFound("Found [%d]Device Records for fkdevicepool[%s]", devices, key);
  }
}

// A phone template: the devices using it and the devices a user is logged in on with it,
// merged in ascending order with both sets kept whole.
void byPhoneTemplate(const std::string& key, DeviceList& devices) {
  DeviceList loggedIn;
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC_LIST none;
  // The logged-in devices are gathered into a separate list so the two sets can be merged below.
  qtftpdb_get_extensionmobilitydynamic_table().build_list_given_fkphonetemplate(
      key, none, Global::addExtensionMobilityDynamicFkdeviceToList, &loggedIn, QTFTPDB_APPEND);
  addFilteredDevices(&QTFTPDB_DEVICE_TABLE::build_list_given_fkphonetemplate, key, devices);
  // std::list::merge interleaves by string order and keeps every element of both lists, duplicates
  // included, leaving loggedIn empty. The result is ascending only when both inputs already are.
  devices.merge(loggedIn);
  if (devices.empty()) {
    traceNone("No Device Records Found for fkphonetemplate[%s]", key);
  } else {
    traceFound("Found [%d]Device Records for fkphonetemplate[%s]", devices, key);
  }
}

// The devices a changed row of tableId affects; false when the change concerns every device.
bool selectByChangedRow(int tableId, const std::string& key, DeviceList& devices) {
  using T = QTFTPDB_DEVICE_TABLE;
  // Only the tables listed here select devices. Any other table returns false, and
  // SelectAllDevices then selects every device.
  switch (tableId) {
    case qtftpdb_callingsearchspace_index:
      byLookup(Global::Get_device_pkid_List_given_callingsearchspace_pkid, "fkcallingsearchspace",
               key, devices);
      return true;
    case qtftpdb_telvanegroup_index:
      byLookup(Global::Get_device_pkid_List_given_telvanegroup_pkid, "telvanegroup", key, devices);
      return true;
    case qtftpdb_commondeviceconfig_index:
      byDeviceColumn(&T::build_list_given_fkcommondeviceconfig, "fkcommondeviceconfig", key,
                     devices);
      return true;
    case qtftpdb_commonphoneconfig_index:
      byDeviceColumn(&T::build_list_given_fkcommonphoneconfig, "fkcommonphoneconfig", key, devices);
      return true;
    // The braces scope the local result list to this case.
    case qtftpdb_commonphoneconfigxml_index: {
      QTFTPDB_DEVICE_LIST none;
      // The callback drops devices whose product lacks multi-level vendor config, so a
      // configuration with devices can still select none.
      qtftpdb_get_device_table().build_list_given_fkcommonphoneconfig(
          key, none, addVendorConfigDevice, &devices, QTFTPDB_APPEND);
      if (devices.empty()) {
        traceNone(
            "No Device Records Found for fkcommonphoneconfig[%s] that support multi-level "
            "vendor config",
            key);
      } else {
        traceFound(
            "Found [%d]Device Records for fkcommonphoneconfig[%s] that support multi-level "
            "vendor config",
            devices, key);
      }
      return true;
    }
    case qtftpdb_datetimesetting_index:
      byLookup(Global::Get_device_pkid_List_given_datetimesetting_pkid, "datetimesetting", key,
               devices);
      return true;
    case qtftpdb_defaults_index:
      byLookup(Global::Get_device_pkid_List_given_defaults_table_pkid, "defaults change", key,
               devices);
      return true;
    case qtftpdb_devicepool_index:
      byDevicePool(key, devices);
      return true;
    case qtftpdb_dialrules_index:
    // A pattern-map change is matched against the device's fkdialrules column, just like a
    // dial-rules change, so key is compared as a dial-rules pkid.
    case qtftpdb_dialrulespatternmap_index:
      byDeviceColumn(&T::build_list_given_fkdialrules, "fkdialrules", key, devices);
      return true;
    case qtftpdb_enduser_index:
      byDeviceColumn(&T::build_list_given_fkenduser, "fkenduser", key, devices);
      return true;
    case qtftpdb_featurecontrolpolicy_index:
      byLookup(Global::Get_device_pkid_List_given_featurecontrolpolicy_pkid,
               "fkfeaturecontrolpolicy", key, devices);
      return true;
    case qtftpdb_location_index:
      byLookup(Global::Get_device_pkid_List_given_location_pkid, "fkclocation", key, devices);
      return true;
    case qtftpdb_mlppdomain_index:
      byLookup(Global::Get_device_pkid_List_given_mlppdomain_pkid, "fkmlppdomain", key, devices);
      return true;
    case qtftpdb_phonetemplate_index:
      byPhoneTemplate(key, devices);
      return true;
    case qtftpdb_region_index:
      byLookup(Global::Get_device_pkid_List_given_region_pkid, "region", key, devices);
      return true;
    case qtftpdb_securityprofile_index:
      byDeviceColumn(&T::build_list_given_fksecurityprofile, "fksecurityprofile", key, devices);
      return true;
    case qtftpdb_sipprofile_index:
      byDeviceColumn(&T::build_list_given_fksipprofile, "fksipprofile", key, devices);
      return true;
    case qtftpdb_softkeytemplate_index:
      byLookup(Global::Get_device_pkid_List_given_softkeytemplate_pkid, "fksoftkeytemplate", key,
               devices);
      return true;
    case qtftpdb_srst_index:
      byLookup(Global::Get_device_pkid_List_given_srst_pkid, "srst", key, devices);
      return true;
    case qtftpdb_vpngateway_index:
      byLookup(Global::Get_device_pkid_List_given_vpngateway_pkid, "vpngateway", key, devices);
      return true;
    case qtftpdb_vpngroup_index:
      byLookup(Global::Get_device_pkid_List_given_vpngroup_pkid, "vpngroup", key, devices);
      return true;
    case qtftpdb_vpnprofile_index:
      byLookup(Global::Get_device_pkid_List_given_vpnprofile_pkid, "vpnprofile", key, devices);
      return true;
    case qtftpdb_wifihotspotprofile_index:
      byWifiHotspot(key, devices);
      return true;
    case qtftpdb_wirelesslanprofilegroup_index:
      byWirelessLanGroup(key, devices);
      return true;
    default:
      return false;
  }
}

// The group kinds: the table whose rows a kind counts through and its name in the traces.
struct GroupKind {
  // The kind's name, used only in MoveNext's traces.
  const char* name;
  // Returns the current row count of the kind's table. MoveNext reads it on every step.
  int (*size)();
};

GroupKind groupKind(RECORD_TYPE type) {
  // Any type other than the five group kinds gives a null size. MoveNext reaches this only for
  // those five, so the null pointer is never called there.
  switch (type) {
    case REC_UNIT:
      return {"REC_UNIT", [] { return qtftpdb_get_mgcp_table().size(); }};
    case REC_DP_OTHER:
      return {"REC_DP_OTHER", [] { return qtftpdb_get_dialrules_table().size(); }};
    case REC_SOFTKEY:
      return {"REC_SOFTKEY", [] { return qtftpdb_get_softkeytemplate_table().size(); }};
    case REC_FCP:
      return {"REC_FCP", [] { return qtftpdb_get_featurecontrolpolicy_table().size(); }};
    case REC_SERVICEPROFILE:
      return {"REC_SERVICEPROFILE", [] { return qtftpdb_get_ucserviceprofile_table().size(); }};
    default:
      return {nullptr, nullptr};
  }
}

// The feature-65 parameter read as a signed decimal (strtol's reading: leading blanks and one
// sign, up to the first other character; no digits read as 0), held to the formats' range.
int formatValue(const std::string& text) {
  // For example, " 3abc" reads as 3 and "abc" reads as 0. Any value below NO_FMT becomes NO_FMT
  // and any above UTF8_XML_FMT becomes UTF8_XML_FMT, so the cast to CNF_FORMAT stays in range.
  const long value = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, NO_FMT, UTF8_XML_FMT));
}

}  // namespace

// Delegates to the main constructor with the shared trace-only handler.
TFTPList::TFTPList() : TFTPList(traceOnlyFailures()) {}

TFTPList::TFTPList(BuildFailureHandling& failures)
    : m_devPkidItr(m_devPkidList.begin()), m_failures(failures) {}

// Ending the list also ends the legacy writer's state through Clear.
TFTPList::~TFTPList() { Clear(); }

void TFTPList::Clear() { TFTPListLegacy::ListEnds(); }

bool TFTPList::SelectByDeviceID(CNF_BUILD_INFO& info) {
  SDIScope scope("TFTPList::SelectByDeviceID", SDI_TFTP_BUILD);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::SelectByDeviceID[%d,%d]", info.Model,
         info.Proto);
  // When the device is not found the list is left at REC_NONE. MoveNext then falls to its default
  // branch, traces an invalid record type and returns false.
  if (!m_deviceRecords.loadDevice(info.Pkid)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "*** Device pkid[%s] Not Found ***",
           info.Pkid.c_str());
    m_RecordType = REC_NONE;
    return false;
  }
  m_cnfFormat = GetSupportsFMT();
  // -2 marks an unread single device that is already loaded here. The first MoveNext turns it into
  // -1 and returns true; the second ends the walk.
  m_deviceIdx = -2;
  m_RecordType = REC_DEVICE;
  return true;
}

void TFTPList::SelectAllDevices(CNF_BUILD_INFO& info) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::SelectAllDevices: Model[%d], Protocol[%d]",
         info.Model, info.Proto);
  m_RecordType = REC_NONE;
  // A selection whose key matches nothing stays at REC_NONE, so the walk yields no record at all.
  m_deviceIdx = 0;
  // The not-supported model list is read once per process and kept by its owner.
  ConfigList notSupported;
  CProductSupportsFeature::GetNotSupportedModels(notSupported);
  TFTPListLegacy::RefreshPoolServers();

  // Cleared first so the selections below append into an empty list, and the emptiness checks then
  // describe only this selection.
  m_devPkidList.clear();
  if (!info.Pkid.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "pkid[%s], tableIndex[%d]", info.Pkid.c_str(),
           info.tableId);
    // A handled table yields either REC_SELECTIVE_DEVICE, with index -1 meaning not started, or an
    // empty walk. It never falls back to every device, even when none matched.
    if (selectByChangedRow(info.tableId, info.Pkid, m_devPkidList)) {
      if (!m_devPkidList.empty()) {
        m_RecordType = REC_SELECTIVE_DEVICE;
        m_deviceIdx = -1;
      }
      m_devPkidItr = m_devPkidList.begin();
      return;
    }
  }
  // Reached with no pkid or with a table the switch does not handle.
  m_RecordType = REC_ALL_DEVICE;
  addAllDevices(m_devPkidList);
  m_devPkidItr = m_devPkidList.begin();
}

void TFTPList::SelectAllUnits() {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::SelectAllUnits()");
  // Every group counter starts at 0. MoveNext increments it before comparing with the table size,
  // so the build-list index runs from 1 to size.
  m_unitIdx = 0;
  m_RecordType = REC_UNIT;
}

void TFTPList::SelectAllDialplans() { SelectAllXMLDialplans(""); }

void TFTPList::SelectAllXMLDialplans(const std::string& pkid) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::SelectAllXMLDialplans(%s)", pkid.c_str());
  // pkid only appears in the trace. Every dial-rules row is walked regardless.
  m_dialruleIdx = 0;
  m_RecordType = REC_DP_OTHER;
}

void TFTPList::SelectAllSoftkeyTemplates(const std::string& pkid) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::SelectAllSoftkeyTemplates(%s)",
         pkid.c_str());
  // pkid is only traced here as well. Every softkey template is walked.
  m_softkeyIdx = 0;
  m_RecordType = REC_SOFTKEY;
}

void TFTPList::SelectAllFeatureControlPolicy(const std::string& pkid) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::SelectAllFeatureControlPolicy(%s)",
         pkid.c_str());
  // pkid is only traced. Every feature control policy is walked.
  m_fcpIdx = 0;
  m_RecordType = REC_FCP;
}

void TFTPList::SelectAllServiceProfiles(const std::string& pkid) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::SelectAllServiceProfiles(%s)",
         pkid.c_str());
  // pkid is only traced. Every service profile is walked.
  m_serviceprofileIdx = 0;
  m_RecordType = REC_SERVICEPROFILE;
}

void TFTPList::loadCurrentDevice() {
  // A device deleted since the selection still makes a record, without its device row.
  m_deviceRecords.loadDevice(*m_devPkidItr);
  // The format is recomputed for each device, because it depends on the device row just loaded.
  m_cnfFormat = GetSupportsFMT();
}

bool TFTPList::MoveNext() {
  switch (m_RecordType) {
    case REC_DEVICE:
      // With a single device the walk is -2, then -1 (true, the preloaded device), then REC_NONE
      // (false). Any other index is traced as invalid and leaves the type unchanged.
      if (m_deviceIdx == -2) {
        m_deviceIdx = -1;
        return true;
      }
      if (m_deviceIdx == -1) {
        m_RecordType = REC_NONE;
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
               "TFTPList::MoveNext() m_RecordType[REC_DEVICE] - After Last Record");
        return false;
      }
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
             "TFTPList::MoveNext() m_RecordType[REC_DEVICE] - Size(%d) @ Record[%d], Invalid "
             "Record Number.",
             1, m_deviceIdx);
      return false;
    case REC_ALL_DEVICE:
      // In an all-device walk the iterator points at the next device to load. It is loaded and
      // then advanced, so after the last device the iterator sits at end and the following call
      // ends the walk.
      if (m_devPkidItr == m_devPkidList.end()) {
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
               "TFTPList::MoveNext() m_RecordType[REC_ALL_DEVICE] - After Last Record[%d]",
               m_deviceIdx);
        m_RecordType = REC_NONE;
        return false;
      }
      // The index counts from 1 for the first device, and is traced when the walk ends.
      ++m_deviceIdx;
      loadCurrentDevice();
      ++m_devPkidItr;
      return true;
    case REC_SELECTIVE_DEVICE:
      // In a selective walk the iterator points at the current device. For example, with three
      // devices the index goes 0, 1, 2 with true, then 3 with false when the iterator reaches end.
      if (m_deviceIdx == -1) {
        m_devPkidItr = m_devPkidList.begin();
        m_deviceIdx = 0;
      } else if (m_devPkidItr != m_devPkidList.end()) {
        ++m_devPkidItr;
        ++m_deviceIdx;
      }
      if (m_devPkidItr == m_devPkidList.end()) {
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
               "TFTPList::MoveNext() m_RecordType[REC_SELECTIVE_DEVICE] - Size(%d) After Last "
               "Record[%d]",
               static_cast<int>(m_devPkidList.size()), m_deviceIdx);
        m_RecordType = REC_NONE;
        return false;
      }
      loadCurrentDevice();
      return true;
    case REC_UNIT:
    case REC_DP_OTHER:
    case REC_SOFTKEY:
    case REC_FCP:
    case REC_SERVICEPROFILE: {
      // Picks the counter of the current kind. The last branch can only be REC_SERVICEPROFILE,
      // since the case labels admit just these five.
      int* const index = m_RecordType == REC_UNIT       ? &m_unitIdx
                         : m_RecordType == REC_DP_OTHER ? &m_dialruleIdx
                         : m_RecordType == REC_SOFTKEY  ? &m_softkeyIdx
                         : m_RecordType == REC_FCP      ? &m_fcpIdx
                                                        : &m_serviceprofileIdx;
      const GroupKind kind = groupKind(m_RecordType);
      // The size is read on every call, so rows added or deleted during the walk move the stop
      // point. For example, with size 3 the indices 1, 2 and 3 give true and 4 gives false.
      const int size = kind.size();
      ++*index;
      if (*index > size) {
        m_RecordType = REC_NONE;
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
               "TFTPList::MoveNext() m_RecordType[%s] - Size(%d) After Last Record[%d]", kind.name,
               size, *index);
        return false;
      }
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "TFTPList::MoveNext() m_RecordType[%s] - Size(%d) @ Record[%d]", kind.name, size,
             *index);
      return true;
    }
    default:
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
             "TFTPList::MoveNext() m_RecordType[%d] - Invalid RecordType",
             static_cast<int>(m_RecordType));
      return false;
  }
}

CNF_FORMAT TFTPList::GetSupportsFMT() {
  const QTFTPDB_DEVICE& row = m_deviceRecords.m_deviceRow;
  // The device's own protocol is tried first, then any protocol. If both give an empty value,
  // UTF8_XML_FMT is kept.
  const std::string supports = CProductSupportsFeature::GetParam(
      row.tkproduct_m, row.tkmodel_m, CProductSupportsFeature::kSupportsTypesOfTftpConfigFiles,
      row.tkdeviceprotocol_m);
  int value = UTF8_XML_FMT;
  if (!supports.empty()) {
    value = formatValue(supports);
  } else {
    const std::string anyProtocol = CProductSupportsFeature::GetParam(
        row.tkproduct_m, row.tkmodel_m, CProductSupportsFeature::kSupportsTypesOfTftpConfigFiles,
        kDeviceProtocolNotSpecified);
    if (!anyProtocol.empty()) {
      value = formatValue(anyProtocol);
    }
  }
  // The unsigned cast makes any negative profile, as well as 2 and above, give NO_FMT. A class
  // outside the request-time set also gives NO_FMT. So only profile 0 or 1 on those five classes
  // keeps the value that was read.
  if (static_cast<unsigned>(row.tkdeviceprofile_m) >= 2 || !isRequestTimeClass(row.tkclass_m)) {
    value = NO_FMT;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "TFTPList::GetSupportsFMT(), Pkid[%s] Name[%s] Class[%d] Product[%d] Model[%d] "
         "Protocol[%d], DevProfile[%d] SUPPORTs[%s], Value[%d]",
         row.pkid_m.c_str(), row.name_m.c_str(), static_cast<int>(row.tkclass_m),
         static_cast<int>(row.tkproduct_m), static_cast<int>(row.tkmodel_m),
         static_cast<int>(row.tkdeviceprotocol_m), static_cast<int>(row.tkdeviceprofile_m),
         supports.c_str(), value);
  return static_cast<CNF_FORMAT>(value);
}

bool TFTPList::SupportsIPPhoneServices() {
  // Only the product is checked, for any protocol; the device's model and protocol play no part.
  return CProductSupportsFeature::ProductSupportsFeature(m_deviceRecords.m_deviceRow.tkproduct_m,
                                                         kSupportsFeatureSupportsIpPhoneServices,
                                                         kDeviceProtocolNotSpecified);
}

// tableId only appears in the trace. Every call clears the same set of caches, whichever table
// changed.
void TFTPList::ClearTableCache(int tableId) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "TFTPList::ClearTableCache(%d), Clear all GROUP Level XML Cache", tableId);
  // Each cache is emptied under its own lock, one at a time: a request-time build meanwhile
  // refills whatever it misses.
  TFTPListLegacy::ClearGroupMaps();
  Global::VMCache.Clear();
  CXMLStatic::XMLCommonPhoneConfigCache.Clear();
  CXMLStatic::XMLSIPProfileCache.Clear();
  CXMLStatic::XMLTelvaneCache.Clear();
  CXMLStatic::XMLDevicePoolCache.Clear();
  // Only the default softkey template part of the defaults cache is cleared. The rest of the
  // defaults cache stays.
  CXMLStatic::XMLDefaultsCache.ClearDefaultSoftkeyTemplate();
  CXMLStatic::XMLTelvaneGroupCache.Clear();
  CXMLStatic::XMLTelvaneGroupMembersCache.Clear();
  CXMLStatic::XMLTVSGroupCache.Clear();
  CXMLStatic::XMLSRSTInfoCache.Clear();
  CXMLStatic::XMLLocationCache.Clear();
  CXMLStatic::XMLRoutePartitionCache.Clear();
  CXMLStatic::XMLNTPServerCache.Clear();
  CXMLStatic::XMLDateTimeSettingCache.Clear();
  CXMLStatic::XMLCallingSearchSpaceCache.Clear();
  CXMLStatic::XMLCallingSearchSpaceMembersCache.Clear();
  CXMLStatic::XMLProcessNodeCache.Clear();
  CXMLStatic::XMLVPNGroupCache.Clear();
  CXMLStatic::XMLEntPhoneServiceCache.Clear();
}

void TFTPList::GetCnf(unsigned char* const& buffer, long* length, CNF_BUILD_TYPE buildType,
                      std::string& name, bool) {
  *length = 0;
  name.clear();
  // Only device records whose format is BIN_TXT_FMT or ALL_FMT reach the legacy writer. Group
  // records and deleted devices give nothing.
  if (!m_deviceRecords.m_is_device || (m_cnfFormat != BIN_TXT_FMT && m_cnfFormat != ALL_FMT)) {
    return;
  }
  // Selective builds skip ALL_FMT devices but still write the legacy file for BIN_TXT_FMT devices.
  if (buildType == CNF_BUILD_SELECTIVE && m_cnfFormat == ALL_FMT) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "TFTPList::GetCnf(), BUILD_SELECTIVE set. Not building legacy format, for [%s]",
           m_deviceRecords.m_deviceRow.name_m.c_str());
    return;
  }
  // The legacy writer gets this list, so it reads this list's device and no other.
  TFTPListLegacy::GetCnf(*this, buffer, length, buildType, name);
}

void TFTPList::RemoveDuplicatetags(std::string& buffer, const std::string& tag) {
  ::RemoveDuplicatetags(buffer, tag);
}

bool isDeviceNeedConfigFile(int deviceClass, CNF_BUILD_INFO& info) {
  // Profile 1 needs a file whatever its class. Any other non-zero profile never needs one.
  if (info.tkdeviceprofile == 1) {
    return true;
  }
  if (info.tkdeviceprofile != 0 || !isRequestTimeClass(deviceClass)) {
    return false;
  }
  ConfigList notSupported;
  CProductSupportsFeature::GetNotSupportedModels(notSupported);
  // A class-0 request-time device needs a file unless its model is listed. A listed entry with an
  // unspecified protocol excludes the model on every protocol; otherwise only on the listed
  // protocol.
  return std::none_of(
      notSupported.begin(), notSupported.end(), [&info](const FeatureConfigFiles& entry) {
        return entry.m_model == info.Model &&
               (entry.m_prot == kDeviceProtocolNotSpecified || entry.m_prot == info.Proto);
      });
}

// Always returns false, so the table's own result list stays empty. Supporting devices go into the
// caller's list instead, and quit is never set, so every row is scanned.
bool checkGroupVendorConfigSupport(const QTFTPDB_DEVICE& row, bool&, void* list) {
  if (CProductSupportsFeature::ProductSupportsFeature(
          row.tkproduct_m, TFTPList::kSupportsFeatureMultiLevelVendorConfig,
          row.tkdeviceprotocol_m)) {
    static_cast<std::list<std::string>*>(list)->push_back(row.pkid_m);
  }
  return false;
}

bool matchCertsWithGdsService(const QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP& row,
                              const QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP&, bool&, void*) {
  // Keeps rows of the CA certificate service. quit is never set, so every matching row is kept.
  return row.tkcertificateservice_m == TFTPList::kCertificateServiceCa;
}
