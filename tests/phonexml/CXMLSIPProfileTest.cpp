// The SIP profile fragment through its cache: the whole fragment of one profile byte for byte,
// and of one with every flag and switch turned over; the switches that count only as "T", the
// user-info and namespace fallbacks, and the empty fragment of a missing profile.
#include "phonexml/CXMLSIPProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "generated/imdb/resourceprioritydefaultnamespace.h"
#include "generated/imdb/resourceprioritynamespace.h"
#include "generated/imdb/sipprofile.h"
#include "generated/imdb/typezzuserinfo.h"
#include "phonexml/SectionTest.h"

namespace qtftp::test {
namespace {

class SIPProfileTest : public ParamSectionTest {
 protected:
  void SetUp() override {
    ParamSectionTest::SetUp();
    useTables({&qtftpdb_get_sipprofile_table(), &qtftpdb_get_typezzuserinfo_table(),
               &qtftpdb_get_resourceprioritynamespace_table(),
               &qtftpdb_get_resourceprioritydefaultnamespace_table()});
    addProfile("sp-1", 2, "ns-1");
    addProfile("sp-flip", 2, "ns-1", true);
    for (auto [value, name] :
         {std::pair{1, "None-1"}, std::pair{2, "Phone-2"}, std::pair{3, "IP-3"}}) {
      add<QTFTPDB_TYPEZZUSERINFO>(qtftpdb_get_typezzuserinfo_table(), [&](auto& r) {
        r.enum_m = value;
        r.name_m = name;
      });
    }
    addNamespace("ns-1", "dsn.mil");
    addNamespace("ns-default", "uc.example");
  }
  // Every column the fragment reads holds a value of its own; `flipped` turns every flag over.
  static void addProfile(const std::string& pkid, int userInfo, const std::string& ns,
                         bool flipped = false) {
    add<QTFTPDB_SIPPROFILE>(qtftpdb_get_sipprofile_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.zzcnfjoinenabled_m = !flipped;
      r.zzcallforwarduri_m = "x-serviceuri-cfwdall";
      r.zzcallpickupuri_m = "x-pickup";
      r.zzcallpickuplisturi_m = "x-pickup-list";
      r.zzcallpickupgroupuri_m = "x-pickup-group";
      r.zzmeetmeserviceuri_m = "x-meetme";
      r.zzabbreviateddialuri_m = "x-abbr-dial";
      r.zzrfc2543hold_m = flipped;
      r.tkzzpreff_zzcallholdringback_m = 12;
      r.zzsemiattendedtransfer_m = !flipped;
      r.tkzzpreff_zzanonymouscallblock_m = 13;
      r.tkzzpreff_zzcalleridblocking_m = 14;
      r.tkzzdndcontrol_m = 11;
      r.tkzzpreff_zzdndcontrol_m = 19;
      r.sipretryinvite_m = 6;
      r.sipretrynoninvite_m = 7;
      r.siptimerinviteexp_m = 180;
      r.siptimerregexpires_m = 3600;
      r.siptimerregdelta_m = 15;
      r.zztimerkeepaliveexpires_m = 120;
      r.zztimersubscribeexpires_m = 240;
      r.zztimersubscribedelta_m = 16;
      r.siptimert1_m = 500;
      r.siptimert2_m = 4000;
      r.zzmaxredirects_m = 70;
      r.tkzzuserinfo_m = userInfo;
      r.zzenablevad_m = flipped;
      r.defaulttelephonyeventpayloadtype_m = 101;
      r.tkzzdtmfdblevel_m = 4;
      r.zzstuttermsgwaiting_m = !flipped;
      r.zzcallstats_m = flipped;
      r.zzoffhooktofirstdigittmr_m = 15000;
      r.sipstartmediaport_m = 16384;
      r.zzstopmediaport_m = 32766;
      r.sipstartvideoport_m = 24576;
      r.sipstopvideoport_m = -1;
      r.fkresourceprioritynamespace_m = interned(ns);
    });
  }
  static void addNamespace(const std::string& pkid, const std::string& name) {
    add<QTFTPDB_RESOURCEPRIORITYNAMESPACE>(qtftpdb_get_resourceprioritynamespace_table(),
                                           [&](auto& r) {
                                             r.pkid_m = pkid;
                                             r.name_m = name;
                                           });
  }
};

const char* boolText(bool value) { return value ? "true" : "false"; }

// The whole fragment of the profile of addProfile() under the parameters of the test below;
// `flipped`: the profile's flags and the parameter switches turned over.
std::string fragment(bool flipped) {
  const bool on = !flipped;
  return std::string(
             "<sipProxies>\r\n<backupProxy>USETELVANE</backupProxy>\r\n"
             "<backupProxyPort>5060</backupProxyPort>\r\n<emergencyProxy>USETELVANE"
             "</emergencyProxy>\r\n<emergencyProxyPort>5060</emergencyProxyPort>\r\n"
             "<outboundProxy>USETELVANE</outboundProxy>\r\n<outboundProxyPort>5060"
             "</outboundProxyPort>\r\n<registerWithProxy>true</registerWithProxy>\r\n"
             "</sipProxies>\r\n<sipCallFeatures>\r\n<cnfJoinEnabled>") +
         boolText(on) +
         "</cnfJoinEnabled>\r\n<callForwardURI>x-serviceuri-cfwdall</callForwardURI>\r\n"
         "<callPickupURI>x-pickup</callPickupURI>\r\n"
         "<callPickupListURI>x-pickup-list</callPickupListURI>\r\n"
         "<callPickupGroupURI>x-pickup-group</callPickupGroupURI>\r\n"
         "<meetMeServiceURI>x-meetme</meetMeServiceURI>\r\n"
         "<abbreviatedDialURI>x-abbr-dial</abbreviatedDialURI>\r\n<rfc2543Hold>" +
         boolText(flipped) +
         "</rfc2543Hold>\r\n<callHoldRingback>12</callHoldRingback>\r\n"
         "<URIDialingDisplayPreference>1</URIDialingDisplayPreference>\r\n"
         "<localCfwdEnable>true</localCfwdEnable>\r\n<semiAttendedTransfer>" +
         boolText(on) +
         "</semiAttendedTransfer>\r\n<anonymousCallBlock>13</anonymousCallBlock>\r\n"
         "<callerIdBlocking>14</callerIdBlocking>\r\n<dndControl>11</dndControl>\r\n"
         "<remoteCcEnable>true</remoteCcEnable>\r\n<retainForwardInformation>" +
         boolText(on) +
         "</retainForwardInformation>\r\n</sipCallFeatures>\r\n"
         "<sipStack>\r\n<sipInviteRetx>6</sipInviteRetx>\r\n<sipRetx>7</sipRetx>\r\n"
         "<timerInviteExpires>180</timerInviteExpires>\r\n"
         "<timerRegisterExpires>3600</timerRegisterExpires>\r\n"
         "<timerRegisterDelta>15</timerRegisterDelta>\r\n"
         "<timerKeepAliveExpires>120</timerKeepAliveExpires>\r\n"
         "<timerSubscribeExpires>240</timerSubscribeExpires>\r\n"
         "<timerSubscribeDelta>16</timerSubscribeDelta>\r\n<timerT1>500</timerT1>\r\n"
         "<timerT2>4000</timerT2>\r\n<maxRedirects>70</maxRedirects>\r\n"
         "<remotePartyID>true</remotePartyID>\r\n<userInfo>Phone-2</userInfo>\r\n"
         "</sipStack>\r\n<autoAnswerTimer>8</autoAnswerTimer>\r\n<autoAnswerAltBehavior>" +
         boolText(on) + "</autoAnswerAltBehavior>\r\n<autoAnswerOverride>" + boolText(flipped) +
         "</autoAnswerOverride>\r\n<transferOnhookEnabled>" + boolText(on) +
         "</transferOnhookEnabled>\r\n<enableVad>" + boolText(flipped) +
         "</enableVad>\r\n<preferredCodec>none</preferredCodec>\r\n"
         "<dtmfAvtPayload>101</dtmfAvtPayload>\r\n<dtmfDbLevel>4</dtmfDbLevel>\r\n"
         "<dtmfOutofBand>avt</dtmfOutofBand>\r\n<kpml>3</kpml>\r\n"
         "<phoneLabel></phoneLabel>\r\n<stutterMsgWaiting>" +
         (on ? "3" : "2") +
         "</stutterMsgWaiting>\r\n<callStats>true</callStats>\r\n"
         "<offhookToFirstDigitTimer>15000</offhookToFirstDigitTimer>\r\n"
         "<T302Timer>12500</T302Timer>\r\n"
         "<silentPeriodBetweenCallWaitingBursts>10</silentPeriodBetweenCallWaitingBursts>\r\n"
         "<disableLocalSpeedDialConfig>true</disableLocalSpeedDialConfig>\r\n"
         "<poundEndOfDial>false</poundEndOfDial>\r\n<startMediaPort>16384</startMediaPort>\r\n"
         "<stopMediaPort>32766</stopMediaPort>\r\n<startVideoPort>24576</startVideoPort>\r\n"
         "<stopVideoPort>-1</stopVideoPort>\r\n"
         "<organizationTopLevelDomain>example.com</organizationTopLevelDomain>\r\n"
         "<resourcePriorityNamespaceNetworkDomain>dsn.mil</resourcePriorityNamespaceNetworkDomain>"
         "\r\n";
}

// The profile's own flags and the parameter switches, then both turned over: "callStats" stays
// "true" whatever the profile's call statistics flag.
TEST_P(SIPProfileTest, WholeFragmentOfOneProfile) {
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "as stored");
    m_shell->run("DELETE FROM processconfig;");
    param("URIDialingDisplayPreference", "1");
    param("RetainFwdInfoAfterOffhook", flipped ? "F" : "T");
    param("TimerForAutoAnswer", "8");
    param("AlternateIdlePhoneAutoAnswerBehavior", flipped ? "F" : "T");
    param("OverrideAutoAnswerIfDisableSpeakerFlag", flipped ? "T" : "F");
    param("TransferOnhookEnabled", flipped ? "F" : "T");
    param("TimerT302_msec", "12500");
    param("OrganizationDomain", "example.com");
    EXPECT_EQ(CXMLStatic::XMLSIPProfileCache.GetXML(flipped ? "sp-flip" : "sp-1"),
              fragment(flipped));
  }
}

TEST_P(SIPProfileTest, SwitchesCountOnlyAsT) {
  for (const char* value : {"t", "True", "F", ""}) {
    SCOPED_TRACE(value);
    m_shell->run("DELETE FROM processconfig;");
    param("RetainFwdInfoAfterOffhook", value);
    const std::string text = CXMLStatic::XMLSIPProfileCache.GetXML("sp-1");
    EXPECT_NE(text.find("<retainForwardInformation>false</retainForwardInformation>"),
              std::string::npos);
  }
}

TEST_P(SIPProfileTest, UserInfoAndNamespaceFallbacks) {
  addProfile("sp-nouser", 42, "ns-gone");
  std::string text = CXMLStatic::XMLSIPProfileCache.GetXML("sp-nouser");
  EXPECT_NE(text.find("<userInfo></userInfo>\r\n</sipStack>"), std::string::npos);
  EXPECT_TRUE(
      m_trace.contains("CXMLSIPProfile::BuildFromRecord()*** typezzuserinfo[42] Record Not Found, "
                       "sipprofile[sp-nouser] ***"));
  EXPECT_EQ(text.find("resourcePriorityNamespaceNetworkDomain"), std::string::npos)
      << "no namespace and no default namespace";

  add<QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE>(
      qtftpdb_get_resourceprioritydefaultnamespace_table(), [](auto& r) {
        r.pkid_m = "def-1";
        r.fkresourceprioritynamespace_m = interned("ns-default");
      });
  clearFragmentCaches();
  text = CXMLStatic::XMLSIPProfileCache.GetXML("sp-nouser");
  EXPECT_TRUE(
      text.ends_with("<resourcePriorityNamespaceNetworkDomain>uc.example"
                     "</resourcePriorityNamespaceNetworkDomain>\r\n"));
}

TEST_P(SIPProfileTest, MissingProfileGivesAnEmptyFragment) {
  EXPECT_EQ(CXMLStatic::XMLSIPProfileCache.GetXML("sp-gone"), "");
  EXPECT_EQ(CXMLStatic::XMLSIPProfileCache.GetXML(""), "");
  EXPECT_TRUE(m_trace.contains(
      "CXMLSIPProfile::BuildFromId(sp-gone), *** sipprofile Record not found ***"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, SIPProfileTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
