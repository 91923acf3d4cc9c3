// The full phone document's middle rows (policy file, group sections, the SIP profile block with
// its lines and traffic classes, missed-call logging, load information, vendor and enterprise
// configuration, version stamp, add-on modules, locales), and the reveal of a stored password
// inside a configuration fragment.
#include <cstdlib>
#include <memory>

#include "generated/imdb/commonphoneconfigxml.h"
#include "generated/imdb/enterprisephoneconfigxml.h"
#include "generated/imdb/sipprofile.h"
#include "generated/imdb/typedscpsetting.h"
#include "phonexml/CXMLAddOnModuleList.h"
#include "phonexml/CXMLIPPhone.h"
#include "phonexml/CXMLSCCPLines.h"
#include "phonexml/CXMLSIPLines.h"
#include "phonexml/DscpPrecedenceParams.h"
#include "phonexml/PhoneBuild.h"
#include "phonexml/PhoneFragments.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CFCPDefault.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"

namespace {

constexpr int kSupportsFcp = 103;
constexpr int kSupportsSecurityByDefault = 98;
constexpr int kSupportsVpnClient = 101;
constexpr int kSupportsWirelessLanProfile = 144;
constexpr int kSupportsHotspotProfile = 146;
constexpr int kSupportsLogMissedCallsOption = 92;
constexpr int kSupportsDualBankedFw = 105;
constexpr int kSupportsAdvancedTelepresenceConfig = 173;
constexpr int kSupportsMultiLevelVendorConfig = 91;

// Same helper as the one in CXMLIPPhone.cpp, local to this file.
const char* boolText(bool value) { return value ? "true" : "false"; }

// The tcl text of the last traffic-class row (index order) whose tag is `element`.
std::string trafficClass(const std::string& element) {
  auto& table = qtftpdb_get_typedscpsetting_table();
  std::string tcl;
  const int rows = table.size();
  // Records are read by index from 1 to size and every row is checked, so a later row with the
  // same tag overrides an earlier one; no match leaves the text empty.
  for (int ith = 1; ith <= rows; ++ith) {
    QTFTPDB_TYPEDSCPSETTING row;
    if (table.find_ith_record(ith, row) && row.dscpsettingxmltag_m == element) {
      tcl = row.tclstring_m;
    }
  }
  return tcl;
}

// A status of the login row or device row: 2 falls to the common phone configuration, a
// remaining 2 to the parameter read as a "T" switch.
int primeLineStatus(const PhoneBuild& b, int own, int common, const char* param) {
  int value = own;
  // Example: own 2 with a common row holding 0 gives 0 (false); common also 2 and the parameter
  // "T" gives 1. The common value is used only when the bundle has that row.
  if (value == 2 && b.dRec.m_is_commonphoneconfig) {
    value = common;
  }
  if (value == 2) {
    value = paramText(param) == "T" ? 1 : 0;
  }
  return value;
}

}  // namespace

void CXMLIPPhone::decryptCredentialsAndReplace(std::string& xml, const char* startTag,
                                               const char* endTag) {
  SDIScope scope("decryptCredentialsAndReplace::decryptCredentialsAndReplace", SDI_TFTP_SERVE);
  const std::string start(startTag);
  // s and e are the first positions of the start and end tags anywhere in the text, so only the
  // first tagged value is handled.
  const std::string::size_type s = xml.find(start);
  const std::string::size_type e = xml.find(endTag);
  // A missing tag, or an end tag before the start tag, leaves `xml` unchanged.
  if (e == std::string::npos || s == std::string::npos || s >= e) {
    tracef(SDI_TFTP_SERVE | SDI_LEVEL_ERROR, "Tag [%s] not available for decryption", startTag);
    return;
  }
  // Example: for "<a><password>X</password></a>", s is 3, valueAt 13 and e 14, so `stored` is "X";
  // prefix ends with the start tag and suffix begins with the end tag, so both tags survive either
  // way.
  const std::string::size_type valueAt = s + start.size();
  // When the end tag starts inside the start tag, the length is 0 rather than a wrapped unsigned
  // value.
  const std::string stored = xml.substr(valueAt, e > valueAt ? e - valueAt : 0);
  const std::string prefix = xml.substr(0, valueAt);
  const std::string suffix = xml.substr(e);
  unsigned char* clear = nullptr;
  // An empty value is never passed to decryptCredentials and goes straight to the failure path.
  const bool ok =
      !stored.empty() &&
      decryptCredentials(reinterpret_cast<const unsigned char*>(stored.c_str()), &clear);
  // The clear buffer is freed with std::free on both paths below.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owner(clear, &std::free);
  if (ok && clear != nullptr) {
    // design.md §7: the clear text goes only into the document, never into a trace.
    xml = prefix + reinterpret_cast<const char*>(clear) + suffix;
    return;
  }
  tracef(SDI_TFTP_SERVE | SDI_LEVEL_ERROR, "Decryption failed for %s tag", startTag);
  // On failure the value is dropped and the tags kept, leaving an empty element.
  xml = prefix + suffix;
}

void CXMLIPPhone::putVendorConfigGroups(const CDeviceVersionRecords& dRec) {
  // Only the first XML row of the device's common phone configuration is used; none gives an empty
  // commonConfig.
  QTFTPDB_COMMONPHONECONFIGXML_LIST common;
  qtftpdb_get_commonphoneconfigxml_table().build_list_given_fkcommonphoneconfig(
      *dRec.m_deviceRow.fkcommonphoneconfig_m, common, nullptr, nullptr, QTFTPDB_CLEAR);
  CXMLElement* commonConfig = NewChild();
  commonConfig->PutName("commonConfig");
  commonConfig->NewChild()->PutXML(common.empty() ? std::string() : *common.begin()->xml_m);

  CXMLElement* enterpriseConfig = NewChild();
  enterpriseConfig->PutName("enterpriseConfig");
  QTFTPDB_ENTERPRISEPHONECONFIGXML row;
  // The enterprise XML is the table's first record; with an empty table enterpriseConfig still
  // gets one empty nameless child, so both elements are present either way.
  if (!qtftpdb_get_enterprisephoneconfigxml_table().find_ith_record(1, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "EnterprisePhoneConfigXML table is empty");
    enterpriseConfig->NewChild();
    return;
  }
  std::string xml = *row.xml_m;
  // The stored password is revealed in this copy before it is written; the table row itself is not
  // changed.
  decryptCredentialsAndReplace(xml, "<password>", "</password>");
  enterpriseConfig->NewChild()->PutXML(xml);
}

void CXMLIPPhone::buildSipProfile(PhoneBuild& b, std::string& missedCalls) {
  const std::string& sipProfileKey = *b.dev.fksipprofile_m;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "SIPProfile[%s]", sipProfileKey.c_str());
  CXMLElement* sip = NewChild();
  sip->PutName("sipProfile");
  sip->NewChild()->PutXML(phonefragments::sipProfile(sipProfileKey));

  CXMLSIPLines lines;
  // includeDigest is set before BuildFromRecord runs and follows includeDIGEST from PhoneBuild.
  lines.includeDigest = b.includeDIGEST;
  lines.BuildFromRecord(b.dRec, b.product, b.model, b.protocol);
  lines.PutName("sipLines");
  sip->PutChild(lines);
  // The missed-call bitmap goes back to buildMiddle, which writes it only for products with the
  // option.
  missedCalls = lines.sLogMissedCalls;
  sip->PutChild("externalNumberMask", lines.extNumMask);
  // The port comes from the device's own security profile row, even for a cross-cluster device.
  sip->PutChild("voipControlPort", stringFromLong(b.sec.incomingport_m));

  QTFTPDB_SIPPROFILE profile;
  // A missing SIP profile becomes a default row, so the DSCP columns read default values.
  if (!qtftpdb_get_sipprofile_row_given_sipprofile_pkid(sipProfileKey, profile)) {
    profile = QTFTPDB_SIPPROFILE();
  }
  const struct {
    const char* element;
    int column;
    const char* param;
  } kDscp[] = {
      {"dscpForAudio", profile.tkdscpvalue_audiocalls_m, "dscpForAudiocalls"},
      {"dscpVideo", profile.tkdscpvalue_videocalls_m, "dscpForVideocalls"},
      {"dscpAudioForVideo", profile.tkdscpvalue_audioportionofvideocalls_m,
       "DSCPForAudioPortionOfVideoCalls"},
      {"dscpForTelepresence", profile.tkdscpvalue_telepresencecalls_m, "DSCPforTelepresence"},
      {"dscpAudioForTelepresence", profile.tkdscpvalue_audioportionoftelepresencecalls_m,
       "DSCPForAudioPortionOfTelepresence"},
  };
  for (const auto& d : kDscp) {
    CXMLElement* e = sip->NewChild();
    e->PutName(d.element);
    // A column of 0 falls back to the parameter text and any other value is written as a number;
    // each element also gets a tcl attribute when the traffic-class table has a row for its tag.
    e->PutValue(d.column != 0 ? stringFromLong(d.column) : paramText(d.param));
    const std::string tcl = trafficClass(d.element);
    if (!tcl.empty()) {
      e->PutAttribute("tcl", tcl);
    }
  }
  for (const DscpParam& p : kDscpPrecedenceParams) {
    sip->PutChild(p.key, paramText(p.param));
  }
  sip->PutChild("ringSettingBusyStationPolicy", stringFromLong(paramInt("ConsecutiveRingOption")));
  const std::string& dialRules = *b.dev.fkdialrules_m;
  // Example: dial rules key K gives "DRK.xml"; no key gives an empty dialTemplate.
  sip->PutChild("dialTemplate", dialRules.empty() ? std::string() : "DR" + dialRules + ".xml");

  // Soft-key template chain: login row or device, then common device configuration, then the
  // cached default; when all are empty softKeyFile is written empty.
  std::string softKey = b.loginProfile() ? *b.em.fksoftkeytemplate_m : *b.dev.fksoftkeytemplate_m;
  if (softKey.empty() && b.dRec.m_is_commondeviceconfig) {
    softKey = *b.cdc.fksoftkeytemplate_m;
  }
  if (softKey.empty()) {
    CXMLStatic::XMLDefaultsCache.GetDefaultSoftKeyTemplate(softKey);
  }
  sip->PutChild("softKeyFile", softKey.empty() ? std::string() : "SK" + softKey + ".xml");

  // Both prime-line flags start from the login row while loginProfile() holds, else from the
  // device, and then go through primeLineStatus.
  const int primeOwn =
      b.loginProfile() ? b.em.tkstatus_alwaysuseprimeline_m : b.dev.tkstatus_alwaysuseprimeline_m;
  const int primeVmOwn = b.loginProfile() ? b.em.tkstatus_alwaysuseprimelineforvm_m
                                          : b.dev.tkstatus_alwaysuseprimelineforvm_m;
  sip->PutChild("alwaysUsePrimeLine",
                boolText(primeLineStatus(b, primeOwn, b.cpc.tkstatus_alwaysuseprimeline_m,
                                         "AlwayUsePrimeLine") != 0));
  sip->PutChild("alwaysUsePrimeLineVoiceMail",
                boolText(primeLineStatus(b, primeVmOwn, b.cpc.tkstatus_alwaysuseprimelineforvm_m,
                                         "AlwayUsePrimeLineForVoiceMail") != 0));
}

void CXMLIPPhone::buildMiddle(PhoneBuild& b) {
  const QTFTPDB_DEVICE& dev = b.dev;
  const char* devId = dev.pkid_m.c_str();
  // Feature policy chain: login row or device, common phone configuration, then the parameter;
  // none gives the default policy file named with CFCPDefault's latest version stamp.
  if (CProductSupportsFeature::ProductSupportsFeature(b.product, kSupportsFcp, b.protocol)) {
    std::string policy =
        b.loginProfile() ? *b.em.fkfeaturecontrolpolicy_m : *dev.fkfeaturecontrolpolicy_m;
    if (policy.empty() && b.dRec.m_is_commonphoneconfig) {
      policy = *b.cpc.fkfeaturecontrolpolicy_m;
    }
    if (policy.empty()) {
      policy = paramText("FeatureControlPolicy");
    }
    PutChild("featurePolicyFile", policy.empty()
                                      ? "DefaultFP" + CFCPDefault::latestVStamp() + ".xml"
                                      : "FP" + policy + ".xml");
  }
  // deviceRowPkid is the login row's pkid exactly when loginProfile() holds, which is when the
  // second argument is false, so GetMLPPValues searches the matching table.
  GetMLPPValues(b.deviceRowPkid, !b.loginProfile(), *dev.fkcommondeviceconfig_m);

  // The device-mobility pool key is empty when the bundle has no mobility row.
  const std::string& roaming =
      b.dRec.m_is_devicemobilitydynamic
          ? *b.dRec.m_devicemobilitydynamicRow.fkdevicepool_devicemobility_m
          : std::string();
  // A device with an emcc row gets the emcc pool fragment, keyed by the emcc and login row pkids.
  if (b.m_is_emccdynamic) {
    putRaw(phonefragments::devicePoolEmcc(*dev.fkdevicepool_m, *dev.fkcommondeviceconfig_m,
                                          b.emcc.pkid_m, b.em.pkid_m, roaming));
  } else {
    putRaw(phonefragments::devicePool(*dev.fkdevicepool_m, *dev.fkcommondeviceconfig_m,
                                      b.deviceRowPkid, !b.loginProfile(), roaming));
  }
  // Requires the parameter to be exactly "F"; b.pool is the default row when the bundle has no
  // pool.
  if (paramText("RollBackToPreRookmoor") == "F" &&
      CProductSupportsFeature::ModelSupportsFeature(b.model, kSupportsSecurityByDefault,
                                                    b.protocol)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "For DeviceId[%s] *** Supports Security by Default ***", devId);
    putRaw(phonefragments::tvsGroup(*b.pool.fktelvanegroup_m));
  }
  if (CProductSupportsFeature::ModelSupportsFeature(b.model, kSupportsVpnClient, b.protocol)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "For DeviceId[%s] *** Supports VPN on Phone ***",
           devId);
    putRaw(phonefragments::vpnGroup(*dev.fkcommonphoneconfig_m));
  }
  if (CProductSupportsFeature::ModelSupportsFeature(b.model, kSupportsWirelessLanProfile,
                                                    b.protocol)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "For DeviceId[%s] *** Supports WLAN on phone ***",
           devId);
    QTFTPDB_DEVICEPOOL pool;
    if (qtftpdb_get_devicepool_row_given_devicepool_pkid(*dev.fkdevicepool_m, pool)) {
      // The device's own WLAN group overrides the pool's; when the pool row is not found nothing
      // is written, even if the device names a group.
      const std::string& group = dev.fkwirelesslanprofilegroup_m->empty()
                                     ? *pool.fkwirelesslanprofilegroup_m
                                     : *dev.fkwirelesslanprofilegroup_m;
      if (!group.empty()) {
        phonefragments::wlanProfileGroup(*this, b.deviceRowPkid, group);
      }
    }
  }
  if (CProductSupportsFeature::ModelSupportsFeature(b.model, kSupportsHotspotProfile, b.protocol)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "For DeviceId[%s] *** Supports Wifi Hotspot on phone ***", devId);
    // Hotspot chain: device, then the common phone configuration looked up again by key, then the
    // parameter; an empty result adds nothing.
    std::string hotspot = *dev.fkwifihotspotprofile_m;
    if (hotspot.empty()) {
      QTFTPDB_COMMONPHONECONFIG named;
      if (qtftpdb_get_commonphoneconfig_row_given_commonphoneconfig_pkid(*dev.fkcommonphoneconfig_m,
                                                                         named)) {
        hotspot = *named.fkwifihotspotprofile_m;
      }
    }
    if (hotspot.empty()) {
      hotspot = paramText("WifiHotspotProfile");
    }
    if (!hotspot.empty()) {
      phonefragments::wifiHotspotProfile(*this, b.deviceRowPkid, hotspot);
    }
  }

  // Uses rowProduct and rowProtocol, which follow the emcc row only when one was found.
  const bool missedCallOption = CProductSupportsFeature::ProductSupportsFeature(
      b.rowProduct, kSupportsLogMissedCallsOption, b.rowProtocol);
  std::string missedCalls;
  if (b.isSIP) {
    buildSipProfile(b, missedCalls);
  } else if (missedCallOption) {
    CXMLSCCPLines sccp;
    sccp.BuildFromRecord(b.dRec);
    missedCalls = sccp.sLogMissedCalls;
  }
  // SIP devices without the option still build the bitmap in buildSipProfile, but it is not
  // written.
  if (missedCallOption) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "LogMissedCalls bitmap for [%s][%s]=[%s]",
           dev.name_m.c_str(), devId, missedCalls.c_str());
    PutChild("MissedCallLoggingOption", missedCalls);
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "LogMissedCalls Not Supported for [%s][%s]",
           dev.name_m.c_str(), devId);
  }

  putRaw(phonefragments::commonPhoneConfig(*dev.fkcommonphoneconfig_m));
  // Load information is written only for devices that are not cross-cluster; dual-banked firmware
  // support is checked on the device's own product.
  if (!b.crossCluster) {
    phonefragments::loadInformation(
        *this, dev.specialloadinformation_m, dev.tkmodel_m, dev.tkdeviceprotocol_m,
        CProductSupportsFeature::ProductSupportsFeature(dev.tkproduct_m, kSupportsDualBankedFw,
                                                        dev.tkdeviceprotocol_m));
  }
  CXMLElement* vendor = NewChild();
  vendor->PutName("vendorConfig");
  vendor->NewChild()->PutXML(Global::Get_device_xml_given_device_pkid(dev.pkid_m));
  if (CProductSupportsFeature::ModelSupportsFeature(
          dev.tkmodel_m, kSupportsAdvancedTelepresenceConfig, dev.tkdeviceprotocol_m)) {
    // The extended configuration is escaped before it goes under xConfiguration; empty text adds
    // nothing.
    const std::string extended = Global::Get_device_ExtendedConfig_given_device_pkid(dev.pkid_m);
    if (!extended.empty()) {
      CXMLElement* x = vendor->NewChild();
      x->PutName("xConfiguration");
      x->NewChild()->PutXML(CXMLElement::xmlEscape(extended));
    }
  }
  // Multi-level vendor groups follow vendorConfig and are checked on rowProduct and rowProtocol.
  if (CProductSupportsFeature::ProductSupportsFeature(b.rowProduct, kSupportsMultiLevelVendorConfig,
                                                      b.rowProtocol)) {
    putVendorConfigGroups(b.dRec);
  }
  const std::string stamp = b.dRec.getversionstamp();
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "Pkid[%s], Name[%s], versionstamp[%s]", devId,
         dev.name_m.c_str(), stamp.c_str());
  PutChild("versionStamp", stamp);

  // The login row's phone template is passed to either build; em is the default row from rowIf
  // when the bundle has no login row.
  const std::string& emTemplate = *b.em.fkphonetemplate_m;
  auto modules = std::make_unique<CXMLAddOnModuleList>();
  if (b.crossCluster) {
    modules->BuildFromRecord(b.emcc, emTemplate);
  } else {
    modules->BuildFromRecord(dev, emTemplate);
  }
  PutChild(*modules);

  int locale = b.loginProfile() ? b.em.tkuserlocale_m : dev.tkuserlocale_m;
  // Example: a device locale of 0 with a common device configuration locale of 3 gives 3; both 0
  // use DefaultUserLocale.
  if (locale <= 0) {
    locale = b.cdc.tkuserlocale_m > 0 ? b.cdc.tkuserlocale_m : paramInt("DefaultUserLocale");
  }
  phonefragments::userLocale(*this, locale);
  // The country that deviceNetworkLocale returns feeds networkLocaleInfo, so these two calls must
  // stay in this order.
  const int country = phonefragments::deviceNetworkLocale(*this, b.dRec);
  phonefragments::networkLocaleInfo(*this, country);
}
