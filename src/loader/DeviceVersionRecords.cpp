/*
 * Gathers, for one device, copies of its device row and of the rows its configuration refers to
 * from the in-memory tables, then derives the device's configuration version stamp as the greatest
 * of their stamps. A load runs loadDevice, which resets every flag and then calls loadRecords.
 * loadRecords fetches rows in a fixed order because later lookups read flags and rows set by
 * earlier ones: extension mobility login, the EMCC dynamic row, and the common device and phone
 * configuration. Each found row sets its m_is_ flag, and getversionstamp compares only the stamps
 * whose flag is set, so row copies left over from an earlier device never count.
 */
#include "loader/DeviceVersionRecords.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "generated/imdb/processconfig.h"
#include "generated/imdb/productsupportsfeature.h"
#include "generated/imdb/typesupportsfeature.h"
#include "generated/imdb/vpngroupvpngatewaymap.h"
#include "imdb/StrDict.h"
#include "platform/AsciiCase.h"

namespace {

// The first row of a per-device table that names the device, copied into `row`.
template <class List, class Table, class Row>
bool firstOfDevice(Table& table, const std::string& device, Row& row) {
  // The list is filled with every row whose fkdevice equals the device key; only the first row in
  // list order is kept.
  List list;
  if (!table.build_list_given_fkdevice(device, list, nullptr, nullptr, QTFTPDB_CLEAR) ||
      list.empty()) {
    // On failure `row` is left untouched and may still hold an earlier device's values, so callers
    // must rely on the returned flag, not on the row.
    return false;
  }
  row = *list.begin();
  return true;
}

// Looks a row up by its pkid; an empty key finds nothing.
template <class Row, class Get>
bool byKey(const std::string* key, Row& row, Get get) {
  // A null or empty key returns false without calling `get`, so a missing foreign key never
  // becomes a lookup of an empty pkid, and `row` keeps its old contents.
  return key != nullptr && !key->empty() && get(*key, row);
}

// Interned keys are nullable pointers. A null one reads as a function-local static empty string,
// so the returned reference stays valid after the call and can be concatenated into trace text.
const std::string& text(const std::string* interned) {
  static const std::string empty;
  return interned != nullptr ? *interned : empty;
}

bool isMlppDomainIdentifier(const QTFTPDB_PROCESSCONFIG& row, const QTFTPDB_PROCESSCONFIG&,
                            bool& quit, void*) {
  // The parameter name is lower-cased before comparing, so any letter case of the name matches.
  // quit is set to the same value as the result.
  quit = platform::asciiLower(row.paramname_m) == "mlppdomainidentifier";
  return quit;
}

}  // namespace

// The process node whose processconfig rows give the enterprise-wide hotspot profile in
// loadHotspotProfile.
const std::string QTFTPDB_DeviceVersionRecords::ENTERPRISE_NODE_PKID =
    "00000000-1111-0000-0000-000000000000";
// -1 means the hotspot feature's enum has not been found yet. It is shared by all bundles and
// filled on first success.
std::atomic<int> QTFTPDB_DeviceVersionRecords::supportsFeatureHotspotProfileEnum{-1};

QTFTPDB_DeviceVersionRecords::QTFTPDB_DeviceVersionRecords(int supportFeatureVpnClient,
                                                           int deviceProtocolSip, int classEmcc,
                                                           int modelEmcc, int modelP405,
                                                           int modelP412) {
  // Stores the six model, class, protocol and feature numbers, then clears the stamp and every
  // flag.
  reset(supportFeatureVpnClient, deviceProtocolSip, classEmcc, modelEmcc, modelP405, modelP412);
}

// Does nothing here; arguments are still evaluated at every call site.
void QTFTPDB_DeviceVersionRecords::AppTracef(QTFTPDB_DeviceVersionRecordsTraceLevel, const char*,
                                             ...) const {}

void QTFTPDB_DeviceVersionRecords::reset(int supportFeatureVpnClient, int deviceProtocolSip,
                                         int classEmcc, int modelEmcc, int modelP405,
                                         int modelP412) {
  // These numbers are compared against table values in loadRecords, loadVpn and legacySipPhone, so
  // they must be set before any load.
  m_SUPPORT_FEATURE_VPN_CLIENT = supportFeatureVpnClient;
  m_DEVICE_PROTOCOL_SIP = deviceProtocolSip;
  m_CLASS_EMCC = classEmcc;
  m_MODEL_EMCC = modelEmcc;
  m_MODEL_NORVA_IP_PHONE_P405 = modelP405;
  m_MODEL_NORVA_P412 = modelP412;
  reset();
}

void QTFTPDB_DeviceVersionRecords::reset() {
  // An empty stamp is what getversionstamp returns when no device is loaded.
  m_versionstamp.clear();
  for (bool* flag : {&m_is_device,
                     &m_is_typegroupversion,
                     &m_is_mlppdomain,
                     &m_is_commonphoneconfig,
                     &m_is_defaults,
                     &m_is_devicepool,
                     &m_is_commondeviceconfig,
                     &m_is_sipprofile,
                     &m_is_dialrules,
                     &m_is_phonetemplate,
                     &m_is_securityprofile,
                     &m_is_devicemobilitydynamic,
                     &m_is_extensionmobilitydynamic,
                     &m_is_wirelesslanprofilegroup,
                     &m_is_wifihotspotprofile,
                     &m_is_deviceProfile,
                     &m_is_vpngroup,
                     &m_is_vpnprofile,
                     &m_is_vpngateway,
                     &m_is_emremotedynamic,
                     &m_is_bEMLogin,
                     &m_is_bEMCCHomeLogin,
                     &m_is_emccdynamic,
                     &m_is_bSupportsVPN,
                     &m_is_devicerelatedversionstamp}) {
    *flag = false;
  }
  // The gateway list is appended to by loadVpn, so clearing it here keeps one device's gateways
  // from adding to the next device's list.
  m_vpngatewayList.clear();
}

bool QTFTPDB_DeviceVersionRecords::loadDevice(const std::string& pkid) {
  AppTracef(QTFTPDB_TRACE_LEVEL_DETAILED, "QTFTPDB_DeviceVersionRecords::loadDevice(%s)",
            pkid.c_str());
  reset();
  // The id is set before the empty check so that traces written during this call name the
  // requested key even on failure.
  m_deviceId = pkid;
  if (pkid.empty()) {
    return false;
  }
  if (!qtftpdb_get_device_row_given_device_pkid(pkid, m_deviceRow)) {
    AppTracef(QTFTPDB_TRACE_LEVEL_ERROR,
              "QTFTPDB_DeviceVersionRecords::loadDevice(%s), *** device Record Not Found ***",
              pkid.c_str());
    return false;
  }
  // Later per-device lookups use the key exactly as the device row holds it, not the caller's
  // string.
  m_deviceId = m_deviceRow.pkid_m;
  m_is_device = true;
  return loadRecords();
}

bool QTFTPDB_DeviceVersionRecords::loadDevice(int idx) {
  AppTracef(QTFTPDB_TRACE_LEVEL_DETAILED, "QTFTPDB_DeviceVersionRecords::loadDevice(%d)", idx);
  reset();
  m_deviceId.clear();
  // On a miss, m_deviceId stays empty and every flag stays false, so getversionstamp returns an
  // empty stamp.
  if (!qtftpdb_get_device_table().find_ith_record(idx, m_deviceRow)) {
    AppTracef(QTFTPDB_TRACE_LEVEL_ERROR,
              "QTFTPDB_DeviceVersionRecords::loadDevice(%d), *** device ith[%d] Record Not "
              "Found ***",
              idx, idx);
    return false;
  }
  m_deviceId = m_deviceRow.pkid_m;
  m_is_device = true;
  return loadRecords();
}

void QTFTPDB_DeviceVersionRecords::loadTrace(QTFTPDB_DeviceVersionRecordsTraceLevel level,
                                             const std::string& text) const {
  // Every helper's trace carries the loadRecords prefix, whichever step wrote it.
  AppTracef(level, "QTFTPDB_DeviceVersionRecords::loadRecords(), For DeviceId[%s] *** %s ***",
            m_deviceId.c_str(), text.c_str());
}

void QTFTPDB_DeviceVersionRecords::loadExtensionMobility() {
  // Without the hoteling flag, the extension mobility, login and profile flags stay false from
  // reset.
  if (!m_deviceRow.allowhotelingflag_m) {
    return;
  }
  m_is_extensionmobilitydynamic = firstOfDevice<QTFTPDB_EXTENSIONMOBILITYDYNAMIC_LIST>(
      qtftpdb_get_extensionmobilitydynamic_table(), m_deviceId, m_extensionmobilitydynamicRow);
  if (!m_is_extensionmobilitydynamic) {
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "extensionmobilitydynamic Record Not Found");
    return;
  }
  const std::string& profile = text(m_extensionmobilitydynamicRow.fkdevice_currentloginprofile_m);
  // A login counts as soon as the current login profile key is set, even if that profile's device
  // row is missing. Example: a key that the device table lacks gives m_is_bEMLogin true and
  // m_is_deviceProfile false, which makes loadMlppDomain skip the device's own domain.
  m_is_bEMLogin = !profile.empty();
  m_is_deviceProfile =
      !profile.empty() && qtftpdb_get_device_row_given_device_pkid(profile, m_deviceProfileRow);
  if (!m_is_deviceProfile) {
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "deviceProfile Record[" + profile + "] Not Found");
  }
}

void QTFTPDB_DeviceVersionRecords::loadRemoteLogins() {
  if (firstOfDevice<QTFTPDB_EMREMOTEDYNAMIC_LIST>(qtftpdb_get_emremotedynamic_table(), m_deviceId,
                                                  m_emremotedynamicRow)) {
    const QTFTPDB_EMREMOTEDYNAMIC& r = m_emremotedynamicRow;
    // A found row counts only if at least one of the four temporary TFTP addresses is set. A row
    // with all four empty leaves the flag false, and its stamp is then ignored.
    m_is_emremotedynamic = !r.temptftp1v4_m.empty() || !r.temptftp1v6_m.empty() ||
                           !r.temptftp2v4_m.empty() || !r.temptftp2v6_m.empty();
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED,
              std::string("emremotedynamic Record was Found. is_emrd =") +
                  (m_is_emremotedynamic ? "true" : "false"));
  } else {
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "emremotedynamic Record Not Found");
  }
  // m_is_bEMCCHomeLogin was set by loadRecords before this call; the EMCC dynamic row is sought
  // only for EMCC models or classes.
  if (!m_is_bEMCCHomeLogin) {
    return;
  }
  m_is_emccdynamic = firstOfDevice<QTFTPDB_EMCCDYNAMIC_LIST>(qtftpdb_get_emccdynamic_table(),
                                                             m_deviceId, m_emccdynamicRow);
  loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, m_is_emccdynamic
                                              ? "emccdynamic Record was Found. is_emccd =true"
                                              : "emccdynamic Record Not Found");
}

void QTFTPDB_DeviceVersionRecords::loadMlppDomain() {
  // For a logged-in device the domain comes only from the login profile. Otherwise it comes from
  // the device row, and each fallback below runs only if the id is still empty. Example: profile
  // found with no domain, then the common device configuration's domain, then the service
  // parameter.
  std::string id =
      m_is_bEMLogin ? (m_is_deviceProfile ? text(m_deviceProfileRow.fkmlppdomain_m) : std::string())
                    : text(m_deviceRow.fkmlppdomain_m);
  if (id.empty() && m_is_commondeviceconfig) {
    id = text(m_commondeviceconfigRow.fkmlppdomain_m);
  }
  if (id.empty()) {
    // Reads the service parameter, which is the last source; an empty value leaves m_is_mlppdomain
    // false.
    id = GetParamValueForServiceParamName("MLPPDomainIdentifier");
  }
  if (id.empty()) {
    return;
  }
  m_is_mlppdomain = qtftpdb_get_mlppdomain_row_given_mlppdomain_pkid(id, m_mlppdomainRow);
  if (!m_is_mlppdomain) {
    loadTrace(QTFTPDB_TRACE_LEVEL_ERROR, "mlppdomain Record[" + id + "] Not Found");
  }
}

bool QTFTPDB_DeviceVersionRecords::loadRecords() {
  const QTFTPDB_DEVICE& device = m_deviceRow;
  // Must be set before loadRemoteLogins, which reads it. A device counts when either its model or
  // its class matches the EMCC value.
  m_is_bEMCCHomeLogin = device.tkmodel_m == m_MODEL_EMCC || device.tkclass_m == m_CLASS_EMCC;
  m_is_typegroupversion = qtftpdb_get_typegroupversionstamp_row_given_typegroupversionstamp_enum(
      1, m_typegroupversionRow);
  if (!m_is_typegroupversion) {
    loadTrace(QTFTPDB_TRACE_LEVEL_ERROR, "typegroupversionstamp Record[1] Not Found");
  }
  m_is_devicerelatedversionstamp = firstOfDevice<QTFTPDB_DEVICERELATEDVERSIONSTAMP_LIST>(
      qtftpdb_get_devicerelatedversionstamp_table(), m_deviceId, m_devicerelatedversionstampRow);
  loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, m_is_devicerelatedversionstamp
                                              ? "devicerelatedversionstamp Record was Found."
                                              : "devicerelatedversionstamp Record Not Found");
  // Order matters: loadExtensionMobility sets the login flags used by loadMlppDomain and the phone
  // template choice. loadRemoteLogins sets m_is_emccdynamic, which picks the model, protocol and
  // security profile below.
  loadExtensionMobility();
  loadRemoteLogins();

  // mustFind traces an error even when the key is empty, because these references are expected on
  // every device.
  const auto mustFind = [&](bool found, const char* table, const std::string* key) {
    if (!found) {
      loadTrace(QTFTPDB_TRACE_LEVEL_ERROR,
                std::string(table) + " Record[" + text(key) + "] Not Found");
    }
    return found;
  };
  // mayFind traces only when a key was set but its row is missing; an unset optional reference is
  // not an error.
  const auto mayFind = [&](bool found, const char* table, const std::string* key) {
    if (!found && !text(key).empty()) {
      loadTrace(QTFTPDB_TRACE_LEVEL_ERROR,
                std::string(table) + " Record[" + text(key) + "] Not Found");
    }
    return found;
  };
  m_is_commonphoneconfig =
      mustFind(byKey(device.fkcommonphoneconfig_m, m_commonphoneconfigRow,
                     qtftpdb_get_commonphoneconfig_row_given_commonphoneconfig_pkid),
               "commonphoneconfig", device.fkcommonphoneconfig_m);

  // When an EMCC dynamic row was found, its model and protocol replace the device's for the
  // defaults lookup and the VPN feature check. The hotspot check still uses the device row's own
  // values.
  const int model = m_is_emccdynamic ? m_emccdynamicRow.tkmodel_m : device.tkmodel_m;
  const int protocol =
      m_is_emccdynamic ? m_emccdynamicRow.tkdeviceprotocol_m : device.tkdeviceprotocol_m;
  QTFTPDB_DEFAULTS_LIST defaults;
  m_is_defaults = qtftpdb_get_defaults_table().build_list_given_mfi_tkmodel_tkdeviceprotocol(
                      model, protocol, defaults, nullptr, nullptr, QTFTPDB_CLEAR) &&
                  !defaults.empty();
  if (m_is_defaults) {
    // Only the first defaults row for the model and protocol pair is kept.
    m_defaultsRow = *defaults.begin();
  } else {
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "defaults Record Not Found");
  }

  m_is_devicepool = mustFind(byKey(device.fkdevicepool_m, m_devicepoolRow,
                                   qtftpdb_get_devicepool_row_given_devicepool_pkid),
                             "devicepool", device.fkdevicepool_m);
  // Must be loaded before loadMlppDomain, which falls back to this row's domain.
  m_is_commondeviceconfig =
      mustFind(byKey(device.fkcommondeviceconfig_m, m_commondeviceconfigRow,
                     qtftpdb_get_commondeviceconfig_row_given_commondeviceconfig_pkid),
               "commondeviceconfig", device.fkcommondeviceconfig_m);
  loadMlppDomain();
  m_is_sipprofile = mayFind(byKey(device.fksipprofile_m, m_sipprofileRow,
                                  qtftpdb_get_sipprofile_row_given_sipprofile_pkid),
                            "sipprofile", device.fksipprofile_m);
  m_is_dialrules = mayFind(
      byKey(device.fkdialrules_m, m_dialrulesRow, qtftpdb_get_dialrules_row_given_dialrules_pkid),
      "dialrules", device.fkdialrules_m);
  const std::string* templateKey =
      m_is_bEMLogin ? m_extensionmobilitydynamicRow.fkphonetemplate_m : device.fkphonetemplate_m;
  m_is_phonetemplate = mayFind(byKey(templateKey, m_phonetemplateRow,
                                     qtftpdb_get_phonetemplate_row_given_phonetemplate_pkid),
                               "phonetemplate", templateKey);
  const std::string* securityKey =
      m_is_emccdynamic ? m_emccdynamicRow.fksecurityprofile_m : device.fksecurityprofile_m;
  m_is_securityprofile = mayFind(byKey(securityKey, m_securityprofileRow,
                                       qtftpdb_get_securityprofile_row_given_securityprofile_pkid),
                                 "securityprofile", securityKey);
  m_is_devicemobilitydynamic = firstOfDevice<QTFTPDB_DEVICEMOBILITYDYNAMIC_LIST>(
      qtftpdb_get_devicemobilitydynamic_table(), m_deviceId, m_devicemobilitydynamicRow);
  if (!m_is_devicemobilitydynamic) {
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "devicemobilitydynamic Record Not Found");
  }
  m_is_wirelesslanprofilegroup =
      byKey(device.fkwirelesslanprofilegroup_m, m_wirelesslanprofilegroupRow,
            qtftpdb_get_wirelesslanprofilegroup_row_given_wirelesslanprofilegroup_pkid);
  if (!m_is_wirelesslanprofilegroup) {
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "wirelesslanprofilegroup Record Not Found");
  }
  loadHotspotProfile();
  loadVpn(model, protocol);
  // True whenever loadDevice reached this call; missing related rows only clear their own flags
  // and never fail the load.
  return m_is_device;
}

void QTFTPDB_DeviceVersionRecords::loadHotspotProfile() {
  // The enum is looked up by moniker only while it is still unknown. If no row matches, it stays
  // -1 and the lookup repeats on every load.
  if (supportsFeatureHotspotProfileEnum.load() == -1) {
    QTFTPDB_TYPESUPPORTSFEATURE_LIST features;
    if (qtftpdb_get_typesupportsfeature_table().build_list_given_moniker(
            "SUPPORTS_FEATURE_HOTSPOT_PROFILE", features, nullptr, nullptr, QTFTPDB_CLEAR) &&
        !features.empty()) {
      supportsFeatureHotspotProfileEnum.store(features.begin()->enum_m);
    }
  }
  const int feature = supportsFeatureHotspotProfileEnum.load();
  // Without the feature enum, or when the device's model and protocol do not support it, the
  // hotspot flag stays false.
  if (feature == -1 ||
      !modelSupportsFeature(m_deviceRow.tkmodel_m, feature, m_deviceRow.tkdeviceprotocol_m)) {
    return;
  }
  const auto hotspot = qtftpdb_get_wifihotspotprofile_row_given_wifihotspotprofile_pkid;
  m_is_wifihotspotprofile =
      byKey(m_deviceRow.fkwifihotspotprofile_m, m_wifihotspotprofileRow, hotspot);
  if (!m_is_wifihotspotprofile) {
    // Looked up again into a local copy, so this fallback does not depend on
    // m_is_commonphoneconfig.
    QTFTPDB_COMMONPHONECONFIG common;
    m_is_wifihotspotprofile =
        byKey(m_deviceRow.fkcommonphoneconfig_m, common,
              qtftpdb_get_commonphoneconfig_row_given_commonphoneconfig_pkid) &&
        byKey(common.fkwifihotspotprofile_m, m_wifihotspotprofileRow, hotspot);
  }
  if (!m_is_wifihotspotprofile) {
    // Rows hold their process node as the dictionary's copy of the key.
    const std::string* enterprise = qtftpdb_getStrDict2().find(ENTERPRISE_NODE_PKID);
    QTFTPDB_PROCESSCONFIG_LIST rows;
    // Takes the first WifiHotspotProfile parameter row of the enterprise node for service 11; its
    // value is used as the profile pkid.
    m_is_wifihotspotprofile =
        qtftpdb_get_processconfig_table().build_list_given_mfi_fkprocessnode_paramname_tkservice(
            enterprise, "WifiHotspotProfile", 11, rows, nullptr, nullptr, QTFTPDB_CLEAR) &&
        !rows.empty() && byKey(&rows.begin()->paramvalue_m, m_wifihotspotprofileRow, hotspot);
  }
}

void QTFTPDB_DeviceVersionRecords::loadVpn(int model, int protocol) {
  // Uses the model and protocol chosen in loadRecords, so an EMCC dynamic row decides VPN support.
  m_is_bSupportsVPN = modelSupportsFeature(model, m_SUPPORT_FEATURE_VPN_CLIENT, protocol);
  if (!m_is_bSupportsVPN) {
    return;
  }
  // The common phone configuration counts only when this load found it.
  const QTFTPDB_COMMONPHONECONFIG* common =
      m_is_commonphoneconfig ? &m_commonphoneconfigRow : nullptr;
  // Without a VPN group neither the profile nor the gateways are sought, and their flags stay
  // false.
  m_is_vpngroup = common != nullptr && byKey(common->fkvpngroup_m, m_vpngroupRow,
                                             qtftpdb_get_vpngroup_row_given_vpngroup_pkid);
  if (!m_is_vpngroup) {
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "vpngroup Record Not Found");
    return;
  }
  // The profile is optional: the gateways are still gathered when it is missing.
  m_is_vpnprofile = byKey(common->fkvpnprofile_m, m_vpnprofileRow,
                          qtftpdb_get_vpnprofile_row_given_vpnprofile_pkid);
  if (!m_is_vpnprofile) {
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "vpnprofile Record Not Found");
  }
  QTFTPDB_VPNGROUPVPNGATEWAYMAP_LIST members;
  if (!qtftpdb_get_vpngroupvpngatewaymap_table().build_list_given_fkvpngroup(
          m_vpngroupRow.pkid_m, members, nullptr, nullptr, QTFTPDB_CLEAR) ||
      members.empty()) {
    loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "vpngroupvpngatewaymap Records Not Found");
    return;
  }
  // A gateway missing from its table is traced and skipped, and the others are still kept.
  // m_is_vpngateway becomes true once at least one is found.
  for (const QTFTPDB_VPNGROUPVPNGATEWAYMAP& member : members) {
    QTFTPDB_VPNGATEWAY gateway;
    if (byKey(member.fkvpngateway_m, gateway, qtftpdb_get_vpngateway_row_given_vpngateway_pkid)) {
      m_vpngatewayList.push_back(gateway);
      m_is_vpngateway = true;
    } else {
      loadTrace(QTFTPDB_TRACE_LEVEL_DETAILED, "vpngateway Records Not Found");
    }
  }
}

std::string QTFTPDB_DeviceVersionRecords::latestGatewayStamp() const {
  std::string latest;
  for (const QTFTPDB_VPNGATEWAY& gateway : m_vpngatewayList) {
    // Stamps compare as strings, so the result is the lexicographically greatest one. An empty
    // list gives an empty string.
    latest = std::max(latest, gateway.versionstamp_m);
  }
  return latest;
}

bool QTFTPDB_DeviceVersionRecords::legacySipPhone(int protocol, int model) const {
  // Both conditions must hold: the SIP protocol and one of the two listed models.
  return protocol == m_DEVICE_PROTOCOL_SIP &&
         (model == m_MODEL_NORVA_IP_PHONE_P405 || model == m_MODEL_NORVA_P412);
}

std::string QTFTPDB_DeviceVersionRecords::getversionstamp() {
  if (!m_is_device) {
    // Returns the stamp cleared by reset, so it is empty after a failed load.
    return m_versionstamp;
  }
  // A row whose flag is false gives an empty string, which never beats kZeroStamp in
  // getVersionStamp. This keeps stale row copies from earlier loads out of the result.
  const auto stamp = [](bool counts, const std::string& value) {
    return counts ? value : std::string();
  };
  m_versionstamp = getVersionStamp(
      m_deviceRow.tkdeviceprotocol_m, m_deviceRow.tkmodel_m, m_deviceRow.versionstamp_m,
      stamp(m_is_devicerelatedversionstamp, m_devicerelatedversionstampRow.versionstamp_m),
      stamp(m_is_typegroupversion, m_typegroupversionRow.versionstamp_m),
      stamp(m_is_mlppdomain, m_mlppdomainRow.versionstamp_m),
      stamp(m_is_commonphoneconfig, m_commonphoneconfigRow.versionstamp_m),
      stamp(m_is_defaults, m_defaultsRow.versionstamp_m),
      stamp(m_is_devicepool, m_devicepoolRow.versionstamp_m),
      stamp(m_is_sipprofile, m_sipprofileRow.versionstamp_m),
      stamp(m_is_dialrules, m_dialrulesRow.versionstamp_m),
      stamp(m_is_phonetemplate, m_phonetemplateRow.versionstamp_m),
      stamp(m_is_securityprofile, m_securityprofileRow.versionstamp_m),
      stamp(m_is_devicemobilitydynamic, m_devicemobilitydynamicRow.versionstamp_m),
      stamp(m_is_bEMLogin, m_extensionmobilitydynamicRow.versionstamp_m),
      stamp(m_is_wirelesslanprofilegroup, m_wirelesslanprofilegroupRow.versionstamp_m),
      stamp(m_is_wifihotspotprofile, m_wifihotspotprofileRow.versionstamp_m),
      stamp(m_is_deviceProfile, m_deviceProfileRow.versionstamp_m),
      stamp(m_is_vpngroup, m_vpngroupRow.versionstamp_m),
      stamp(m_is_vpnprofile, m_vpnprofileRow.versionstamp_m),
      stamp(m_is_vpngateway, latestGatewayStamp()),
      stamp(m_is_bEMCCHomeLogin && m_is_emremotedynamic, m_emremotedynamicRow.versionstamp_m));
  return m_versionstamp;
}

std::string QTFTPDB_DeviceVersionRecords::getVersionStamp(
    int protocol, int model, const std::string& device,
    const std::string& devicerelatedversionstamp, const std::string& typegroupversionstamp,
    const std::string& mlppdomain, const std::string& commonphoneconfig,
    const std::string& defaults, const std::string& devicepool, const std::string& sipprofile,
    const std::string& dialrules, const std::string& phonetemplate,
    const std::string& securityprofile, const std::string& devicemobilitydynamic,
    const std::string& extensionmobilitydynamic, const std::string& wirelesslanprofilegroup,
    const std::string& wifihotspotprofile, const std::string& deviceProfile,
    const std::string& vpngroup, const std::string& vpnprofile, const std::string& vpngateway,
    const std::string& emremotedynamic) {
  // Starting at kZeroStamp means the result is never below it, and empty inputs for absent rows
  // never win. Example: if only the device stamp and one profile stamp are set, the larger of the
  // two by string order is returned.
  std::string latest = kZeroStamp;
  // dialrules is left out of this list because it counts only for the phones checked just below.
  for (const std::string* s :
       {&device, &devicerelatedversionstamp, &typegroupversionstamp, &mlppdomain,
        &commonphoneconfig, &defaults, &devicepool, &sipprofile, &phonetemplate, &securityprofile,
        &devicemobilitydynamic, &extensionmobilitydynamic, &wirelesslanprofilegroup,
        &wifihotspotprofile, &deviceProfile, &vpngroup, &vpnprofile, &vpngateway,
        &emremotedynamic}) {
    latest = std::max(latest, *s);
  }
  if (legacySipPhone(protocol, model)) {
    latest = std::max(latest, dialrules);
  }
  return latest;
}

bool QTFTPDB_DeviceVersionRecords::modelSupportsFeature(int model, int feature, int protocol) {
  QTFTPDB_PRODUCTSUPPORTSFEATURE_LIST rows;
  // Support means at least one productsupportsfeature row exists for the model, protocol and
  // feature triple.
  const bool found = qtftpdb_get_productsupportsfeature_table()
                         .build_list_given_mfi_tkmodel_tkdeviceprotocol_tksupportsfeature(
                             model, protocol, feature, rows, nullptr, nullptr, QTFTPDB_CLEAR) &&
                     !rows.empty();
  AppTracef(QTFTPDB_TRACE_LEVEL_DETAILED,
            "QTFTPDB_DeviceVersionRecords::modelSupportsFeature(M[%d] F[%d] P[%d]), %s", model,
            feature, protocol, found ? "Found" : "Not Found");
  return found;
}

std::string QTFTPDB_DeviceVersionRecords::GetParamValueForServiceParamName(
    const std::string& paramname) {
  QTFTPDB_PROCESSCONFIG_LIST rows;
  // A default row is passed; the filter's second parameter is unnamed and unused, so only the
  // filter decides which rows are kept.
  const QTFTPDB_PROCESSCONFIG match;
  if (qtftpdb_get_processconfig_table().build_custom_list(match, rows, &isMlppDomainIdentifier,
                                                          nullptr, QTFTPDB_CLEAR) &&
      !rows.empty()) {
    // Only the first kept row's value is returned.
    return rows.begin()->paramvalue_m;
  }
  AppTracef(QTFTPDB_TRACE_LEVEL_DETAILED,
            "QTFTPDB_DeviceVersionRecords::GetParamValueForServiceParamName(%s), *** no "
            "processconfig Record Found ***",
            paramname.c_str());
  // An empty result makes loadMlppDomain leave m_is_mlppdomain false.
  return {};
}
