// The endpoint phone element of an MGCP gateway file.
#include "xml/CXMLGatewayPhone.h"

#include <cstdlib>
#include <memory>

#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicemobilitydynamic.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/deviceprivacydynamic.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/typestatus.h"
#include "platform/trace/SDIScope.h"
#include "servicecore/ClusterSecurity.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/CXMLStatic.h"
#include "xml/GatewayElements.h"
#include "xml/Global.h"
#include "xml/PhoneSections.h"
#include "xml/Utf8Cut.h"

namespace {

// Feature numbers passed to CProductSupportsFeature::ProductSupportsFeature: 1 gates the
// phone-service, subscribed-service and extension-mobility children, 38 or 39 the
// deviceSecurityMode leaf.
constexpr int kSupportsPhoneServices = 1;
constexpr int kSupportsSecurity38 = 38;
constexpr int kSupportsSecurity39 = 39;

// The first row of `table` for the device; the empty row when it has none.
template <class Row, class List, class Table>
bool firstOfDevice(const Table& table, const std::string& devicePkid, Row& row) {
  List rows;
  // False when the device's list cannot be built; `row` is then left as the caller declared it.
  if (!table.build_list_given_fkdevice(devicePkid, rows, nullptr, nullptr, QTFTPDB_CLEAR)) {
    return false;
  }
  row = *rows.begin();
  return true;
}

std::string statusName(int status) {
  QTFTPDB_TYPESTATUS row;
  // Empty text when the status enum has no row, so the status leaf is still written.
  return qtftpdb_get_typestatus_row_given_typestatus_enum(status, row) ? row.name_m : std::string();
}

// The decrypted SSH password, cut to the length the endpoint takes. Only lengths reach a trace.
std::string sshPassword(const std::string& stored) {
  if (stored.empty()) {
    return {};
  }
  unsigned char* clear = nullptr;
  const bool ok =
      decryptCredentials(reinterpret_cast<const unsigned char*>(stored.c_str()), &clear);
  // The clear text is released with std::free by `owner` on every return below, the failure path
  // included.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owner(clear, &std::free);
  if (!ok || clear == nullptr) {
    return {};
  }
  std::string password(reinterpret_cast<const char*>(clear));
  // The limit is CXMLGatewayPhone::kSshPasswordMax; a password of exactly that length is kept
  // whole.
  if (password.size() > CXMLGatewayPhone::kSshPasswordMax) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "sshPassword Len[%d] Out-Of-Range, Truncating to Len[%d]",
           static_cast<int>(password.size()), static_cast<int>(CXMLGatewayPhone::kSshPasswordMax));
    cutUtf8(password, CXMLGatewayPhone::kSshPasswordMax);
  }
  return password;
}

// The device value unless it is the default marker, then the next source unless it is missing
// or also the marker, then the parameter (default 0).
int inherited(int device, int marker, bool nextFound, int next, const char* parameter) {
  // Example with marker 3: device 1 gives 1; device 3 with a found next source of 2 gives 2;
  // device 3 with next 3 or no next source reads the enterprise parameter, 0 when unset.
  if (device != marker) {
    return device;
  }
  if (nextFound && next != marker) {
    return next;
  }
  return CXMLStatic::XMLEnterpriseParamsCache.GetInt(parameter, 0);
}

}  // namespace

// Builds the device element of one gateway endpoint from its device row and the rows it
// references; children appear in the order NewChild is called, so locale slots are taken before
// their values are worked out.
void CXMLGatewayPhone::BuildFromRSForGW(const std::string& id) {
  SDIScope scope("CXMLIPPhone::BuildFromIdForGW()", SDI_TFTP_BUILD);
  QTFTPDB_DEVICE device;
  if (!qtftpdb_get_device_row_given_device_pkid(id, device)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, " *** device Record [%s] Not Found ***",
           id.c_str());
    // An unknown pkid leaves the element without name or children.
    return;
  }
  PhoneSections& sections = phoneSections();
  CXMLEnterpriseParamsCache& params = CXMLStatic::XMLEnterpriseParamsCache;
  // These point into `device` and are used only for traces while it lives.
  const char* pkid = device.pkid_m.c_str();
  const char* name = device.name_m.c_str();
  PutName("device");
  PutAttribute("xsi:type", "dcx:XIPPhone");
  PutAttribute("ctiid", stringFromLong(device.ctiid_m));
  PutAttribute("uuid", toMSString(device.pkid_m));
  // Any protocol other than kDeviceProtocolSip is written as SCCP.
  PutChild("deviceProtocol", device.tkdeviceprotocol_m == kDeviceProtocolSip ? "SIP" : "SCCP");

  QTFTPDB_SECURITYPROFILE profile;
  if (!qtftpdb_get_securityprofile_row_given_securityprofile_pkid(*device.fksecurityprofile_m,
                                                                  profile)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           " [%s][%d,%d] securityprofile Record Not Found ***", pkid, device.tkmodel_m,
           device.tkdeviceprotocol_m);
  }
  // SSH credentials are written when the cluster is secure and the profile encrypts TFTP files, or
  // whenever the profile does not exclude digest credentials.
  if ((clusterSecurity().clusterIsSecure() && profile.tftpencryptedflag_m) ||
      !profile.excludedigestcredflag_m) {
    PutChild("sshUserId", device.sshuserid_m);
    PutChild("sshPassword", sshPassword(device.sshpassword_m));
  }
  sections.loadInformation(*NewChild(), device.specialloadinformation_m, device.tkmodel_m,
                           device.tkdeviceprotocol_m, false);
  PutVendorConfig(*this, Global::Get_device_xml_given_device_pkid(device.pkid_m));
  PutChild("versionStamp", device.versionstamp_m);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "Pkid[%s], Name[%s], versionstamp[%s]", pkid, name,
         device.versionstamp_m.c_str());
  sections.addOnModuleList(*NewChild(), device);

  // Slot reserved here so the user locale sits after the add-on modules even though its value
  // needs the lookups below.
  CXMLElement* userLocale = NewChild();
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  if (!firstOfDevice<QTFTPDB_EXTENSIONMOBILITYDYNAMIC, QTFTPDB_EXTENSIONMOBILITYDYNAMIC_LIST>(
          qtftpdb_get_extensionmobilitydynamic_table(), device.pkid_m, login)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLIPPhone::BuildFromIdForGW(), Pkid[%s], Name[%s], No extensionmobilitydynamic "
           "Record Found.",
           pkid, name);
  }
  const std::string& loginProfile = *login.fkdevice_currentloginprofile_m;
  // With a current login profile the locale of the login row wins, otherwise the device's own.
  int locale = loginProfile.empty() ? device.tkuserlocale_m : login.tkuserlocale_m;
  // A locale of 0 or less falls back to the common device config, then to DefaultUserLocale; e.g.
  // device 0 with config 5 gives 5.
  if (locale <= 0 && !device.fkcommondeviceconfig_m->empty()) {
    QTFTPDB_COMMONDEVICECONFIG common;
    if (qtftpdb_get_commondeviceconfig_row_given_commondeviceconfig_pkid(
            *device.fkcommondeviceconfig_m, common)) {
      locale = common.tkuserlocale_m;
    } else {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
             "Pkid[%s] Name[%s] commondeviceconfig Record[%s] Not Found ***", pkid, name,
             device.fkcommondeviceconfig_m->c_str());
    }
  }
  if (locale <= 0) {
    locale = params.GetInt("DefaultUserLocale", 0);
  }
  sections.userLocaleTFTP(*userLocale, locale);

  QTFTPDB_DEVICEPOOL pool;
  bool poolFound = false;
  // The pool is looked up only when the device names one; poolFound later decides whether pool
  // values may stand in for the device's.
  if (!device.fkdevicepool_m->empty()) {
    poolFound = qtftpdb_get_devicepool_row_given_devicepool_pkid(*device.fkdevicepool_m, pool);
    if (!poolFound) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
             "Pkid[%s] Name[%s]No devicepool Record[%s] Found.", pkid, name,
             device.fkdevicepool_m->c_str());
    }
  }
  // The network locale slot is reserved before the country is settled, as with the user locale.
  CXMLElement* networkLocale = NewChild();
  int country = device.tkcountry_m;
  // Country order: the device's, else the roaming pool of the first mobility row if it names one,
  // else the home pool if found, else DefaultNetworkLocale.
  if (country <= 0) {
    QTFTPDB_DEVICEMOBILITYDYNAMIC mobility;
    if (!firstOfDevice<QTFTPDB_DEVICEMOBILITYDYNAMIC, QTFTPDB_DEVICEMOBILITYDYNAMIC_LIST>(
            qtftpdb_get_devicemobilitydynamic_table(), device.pkid_m, mobility)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
             "Pkid[%s] Name[%s]No devicemobilitydynamic Record Found.", pkid, name);
    }
    const std::string& roaming = *mobility.fkdevicepool_devicemobility_m;
    if (roaming.empty()) {
      if (poolFound) {
        country = pool.tkcountry_m;
      }
    } else {
      QTFTPDB_DEVICEPOOL roamingPool;
      if (qtftpdb_get_devicepool_row_given_devicepool_pkid(roaming, roamingPool)) {
        country = roamingPool.tkcountry_m;
      } else {
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
               "Pkid[%s] Name[%s]No roaming devicepool Record[%s] Found.", pkid, name,
               roaming.c_str());
      }
    }
    if (country <= 0) {
      country = params.GetInt("DefaultNetworkLocale", 0);
    }
  }
  // The one country value feeds both the network locale and its info child.
  sections.networkLocale(*networkLocale, country);
  sections.networkLocaleInfo(*NewChild(), country);

  const int product = device.tkproduct_m;
  const int protocol = device.tkdeviceprotocol_m;
  if (CProductSupportsFeature::ProductSupportsFeature(product, kSupportsSecurity38, protocol) ||
      CProductSupportsFeature::ProductSupportsFeature(product, kSupportsSecurity39, protocol)) {
    // With clusterSecuritymode unset or 0 the mode is the literal 1; otherwise it comes from the
    // security profile.
    PutChild("deviceSecurityMode", params.GetInt("clusterSecuritymode", 0) != 0
                                       ? stringFromLong(profile.tkdevicesecuritymode_m)
                                       : std::string("1"));
  }
  if (CProductSupportsFeature::ProductSupportsFeature(product, kSupportsPhoneServices, protocol)) {
    sections.phoneServiceURLs(*NewChild(), device.pkid_m);
    sections.subscribedServices(*NewChild(), device.pkid_m);
    // Hoteling devices get the default profile, the extension-mobility flag, the logged-in
    // profile's name when one is set, and the login time and duration of the
    // extensionmobilitydynamic row.
    if (device.allowhotelingflag_m) {
      CXMLElement* defaultProfile = NewChild();
      defaultProfile->PutName("defaultProfile");
      defaultProfile->PutAttribute("uuid", toMSString(device.ikdevice_defaultprofile_m));
      PutChild("enableExtensionMobility", "true");
      if (!loginProfile.empty()) {
        QTFTPDB_DEVICE profileDevice;
        if (qtftpdb_get_device_row_given_device_pkid(loginProfile, profileDevice)) {
          PutChild("currentProfileName", profileDevice.name_m);
        } else {
          tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, " *** device Record [%s] Not Found ***",
                 loginProfile.c_str());
        }
      }
      PutChild("loginTime", stringFromLong(login.logintime_m));
      PutChild("loginDuration", stringFromLong(login.loginduration_m));
    }
  }
  PutChild("builtInBridgeStatus", statusName(device.tkstatus_builtinbridge_m));
  QTFTPDB_DEVICEPRIVACYDYNAMIC privacy;
  if (firstOfDevice<QTFTPDB_DEVICEPRIVACYDYNAMIC, QTFTPDB_DEVICEPRIVACYDYNAMIC_LIST>(
          qtftpdb_get_deviceprivacydynamic_table(), device.pkid_m, privacy)) {
    PutChild("callInfoPrivacyStatus", statusName(privacy.tkstatus_callinfoprivate_m));
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           " *** deviceprivacydynamic Record [%s] Not Found ***", pkid);
    // Without a privacy row the leaf is still written, empty.
    PutChild("callInfoPrivacyStatus", "");
  }
  QTFTPDB_COMMONPHONECONFIG phoneConfig;
  bool phoneConfigFound = false;
  // Only a device naming a common phone config reads one; phoneConfigFound feeds the
  // personalization fallback.
  if (!device.fkcommonphoneconfig_m->empty()) {
    phoneConfigFound = qtftpdb_get_commonphoneconfig_row_given_commonphoneconfig_pkid(
        *device.fkcommonphoneconfig_m, phoneConfig);
    if (!phoneConfigFound) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
             "CXMLIPPhone::BuildFromIdForGW() Pkid[%s] Name[%s]No commonphoneconfig Record[%s] "
             "Found.",
             pkid, name, device.fkcommonphoneconfig_m->c_str());
    }
  }
  // Personalization and barge use 3 as the default marker, join-across-lines and the BLF settings
  // 2.
  PutChild("phonePersonalization",
           stringFromLong(inherited(device.tkphonepersonalization_m, 3, phoneConfigFound,
                                    phoneConfig.tkphonepersonalization_m, "PhonePersonalization")));
  PutChild("rollover", stringFromLong(device.tkoutboundcallrollover_m));
  PutChild("singleButtonBarge",
           stringFromLong(inherited(device.tkbarge_m, 3, poolFound, pool.tkbarge_m,
                                    "SingleButtonBargeCBargePolicy")));
  PutChild("joinAcrossLines",
           stringFromLong(inherited(device.tkstatus_joinacrosslines_m, 2, poolFound,
                                    pool.tkstatus_joinacrosslines_m, "JoinAcrossLinesPolicy")));
  // Only the exact text "T" enables pickup; any other value, lower case included, or an unset
  // parameter gives false.
  PutChild("autoCallPickupEnable",
           params.GetString("AutoCallPickupEnabled") == "T" ? "true" : "false");
  // The BLF settings have no middle source: the device value unless it is 2, else the parameter.
  PutChild("blfAudibleAlertSettingOfIdleStation",
           stringFromLong(inherited(device.tkstatus_audiblealertingidle_m, 2, false, 0,
                                    "BLFAudibleAlertSettingIdleStation")));
  PutChild("blfAudibleAlertSettingOfBusyStation",
           stringFromLong(inherited(device.tkstatus_audiblealertingbusy_m, 2, false, 0,
                                    "BLFAudibleAlertSettingBusyStation")));
  sections.authenticationMode(*NewChild(), profile.tkauthenticationmode_m);
  sections.certificateOperation(*NewChild(), device.tkcertificateoperation_m);
  // Dual-mode devices get the device mobility XML looked up by their pkid; others the mobilityXML
  // text, which takes no device.
  NewChild()->PutXML(device.isdualmode_m ? sections.deviceMobilityXML(device.pkid_m)
                                         : sections.mobilityXML());
}
