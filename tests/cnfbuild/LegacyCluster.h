// The rows of the legacy-file tests: four call-control servers on four nodes (the second named
// by a dotted address), a pool served by three of them with a remote site and a date/time
// group, a pool served by all four, a SIP text phone of model 7 with two lines on a template of
// four buttons, its SIP profile, security profile and digest user, and an SCCP phone with
// phone services; a user logged in on the SIP phone with a profile (on request); and a counter
// of build failures. seedLegacyCluster() fills the in-memory tables and the parameters; tests
// vary single rows afterwards. Every test runs in a process of its own.
#pragma once

#include <string>
#include <utility>

#include "cnfbuild/TFTPList.h"
#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/datetimesetting.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/ntpserver.h"
#include "generated/imdb/ntpserverdatetimesettingmap.h"
#include "generated/imdb/quillon.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/sipprofile.h"
#include "generated/imdb/srst.h"
#include "generated/imdb/typetimezone.h"
#include "generated/imdb/typezzntpmode.h"
#include "generated/imdb/typezzuserinfo.h"
#include "generated/imdb/voicemessagingpilot.h"
#include "generated/imdb/voicemessagingprofile.h"
#include "phonexml/PhoneTestSupport.h"
#include "support/ClusterRows.h"

namespace qtftp::test::legacy {

// Counts the build failures handed to the service.
class CountingFailures : public BuildFailureHandling {
 public:
  void handleException(const odbc::SQLException& /*e*/) override { ++calls; }
  void handleException() override { ++calls; }
  int calls = 0;
};

using rows::add;
using rows::key;

constexpr int kSipTextModel = 7;
constexpr int kSipProduct = 607;
constexpr int kSccpModel = 501;
constexpr int kSccpProduct = 601;
constexpr int kSip = 11;
constexpr int kSccp = 0;
constexpr const char* kDigestPassword = "digest-s3cret";
constexpr const char* kUnlockPassword = "4321";

// Server i (1 to 4): node "pn<i>", server "t<i>", phone port 2000 + 10(i-1), SIP port 5059 + i.
inline void server(int i, const std::string& nodeName) {
  const std::string node = "pn" + std::to_string(i);
  add(rows::processNode(node, nodeName));
  QTFTPDB_TELVANE telvane = rows::server("t" + std::to_string(i), node);
  telvane.ethernetphoneport_m = 2000 + 10 * (i - 1);
  telvane.sipport_m = 5059 + i;
  add(telvane);
}

inline void member(const std::string& group, int server, int priority) {
  add(rows::groupMember(group + "-m" + std::to_string(server), group, "t" + std::to_string(server),
                        priority));
}

inline void group(const std::string& pkid, bool tftpDefault) {
  QTFTPDB_TELVANEGROUP g = rows::serverGroup(pkid, "Group " + pkid);
  g.tftpdefault_m = tftpDefault;
  add(g);
}

inline void pool(const std::string& pkid, const std::string& group, const std::string& srst,
                 int monitorDuration) {
  QTFTPDB_DEVICEPOOL p = rows::devicePool(pkid, "Pool " + pkid, group);
  p.fksrst_m = key(srst);
  p.fkdatetimesetting_m = key("dts1");
  p.connectionmonitorduration_m = monitorDuration;
  add(p);
}

inline QTFTPDB_DEVICE device(const std::string& pkid, const std::string& name, int model,
                             int product, int protocol, const std::string& devicePool) {
  QTFTPDB_DEVICE d = rows::device(pkid, name, 1, model, product, protocol);
  d.fkdevicepool_m = key(devicePool);
  d.fkcommondeviceconfig_m = key("cdc1");
  d.fkcommonphoneconfig_m = key("cpc1");
  d.fksecurityprofile_m = key("sec1");
  return d;
}

inline void button(int num, int feature, int paramn1, const std::string& tmpl = "pt7") {
  add(rows::button(tmpl, num, feature, paramn1));
}

inline void line(const std::string& pkid, const std::string& number, const std::string& dn,
                 int index, const std::string& label, const std::string& display,
                 const std::string& voiceMail, const std::string& device = "sip7") {
  QTFTPDB_NUMPLAN n = rows::numPlan(number, dn);
  n.fkvoicemessagingprofile_m = key(voiceMail);
  add(n);
  QTFTPDB_DEVICENUMPLANMAP m = rows::deviceLine(pkid, device, number, index);
  m.label_m = label;
  m.displayascii_m = display;
  add(m);
}

// The time zone of the date/time group: daylight saving from the second Sunday of March at
// 2:00 to the first Sunday of November at 2:00, one hour.
inline void timeZone(const std::string& dstRule, const std::string& stdRule, int stdBias,
                     int dstBias) {
  QTFTPDB_TYPETIMEZONE zone;
  zone.enum_m = 5;
  zone.abbreviation_m = "PST8PDT";
  // The zone's other names and bias, which the files do not name.
  zone.name_m = "Zone-5";
  zone.legacyname_m = "Legacy-5";
  zone.bias_m = 480;
  zone.stdbias_m = stdBias;
  zone.dstbias_m = dstBias;
  zone.dstdate_m = dstRule;
  zone.stddate_m = stdRule;
  put(qtftpdb_get_typetimezone_table(), zone);
}

inline void securityProfile(bool digestAll, bool excludeDigest) {
  QTFTPDB_SECURITYPROFILE sec;
  sec.pkid_m = "sec1";
  sec.digestauthall_m = digestAll;
  sec.excludedigestcredflag_m = excludeDigest;
  sec.incomingport_m = 5066;  // not the servers' SIP port 5060
  put(qtftpdb_get_securityprofile_table(), sec);
}

// The load of the SIP text phone's model (7, SIP) that its files name.
inline void sipPhoneDefaults() {
  QTFTPDB_DEFAULTS defaults;
  defaults.pkid_m = "def7";
  defaults.tkmodel_m = 7;
  defaults.tkdeviceprotocol_m = 11;
  defaults.loadinformation_m = "SIP46x.9-3";
  put(qtftpdb_get_defaults_table(), defaults);
}

// The fixed lines that close every text file of that model, written out: a value that moved to
// another key must show.
inline std::string sipPhoneClosingLines() {
  return "proxy_backup : \"USETELVANE\"\nproxy_backup_port : \"5060\"\n"
         "proxy_emergency : \"USETELVANE\"\nproxy_emergency_port : \"5060\"\n"
         "outbound_proxy : \"USETELVANE\"\noutbound_proxy_port : \"5060\"\n"
         "proxy_register : \"1\"\nlocal_cfwd_enable : \"1\"\ncall_waiting : \"3\"\n"
         "dtmf_outofband : \"avt\"\nlogo_url : \"\"\nnetwork_media_type : \"Auto\"\n"
         "autocomplete : \"2\"\npreferred_codec : \"none\"\npound_endof_dial : \"false\"\n"
         "remote_party_id : \"1\"\n";
}

// The rendered lines of the SIP profile spr1, one flag set (join), the others 0.
inline const std::string kStandardProfileLines =
    "cnf_join_enable : \"1\"\n"
    "rfc_2543_hold : \"0\"\n"
    "call_hold_ringback : \"2\"\n"
    "semi_attended_transfer : \"0\"\n"
    "anonymous_call_block : \"0\"\n"
    "callerid_blocking : \"0\"\n"
    "dnd_control : \"0\"\n"
    "sip_invite_retx : \"6\"\n"
    "sip_retx : \"10\"\n"
    "timer_invite_expires : \"180\"\n"
    "timer_register_expires : \"3600\"\n"
    "timer_register_delta : \"5\"\n"
    "timer_keepalive_expires : \"120\"\n"
    "timer_t1 : \"500\"\n"
    "timer_t2 : \"4000\"\n"
    "sip_max_forwards : \"70\"\n"
    "user_info : \"Phone\"\n"
    "enable_vad : \"0\"\n"
    "dtmf_avt_payload : \"101\"\n"
    "dtmf_db_level : \"3\"\n"
    "stutter_msg_waiting : \"2\"\n"
    "call_stats : \"1\"\n"
    "start_media_port : \"16384\"\n"
    "end_media_port : \"32766\"\n"
    "telnet_level : \"0\"\n";

// The SIP text default of the auto-registration group's servers (node-a, 10.1.2.3, node-c with
// SIP ports 5060 to 5062), the model's load and the fixed closing lines.
inline std::string sipPhoneDefaultFile() {
  return "image_version : \"SIP46x.9-3\"\n"
         "proxy1_address : \"USETELVANE\"\ntelvane1_addr : \"node-a\"\ntelvane1_sip_port : 5060\n"
         "proxy2_address : \"USETELVANE\"\ntelvane2_addr : \"10.1.2.3\"\n"
         "telvane2_sip_port : 5061\n"
         "proxy3_address : \"USETELVANE\"\ntelvane3_addr : \"node-c\"\ntelvane3_sip_port : 5062\n"
         "proxy4_address : \"\"\ntelvane4_addr : \"\"\n"
         "proxy5_address : \"\"\ntelvane5_addr : \"\"\n"
         "line1_name : \"AUTO-REG\"\n"
         "line2_name : \"\"\nline3_name : \"\"\nline4_name : \"\"\nline5_name : \"\"\n"
         "line6_name : \"\"\n"
         "tftp_cfg_dir : \"\"\n" +
         sipPhoneClosingLines();
}

inline void seedLegacyCluster(PhoneDbTest& db) {
  db.params({
      {"URLInformation", "http://cm/info"},
      {"URLDirectories", "http://cm/dir"},
      {"URLMessages", "http://cm/msg"},
      {"URLServices", "http://cm/svc"},
      {"URLProxy", "proxy.example:8080"},
      {"TransferOnhookEnabled", "T"},
      {"ExecutiveOverrideCallPreemptable", "F"},
      {"ConnectionMonitorDuration", "120"},
      // Every DSCP setting a value of its own.
      {"DSCPForAudioCalls", "184"},
      {"DSCPForPriorityAudioCalls", "46"},
      {"DSCPForImmediateAudioCalls", "40"},
      {"DSCPForFlashAudioCalls", "41"},
      {"DSCPForFlashOverrideAudioCalls", "42"},
      {"DSCPForExecutiveOverrideAudioCalls", "43"},
      {"DSCPForPriorityVideoCalls", "34"},
      {"DSCPForImmediateVideoCalls", "35"},
      {"DSCPForFlashVideoCalls", "36"},
      {"DSCPForFlashOverrideVideoCalls", "37"},
      {"DSCPForExecutiveOverrideVideoCalls", "38"},
      {"DSCPforTelepresence", "136"},
      {"DSCPForAudioPortionOfTelepresence", "33"},
  });
  server(1, "node-a");
  server(2, "10.1.2.3");
  server(3, "node-c");
  server(4, "node-d");
  group("tg3", true);
  member("tg3", 2, 2);
  member("tg3", 1, 1);
  member("tg3", 3, 3);
  group("tg4", false);
  for (int i = 1; i <= 4; ++i) {
    member("tg4", i, i);
  }
  QTFTPDB_SRST srst;
  srst.pkid_m = "srst1";
  srst.sipipaddr1_m = "10.9.9.9";
  srst.sipport1_m = 5070;
  // The site's other addresses and ports, none of which the SIP text file names.
  srst.ipaddr1_m = "10.9.8.1";
  srst.port1_m = 2041;
  srst.sipipaddr2_m = "10.9.9.12";
  srst.sipport2_m = 5072;
  srst.sipipaddr3_m = "10.9.9.13";
  srst.sipport3_m = 5073;
  put(qtftpdb_get_srst_table(), srst);
  pool("dp3", "tg3", "srst1", -1);
  pool("dp4", "tg4", "", 30);

  QTFTPDB_DATETIMESETTING dts;
  dts.pkid_m = "dts1";
  dts.datetemplate_m = "M/D/YA";
  dts.tktimezone_m = 5;
  put(qtftpdb_get_datetimesetting_table(), dts);
  timeZone("0/3/0/2/2:0", "0/11/0/1/2:0", 0, -60);
  QTFTPDB_NTPSERVER ntp;
  ntp.pkid_m = "ntp1";
  ntp.name_m = "ntp.example";
  ntp.tkzzntpmode_m = 1;
  put(qtftpdb_get_ntpserver_table(), ntp);
  QTFTPDB_NTPSERVERDATETIMESETTINGMAP ntpMap;
  ntpMap.pkid_m = "ntpmap1";
  ntpMap.fkdatetimesetting_m = key("dts1");
  ntpMap.fkntpserver_m = key("ntp1");
  ntpMap.selectionorder_m = 1;
  put(qtftpdb_get_ntpserverdatetimesettingmap_table(), ntpMap);
  for (const auto& [mode, name] : {std::pair<int, const char*>{0, "Mode-0"},
                                   {1, "Unicast-1"},
                                   {2, "Multicast-2"},
                                   {3, "Directed-3"}}) {
    rows::addEnumeration(qtftpdb_get_typezzntpmode_table(), mode, name);
  }

  QTFTPDB_COMMONDEVICECONFIG cdc;
  cdc.pkid_m = "cdc1";
  put(qtftpdb_get_commondeviceconfig_table(), cdc);
  QTFTPDB_COMMONPHONECONFIG cpc;
  cpc.pkid_m = "cpc1";
  cpc.zzunlockpassword_m = kUnlockPassword;
  put(qtftpdb_get_commonphoneconfig_table(), cpc);
  securityProfile(true, false);

  QTFTPDB_SIPPROFILE profile;
  profile.pkid_m = "spr1";
  profile.name_m = "Standard SIP Profile";
  profile.zzcnfjoinenabled_m = true;
  profile.tkzzpreff_zzcallholdringback_m = 2;
  profile.sipretryinvite_m = 6;
  profile.sipretrynoninvite_m = 10;
  profile.siptimerinviteexp_m = 180;
  profile.siptimerregexpires_m = 3600;
  profile.siptimerregdelta_m = 5;
  profile.zztimerkeepaliveexpires_m = 120;
  profile.siptimert1_m = 500;
  profile.siptimert2_m = 4000;
  profile.zzmaxredirects_m = 70;
  profile.tkzzuserinfo_m = 1;
  profile.defaulttelephonyeventpayloadtype_m = 101;
  profile.tkzzdtmfdblevel_m = 3;
  profile.zzstuttermsgwaiting_m = false;
  profile.sipstartmediaport_m = 16384;
  profile.zzstopmediaport_m = 32766;
  put(qtftpdb_get_sipprofile_table(), profile);
  rows::addEnumeration(qtftpdb_get_typezzuserinfo_table(), 1, "Phone");

  add(rows::phoneTemplate("pt7", "Template 7", 4));
  button(1, 9, 1);
  button(2, 2, 0);  // a speed dial
  button(3, 9, 2);
  QTFTPDB_VOICEMESSAGINGPILOT pilot;
  pilot.pkid_m = "vmpilot1";
  pilot.directorynumber_m = "8000";
  put(qtftpdb_get_voicemessagingpilot_table(), pilot);
  QTFTPDB_VOICEMESSAGINGPROFILE vmProfile;
  vmProfile.pkid_m = "vmp1";
  vmProfile.fkvoicemessagingpilot_m = key("vmpilot1");
  put(qtftpdb_get_voicemessagingprofile_table(), vmProfile);
  line("m1", "n1", "1001", 1, "Alice", "Alice A", "vmp1");
  line("m2", "n2", "1002", 2, "Bob", "Bob B", "");

  QTFTPDB_DEVICE sip = device("sip7", "KXP001122334455", kSipTextModel, kSipProduct, kSip, "dp3");
  sip.fkphonetemplate_m = key("pt7");
  sip.fksipprofile_m = key("spr1");
  sip.fkdialrules_m = key("dr1");
  sip.specialloadinformation_m = "SIP46x.9-4";
  add(sip);
  rows::addDigestUser("sip7", storedCredential(kDigestPassword));

  add(device("sccp1", "KXP00AABBCCDDEE", kSccpModel, kSccpProduct, kSccp, "dp3"));
  add(rows::productFeature(1, kSccpProduct, kSccpModel, 99, 1));
  QTFTPDB_QUILLON quillon;
  quillon.pkid_m = "q1";
  quillon.fkdevice_m = key("sccp1");
  quillon.voicemailurl1_m = "http://dev/msg";
  put(qtftpdb_get_quillon_table(), quillon);
}

// A user logged in on the SIP text phone with the device profile udp7 (model 8 of product 608,
// named apart from the phone): one line, on the second button of the profile's own template, and
// a digest user of the profile's own. The profile's model takes digest user names of at most 8
// characters (feature 107); the phone's model sets no limit.
inline void loginOnSipPhone() {
  constexpr int kProfileModel = 8;
  constexpr int kProfileProduct = 608;
  add(rows::phoneTemplate("ptp", "Profile template", 2));
  button(1, 2, 0, "ptp");  // a speed dial
  button(2, 9, 1, "ptp");
  line("mp1", "np1", "2001", 1, "Carol", "Carol C", "", "udp7");
  QTFTPDB_DEVICE profile =
      rows::device("udp7", "profile-carol", 254, kProfileModel, kProfileProduct, kSip);
  profile.fkphonetemplate_m = key("ptp");
  add(profile);
  add(rows::productFeature(2, kProfileProduct, kProfileModel, kSip, 107, "8"));
  QTFTPDB_ENDUSER carol = rows::endUser("u-carol", "carol-digest");
  carol.passwordreverse_m = storedCredential("carol-s3cret");
  add(carol);
  add(rows::userDevice("eudm-carol", "udp7", "u-carol", 3));
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "emd7";
  login.fkdevice_m = key("sip7");
  login.fkdevice_currentloginprofile_m = key("udp7");
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
}

}  // namespace qtftp::test::legacy
