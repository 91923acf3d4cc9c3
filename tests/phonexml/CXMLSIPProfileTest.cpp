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

// A profile's flags (see addProfile) and the parameter switches that go with it: retained
// forward information, the alternate auto-answer behaviour, the auto-answer override and the
// on-hook transfer ("1" is "T"). The second case turns every one of the first over; the last two
// set apart the flags and the switches that the first two set alike.
struct Switches {
  const char* profile;
  const char* flags;
  const char* params;
};
// Four cases: the first two turn every flag and switch over; the last two pair flags and switches
// that the first two set alike. For sp-1, flags "10101" give cnfJoinEnabled true, rfc2543Hold
// false, semiAttendedTransfer true, enableVad false and stutterMsgWaiting "3". Params "1101" give
// retainForwardInformation, autoAnswerAltBehavior and transferOnhookEnabled true, and
// autoAnswerOverride false.
constexpr Switches kSwitches[] = {
    {"sp-1", "10101", "1101"},
    {"sp-flip", "01010", "0010"},
    {"sp-3", "00001", "0001"},
    {"sp-4", "00110", "0100"},
};

// Parameterised over Backend; each test starts from the rows SetUp adds, and later rows or
// parameter changes are made inside the test itself.
class SIPProfileTest : public ParamSectionTest {
 protected:
  void SetUp() override {
    ParamSectionTest::SetUp();
    useTables({&qtftpdb_get_sipprofile_table(), &qtftpdb_get_typezzuserinfo_table(),
               &qtftpdb_get_resourceprioritynamespace_table(),
               &qtftpdb_get_resourceprioritydefaultnamespace_table()});
    // Every case shares user info 2 and namespace ns-1, so each fragment shows userInfo Phone-2
    // and the network domain dsn.mil.
    for (const Switches& c : kSwitches) {
      addProfile(c.profile, 2, "ns-1", c.flags);
    }
    // User info enums 1 to 3; a profile's tkzzuserinfo picks a row by enum, so 2 reads as Phone-2
    // and the 42 used in the fallback test matches none.
    for (auto [value, name] :
         {std::pair{1, "None-1"}, std::pair{2, "Phone-2"}, std::pair{3, "IP-3"}}) {
      add<QTFTPDB_TYPEZZUSERINFO>(qtftpdb_get_typezzuserinfo_table(), [&](auto& r) {
        r.enum_m = value;
        r.name_m = name;
      });
    }
    addNamespace("ns-1", "dsn.mil");
    // No default-namespace row refers to ns-default until UserInfoAndNamespaceFallbacks adds one,
    // so uc.example shows up only in that test.
    addNamespace("ns-default", "uc.example");
  }
  // Every column the fragment reads holds a value of its own; `flags` sets, in this order,
  // conference join, RFC 2543 hold, semi-attended transfer, voice activity detection and the
  // stutter tone ("1" set); call statistics always differ from the stutter tone.
  static void addProfile(const std::string& pkid, int userInfo, const std::string& ns,
                         const std::string& flags = "10101") {
    // `flags` must hold at least five characters, because indexes 0 to 4 are read unchecked.
    add<QTFTPDB_SIPPROFILE>(qtftpdb_get_sipprofile_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.zzcnfjoinenabled_m = flags[0] == '1';
      r.zzcallforwarduri_m = "x-serviceuri-cfwdall";
      r.zzcallpickupuri_m = "x-pickup";
      r.zzcallpickuplisturi_m = "x-pickup-list";
      r.zzcallpickupgroupuri_m = "x-pickup-group";
      r.zzmeetmeserviceuri_m = "x-meetme";
      r.zzabbreviateddialuri_m = "x-abbr-dial";
      r.zzrfc2543hold_m = flags[1] == '1';
      r.tkzzpreff_zzcallholdringback_m = 12;
      r.zzsemiattendedtransfer_m = flags[2] == '1';
      r.tkzzpreff_zzanonymouscallblock_m = 13;
      r.tkzzpreff_zzcalleridblocking_m = 14;
      // dndControl in the fragment shows this 11; the 19 in the preference column below appears
      // nowhere in the expected text.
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
      r.zzenablevad_m = flags[3] == '1';
      r.defaulttelephonyeventpayloadtype_m = 101;
      r.tkzzdtmfdblevel_m = 4;
      r.zzstuttermsgwaiting_m = flags[4] == '1';
      // For sp-1, flags[4] is '1', so call statistics are false here, yet the expected fragment
      // still reads callStats true.
      r.zzcallstats_m = flags[4] != '1';
      r.zzoffhooktofirstdigittmr_m = 15000;
      r.sipstartmediaport_m = 16384;
      r.zzstopmediaport_m = 32766;
      r.sipstartvideoport_m = 24576;
      // The -1 comes out as "-1" in stopVideoPort, with no clamping to a port range.
      r.sipstopvideoport_m = -1;
      // The foreign key holds the namespace pkid; for "ns-gone" no namespace row exists, which
      // drives the fallback test.
      r.fkresourceprioritynamespace_m = interned(ns);
    });
  }
  // The name written here becomes the text of resourcePriorityNamespaceNetworkDomain.
  static void addNamespace(const std::string& pkid, const std::string& name) {
    add<QTFTPDB_RESOURCEPRIORITYNAMESPACE>(qtftpdb_get_resourceprioritynamespace_table(),
                                           [&](auto& r) {
                                             r.pkid_m = pkid;
                                             r.name_m = name;
                                           });
  }
};

const char* boolText(bool value) { return value ? "true" : "false"; }

// The whole fragment of a profile of addProfile() under the parameters of the test below.
std::string fragment(const Switches& c) {
  // `flag` reads the profile's five flags and `on` reads the four parameter switches; both print
  // "true" only for '1'.
  const auto flag = [&](int i) { return boolText(c.flags[i] == '1'); };
  const auto on = [&](int i) { return boolText(c.params[i] == '1'); };
  // Starts from a std::string so that every following + joins onto a string rather than onto two
  // raw pointers. Every element, the last included, ends in CRLF. Values such as autoAnswerTimer
  // 8, T302Timer 12500, URIDialingDisplayPreference 1 and organizationTopLevelDomain example.com
  // come from the parameters the test sets; the rest come from addProfile's columns or stay fixed.
  // The stutter flag prints as "3" when set and "2" otherwise.
  return std::string(
             "<sipProxies>\r\n<backupProxy>USETELVANE</backupProxy>\r\n"
             "<backupProxyPort>5060</backupProxyPort>\r\n<emergencyProxy>USETELVANE"
             "</emergencyProxy>\r\n<emergencyProxyPort>5060</emergencyProxyPort>\r\n"
             "<outboundProxy>USETELVANE</outboundProxy>\r\n<outboundProxyPort>5060"
             "</outboundProxyPort>\r\n<registerWithProxy>true</registerWithProxy>\r\n"
             "</sipProxies>\r\n<sipCallFeatures>\r\n<cnfJoinEnabled>") +
         flag(0) +
         "</cnfJoinEnabled>\r\n<callForwardURI>x-serviceuri-cfwdall</callForwardURI>\r\n"
         "<callPickupURI>x-pickup</callPickupURI>\r\n"
         "<callPickupListURI>x-pickup-list</callPickupListURI>\r\n"
         "<callPickupGroupURI>x-pickup-group</callPickupGroupURI>\r\n"
         "<meetMeServiceURI>x-meetme</meetMeServiceURI>\r\n"
         "<abbreviatedDialURI>x-abbr-dial</abbreviatedDialURI>\r\n<rfc2543Hold>" +
         flag(1) +
         "</rfc2543Hold>\r\n<callHoldRingback>12</callHoldRingback>\r\n"
         "<URIDialingDisplayPreference>1</URIDialingDisplayPreference>\r\n"
         "<localCfwdEnable>true</localCfwdEnable>\r\n<semiAttendedTransfer>" +
         flag(2) +
         "</semiAttendedTransfer>\r\n<anonymousCallBlock>13</anonymousCallBlock>\r\n"
         "<callerIdBlocking>14</callerIdBlocking>\r\n<dndControl>11</dndControl>\r\n"
         "<remoteCcEnable>true</remoteCcEnable>\r\n<retainForwardInformation>" +
         on(0) +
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
         on(1) + "</autoAnswerAltBehavior>\r\n<autoAnswerOverride>" + on(2) +
         "</autoAnswerOverride>\r\n<transferOnhookEnabled>" + on(3) +
         "</transferOnhookEnabled>\r\n<enableVad>" + flag(3) +
         "</enableVad>\r\n<preferredCodec>none</preferredCodec>\r\n"
         "<dtmfAvtPayload>101</dtmfAvtPayload>\r\n<dtmfDbLevel>4</dtmfDbLevel>\r\n"
         "<dtmfOutofBand>avt</dtmfOutofBand>\r\n<kpml>3</kpml>\r\n"
         "<phoneLabel></phoneLabel>\r\n<stutterMsgWaiting>" +
         (c.flags[4] == '1' ? "3" : "2") +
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

// Each case's profile under its switches: the profile's own flags and the parameter switches,
// then both turned over, then the flags and switches set apart. "callStats" stays "true"
// whatever the profile's call statistics flag.
TEST_P(SIPProfileTest, WholeFragmentOfOneProfile) {
  // Turns a switch character into the "T" or "F" that the parameters hold; '1' becomes "T".
  const auto tf = [](char c) { return c == '1' ? "T" : "F"; };
  for (const Switches& c : kSwitches) {
    // Failures are labelled with the profile id, since all four cases share one test.
    SCOPED_TRACE(c.profile);
    // Set inside the loop, so each GetXML call runs under that case's own switches.
    replaceParams({{"URIDialingDisplayPreference", "1"},
                   {"RetainFwdInfoAfterOffhook", tf(c.params[0])},
                   {"TimerForAutoAnswer", "8"},
                   {"AlternateIdlePhoneAutoAnswerBehavior", tf(c.params[1])},
                   {"OverrideAutoAnswerIfDisableSpeakerFlag", tf(c.params[2])},
                   {"TransferOnhookEnabled", tf(c.params[3])},
                   {"TimerT302_msec", "12500"},
                   {"OrganizationDomain", "example.com"}});
    // The cache is keyed by the profile pkid, and the whole fragment is compared byte for byte.
    EXPECT_EQ(CXMLStatic::XMLSIPProfileCache.GetXML(c.profile), fragment(c));
  }
}

TEST_P(SIPProfileTest, SwitchesCountOnlyAsT) {
  // Lower-case "t", mixed-case "True", "F" and the empty string all count as false; only an exact
  // "T" turns the switch on.
  for (const char* value : {"t", "True", "F", ""}) {
    SCOPED_TRACE(value);
    replaceParams({{"RetainFwdInfoAfterOffhook", value}});
    // Only the one element is searched for, so the rest of the fragment may differ under these
    // parameters.
    const std::string text = CXMLStatic::XMLSIPProfileCache.GetXML("sp-1");
    EXPECT_NE(text.find("<retainForwardInformation>false</retainForwardInformation>"),
              std::string::npos);
  }
}

TEST_P(SIPProfileTest, UserInfoAndNamespaceFallbacks) {
  // User info 42 and namespace "ns-gone" both match no row, so one profile exercises both
  // fallbacks.
  addProfile("sp-nouser", 42, "ns-gone");
  std::string text = CXMLStatic::XMLSIPProfileCache.GetXML("sp-nouser");
  // The element is kept but left empty, and it stays the last one inside sipStack.
  EXPECT_NE(text.find("<userInfo></userInfo>\r\n</sipStack>"), std::string::npos);
  // The trace names the missing user info key and the profile that referred to it.
  EXPECT_TRUE(
      m_trace.contains("CXMLSIPProfile::BuildFromRecord()*** typezzuserinfo[42] Record Not Found, "
                       "sipprofile[sp-nouser] ***"));
  // With neither the profile's namespace nor any default namespace found, the element is left out
  // entirely rather than printed empty.
  EXPECT_EQ(text.find("resourcePriorityNamespaceNetworkDomain"), std::string::npos)
      << "no namespace and no default namespace";

  // This default row points at ns-default, giving sp-nouser a namespace to fall back on.
  add<QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE>(
      qtftpdb_get_resourceprioritydefaultnamespace_table(), [](auto& r) {
        r.pkid_m = "def-1";
        r.fkresourceprioritynamespace_m = interned("ns-default");
      });
  // Cleared so the next GetXML builds sp-nouser again and sees the default row added above.
  clearFragmentCaches();
  text = CXMLStatic::XMLSIPProfileCache.GetXML("sp-nouser");
  // The default namespace's name uc.example takes the place of the missing one and stays the
  // fragment's final element.
  EXPECT_TRUE(
      text.ends_with("<resourcePriorityNamespaceNetworkDomain>uc.example"
                     "</resourcePriorityNamespaceNetworkDomain>\r\n"));
}

TEST_P(SIPProfileTest, MissingProfileGivesAnEmptyFragment) {
  // Both an unknown pkid and an empty pkid give an empty string.
  EXPECT_EQ(CXMLStatic::XMLSIPProfileCache.GetXML("sp-gone"), "");
  EXPECT_EQ(CXMLStatic::XMLSIPProfileCache.GetXML(""), "");
  // Only the sp-gone lookup is checked in the trace; the empty-id call is checked by its result
  // alone.
  EXPECT_TRUE(m_trace.contains(
      "CXMLSIPProfile::BuildFromId(sp-gone), *** sipprofile Record not found ***"));
}

// Only the SQLite backend is instantiated, and backendName gives each instance its name.
INSTANTIATE_TEST_SUITE_P(SQLite, SIPProfileTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
