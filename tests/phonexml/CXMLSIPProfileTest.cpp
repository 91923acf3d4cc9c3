// The SIP profile fragment through its cache: the whole fragment of one profile byte for byte,
// the switches that count only as "T", the user-info and namespace fallbacks, and the empty
// fragment of a missing profile.
#include "phonexml/CXMLSIPProfile.h"

#include <gtest/gtest.h>

#include <string>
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
    addProfile("sp-1", 1, "ns-1");
    add<QTFTPDB_TYPEZZUSERINFO>(qtftpdb_get_typezzuserinfo_table(), [](auto& r) {
      r.enum_m = 1;
      r.name_m = "Phone";
    });
    addNamespace("ns-1", "dsn.mil");
    addNamespace("ns-default", "uc.example");
  }
  static void addProfile(const std::string& pkid, int userInfo, const std::string& ns) {
    add<QTFTPDB_SIPPROFILE>(qtftpdb_get_sipprofile_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.zzcnfjoinenabled_m = true;
      r.zzcallforwarduri_m = "x-cisco-serviceuri-cfwdall";
      r.zzcallpickupuri_m = "x-pickup";
      r.zzmeetmeserviceuri_m = "x-meetme";
      r.zzrfc2543hold_m = false;
      r.tkzzpreff_zzcallholdringback_m = 2;
      r.zzsemiattendedtransfer_m = true;
      r.tkzzpreff_zzanonymouscallblock_m = 3;
      r.tkzzpreff_zzcalleridblocking_m = 4;
      r.tkzzdndcontrol_m = 1;
      r.tkzzpreff_zzdndcontrol_m = 9;
      r.sipretryinvite_m = 6;
      r.sipretrynoninvite_m = 10;
      r.siptimerinviteexp_m = 180;
      r.siptimerregexpires_m = 3600;
      r.siptimerregdelta_m = 5;
      r.zztimerkeepaliveexpires_m = 120;
      r.zztimersubscribeexpires_m = 120;
      r.zztimersubscribedelta_m = 5;
      r.siptimert1_m = 500;
      r.siptimert2_m = 4000;
      r.zzmaxredirects_m = 70;
      r.tkzzuserinfo_m = userInfo;
      r.zzenablevad_m = false;
      r.defaulttelephonyeventpayloadtype_m = 101;
      r.tkzzdtmfdblevel_m = 3;
      r.zzstuttermsgwaiting_m = true;
      r.zzcallstats_m = false;
      r.zzoffhooktofirstdigittmr_m = 15000;
      r.sipstartmediaport_m = 16384;
      r.zzstopmediaport_m = 32766;
      r.sipstartvideoport_m = 0;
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

TEST_P(SIPProfileTest, WholeFragmentOfOneProfile) {
  param("URIDialingDisplayPreference", "1");
  param("RetainFwdInfoAfterOffhook", "T");
  param("TimerForAutoAnswer", "1");
  param("AlternateIdlePhoneAutoAnswerBehavior", "T");
  param("OverrideAutoAnswerIfDisableSpeakerFlag", "F");
  param("TransferOnhookEnabled", "T");
  param("TimerT302_msec", "15000");
  param("OrganizationDomain", "example.com");
  EXPECT_EQ(
      CXMLStatic::XMLSIPProfileCache.GetXML("sp-1"),
      "<sipProxies>\r\n<backupProxy>USETELVANE</backupProxy>\r\n"
      "<backupProxyPort>5060</backupProxyPort>\r\n<emergencyProxy>USETELVANE</emergencyProxy>\r\n"
      "<emergencyProxyPort>5060</emergencyProxyPort>\r\n<outboundProxy>USETELVANE</outboundProxy>"
      "\r\n<outboundProxyPort>5060</outboundProxyPort>\r\n<registerWithProxy>true"
      "</registerWithProxy>\r\n</sipProxies>\r\n"
      "<sipCallFeatures>\r\n<cnfJoinEnabled>true</cnfJoinEnabled>\r\n"
      "<callForwardURI>x-cisco-serviceuri-cfwdall</callForwardURI>\r\n"
      "<callPickupURI>x-pickup</callPickupURI>\r\n<callPickupListURI></callPickupListURI>\r\n"
      "<callPickupGroupURI></callPickupGroupURI>\r\n<meetMeServiceURI>x-meetme</meetMeServiceURI>"
      "\r\n<abbreviatedDialURI></abbreviatedDialURI>\r\n<rfc2543Hold>false</rfc2543Hold>\r\n"
      "<callHoldRingback>2</callHoldRingback>\r\n"
      "<URIDialingDisplayPreference>1</URIDialingDisplayPreference>\r\n"
      "<localCfwdEnable>true</localCfwdEnable>\r\n<semiAttendedTransfer>true"
      "</semiAttendedTransfer>\r\n<anonymousCallBlock>3</anonymousCallBlock>\r\n"
      "<callerIdBlocking>4</callerIdBlocking>\r\n<dndControl>1</dndControl>\r\n"
      "<remoteCcEnable>true</remoteCcEnable>\r\n"
      "<retainForwardInformation>true</retainForwardInformation>\r\n</sipCallFeatures>\r\n"
      "<sipStack>\r\n<sipInviteRetx>6</sipInviteRetx>\r\n<sipRetx>10</sipRetx>\r\n"
      "<timerInviteExpires>180</timerInviteExpires>\r\n"
      "<timerRegisterExpires>3600</timerRegisterExpires>\r\n"
      "<timerRegisterDelta>5</timerRegisterDelta>\r\n"
      "<timerKeepAliveExpires>120</timerKeepAliveExpires>\r\n"
      "<timerSubscribeExpires>120</timerSubscribeExpires>\r\n"
      "<timerSubscribeDelta>5</timerSubscribeDelta>\r\n<timerT1>500</timerT1>\r\n"
      "<timerT2>4000</timerT2>\r\n<maxRedirects>70</maxRedirects>\r\n"
      "<remotePartyID>true</remotePartyID>\r\n<userInfo>Phone</userInfo>\r\n</sipStack>\r\n"
      "<autoAnswerTimer>1</autoAnswerTimer>\r\n<autoAnswerAltBehavior>true"
      "</autoAnswerAltBehavior>\r\n<autoAnswerOverride>false</autoAnswerOverride>\r\n"
      "<transferOnhookEnabled>true</transferOnhookEnabled>\r\n<enableVad>false</enableVad>\r\n"
      "<preferredCodec>none</preferredCodec>\r\n<dtmfAvtPayload>101</dtmfAvtPayload>\r\n"
      "<dtmfDbLevel>3</dtmfDbLevel>\r\n<dtmfOutofBand>avt</dtmfOutofBand>\r\n<kpml>3</kpml>\r\n"
      "<phoneLabel></phoneLabel>\r\n<stutterMsgWaiting>3</stutterMsgWaiting>\r\n"
      "<callStats>true</callStats>\r\n<offhookToFirstDigitTimer>15000"
      "</offhookToFirstDigitTimer>\r\n<T302Timer>15000</T302Timer>\r\n"
      "<silentPeriodBetweenCallWaitingBursts>10</silentPeriodBetweenCallWaitingBursts>\r\n"
      "<disableLocalSpeedDialConfig>true</disableLocalSpeedDialConfig>\r\n"
      "<poundEndOfDial>false</poundEndOfDial>\r\n<startMediaPort>16384</startMediaPort>\r\n"
      "<stopMediaPort>32766</stopMediaPort>\r\n<startVideoPort>0</startVideoPort>\r\n"
      "<stopVideoPort>-1</stopVideoPort>\r\n"
      "<organizationTopLevelDomain>example.com</organizationTopLevelDomain>\r\n"
      "<resourcePriorityNamespaceNetworkDomain>dsn.mil</resourcePriorityNamespaceNetworkDomain>"
      "\r\n");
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
