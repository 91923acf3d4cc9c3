// The SIP profile fragment.
#include "phonexml/CXMLSIPProfile.h"

#include <vector>

#include "generated/imdb/resourceprioritydefaultnamespace.h"
#include "generated/imdb/resourceprioritynamespace.h"
#include "generated/imdb/sipprofile.h"
#include "generated/imdb/typezzuserinfo.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"
#include "xml/HardCodeCache.h"

namespace {

using phonexml::boolText;

// The function-local static builds the list once. Its order fixes the order of the children in
// "sipProxies".
const std::vector<std::string>& proxyParams() {
  static const std::vector<std::string> names = {
      "backupProxy",   "backupProxyPort",   "emergencyProxy",   "emergencyProxyPort",
      "outboundProxy", "outboundProxyPort", "registerWithProxy"};
  return names;
}

// Reads the enterprise parameter text for `name` from the parameter cache.
std::string param(const char* name) { return CXMLStatic::XMLEnterpriseParamsCache.GetString(name); }

// The hard-coded child `name`; left out when the set is unavailable.
void putHardCoded(CXMLElement& e, const HardCodeCache* set, const std::string& name) {
  if (set != nullptr) {
    e.PutChild(name, set->getParam(name));
  }
}

// The namespace of the profile, else the cluster's default one; false when neither exists.
bool resourcePriorityNamespace(const QTFTPDB_SIPPROFILE& profile, std::string& name) {
  // Tries the profile's own namespace first, then the first default row through find_ith_record(1,
  // ...). Any failed lookup falls through, ending in false.
  QTFTPDB_RESOURCEPRIORITYNAMESPACE ns;
  if (qtftpdb_get_resourceprioritynamespace_row_given_resourceprioritynamespace_pkid(
          *profile.fkresourceprioritynamespace_m, ns)) {
    name = ns.name_m;
    return true;
  }
  QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE def;
  if (qtftpdb_get_resourceprioritydefaultnamespace_table().find_ith_record(1, def) &&
      qtftpdb_get_resourceprioritynamespace_row_given_resourceprioritynamespace_pkid(
          *def.fkresourceprioritynamespace_m, ns)) {
    name = ns.name_m;
    return true;
  }
  return false;
}

}  // namespace

// An empty id or a missing row traces and returns without appending anything.
void CXMLSIPProfile::BuildFromId(const std::string& id) {
  if (id.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLSIPProfile::BuildFromId(%s)", id.c_str());
    return;
  }
  QTFTPDB_SIPPROFILE row;
  if (!qtftpdb_get_sipprofile_row_given_sipprofile_pkid(id, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLSIPProfile::BuildFromId(%s), *** sipprofile Record not found ***", id.c_str());
    return;
  }
  BuildFromRecord(row);
}

void CXMLSIPProfile::BuildFromRecord(const QTFTPDB_SIPPROFILE& sippRow) {
  SDIScope scope("CXMLSIPProfile::BuildFromRecord()", SDI_TFTP_BUILD);
  // Without the hard-coded set, "sipProxies" and every putHardCoded child are left out while the
  // rest is still written.
  const HardCodeCache* const hard = HardCodeCache::instance(0, 11);

  if (hard != nullptr) {
    CXMLElement* proxies = NewChild();
    proxies->PutName("sipProxies");
    for (const std::string& name : proxyParams()) {
      const std::string& value = hard->getParam(name);
      // Empty proxy values are skipped, so "sipProxies" can be present yet have no children.
      if (!value.empty()) {
        proxies->PutChild(name, value);
      }
    }
  }

  // The three sections come first, then the flat children of this nameless element. Children
  // appear in the order of the calls.
  CXMLElement* features = NewChild();
  features->PutName("sipCallFeatures");
  features->PutChild("cnfJoinEnabled", boolText(sippRow.zzcnfjoinenabled_m));
  features->PutChild("callForwardURI", sippRow.zzcallforwarduri_m);
  features->PutChild("callPickupURI", sippRow.zzcallpickupuri_m);
  features->PutChild("callPickupListURI", sippRow.zzcallpickuplisturi_m);
  features->PutChild("callPickupGroupURI", sippRow.zzcallpickupgroupuri_m);
  features->PutChild("meetMeServiceURI", sippRow.zzmeetmeserviceuri_m);
  features->PutChild("abbreviatedDialURI", sippRow.zzabbreviateddialuri_m);
  features->PutChild("rfc2543Hold", boolText(sippRow.zzrfc2543hold_m));
  // Enumerated columns such as this one are written as numbers through stringFromLong, not looked
  // up by name as userInfo is.
  features->PutChild("callHoldRingback", stringFromLong(sippRow.tkzzpreff_zzcallholdringback_m));
  features->PutChild("URIDialingDisplayPreference", param("URIDialingDisplayPreference"));
  putHardCoded(*features, hard, "localCfwdEnable");
  features->PutChild("semiAttendedTransfer", boolText(sippRow.zzsemiattendedtransfer_m));
  features->PutChild("anonymousCallBlock",
                     stringFromLong(sippRow.tkzzpreff_zzanonymouscallblock_m));
  features->PutChild("callerIdBlocking", stringFromLong(sippRow.tkzzpreff_zzcalleridblocking_m));
  features->PutChild("dndControl", stringFromLong(sippRow.tkzzdndcontrol_m));
  putHardCoded(*features, hard, "remoteCcEnable");
  features->PutChild("retainForwardInformation",
                     boolText(phonexml::paramIsT("RetainFwdInfoAfterOffhook")));

  CXMLElement* stack = NewChild();
  stack->PutName("sipStack");
  stack->PutChild("sipInviteRetx", stringFromLong(sippRow.sipretryinvite_m));
  stack->PutChild("sipRetx", stringFromLong(sippRow.sipretrynoninvite_m));
  stack->PutChild("timerInviteExpires", stringFromLong(sippRow.siptimerinviteexp_m));
  stack->PutChild("timerRegisterExpires", stringFromLong(sippRow.siptimerregexpires_m));
  stack->PutChild("timerRegisterDelta", stringFromLong(sippRow.siptimerregdelta_m));
  stack->PutChild("timerKeepAliveExpires", stringFromLong(sippRow.zztimerkeepaliveexpires_m));
  stack->PutChild("timerSubscribeExpires", stringFromLong(sippRow.zztimersubscribeexpires_m));
  stack->PutChild("timerSubscribeDelta", stringFromLong(sippRow.zztimersubscribedelta_m));
  stack->PutChild("timerT1", stringFromLong(sippRow.siptimert1_m));
  stack->PutChild("timerT2", stringFromLong(sippRow.siptimert2_m));
  stack->PutChild("maxRedirects", stringFromLong(sippRow.zzmaxredirects_m));
  putHardCoded(*stack, hard, "remotePartyID");
  QTFTPDB_TYPEZZUSERINFO userInfo;
  // "userInfo" is always written. An unknown enumeration traces and writes empty text.
  if (qtftpdb_get_typezzuserinfo_row_given_typezzuserinfo_enum(sippRow.tkzzuserinfo_m, userInfo)) {
    stack->PutChild("userInfo", userInfo.name_m);
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLSIPProfile::BuildFromRecord()*** typezzuserinfo[%d] Record Not Found, "
           "sipprofile[%s] ***",
           sippRow.tkzzuserinfo_m, sippRow.pkid_m.c_str());
    stack->PutChild("userInfo", std::string());
  }

  PutChild("autoAnswerTimer", param("TimerForAutoAnswer"));
  PutChild("autoAnswerAltBehavior",
           boolText(phonexml::paramIsT("AlternateIdlePhoneAutoAnswerBehavior")));
  PutChild("autoAnswerOverride",
           boolText(phonexml::paramIsT("OverrideAutoAnswerIfDisableSpeakerFlag")));
  PutChild("transferOnhookEnabled", boolText(phonexml::paramIsT("TransferOnhookEnabled")));
  PutChild("enableVad", boolText(sippRow.zzenablevad_m));
  putHardCoded(*this, hard, "preferredCodec");
  PutChild("dtmfAvtPayload", stringFromLong(sippRow.defaulttelephonyeventpayloadtype_m));
  PutChild("dtmfDbLevel", stringFromLong(sippRow.tkzzdtmfdblevel_m));
  putHardCoded(*this, hard, "dtmfOutofBand");
  putHardCoded(*this, hard, "kpml");
  // "phoneLabel" is always empty and "callStats" is always "true", whatever the row holds.
  PutChild("phoneLabel", std::string());
  // A true stutter flag writes "3" and a false one writes "2".
  PutChild("stutterMsgWaiting", sippRow.zzstuttermsgwaiting_m ? "3" : "2");
  PutChild("callStats", "true");
  PutChild("offhookToFirstDigitTimer", stringFromLong(sippRow.zzoffhooktofirstdigittmr_m));
  PutChild("T302Timer", param("TimerT302_msec"));
  putHardCoded(*this, hard, "silentPeriodBetweenCallWaitingBursts");
  if (hard != nullptr) {
    const std::string& noSpeedDial = hard->getParam("disableLocalSpeedDialConfig");
    // An empty hard-coded value becomes "true". Without the set the child is absent.
    PutChild("disableLocalSpeedDialConfig", noSpeedDial.empty() ? "true" : noSpeedDial);
  }
  putHardCoded(*this, hard, "poundEndOfDial");
  PutChild("startMediaPort", stringFromLong(sippRow.sipstartmediaport_m));
  PutChild("stopMediaPort", stringFromLong(sippRow.zzstopmediaport_m));
  PutChild("startVideoPort", stringFromLong(sippRow.sipstartvideoport_m));
  PutChild("stopVideoPort", stringFromLong(sippRow.sipstopvideoport_m));
  PutChild("organizationTopLevelDomain", param("OrganizationDomain"));
  std::string ns;
  // The child is written only when a namespace was resolved.
  if (resourcePriorityNamespace(sippRow, ns)) {
    PutChild("resourcePriorityNamespaceNetworkDomain", ns);
  }
}
