// The three device lookups of the change handling, each over the tables' own indexes.
#include "notify/DeviceLookupUtil.h"

#include "generated/imdb/blfdirectedcallpark.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/dialrules.h"
#include "generated/imdb/enduserdevicemap.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

// Per-device results and the final count trace at detailed level; an empty mapping, a missing
// device row and the profile summary trace at significant level.
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;

// The mapping rows of one kind whose index column holds the key, as (row key, device key).
template <class List, class Table, class Build>
std::vector<std::pair<std::string, std::string>> mappedDevices(Table& table, Build build,
                                                               const std::string& key) {
  // Fills `rows` from the index that `build` names, with no filter callback and QTFTPDB_CLEAR. It
  // then copies each row's own key and the device key read through fkdevice_m, so the caller gets
  // plain strings, one pair per mapping row, in list order.
  List rows;
  (table.*build)(key, rows, nullptr, nullptr, QTFTPDB_CLEAR);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& row : rows) {
    pairs.emplace_back(row.pkid_m, *row.fkdevice_m);
  }
  return pairs;
}

}  // namespace

// Chooses the index and both trace formats by type. Any other type leaves noRows null, so nothing
// is looked up and the answer depends only on what the caller passed in. Example: result holds 2
// requests and a numplan maps to 3 devices, one of whose rows is missing; 2 are appended, 4 are
// counted and true is returned.
bool DeviceLookupUtil::find(CHANGE_NOTIFY type, const std::string& key, BuildInfoList& result) {
  std::vector<std::pair<std::string, std::string>> rows;
  const char* noRows = nullptr;
  const char* missing = nullptr;
  switch (type) {
    case CN_NUMPLAN:
      rows = mappedDevices<QTFTPDB_DEVICENUMPLANMAP_LIST>(
          qtftpdb_get_devicenumplanmap_table(),
          &QTFTPDB_DEVICENUMPLANMAP_TABLE::build_list_given_fknumplan, key);
      noRows =
          "DeviceLookupUtil::find(), eCN[%d], *** No devicenumplanmap found for numplan "
          "pkid[%s] ***";
      missing =
          "DeviceLookupUtil::find(), eCN[%d], *** device id[%s] Not Found, numplan[%s] "
          "mapped to devicenumplanmap[%s] ***";
      break;
    case CN_NUMPLAN_DIRECTED_CALL_PARK:
      rows = mappedDevices<QTFTPDB_BLFDIRECTEDCALLPARK_LIST>(
          qtftpdb_get_blfdirectedcallpark_table(),
          &QTFTPDB_BLFDIRECTEDCALLPARK_TABLE::build_list_given_fknumplan, key);
      noRows =
          "DeviceLookupUtil::find(), eCN[%d], *** No blfdirectedcallpark found for directed "
          "call park numplan pkid[%s] ***";
      missing =
          "DeviceLookupUtil::find(), eCN[%d], *** device id[%s] Not Found, directed call "
          "park numplan[%s] mapped to blfdirectedcallpark[%s] ***";
      break;
    case CN_ENDUSER:
      rows = mappedDevices<QTFTPDB_ENDUSERDEVICEMAP_LIST>(
          qtftpdb_get_enduserdevicemap_table(),
          &QTFTPDB_ENDUSERDEVICEMAP_TABLE::build_list_given_fkenduser, key);
      noRows =
          "DeviceLookupUtil::find(), eCN[%d], *** No enduserdevicemap found for enduser "
          "pkid[%s] ***";
      missing =
          "DeviceLookupUtil::find(), eCN[%d], *** device id[%s] Not Found, enduser[%s] "
          "mapped to enduserdevicemap[%s] ***";
      break;
    default:
      break;
  }
  if (noRows != nullptr) {
    // No mapping rows returns false at once, even when the caller's vector already holds requests,
    // and the final count trace is skipped.
    if (rows.empty()) {
      tracef(kSignificant, noRows, type, key.c_str());
      return false;
    }
    for (const auto& [rowKey, deviceKey] : rows) {
      QTFTPDB_DEVICE device;
      // A mapping whose device row is gone is traced with the mapping's key and skipped; the
      // remaining devices are still appended.
      if (!qtftpdb_get_device_row_given_device_pkid(deviceKey, device)) {
        tracef(kSignificant, missing, type, deviceKey.c_str(), key.c_str(), rowKey.c_str());
        continue;
      }
      // Starts from the update defaults and fills only the device's key, model and protocol.
      CNF_BUILD_INFO request = resetBuildInfo();
      request.Pkid = device.pkid_m;
      request.Model = device.tkmodel_m;
      request.Proto = device.tkdeviceprotocol_m;
      tracef(kDetail, "DeviceLookupUtil::find(), eCN[%d], pkid[%s], m[%d], p[%d]", type,
             request.Pkid.c_str(), request.Model, request.Proto);
      result.push_back(std::move(request));
    }
  }
  tracef(kDetail, "DeviceLookupUtil::find(), eCN[%d], pkid[%s]. Found [%d]devices.", type,
         key.c_str(), static_cast<int>(result.size()));
  // True whenever the vector holds anything, including requests that were already in it before the
  // call.
  return !result.empty();
}

bool DeviceLookupUtil::extensionMobilityDynamicGivenDevicePkidMatch(
    const QTFTPDB_EXTENSIONMOBILITYDYNAMIC& row, bool& /*quit*/, void* app_object) {
  // app_object must point to an EmAppObject, as getEmDevices passes its own. A row matches when
  // its fkdevice_currentloginprofile equals devicePkid; quit is left untouched.
  const auto& wanted = *static_cast<const EmAppObject*>(app_object);
  return *row.fkdevice_currentloginprofile_m == wanted.devicePkid;
}

bool DeviceLookupUtil::getEmDevices(const std::string& profile, BuildInfoList& result) {
  result.clear();
  EmAppObject wanted{profile, false};
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC_LIST rows;
  // The fkdevice index is searched with the profile key, and the callback compares each row's
  // current login profile with that same key.
  qtftpdb_get_extensionmobilitydynamic_table().build_list_given_fkdevice(
      profile, rows, &extensionMobilityDynamicGivenDevicePkidMatch, &wanted, QTFTPDB_CLEAR);
  for (const QTFTPDB_EXTENSIONMOBILITYDYNAMIC& row : rows) {
    CNF_BUILD_INFO request = resetBuildInfo();
    // Each request carries only the row's device key; model and protocol stay at their defaults.
    request.Pkid = *row.fkdevice_m;
    result.push_back(std::move(request));
  }
  if (result.empty()) {
    tracef(kSignificant,
           "DeviceLookupUtil::getEmDevices(),*** No extensionmobilitydynamic records found for "
           "id[%s] ***",
           profile.c_str());
    return false;
  }
  tracef(kSignificant, "DeviceLookupUtil::getEmDevices(), found [%d] devices using EM profile(%s)",
         static_cast<int>(result.size()), profile.c_str());
  return true;
}

bool DeviceLookupUtil::GetDialPatternType(CNF_BUILD_INFO& request) {
  // An empty key fails without a lookup; on either failure the request is left unchanged.
  if (request.Pkid.empty()) {
    return false;
  }
  QTFTPDB_DIALRULES row;
  if (!qtftpdb_get_dialrules_row_given_dialrules_pkid(request.Pkid, row)) {
    return false;
  }
  request.DialPatternType = row.tkdialpattern_m;
  return true;
}
