// The mobility element: the system-wide form through its keyless cache (kept across parameter
// changes) and the per-device form with its identity and lines.
#include "phonexml/CXMLMobility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/imdb/device.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/numplan.h"
#include "generated/imdb/remotedestination.h"
#include "generated/imdb/remotedestinationdynamic.h"
#include "generated/imdb/voicemessagingpilot.h"
#include "generated/imdb/voicemessagingprofile.h"
#include "phonexml/SectionTest.h"
#include "xml/Global.h"

namespace qtftp::test {
namespace {

class MobilityTest : public ParamSectionTest {
 protected:
  void SetUp() override {
    ParamSectionTest::SetUp();
    useTables({&qtftpdb_get_device_table(), &qtftpdb_get_devicenumplanmap_table(),
               &qtftpdb_get_numplan_table(), &qtftpdb_get_remotedestination_table(),
               &qtftpdb_get_remotedestinationdynamic_table(),
               &qtftpdb_get_voicemessagingprofile_table(),
               &qtftpdb_get_voicemessagingpilot_table()});
    // Both caches are process-wide, so clearing them keeps rows left by an earlier test from
    // answering this test's lookups.
    Global::reservedDnCache.Clear();
    Global::VMCache.Clear();
    // No number has usage 17, so the DTMF DN stays empty and the reserved-DN lookup traces "Not
    // Found", as the first test checks.
    addNumber("np-handoff", "8001", 16, "");
    addNumber("np-ivr", "8003", 18, "");
    // np-1 leads through profile vm-1 and pilot-1 to 5000, which becomes the line's
    // messagesNumber; np-2 has an empty profile key and writes an empty one.
    addNumber("np-1", "1001", 2, "vm-1");
    addNumber("np-2", "1002", 2, "");
    add<QTFTPDB_VOICEMESSAGINGPROFILE>(qtftpdb_get_voicemessagingprofile_table(), [](auto& r) {
      r.pkid_m = "vm-1";
      r.fkvoicemessagingpilot_m = interned("pilot-1");
    });
    add<QTFTPDB_VOICEMESSAGINGPILOT>(qtftpdb_get_voicemessagingpilot_table(), [](auto& r) {
      r.pkid_m = "pilot-1";
      r.directorynumber_m = "5000";
    });
  }
  static void addNumber(const std::string& pkid, const std::string& dn, int usage,
                        const std::string& vm) {
    add<QTFTPDB_NUMPLAN>(qtftpdb_get_numplan_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.dnorpattern_m = dn;
      r.tkpatternusage_m = usage;
      r.fkvoicemessagingprofile_m = interned(vm);
    });
  }
  // Adds one device row and one map row per listed number, numbered from 1 in list order; a number
  // with no numplan row, such as "np-gone", still gets a map row and an index.
  static void addDevice(const std::string& pkid, int protocol,
                        const std::vector<std::string>& numbers) {
    add<QTFTPDB_DEVICE>(qtftpdb_get_device_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.tkdeviceprotocol_m = protocol;
    });
    int index = 0;
    for (const std::string& number : numbers) {
      add<QTFTPDB_DEVICENUMPLANMAP>(qtftpdb_get_devicenumplanmap_table(), [&](auto& r) {
        // The increment runs once per map row, so the pkid suffix and numplanindex agree: the
        // third number of "sccp" gets "sccp-map3" and index 3.
        r.pkid_m = pkid + "-map" + std::to_string(++index);
        r.fkdevice_m = interned(pkid);
        r.fknumplan_m = interned(number);
        r.numplanindex_m = index;
      });
    }
  }
  // A null destination leaves the remote destination without its dynamic row, which is how the
  // "sip" case ends up with an empty identity.
  static void addRemoteDestination(const std::string& device, const char* destination) {
    add<QTFTPDB_REMOTEDESTINATION>(qtftpdb_get_remotedestination_table(), [&](auto& r) {
      r.pkid_m = "rd-" + device;
      r.fkdevice_dualmode_m = interned(device);
    });
    if (destination != nullptr) {
      add<QTFTPDB_REMOTEDESTINATIONDYNAMIC>(qtftpdb_get_remotedestinationdynamic_table(),
                                            [&](auto& r) {
                                              r.pkid_m = "rdd-" + device;
                                              r.fkremotedestination_m = interned("rd-" + device);
                                              r.destination_m = destination;
                                            });
    }
  }
};

// Every expected mobility element ends this way; only the hold code differs between the cached
// text and the rebuilt one.
std::string tail(const std::string& hold) {
  return "<handoffdn>8001</handoffdn>\r\n<dtmfdn></dtmfdn>\r\n<ivrdn>8003</ivrdn>\r\n"
         "<dtmfHoldCode>" +
         hold +
         "</dtmfHoldCode>\r\n<dtmfExclusiveHoldCode>*82</dtmfExclusiveHoldCode>\r\n"
         "<dtmfResumeCode>*83</dtmfResumeCode>\r\n<dtmfTxfCode>*84</dtmfTxfCode>\r\n"
         "<dtmfCnfCode>*85</dtmfCnfCode>\r\n</mobility>\r\n";
}

TEST_P(MobilityTest, SystemWideFormIsKeptAcrossParameterChanges) {
  param("DtmfHoldCode", "*81");
  param("DtmfExclusiveHoldCode", "*82");
  param("DtmfResumeCode", "*83");
  param("DtmfTxfCode", "*84");
  param("DtmfCnfCode", "*85");
  // The system-wide form has no mobilityIdentity element, unlike the per-device form below.
  EXPECT_EQ(CXMLStatic::XMLMobilityCache.GetXML(), "<mobility>\r\n" + tail("*81"));
  EXPECT_TRUE(m_trace.contains("ReservedDnCache::GetDN(17), Not Found"));

  // The stored value changes and the parameter cache is cleared, so a fresh parameter read sees
  // "*99"; the mobility cache still returns the "*81" text it built first.
  m_shell->run("UPDATE processconfig SET paramvalue = '*99' WHERE paramname = 'DtmfHoldCode';");
  CXMLStatic::XMLEnterpriseParamsCache.Clear();
  EXPECT_EQ(CXMLStatic::XMLMobilityCache.GetXML(), "<mobility>\r\n" + tail("*81"))
      << "the system-wide text is built once";
  CXMLMobility device;
  // "dev-none" has no device row, yet the element is still written, with an empty identity and the
  // new hold code.
  device.BuildFromId("dev-none");
  EXPECT_EQ(toXmlText(device),
            "<mobility>\r\n<mobilityIdentity></mobilityIdentity>\r\n" + tail("*99"))
      << "the per-device form reads the new value";
}

TEST_P(MobilityTest, PerDeviceIdentityAndLines) {
  param("DtmfHoldCode", "*81");
  param("DtmfExclusiveHoldCode", "*82");
  param("DtmfResumeCode", "*83");
  param("DtmfTxfCode", "*84");
  param("DtmfCnfCode", "*85");
  // The second map row names a missing number, yet the expected text writes 1001 and 1002 as
  // lineindex 1 and 2, so the skipped row leaves no gap in the line indexes here.
  addDevice("sccp", 1, {"np-1", "np-gone", "np-2"});
  addRemoteDestination("sccp", "+14085550100");
  addDevice("sip", 11, {"np-1"});
  addRemoteDestination("sip", nullptr);
  struct Case {
    const char* device;
    const char* head;
  };
  const std::vector<Case> cases = {
      {"sccp",
       "<mobilityIdentity>+14085550100</mobilityIdentity>\r\n<lines>\r\n"
       "<line  lineindex=\"1\">\r\n<name>1001</name>\r\n<messagesNumber>5000</messagesNumber>\r\n"
       "</line>\r\n<line  lineindex=\"2\">\r\n<name>1002</name>\r\n"
       "<messagesNumber></messagesNumber>\r\n</line>\r\n</lines>\r\n"},
      // A remote destination without a dynamic row gives no identity; SIP gives no lines.
      {"sip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // A fresh element per case, so nothing built for one device carries into the next.
    CXMLMobility mobility;
    mobility.BuildFromId(c.device);
    EXPECT_EQ(toXmlText(mobility), "<mobility>\r\n" + std::string(c.head) + tail("*81"));
  }
  // The trace names the remote destination key that the sccp build found.
  EXPECT_TRUE(m_trace.contains("CXMLMobility::BuildFromId(sccp), RemoteDestination_pkid[rd-sccp]"));
}

// Only the SQLite backend runs this suite; backendName names the instance.
INSTANTIATE_TEST_SUITE_P(SQLite, MobilityTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
