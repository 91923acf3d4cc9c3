// The device pool section through the device pool cache as the documents call it: the ordinary
// form with its cached fragments, the connection monitor duration parameter, the SRST section
// in and out of secure mode, the cross-cluster form and the roaming exchange.
#include "phonexml/CXMLDevicePool.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "generated/imdb/datetimesetting.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/emccdynamic.h"
#include "generated/imdb/srst.h"
#include "generated/imdb/telvanegroup.h"
#include "generated/imdb/typesrstoption.h"
#include "phonexml/CXMLSRSTInfo.h"
#include "phonexml/SectionTest.h"
#include "support/ClusterSecuritySwitch.h"

namespace qtftp::test {
namespace {

// Pool fixture on ParamSectionTest, whose param() sets the cluster parameters that the monitor
// test clears from processconfig. It is instantiated at the end of the file, for SQLite only.
class DevicePoolTest : public ParamSectionTest {
 protected:
  // The base SetUp runs first. Then the tables are named and seeded: two pools, their two
  // date/time groups, the server group g-1, two SRST rows and three SRST option names.
  void SetUp() override {
    ParamSectionTest::SetUp();
    useTables({&qtftpdb_get_devicepool_table(), &qtftpdb_get_srst_table(),
               &qtftpdb_get_typesrstoption_table(), &qtftpdb_get_emccdynamic_table(),
               &qtftpdb_get_datetimesetting_table(), &qtftpdb_get_telvanegroup_table()});
    // dp-1 stores 120 as its monitor duration. dp-roam stores -1, so a build that roams into it
    // takes the parameter instead (45 in the roaming test).
    addPool("dp-1", "Home", "dt-1", "srst-1", 120);
    addPool("dp-roam", "Roam", "dt-2", "srst-2", -1);
    // These groups have only a pkid and a name. The section therefore shows an empty dateTemplate
    // and timeZone and no olsonTimeZone.
    for (auto [pkid, name] : {std::pair{"dt-1", "Home time"}, std::pair{"dt-2", "Roaming time"}}) {
      add<QTFTPDB_DATETIMESETTING>(qtftpdb_get_datetimesetting_table(), [&](auto& r) {
        r.pkid_m = pkid;
        r.name_m = name;
      });
    }
    // A server group with no member rows; it is written with tftpDefault false and an empty
    // members element.
    add<QTFTPDB_TELVANEGROUP>(qtftpdb_get_telvanegroup_table(), [](auto& r) {
      r.pkid_m = "g-1";
      r.name_m = "Servers";
    });
    // Every column of the reference a value of its own; the second one has both flags turned
    // over, and each sets them apart.
    addSrst("srst-1", false, true);
    addSrst("srst-flip", true, false);
    // Every SRST row points at option 2, so its srstOption reads User Defined-2.
    for (auto [value, name] :
         {std::pair{1, "Disable-1"}, std::pair{2, "User Defined-2"}, std::pair{3, "Default-3"}}) {
      add<QTFTPDB_TYPESRSTOPTION>(qtftpdb_get_typesrstoption_table(), [&](auto& r) {
        r.enum_m = value;
        r.name_m = name;
      });
    }
  }
  // All columns are fixed except the pkid and the two flags. The certificate holds angle brackets
  // so the secure case shows them escaped.
  static void addSrst(const std::string& pkid, bool modifiable, bool secure) {
    add<QTFTPDB_SRST>(qtftpdb_get_srst_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.name_m = "Branch";
      r.tksrstoption_m = 2;
      r.usermodifiable_m = modifiable;
      r.ipaddr1_m = "10.1.0.1";
      r.port1_m = 2001;
      r.ipaddr2_m = "10.1.0.2";
      r.port2_m = 2002;
      r.ipaddr3_m = "10.1.0.3";
      r.port3_m = 2003;
      r.sipipaddr1_m = "10.1.0.5";
      r.sipport1_m = 5061;
      r.sipipv6addr_m = "fd00::5";
      r.sipipaddr2_m = "10.1.0.6";
      r.sipport2_m = 5062;
      r.sipipaddr3_m = "10.1.0.7";
      r.sipport3_m = 5063;
      r.issecure_m = secure;
      r.certificate_m = "CERT<PEM>";
    });
  }
  // Every pool has revert priority 1 and server group g-1. An empty `dt` or `srst` is interned as
  // an empty key, which gives an empty section.
  static void addPool(const std::string& pkid, const std::string& name, const std::string& dt,
                      const std::string& srst, int monitor) {
    add<QTFTPDB_DEVICEPOOL>(qtftpdb_get_devicepool_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.name_m = name;
      r.tkrevertpriority_m = 1;
      r.fkdatetimesetting_m = interned(dt);
      r.fktelvanegroup_m = interned("g-1");
      r.fksrst_m = interned(srst);
      r.connectionmonitorduration_m = monitor;
    });
  }
};

// The SRST reference's children up to "isSecure", `modifiable` its "userModifiable".
std::string srst(const std::string& pkid, const char* modifiable) {
  // Children are listed in the order the builder writes them; only the first SIP address has an
  // IPv6 companion.
  return "<srstInfo  uuid=\"{" + pkid +
         "}\">\r\n<name>Branch</name>\r\n<srstOption>User Defined-2</srstOption>\r\n"
         "<userModifiable>" +
         modifiable +
         "</userModifiable>\r\n<ipAddr1>10.1.0.1</ipAddr1>\r\n<port1>2001</port1>\r\n"
         "<ipAddr2>10.1.0.2</ipAddr2>\r\n<port2>2002</port2>\r\n<ipAddr3>10.1.0.3</ipAddr3>\r\n"
         "<port3>2003</port3>\r\n<sipIpAddr1>10.1.0.5</sipIpAddr1>\r\n<sipPort1>5061</sipPort1>\r\n"
         "<sipIpV6Addr1>fd00::5</sipIpV6Addr1>\r\n<sipIpAddr2>10.1.0.6</sipIpAddr2>\r\n"
         "<sipPort2>5062</sipPort2>\r\n<sipIpAddr3>10.1.0.7</sipIpAddr3>\r\n"
         "<sipPort3>5063</sipPort3>\r\n";
}
// srst-1 is stored with userModifiable false.
const std::string kSrst = srst("srst-1", "false");

// The home pool's section up to, but not including, srstInfo. Its date/time and server group parts
// follow from the rows seeded in SetUp.
const char* const kHomeHead =
    "<devicePool  uuid=\"{dp-1}\">\r\n<revertPriority>1</revertPriority>\r\n<name>Home</name>\r\n"
    "<dateTimeSetting  uuid=\"{dt-1}\">\r\n<name>Home "
    "time</name>\r\n<dateTemplate></dateTemplate>\r\n"
    "<timeZone></timeZone>\r\n</dateTimeSetting>\r\n<telvaneGroup>\r\n<name>Servers</name>\r\n"
    "<tftpDefault>false</tftpDefault>\r\n<members></members>\r\n</telvaneGroup>\r\n";

TEST_P(DevicePoolTest, OrdinaryFormWithSrstInAndOutOfSecureMode) {
  // srst-1 is stored as secure. Yet with the cluster not secure, isSecure reads false and no
  // certificate is written.
  const std::string plain = std::string(kSrst) + "<isSecure>false</isSecure>\r\n</srstInfo>\r\n";
  // The last argument names a roaming pool. When it is empty, the pool's own date/time, SRST and
  // monitor are written.
  EXPECT_EQ(CXMLStatic::XMLDevicePoolCache.GetXML("dp-1", "cdc-1", "dev", false, ""),
            kHomeHead + plain +
                "<connectionMonitorDuration>120</connectionMonitorDuration>\r\n"
                "</devicePool>\r\n");
  // Drops the fragments built above, so srst-1 is built again under the secure setting.
  clearFragmentCaches();
  qtftp::test::setClusterSecure(true);
  // In a secure cluster, a row stored as secure gets isSecure true and its certificate, escaped to
  // &lt; and &gt;.
  EXPECT_EQ(CXMLStatic::XMLSRSTInfoCache.GetXML("srst-1"),
            std::string(kSrst) +
                "<isSecure>true</isSecure>\r\n<certificate>CERT&lt;PEM&gt;</certificate>\r\n"
                "</srstInfo>\r\n");
  // srst-flip (modifiable, not secure) shows that the row's flag is needed too. A secure cluster
  // on its own writes false and no certificate.
  EXPECT_EQ(CXMLStatic::XMLSRSTInfoCache.GetXML("srst-flip"),
            srst("srst-flip", "true") + "<isSecure>false</isSecure>\r\n</srstInfo>\r\n")
      << "a reference not marked secure, in a secure cluster";
  // The switch is global, so it is turned back off for the tests that follow.
  qtftp::test::setClusterSecure(false);
}

TEST_P(DevicePoolTest, ConnectionMonitorDurationTakesTheParameterOnlyForMinusOne) {
  struct Case {
    const char* name;
    int stored;
    const char* parameter;  // nullptr: not configured
    const char* written;
  };
  // Only -1 is replaced. 0 and -2 are written as stored, -1 takes the parameter 30, and -1 with no
  // parameter becomes 0.
  const std::vector<Case> cases = {
      {"StoredValueWins", 0, "30", "0"},
      {"OtherNegativeIsKept", -2, "30", "-2"},
      {"MinusOneTakesTheParameter", -1, "30", "30"},
      {"MinusOneWithoutParameterIsZero", -1, nullptr, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no parameters and empty caches, so neither the previous case's
    // parameter nor a cached dp-m section carries over.
    m_shell->run("DELETE FROM processconfig;");
    clearFragmentCaches();
    if (c.parameter != nullptr) {
      param("ConnectionMonitorDuration", c.parameter);
    }
    // The same pkid dp-m is added each time, with this case's stored value and no date/time or
    // SRST reference.
    addPool("dp-m", "Monitor", "", "", c.stored);
    const std::string text = CXMLStatic::XMLDevicePoolCache.GetXML("dp-m", "", "dev", false, "");
    EXPECT_NE(text.find("<connectionMonitorDuration>" + std::string(c.written) +
                        "</connectionMonitorDuration>\r\n</devicePool>\r\n"),
              std::string::npos)
        << text;
    // An empty SRST key gives the empty srstInfo pair.
    EXPECT_NE(text.find("<srstInfo></srstInfo>\r\n"), std::string::npos) << "empty fksrst";
  }
}

TEST_P(DevicePoolTest, RoamingPoolExchangesTimeSrstAndMonitor) {
  param("ConnectionMonitorDuration", "45");
  // With dp-roam as the roaming pool, the name, revert priority and server group stay dp-1's,
  // while the date/time group becomes dt-2. srst-2 has no row, so srstInfo is empty, and the
  // roaming pool's stored -1 takes the parameter 45.
  EXPECT_EQ(CXMLStatic::XMLDevicePoolCache.GetXML("dp-1", "cdc-1", "dev", false, "dp-roam"),
            "<devicePool  uuid=\"{dp-1}\">\r\n<revertPriority>1</revertPriority>\r\n"
            "<name>Home</name>\r\n<dateTimeSetting  uuid=\"{dt-2}\">\r\n<name>Roaming time</name>"
            "\r\n<dateTemplate></dateTemplate>\r\n<timeZone></timeZone>\r\n</dateTimeSetting>\r\n"
            "<telvaneGroup>\r\n<name>Servers</name>\r\n<tftpDefault>false</tftpDefault>\r\n"
            "<members></members>\r\n</telvaneGroup>\r\n<srstInfo></srstInfo>\r\n"
            "<connectionMonitorDuration>45</connectionMonitorDuration>\r\n</devicePool>\r\n");
}

// The cross-cluster overload takes a flag and a login row pkid. Its srstInfo is built from that
// emccdynamic row, not from the pool's SRST reference, so no uuid or name is written.
TEST_P(DevicePoolTest, CrossClusterFormTakesSrstFromTheLoginRow) {
  add<QTFTPDB_EMCCDYNAMIC>(qtftpdb_get_emccdynamic_table(), [](auto& r) {
    r.pkid_m = "emcc-1";
    r.remotesrstoption_m = "Use Default Gateway";
    r.remotesrstip_m = "192.0.2.1";
    r.remotesrstport_m = 2000;
    r.remotesipsrstip_m = "192.0.2.2";
    r.remotesipsrstport_m = 5060;
    r.remotesipsrstipv6_m = "2001:db8::2";
  });
  struct Case {
    const char* name;
    const char* login;
    const char* srst;
  };
  // A missing login row still writes every element, with empty text, 0 for the ports and isSecure
  // false.
  const std::vector<Case> cases = {
      {"LoginRow", "emcc-1",
       "<srstInfo>\r\n<srstOption>Use Default Gateway</srstOption>\r\n<ipAddr1>192.0.2.1</ipAddr1>"
       "\r\n<port1>2000</port1>\r\n<sipIpAddr1>192.0.2.2</sipIpAddr1>\r\n<sipPort1>5060</sipPort1>"
       "\r\n<sipIpV6Addr1>2001:db8::2</sipIpV6Addr1>\r\n<isSecure>false</isSecure>\r\n"
       "</srstInfo>\r\n"},
      {"MissingLoginRowGivesEmptyValues", "emcc-gone",
       "<srstInfo>\r\n<srstOption></srstOption>\r\n<ipAddr1></ipAddr1>\r\n<port1>0</port1>\r\n"
       "<sipIpAddr1></sipIpAddr1>\r\n<sipPort1>0</sipPort1>\r\n<sipIpV6Addr1></sipIpV6Addr1>\r\n"
       "<isSecure>false</isSecure>\r\n</srstInfo>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        CXMLStatic::XMLDevicePoolCache.GetXML("dp-1", "cdc-1", true, c.login, "dev", false, ""),
        kHomeHead + std::string(c.srst) +
            "<connectionMonitorDuration>120</connectionMonitorDuration>\r\n"
            "</devicePool>\r\n");
  }
  // The missing login row leaves a trace that names its pkid.
  EXPECT_TRUE(m_trace.contains("emccdynamic row NOT found for pkid(emcc-gone)"));
}

// An unknown pool gives the empty string from both overloads, and each form leaves its own trace.
TEST_P(DevicePoolTest, MissingPoolGivesAnEmptySectionInBothForms) {
  EXPECT_EQ(CXMLStatic::XMLDevicePoolCache.GetXML("dp-gone", "", "dev", false, ""), "");
  EXPECT_EQ(CXMLStatic::XMLDevicePoolCache.GetXML("dp-gone", "", true, "emcc-1", "dev", false, ""),
            "");
  EXPECT_TRUE(m_trace.contains("*** Not Found ***"));
  EXPECT_TRUE(m_trace.contains("***emcc devicepool Not Found ***"));
}

// Runs each test of the suite once on the SQLite backend, named through backendName.
INSTANTIATE_TEST_SUITE_P(SQLite, DevicePoolTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
