// The SIP text file of a model-7 phone on the legacy cluster: the whole file line for line (two
// lines on a template of four buttons, three servers and the remote site, digest credentials),
// the device's URLs against the enterprise's, the profile lines of profiles that tell every
// column apart, when the credentials are written, daylight-saving rules, date templates and NTP
// modes, servers past the third, a buffer too small for the file, the reduced file and the
// default file.
#include "cnfbuild/CCNFData_SIP_P460_20.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "LegacyCluster.h"
#include "cnfbuild/CCNFFileGrp.h"
#include "generated/imdb/devicexml4k.h"
#include "service/TraceCapture.h"
#include "support/ClusterSecuritySwitch.h"
#include "xml/CDeviceVersionRecords.h"

namespace qtftp::test {
namespace {

// The server lines of the pool dp3's three servers.
const std::string kThreeServers =
    "proxy1_address : \"USETELVANE\"\ntelvane1_addr : \"node-a\"\ntelvane1_sip_port : 5060\n"
    "proxy2_address : \"USETELVANE\"\ntelvane2_addr : \"10.1.2.3\"\ntelvane2_sip_port : 5061\n"
    "proxy3_address : \"USETELVANE\"\ntelvane3_addr : \"node-c\"\ntelvane3_sip_port : 5062\n";

// The lines of an empty line block.
std::string emptyBlock(int n, bool digest) {
  // The prefix carries the button number into every key; for n = 4 with digest set, the block is
  // five lines, line4_shortname through line4_password, each with an empty quoted value.
  const std::string l = "line" + std::to_string(n);
  std::string out = l + "_shortname : \"\"\n" + l + "_name : \"\"\n" + l + "_displayname : \"\"\n";
  // The authname and password keys appear in an empty block only when the file carries
  // credentials, so callers pass the same flag the expected file uses for written credentials.
  if (digest) {
    out += l + "_authname : \"\"\n" + l + "_password : \"\"\n";
  }
  return out;
}

// Each test seeds the legacy cluster, changes rows, and renders one device's file through a writer
// bound to the shared file group. The fixture keeps the writer's failure count and the last
// version stamp, so expectations can quote them.
class CCNFData_SIP_P460_20Test : public PhoneDbTest {
 protected:
  // Seeding is handed the fixture itself, so the base setup runs first; the SIP phone defaults are
  // applied after the cluster is seeded.
  void SetUp() override {
    PhoneDbTest::SetUp();
    legacy::seedLegacyCluster(*this);
    legacy::sipPhoneDefaults();
  }
  // The file of device `pkid` in a buffer of `capacity` bytes; `result` receives the answer.
  std::string file(const std::string& pkid = "sip7", long capacity = 16384,
                   unsigned* result = nullptr) {
    // Records are loaded on every call, so a file reflects every row the test has put before
    // calling.
    CDeviceVersionRecords records;
    EXPECT_TRUE(records.loadDevice(pkid));
    // The stamp is kept so an expected file can quote it, since it is not a fixed value.
    m_stamp = records.getversionstamp();
    // One byte past the capacity acts as a sentinel, checked below. Every byte starts as 0xEE
    // rather than zero, so a NUL in the text can only come from the writer.
    std::vector<unsigned char> buffer(static_cast<size_t>(capacity) + 1, 0xEE);
    unsigned char* const data = buffer.data();
    // The length goes in as the capacity and comes back as the number of bytes written.
    long length = capacity;
    // The answer is 0 when the file fits and CNF_GENERAL when it does not, as the buffer test
    // below shows.
    const unsigned answer = m_writer.GetCnf(records, data, &length, m_failures);
    if (result != nullptr) {
      *result = answer;
    }
    // A changed sentinel means the writer used more bytes than it was told it had.
    EXPECT_EQ(buffer[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
    const std::string text(reinterpret_cast<const char*>(data));
    // The reported length must equal the length up to the first NUL. This means it excludes the
    // terminator, and no NUL sits inside the text.
    EXPECT_EQ(static_cast<long>(text.size()), length) << "the text is NUL-terminated";
    return text;
  }
  // The lines from the one starting `first` up to (without) the one starting `next`.
  static std::string section(const std::string& text, const std::string& first,
                             const std::string& next) {
    // The keys are found as substrings, not at line starts, so `first` must be a key whose first
    // occurrence is the line wanted.
    const size_t from = text.find(first);
    // The search for `next` starts at `from`. When `next` is absent, `to` is npos and substr keeps
    // the rest of the text. When `first` is absent, this search also yields npos and is discarded.
    const size_t to = text.find(next, from);
    // A missing first key gives a placeholder naming it, so the failed expectation shows which key
    // was absent. For example, section(text, "sntp_server", "date_format") returns the sntp_server
    // and sntp_mode lines.
    return from == std::string::npos ? "<no " + first + ">" : text.substr(from, to - from);
  }
  // The writer shares the file group singleton, whose server-group, profile and line maps the file
  // is rendered from.
  CCNFData_SIP_P460_20 m_writer{CCNFFileGrp::instance()};
  // The failure counter is passed to GetCnf and GetDefaultPhoneCnf; the whole-file test requires
  // zero calls.
  legacy::CountingFailures m_failures;
  std::string m_stamp;
};

// The whole file is compared at once, so the order of every key is fixed. Buttons 1 and 3 carry
// lines and both show the phone's single digest credential. The empty blocks of buttons 2 and 4
// come after the filled ones. After the pool's three servers come a fourth entry on port 5070 and
// an empty fifth address.
TEST_P(CCNFData_SIP_P460_20Test, AModel7PhoneWithTwoLinesGetsItsWholeFile) {
  TraceCapture trace;
  const std::string text = file();
  const std::string expected = "version_stamp : \"" + m_stamp +
                               "\"\n"
                               "directory_url : \"http://cm/dir\"\n"
                               "services_url : \"http://cm/svc\"\n"
                               "http_proxy_addr : \"proxy.example\"\n"
                               "http_proxy_port : \"8080\"\n"
                               "transfer_onhook_enabled : \"1\"\n"
                               "dscpForAudio : 184\n"
                               "dscpForPriorityAudio : 46\n"
                               "dscpForImmediateAudio : 40\n"
                               "dscpForFlashAudio : 41\n"
                               "dscpForFlashOverrideAudio : 42\n"
                               "dscpForExecutiveOverrideAudio : 43\n"
                               "dscpForPriorityVideo : 34\n"
                               "dscpForImmediateVideo : 35\n"
                               "dscpForFlashVideo : 36\n"
                               "dscpForFlashOverrideVideo : 37\n"
                               "dscpForExecutiveOverrideVideo : 38\n"
                               "dscpForTelepresence : 136\n"
                               "dscpAudioForTelepresence : 33\n"
                               "dial_template : \"DRdr1\"\n"
                               "garp_enable : \"<notfound>\"\n"
                               "sntp_server : \"ntp.example\"\n"
                               "sntp_mode : \"Unicast-1\"\n"
                               "date_format : \"M/D/Y\"\n"
                               "time_format_24hr : 0\n"
                               "time_zone : \"PST8PDT\"\n"
                               "dst_auto_adjust : 1\n"
                               "dst_offset : 01/00\n"
                               "dst_start_day : 0\n"
                               "dst_start_day_of_week : Sunday\n"
                               "dst_start_month : March\n"
                               "dst_start_week_of_month : 2\n"
                               "dst_start_time : \"02/00\"\n"
                               "dst_stop_day : 0\n"
                               "dst_stop_day_of_week : Sunday\n"
                               "dst_stop_month : November\n"
                               "dst_stop_week_of_month : 1\n"
                               "dst_stop_time : \"02/00\"\n"
                               "proxy1_address : \"USETELVANE\"\n"
                               "telvane1_addr : \"node-a\"\n"
                               "telvane1_sip_port : 5060\n"
                               "proxy2_address : \"USETELVANE\"\n"
                               "telvane2_addr : \"10.1.2.3\"\n"
                               "telvane2_sip_port : 5061\n"
                               "proxy3_address : \"USETELVANE\"\n"
                               "telvane3_addr : \"node-c\"\n"
                               "telvane3_sip_port : 5062\n"
                               "proxy4_address : \"USETELVANE\"\n"
                               "telvane4_addr : \"10.9.9.9\"\n"
                               "telvane4_sip_port : 5070\n"
                               "telvane5_addr : \"\"\n"
                               "connection_monitor_duration : 120\n"
                               "executiveOverridePreemptable : \"0\"\n"
                               "line1_shortname : \"Alice\"\n"
                               "line1_name : \"1001\"\n"
                               "line1_displayname : \"Alice A\"\n"
                               "line1_authname : \"alice-digest\"\n"
                               "line1_password : \"digest-s3cret\"\n"
                               "line3_shortname : \"Bob\"\n"
                               "line3_name : \"1002\"\n"
                               "line3_displayname : \"Bob B\"\n"
                               "line3_authname : \"alice-digest\"\n"
                               "line3_password : \"digest-s3cret\"\n" +
                               emptyBlock(2, true) + emptyBlock(4, true) +
                               "messages_uri : \"8000\"\n" + legacy::kStandardProfileLines +
                               "image_version : \"SIP46x.9-4\"\n"
                               "phone_password : \"4321\"\n"
                               "voip_control_port : \"5066\"\n" +
                               legacy::sipPhoneClosingLines();
  // An exact comparison, so any added, dropped or reordered line fails here.
  EXPECT_EQ(text, expected);
  EXPECT_EQ(m_failures.calls, 0);
  // The capture holds everything traced while rendering, so neither the digest password nor the
  // phone unlock password may appear in it even once.
  EXPECT_EQ(trace.count(legacy::kDigestPassword), 0U) << "credentials never reach the trace";
  EXPECT_EQ(trace.count(legacy::kUnlockPassword), 0U);
  // The file name comes from the device name alone: "KXP001122334455" becomes
  // "KIP001122334455.cnf". The first three characters change from KXP to KIP, the rest is kept,
  // and ".cnf" is appended.
  EXPECT_EQ(CCNFData_SIP_P460_20::GetCNFFileName([] {
              QTFTPDB_DEVICE d;
              d.name_m = "KXP001122334455";
              return d;
            }()),
            "KIP001122334455.cnf");
}

// The device's own URL row wins column by column; an empty column falls back to the enterprise
// URL (directories http://cm/dir, services http://cm/svc, proxy proxy.example:8080). The row's
// other URLs, which the file does not name, hold values of their own.
TEST_P(CCNFData_SIP_P460_20Test, TheDevicesUrlRowOverridesTheEnterpriseUrlsColumnByColumn) {
  // The proxy column is split at colons. One part gives the address with an empty port, and two
  // parts give the address and the port. Three parts give both empty plus a trace naming the value
  // as malformed.
  const struct {
    const char* name;
    const char* directories;
    const char* services;
    const char* proxy;
    const char* expected;
  } cases[] = {
      {"every URL of the row", "http://q/dir2", "http://q/svc2", "q-proxy:3128",
       "directory_url : \"http://q/dir2\"\nservices_url : \"http://q/svc2\"\n"
       "http_proxy_addr : \"q-proxy\"\nhttp_proxy_port : \"3128\"\n"},
      {"directories only", "http://q/dir2", "", "",
       "directory_url : \"http://q/dir2\"\nservices_url : \"http://cm/svc\"\n"
       "http_proxy_addr : \"proxy.example\"\nhttp_proxy_port : \"8080\"\n"},
      {"services only", "", "http://q/svc2", "",
       "directory_url : \"http://cm/dir\"\nservices_url : \"http://q/svc2\"\n"
       "http_proxy_addr : \"proxy.example\"\nhttp_proxy_port : \"8080\"\n"},
      {"a proxy without a port", "", "", "q-proxy",
       "directory_url : \"http://cm/dir\"\nservices_url : \"http://cm/svc\"\n"
       "http_proxy_addr : \"q-proxy\"\nhttp_proxy_port : \"\"\n"},
      {"a proxy of three parts", "", "", "q-proxy:3128:9",
       "directory_url : \"http://cm/dir\"\nservices_url : \"http://cm/svc\"\n"
       "http_proxy_addr : \"\"\nhttp_proxy_port : \"\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the row under the same pkid q7 for device sip7, so the device's URL columns
    // are those of the current case.
    QTFTPDB_QUILLON urls;
    urls.pkid_m = "q7";
    urls.fkdevice_m = legacy::key("sip7");
    // The file takes its directory URL from directoryservicesurl2 and its services URL from
    // voicemailurl2. The first columns and the idle, authentication and secure URLs hold distinct
    // values, so a key fed from the wrong column shows up.
    urls.directoryservicesurl1_m = "http://q/info1";
    urls.directoryservicesurl2_m = c.directories;
    urls.voicemailurl1_m = "http://q/msg1";
    urls.voicemailurl2_m = c.services;
    urls.proxyurl_m = c.proxy;
    urls.idleurl_m = "http://q/idle";
    urls.authenticationurl_m = "http://q/auth";
    urls.securedirectoryurl_m = "https://q/dir";
    urls.secureservicesurl_m = "https://q/svc";
    put(qtftpdb_get_quillon_table(), urls);
    TraceCapture trace;
    // The section runs from directory_url to transfer_onhook_enabled, which covers the two URL
    // lines and the two proxy lines.
    EXPECT_EQ(section(file(), "directory_url", "transfer_onhook_enabled"), c.expected);
    // The malformed-proxy trace is expected only in the case whose proxy has a third part, ":9".
    EXPECT_EQ(trace.contains("proxyURL(q-proxy:3128:9) is malformated"),
              std::string(c.proxy).find(":9") != std::string::npos);
  }
}

// The enterprise flags the other way round from the legacy cluster's, no enterprise monitor
// duration for a pool that defers to it, a phone without dial rules, and the vendor setting
// "garp" from the first start tag to the first end tag.
TEST_P(CCNFData_SIP_P460_20Test, FlippedEnterpriseFlagsNoDialRulesAndTheVendorGarpSetting) {
  // The enterprise values flip each output: "F" renders transfer_onhook_enabled as "0", "T"
  // renders executiveOverridePreemptable as "1", and an empty duration renders
  // connection_monitor_duration as 0.
  params({{"TransferOnhookEnabled", "F"},
          {"ExecutiveOverrideCallPreemptable", "T"},
          {"ConnectionMonitorDuration", ""}});
  QTFTPDB_DEVICE phone;
  ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip7", phone));
  // An empty dial-rules key gives an empty dial_template rather than the seeded "DRdr1".
  phone.fkdialrules_m = legacy::key("");
  put(qtftpdb_get_device_table(), phone);
  // In the first case the tag <garpx> does not count as <garp>. The value runs from the first
  // <garp> to the first end tag after it, "1", and the second <garp> is ignored. In the second
  // case a start tag with no end tag gives an empty value.
  const struct {
    const char* xml;
    const char* garp;
  } cases[] = {
      {"<garpx>9</garpx><garp>1</garp><garp>2</garp>", "1"},
      {"<other>3</other><garp>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    QTFTPDB_DEVICEXML4K vendor;
    vendor.pkid_m = "x7";
    vendor.fkdevice_m = legacy::key("sip7");
    vendor.xml_m = legacy::key(c.xml);
    // The vendor row is rewritten under pkid x7 each case, so only the current XML applies.
    put(qtftpdb_get_devicexml4k_table(), vendor);
    const std::string text = file();
    EXPECT_EQ(section(text, "transfer_onhook_enabled", "dscpForAudio"),
              "transfer_onhook_enabled : \"0\"\n");
    EXPECT_EQ(section(text, "dial_template", "sntp_server"),
              "dial_template : \"\"\ngarp_enable : \"" + std::string(c.garp) + "\"\n");
    EXPECT_EQ(section(text, "connection_monitor_duration", "line1_shortname"),
              "connection_monitor_duration : 0\nexecutiveOverridePreemptable : \"1\"\n");
  }
}

// The profile section: the standard profile spr1 (one flag set), a profile with every flag
// flipped and every number and type a value of its own, and two more whose flags tell each flag
// apart from every other across the four; a device whose profile is missing has no profile lines.
TEST_P(CCNFData_SIP_P460_20Test, TheProfileSectionRendersEveryColumnOfTheDevicesProfile) {
  // User-info values 2 and 3 get names here, so spr2's value 3 renders as "UserInfo-3".
  rows::addEnumeration(qtftpdb_get_typezzuserinfo_table(), 2, "UserInfo-2");
  rows::addEnumeration(qtftpdb_get_typezzuserinfo_table(), 3, "UserInfo-3");
  // Every column of spr2 differs from spr1's and from every other number in the row, so a key fed
  // from the wrong column cannot pass.
  QTFTPDB_SIPPROFILE flipped;
  flipped.pkid_m = "spr2";
  flipped.name_m = "Flipped SIP Profile";
  flipped.zzcnfjoinenabled_m = false;
  flipped.zzrfc2543hold_m = true;
  flipped.tkzzpreff_zzcallholdringback_m = 21;
  flipped.zzsemiattendedtransfer_m = true;
  flipped.tkzzpreff_zzanonymouscallblock_m = 22;
  flipped.tkzzpreff_zzcalleridblocking_m = 23;
  flipped.tkzzdndcontrol_m = 24;
  flipped.sipretryinvite_m = 7;
  flipped.sipretrynoninvite_m = 11;
  flipped.siptimerinviteexp_m = 181;
  flipped.siptimerregexpires_m = 3601;
  flipped.siptimerregdelta_m = 9;
  flipped.zztimerkeepaliveexpires_m = 127;
  flipped.siptimert1_m = 501;
  flipped.siptimert2_m = 4001;
  flipped.zzmaxredirects_m = 71;
  flipped.tkzzuserinfo_m = 3;
  flipped.zzenablevad_m = true;
  flipped.defaulttelephonyeventpayloadtype_m = 102;
  flipped.tkzzdtmfdblevel_m = 4;
  // A set stutter flag renders "3". The standard profile's unset flag renders "2", as the profile
  // tests in the file-group suite show.
  flipped.zzstuttermsgwaiting_m = true;
  flipped.sipstartmediaport_m = 16386;
  flipped.zzstopmediaport_m = 32764;
  flipped.tktelnetlevel_m = 25;
  put(qtftpdb_get_sipprofile_table(), flipped);
  // Each flag across spr1 to spr4: join 1011, hold 0101, semi-attended 0110, VAD 0100, stutter
  // 0111.
  const struct {
    const char* pkid;
    bool join, hold, semiAttended, vad, stutter;
  } patterns[] = {{"spr3", true, false, true, false, true},
                  {"spr4", true, true, false, false, true}};
  // spr3 and spr4 copy spr2 and change only the five flags, so their expected lines differ from
  // spr2's only in those values.
  for (const auto& p : patterns) {
    QTFTPDB_SIPPROFILE row = flipped;
    row.pkid_m = p.pkid;
    row.zzcnfjoinenabled_m = p.join;
    row.zzrfc2543hold_m = p.hold;
    row.zzsemiattendedtransfer_m = p.semiAttended;
    row.zzenablevad_m = p.vad;
    row.zzstuttermsgwaiting_m = p.stutter;
    put(qtftpdb_get_sipprofile_table(), row);
  }
  // The lines are in file order, from cnf_join_enable to telnet_level.
  const std::string flippedLines =
      "cnf_join_enable : \"0\"\n"
      "rfc_2543_hold : \"1\"\n"
      "call_hold_ringback : \"21\"\n"
      "semi_attended_transfer : \"1\"\n"
      "anonymous_call_block : \"22\"\n"
      "callerid_blocking : \"23\"\n"
      "dnd_control : \"24\"\n"
      "sip_invite_retx : \"7\"\n"
      "sip_retx : \"11\"\n"
      "timer_invite_expires : \"181\"\n"
      "timer_register_expires : \"3601\"\n"
      "timer_register_delta : \"9\"\n"
      "timer_keepalive_expires : \"127\"\n"
      "timer_t1 : \"501\"\n"
      "timer_t2 : \"4001\"\n"
      "sip_max_forwards : \"71\"\n"
      "user_info : \"UserInfo-3\"\n"
      "enable_vad : \"1\"\n"
      "dtmf_avt_payload : \"102\"\n"
      "dtmf_db_level : \"4\"\n"
      "stutter_msg_waiting : \"3\"\n"
      "call_stats : \"1\"\n"
      "start_media_port : \"16386\"\n"
      "end_media_port : \"32764\"\n"
      "telnet_level : \"25\"\n";
  // spr3 and spr4 are spr2 but for their flags.
  const auto withFlags = [&flippedLines](const char* join, const char* hold, const char* semi,
                                         const char* vad, const char* stutter) {
    // The patching starts from spr2's lines and rewrites only the five flag values in place.
    std::string text = flippedLines;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"cnf_join_enable", join},
                                     {"rfc_2543_hold", hold},
                                     {"semi_attended_transfer", semi},
                                     {"enable_vad", vad},
                                     {"stutter_msg_waiting", stutter}}) {
      // The value starts after the key plus the four characters space, colon, space and quote. For
      // "cnf_join_enable" (15 characters) it starts 19 characters after the key's position, and
      // everything up to the next quote is replaced.
      const size_t at = text.find(key + " : \"") + key.size() + 4;
      text.replace(at, text.find('"', at) - at, value);
    }
    return text;
  };
  const struct {
    const char* pkid;
    std::string expected;
  } cases[] = {
      {"spr1", legacy::kStandardProfileLines},
      {"spr2", flippedLines},
      {"spr3", withFlags("1", "0", "1", "0", "3")},
      {"spr4", withFlags("1", "1", "0", "0", "3")},
      {"spr-missing", ""},
  };
  // Each case points sip7's profile key at the case's pkid and rewrites the device row before
  // rendering.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pkid);
    QTFTPDB_DEVICE phone;
    ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip7", phone));
    phone.fksipprofile_m = legacy::key(c.pkid);
    put(qtftpdb_get_device_table(), phone);
    TraceCapture trace;
    // The profile lines come right after messages_uri and end before image_version. A missing
    // profile therefore leaves messages_uri alone in the section.
    EXPECT_EQ(section(file(), "messages_uri", "image_version"),
              "messages_uri : \"8000\"\n" + c.expected);
    // The "empty" trace names spr-missing and is expected only in that case.
    EXPECT_EQ(trace.contains("SipProfileInfo[spr-missing] = empty"), c.expected.empty());
  }
}

TEST_P(CCNFData_SIP_P460_20Test, DigestCredentialsFollowTheSecurityProfile) {
  // The table yields this rule: credentials are written when digest is on and either they are not
  // excluded or the file is encrypted in a secure cluster. Digest off writes nothing, even in an
  // encrypted file in a secure cluster.
  const struct {
    const char* name;
    bool digestAll;
    bool exclude;
    bool secureCluster;
    bool tftpEncrypted;
    bool written;
  } cases[] = {
      {"digest on", true, false, false, false, true},
      {"digest off", false, false, true, true, false},
      {"digest on, credentials excluded", true, true, false, true, false},
      {"excluded, but an encrypted file in a secure cluster", true, true, true, true, true},
      {"excluded, a plain file", true, true, false, false, false},
      {"excluded, a plain file in a secure cluster", true, true, true, false, false},
      {"not excluded, an encrypted file outside a secure cluster", true, false, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The digest and exclude flags are set first. Row sec1 is then read back, so its encrypted
    // flag is set on top of them.
    legacy::securityProfile(c.digestAll, c.exclude);
    QTFTPDB_SECURITYPROFILE sec;
    ASSERT_TRUE(qtftpdb_get_securityprofile_row_given_securityprofile_pkid("sec1", sec));
    sec.tftpencryptedflag_m = c.tftpEncrypted;
    put(qtftpdb_get_securityprofile_table(), sec);
    // The secure-cluster switch outlives the test, so it is reset after the loop for the tests
    // that follow.
    qtftp::test::setClusterSecure(c.secureCluster);
    // The section runs from line1 to messages_uri, which spans every line block, filled and empty.
    const std::string lines = section(file(), "line1_shortname", "messages_uri");
    const std::string credentials =
        "line1_authname : \"alice-digest\"\nline1_password : \"digest-s3cret\"\n";
    EXPECT_EQ(lines.find(credentials) != std::string::npos, c.written) << lines;
    // Looking for any "_password" checks that not even empty password keys appear when credentials
    // are not written.
    EXPECT_EQ(lines.find("_password") != std::string::npos, c.written) << lines;
    // Button 4's empty block carries authname and password keys exactly when credentials are
    // written.
    EXPECT_EQ(lines.find(emptyBlock(4, c.written)) != std::string::npos, true) << lines;
  }
  qtftp::test::setClusterSecure(false);
}

TEST_P(CCNFData_SIP_P460_20Test, DaylightSavingRulesDateTemplatesAndNtpModes) {
  // Rule fields run day, month, weekday, week of month, hour:minute. "0/3/0/2/2:0" gives day 0,
  // March, Sunday, week 2, "02/00", and commas separate fields as slashes do. The offset is the
  // size of the daylight bias: -60 gives 01/00 and 90 gives 01/30. A trailing A or a in the
  // template marks the 12-hour clock and is dropped.
  const struct {
    const char* name;
    const char* dateTemplate;
    const char* dstRule;
    const char* stdRule;
    int stdBias;
    int dstBias;
    const char* expected;
  } cases[] = {
      {"two full rules, 12-hour template", "M/D/YA", "0/3/0/2/2:0", "0/11/0/1/2:0", 0, -60,
       "date_format : \"M/D/Y\"\ntime_format_24hr : 0\ntime_zone : \"PST8PDT\"\n"
       "dst_auto_adjust : 1\ndst_offset : 01/00\n"
       "dst_start_day : 0\ndst_start_day_of_week : Sunday\ndst_start_month : March\n"
       "dst_start_week_of_month : 2\ndst_start_time : \"02/00\"\n"
       "dst_stop_day : 0\ndst_stop_day_of_week : Sunday\ndst_stop_month : November\n"
       "dst_stop_week_of_month : 1\ndst_stop_time : \"02/00\"\n"},
      {"no daylight saving, 24-hour template", "D/M/Y", "", "", 0, 0,
       "date_format : \"D/M/Y\"\ntime_format_24hr : 1\ntime_zone : \"PST8PDT\"\n"
       "dst_auto_adjust : 0\ndst_offset : 00/00\n"
       "dst_start_day : 0\ndst_start_day_of_week : Sunday\ndst_start_month : \n"
       "dst_start_week_of_month : 0\ndst_start_time : \"00/00\"\n"
       "dst_stop_day : 0\ndst_stop_day_of_week : Sunday\ndst_stop_month : \n"
       "dst_stop_week_of_month : 0\ndst_stop_time : \"00/00\"\n"},
      // A short rule starts from zeros, not from the fields of the rule read before it; a
      // weekday or month outside the names gets an empty name.
      {"short and out-of-range rules, odd offset", "Y-M-Da", "15,1,6,5,23:45", "9/13/9", 60, 90,
       "date_format : \"Y-M-D\"\ntime_format_24hr : 0\ntime_zone : \"PST8PDT\"\n"
       "dst_auto_adjust : 1\ndst_offset : 01/30\n"
       "dst_start_day : 15\ndst_start_day_of_week : Saturday\ndst_start_month : Januray\n"
       "dst_start_week_of_month : 5\ndst_start_time : \"23/45\"\n"
       "dst_stop_day : 9\ndst_stop_day_of_week : \ndst_stop_month : \n"
       "dst_stop_week_of_month : 0\ndst_stop_time : \"00/00\"\n"},
      {"a standard bias alone still adjusts", "D/M/Y", "0/3/0/2/2:0", "0/11/0/1/2:0", 45, 0,
       "date_format : \"D/M/Y\"\ntime_format_24hr : 1\ntime_zone : \"PST8PDT\"\n"
       "dst_auto_adjust : 1\ndst_offset : 00/00\n"},
      {"empty template", "", "0/3/0/2/2:0", "0/11/0/1/2:0", 0, -60,
       "date_format : \"\"\ntime_format_24hr : \"\"\ntime_zone : \"PST8PDT\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTFTPDB_DATETIMESETTING dts;
    ASSERT_TRUE(qtftpdb_get_datetimesetting_row_given_datetimesetting_pkid("dts1", dts));
    dts.datetemplate_m = c.dateTemplate;
    put(qtftpdb_get_datetimesetting_table(), dts);
    legacy::timeZone(c.dstRule, c.stdRule, c.stdBias, c.dstBias);
    const std::string text = file();
    const std::string dates = section(text, "date_format", "proxy1_address");
    // Only a prefix is compared, so the shorter expectations check just their first lines.
    EXPECT_EQ(dates.substr(0, std::string(c.expected).size()), c.expected);
  }
  // Each mode by the name of its row, but for directed broadcast, whatever its row says; a
  // setting without an NTP server takes mode 0.
  const struct {
    // Mode 9 has no type row and renders an empty name; modes 0 and 2 render their row names.
    int mode;
    const char* expected;
  } modes[] = {{0, "Mode-0"}, {2, "Multicast-2"}, {3, "Directedbroadcast"}, {9, ""}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode);
    QTFTPDB_NTPSERVER ntp;
    ASSERT_TRUE(qtftpdb_get_ntpserver_row_given_ntpserver_pkid("ntp1", ntp));
    ntp.tkzzntpmode_m = m.mode;
    put(qtftpdb_get_ntpserver_table(), ntp);
    EXPECT_EQ(section(file(), "sntp_server", "date_format"),
              "sntp_server : \"ntp.example\"\nsntp_mode : \"" + std::string(m.expected) + "\"\n");
  }
  // Emptying the map between NTP servers and date-time settings leaves the setting with no server,
  // so the server line is empty.
  qtftpdb_get_ntpserverdatetimesettingmap_table().clear();
  EXPECT_EQ(section(file(), "sntp_server", "date_format"),
            "sntp_server : \"\"\nsntp_mode : \"Mode-0\"\n");

  TraceCapture trace;
  // Clearing the time-zone table removes time_zone and every dst line, so the next key after
  // time_format_24hr is proxy1_address.
  qtftpdb_get_typetimezone_table().clear();
  EXPECT_EQ(section(file(), "date_format", "proxy1_address"),
            "date_format : \"\"\ntime_format_24hr : \"\"\n")
      << "without the zone the section ends after the date lines";
  EXPECT_TRUE(trace.contains("*** timezone Record[5] not Found ***"));
}

// dp4's server lines are the same as dp3's, because only three pool servers are numbered. The
// remote site follows as server 4, then the empty fifth address. Only the monitor duration
// differs, 30 instead of 120.
TEST_P(CCNFData_SIP_P460_20Test, APoolOfFourServersNumbersThreeThenTheRemoteSiteAndPlaceholder) {
  QTFTPDB_DEVICEPOOL pool;
  ASSERT_TRUE(qtftpdb_get_devicepool_row_given_devicepool_pkid("dp4", pool));
  pool.fksrst_m = legacy::key("srst1");
  put(qtftpdb_get_devicepool_table(), pool);
  QTFTPDB_DEVICE phone;
  ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip7", phone));
  phone.fkdevicepool_m = legacy::key("dp4");
  put(qtftpdb_get_device_table(), phone);
  EXPECT_EQ(section(file(), "proxy1_address", "line1_shortname"),
            kThreeServers +
                "proxy4_address : \"USETELVANE\"\ntelvane4_addr : \"10.9.9.9\"\n"
                "telvane4_sip_port : 5070\n"
                "telvane5_addr : \"\"\n"
                "connection_monitor_duration : 30\n"
                "executiveOverridePreemptable : \"0\"\n");
}

TEST_P(CCNFData_SIP_P460_20Test, AFileThatDoesNotFitItsBufferIsNotWritten) {
  const std::string whole = file();
  // With size plus one bytes the file and its NUL fit. With exactly its size the NUL has no room,
  // and 40 is far too small.
  for (const long capacity :
       {static_cast<long>(whole.size()) + 1, static_cast<long>(whole.size()), 40L}) {
    SCOPED_TRACE(capacity);
    TraceCapture trace;
    // The result starts at 99 so each expectation proves the writer set it.
    unsigned result = 99;
    const std::string text = file("sip7", capacity, &result);
    if (capacity > static_cast<long>(whole.size())) {
      EXPECT_EQ(result, 0U);
      EXPECT_EQ(text, whole);
    } else {
      // A file that does not fit returns CNF_GENERAL and leaves an empty text instead of a cut-off
      // one.
      EXPECT_EQ(result, static_cast<unsigned>(CNF_GENERAL));
      EXPECT_EQ(text, "");
      EXPECT_TRUE(trace.contains("CCNFData_SIP_P460_20::GetCnf(), the file does not fit"));
    }
  }
}

TEST_P(CCNFData_SIP_P460_20Test, TheReducedAndTheDefaultFiles) {
  std::vector<unsigned char> buffer(4096);
  unsigned char* const data = buffer.data();
  CDeviceVersionRecords records;
  ASSERT_TRUE(records.loadDevice("sip7"));
  // The length goes in as the buffer size and comes back as the bytes written. The string is built
  // from that length, not from a NUL.
  long length = static_cast<long>(buffer.size());
  EXPECT_EQ(m_writer.GetCnfMinime(records, data, &length), 0U);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length),
            "image_version : \"SIP46x.9-4\"\n");

  length = static_cast<long>(buffer.size());
  // The default file takes no device records; it is compared with the seeded default SIP file.
  EXPECT_EQ(m_writer.GetDefaultPhoneCnf(data, &length, m_failures), 0U);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length),
            legacy::sipPhoneDefaultFile());
}

// The suite runs once per backend value, here SQLite only, named by backendName.
INSTANTIATE_TEST_SUITE_P(SQLite, CCNFData_SIP_P460_20Test, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
