// The SIP text file of a model-7 phone on the legacy cluster: the whole file line for line (two
// lines on a template of four buttons, three servers and the remote site, digest credentials),
// when the credentials are written, daylight-saving rules and date templates, servers past the
// third, a buffer too small for the file, the reduced file and the default file.
#include "cnfbuild/CCNFData_SIP_P460_20.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LegacyCluster.h"
#include "cnfbuild/CCNFFileGrp.h"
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
  const std::string l = "line" + std::to_string(n);
  std::string out = l + "_shortname : \"\"\n" + l + "_name : \"\"\n" + l + "_displayname : \"\"\n";
  if (digest) {
    out += l + "_authname : \"\"\n" + l + "_password : \"\"\n";
  }
  return out;
}

class CCNFData_SIP_P460_20Test : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    legacy::seedLegacyCluster(*this);
    legacy::sipPhoneDefaults();
  }
  // The file of device `pkid` in a buffer of `capacity` bytes; `result` receives the answer.
  std::string file(const std::string& pkid = "sip7", long capacity = 16384,
                   unsigned* result = nullptr) {
    CDeviceVersionRecords records;
    EXPECT_TRUE(records.loadDevice(pkid));
    m_stamp = records.getversionstamp();
    std::vector<unsigned char> buffer(static_cast<size_t>(capacity) + 1, 0xEE);
    unsigned char* const data = buffer.data();
    long length = capacity;
    const unsigned answer = m_writer.GetCnf(records, data, &length, m_failures);
    if (result != nullptr) {
      *result = answer;
    }
    EXPECT_EQ(buffer[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
    const std::string text(reinterpret_cast<const char*>(data));
    EXPECT_EQ(static_cast<long>(text.size()), length) << "the text is NUL-terminated";
    return text;
  }
  // The lines from the one starting `first` up to (without) the one starting `next`.
  static std::string section(const std::string& text, const std::string& first,
                             const std::string& next) {
    const size_t from = text.find(first);
    const size_t to = text.find(next, from);
    return from == std::string::npos ? "<no " + first + ">" : text.substr(from, to - from);
  }
  CCNFData_SIP_P460_20 m_writer{CCNFFileGrp::instance()};
  legacy::CountingFailures m_failures;
  std::string m_stamp;
};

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
                               "dscpForImmediateAudio : \n"
                               "dscpForFlashAudio : \n"
                               "dscpForFlashOverrideAudio : \n"
                               "dscpForExecutiveOverrideAudio : \n"
                               "dscpForPriorityVideo : \n"
                               "dscpForImmediateVideo : \n"
                               "dscpForFlashVideo : \n"
                               "dscpForFlashOverrideVideo : \n"
                               "dscpForExecutiveOverrideVideo : \n"
                               "dscpForTelepresence : 136\n"
                               "dscpAudioForTelepresence : \n"
                               "dial_template : \"DRdr1\"\n"
                               "garp_enable : \"<notfound>\"\n"
                               "sntp_server : \"ntp.example\"\n"
                               "sntp_mode : \"Unicast\"\n"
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
                               "messages_uri : \"8000\"\n" +
                               CCNFFileGrp::instance()->getSipProfile("spr1").m_2060sipTXTStr +
                               "image_version : \"SIP46x.9-4\"\n"
                               "phone_password : \"4321\"\n"
                               "voip_control_port : \"5060\"\n" +
                               legacy::sipPhoneClosingLines();
  EXPECT_EQ(text, expected);
  EXPECT_EQ(m_failures.calls, 0);
  EXPECT_EQ(trace.count(legacy::kDigestPassword), 0U) << "credentials never reach the trace";
  EXPECT_EQ(trace.count(legacy::kUnlockPassword), 0U);
  EXPECT_EQ(CCNFData_SIP_P460_20::GetCNFFileName([] {
              QTFTPDB_DEVICE d;
              d.name_m = "KXP001122334455";
              return d;
            }()),
            "KIP001122334455.cnf");
}

TEST_P(CCNFData_SIP_P460_20Test, DigestCredentialsFollowTheSecurityProfile) {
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    legacy::securityProfile(c.digestAll, c.exclude);
    QTFTPDB_SECURITYPROFILE sec;
    ASSERT_TRUE(qtftpdb_get_securityprofile_row_given_securityprofile_pkid("sec1", sec));
    sec.tftpencryptedflag_m = c.tftpEncrypted;
    put(qtftpdb_get_securityprofile_table(), sec);
    qtftp::test::setClusterSecure(c.secureCluster);
    const std::string lines = section(file(), "line1_shortname", "messages_uri");
    const std::string credentials =
        "line1_authname : \"alice-digest\"\nline1_password : \"digest-s3cret\"\n";
    EXPECT_EQ(lines.find(credentials) != std::string::npos, c.written) << lines;
    EXPECT_EQ(lines.find("_password") != std::string::npos, c.written) << lines;
    EXPECT_EQ(lines.find(emptyBlock(4, c.written)) != std::string::npos, true) << lines;
  }
  qtftp::test::setClusterSecure(false);
}

TEST_P(CCNFData_SIP_P460_20Test, DaylightSavingRulesAndDateTemplates) {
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
    EXPECT_EQ(dates.substr(0, std::string(c.expected).size()), c.expected);
  }
  TraceCapture trace;
  qtftpdb_get_typetimezone_table().clear();
  EXPECT_EQ(section(file(), "date_format", "proxy1_address"),
            "date_format : \"\"\ntime_format_24hr : \"\"\n")
      << "without the zone the section ends after the date lines";
  EXPECT_TRUE(trace.contains("*** timezone Record[5] not Found ***"));
}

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
  for (const long capacity :
       {static_cast<long>(whole.size()) + 1, static_cast<long>(whole.size()), 40L}) {
    SCOPED_TRACE(capacity);
    TraceCapture trace;
    unsigned result = 99;
    const std::string text = file("sip7", capacity, &result);
    if (capacity > static_cast<long>(whole.size())) {
      EXPECT_EQ(result, 0U);
      EXPECT_EQ(text, whole);
    } else {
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
  long length = static_cast<long>(buffer.size());
  EXPECT_EQ(m_writer.GetCnfMinime(records, data, &length), 0U);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length),
            "image_version : \"SIP46x.9-4\"\n");

  length = static_cast<long>(buffer.size());
  EXPECT_EQ(m_writer.GetDefaultPhoneCnf(data, &length, m_failures), 0U);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length),
            legacy::sipPhoneDefaultFile());
}

INSTANTIATE_TEST_SUITE_P(SQLite, CCNFData_SIP_P460_20Test, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
