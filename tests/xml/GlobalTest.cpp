// The builders' lookups over small in-memory tables: the devices a group row concerns, the
// sorted member lists, a device's vendor XML and flattened JSON, and the trust-list role
// checks and flags.
#include "xml/Global.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <list>
#include <string>
#include <tuple>
#include <vector>

#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/devicejson.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/devicexml16k.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/devicexml8k.h"
#include "support/TempRoot.h"
#include "xml/CXMLStatic.h"
#include "xml/InMemoryTables.h"

namespace {

using qtftp::test::interned;
using qtftp::test::put;

using Pkids = std::list<std::string>;

class GlobalTest : public testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::clearTables(
        {&qtftpdb_get_device_table(), &qtftpdb_get_devicepool_table(),
         &qtftpdb_get_commondeviceconfig_table(), &qtftpdb_get_commonphoneconfig_table(),
         &qtftpdb_get_defaults_table(), &qtftpdb_get_telvanegroupmember_table(),
         &qtftpdb_get_ntpserverdatetimesettingmap_table(), &qtftpdb_get_ntpserver_table(),
         &qtftpdb_get_devicexml4k_table(), &qtftpdb_get_devicexml8k_table(),
         &qtftpdb_get_devicexml16k_table(), &qtftpdb_get_devicejson_table()});
  }
  // A device of class 3 (its file is built with the group files) unless told otherwise.
  static QTFTPDB_DEVICE device(const std::string& pkid, int tkclass = 3) {
    QTFTPDB_DEVICE row;
    row.pkid_m = pkid;
    row.name_m = "NAME-" + pkid;
    row.tkclass_m = tkclass;
    return row;
  }
  static QTFTPDB_DEVICEPOOL pool(const std::string& pkid) {
    QTFTPDB_DEVICEPOOL row;
    row.pkid_m = pkid;
    return row;
  }
};

TEST_F(GlobalTest, RegionListsTheDevicesOfEveryPoolOfIt) {
  QTFTPDB_DEVICEPOOL p1 = pool("p1");
  p1.fkregion_m = interned("r1");
  QTFTPDB_DEVICEPOOL p2 = pool("p2");
  p2.fkregion_m = interned("r1");
  QTFTPDB_DEVICEPOOL p3 = pool("p3");
  p3.fkregion_m = interned("r1");  // no devices
  put(qtftpdb_get_devicepool_table(), p1);
  put(qtftpdb_get_devicepool_table(), p2);
  put(qtftpdb_get_devicepool_table(), p3);
  for (auto [pkid, pool, tkclass] : std::vector<std::tuple<const char*, const char*, int>>{
           {"d1", "p1", 3}, {"d2", "p2", 3}, {"phone", "p1", 1}, {"bridge", "p2", 4}}) {
    QTFTPDB_DEVICE d = device(pkid, tkclass);
    d.fkdevicepool_m = interned(pool);
    put(qtftpdb_get_device_table(), d);
  }
  Pkids devices{"stale"};
  EXPECT_TRUE(Global::Get_device_pkid_List_given_region_pkid("r1", devices));
  devices.sort();
  EXPECT_EQ(devices, (Pkids{"d1", "d2"})) << "devices built at request time are left out";
  EXPECT_FALSE(Global::Get_device_pkid_List_given_region_pkid("r2", devices));
  EXPECT_TRUE(devices.empty());
  EXPECT_FALSE(Global::Get_device_pkid_List_given_region_pkid("", devices));
}

TEST_F(GlobalTest, LocationListsDirectDevicesThenPoolDevicesTwiceIfBoth) {
  QTFTPDB_DEVICEPOOL p1 = pool("p1");
  p1.fklocation_m = interned("loc");
  put(qtftpdb_get_devicepool_table(), p1);
  QTFTPDB_DEVICE both = device("both");
  both.fklocation_m = interned("loc");
  both.fkdevicepool_m = interned("p1");
  put(qtftpdb_get_device_table(), both);
  QTFTPDB_DEVICE direct = device("direct");
  direct.fklocation_m = interned("loc");
  put(qtftpdb_get_device_table(), direct);
  Pkids devices;
  EXPECT_TRUE(Global::Get_device_pkid_List_given_location_pkid("loc", devices));
  ASSERT_EQ(devices.size(), 3U);
  EXPECT_EQ(devices.back(), "both");
  devices.pop_back();
  devices.sort();
  EXPECT_EQ(devices, (Pkids{"both", "direct"}));
}

TEST_F(GlobalTest, CallingSearchSpaceOfAnyColumnAndSoftkeyTemplateThroughConfigurations) {
  QTFTPDB_DEVICE d1 = device("d1");
  d1.fkcallingsearchspace_aar_m = interned("css");
  put(qtftpdb_get_device_table(), d1);
  Pkids devices;
  EXPECT_TRUE(Global::Get_device_pkid_List_given_callingsearchspace_pkid("css", devices));
  EXPECT_EQ(devices, Pkids{"d1"});

  QTFTPDB_COMMONDEVICECONFIG cdc;
  cdc.pkid_m = "cdc";
  cdc.fksoftkeytemplate_m = interned("sk");
  put(qtftpdb_get_commondeviceconfig_table(), cdc);
  QTFTPDB_DEVICE d2 = device("d2");
  d2.fkcommondeviceconfig_m = interned("cdc");
  put(qtftpdb_get_device_table(), d2);
  EXPECT_TRUE(Global::Get_device_pkid_List_given_softkeytemplate_pkid("sk", devices));
  EXPECT_EQ(devices, Pkids{"d2"});
  EXPECT_FALSE(Global::Get_device_pkid_List_given_mlppdomain_pkid("sk", devices));
}

TEST_F(GlobalTest, VpnGroupAppendsTheDevicesOfEachPhoneConfiguration) {
  for (const char* pkid : {"cpc1", "cpc2"}) {
    QTFTPDB_COMMONPHONECONFIG cpc;
    cpc.pkid_m = pkid;
    cpc.fkvpngroup_m = interned("vpn");
    put(qtftpdb_get_commonphoneconfig_table(), cpc);
  }
  QTFTPDB_DEVICE d1 = device("d1");
  d1.fkcommonphoneconfig_m = interned("cpc1");
  put(qtftpdb_get_device_table(), d1);
  QTFTPDB_DEVICE d2 = device("d2");
  d2.fkcommonphoneconfig_m = interned("cpc2");
  put(qtftpdb_get_device_table(), d2);
  Pkids devices{"kept"};
  EXPECT_TRUE(Global::Get_device_pkid_List_given_vpngroup_pkid("vpn", devices));
  EXPECT_EQ(devices.front(), "kept") << "not emptied first";
  EXPECT_EQ(devices.size(), 3U);
  EXPECT_FALSE(Global::Get_device_pkid_List_given_vpnprofile_pkid("vpn", devices));
}

TEST_F(GlobalTest, DefaultsRowListsEveryDeviceOfItsModelAndProtocolPhonesIncluded) {
  QTFTPDB_DEFAULTS defaults;
  defaults.pkid_m = "def";
  defaults.tkmodel_m = 7;
  defaults.tkdeviceprotocol_m = 11;
  put(qtftpdb_get_defaults_table(), defaults);
  QTFTPDB_DEVICE phone = device("phone", 1);
  phone.tkmodel_m = 7;
  phone.tkdeviceprotocol_m = 11;
  put(qtftpdb_get_device_table(), phone);
  QTFTPDB_DEVICE other = device("other", 1);
  other.tkmodel_m = 7;
  other.tkdeviceprotocol_m = 1;
  put(qtftpdb_get_device_table(), other);
  Pkids devices{"kept"};
  EXPECT_TRUE(Global::Get_device_pkid_List_given_defaults_table_pkid("def", devices));
  EXPECT_EQ(devices, (Pkids{"kept", "phone"}));
  EXPECT_FALSE(Global::Get_device_pkid_List_given_defaults_table_pkid("absent", devices));
}

TEST_F(GlobalTest, MemberListsAreSortedStablyByPriority) {
  for (auto [pkid, priority] :
       std::vector<std::pair<const char*, int>>{{"m-a", 2}, {"m-b", 1}, {"m-c", 2}, {"m-d", -1}}) {
    QTFTPDB_TELVANEGROUPMEMBER row;
    row.pkid_m = pkid;
    row.fktelvanegroup_m = interned("grp");
    row.priority_m = priority;
    put(qtftpdb_get_telvanegroupmember_table(), row);
  }
  QTFTPDB_TELVANEGROUPMEMBER_LIST list;
  ASSERT_TRUE(Global::Get_telvanegroupmember_List_given_fktelvanegroup("grp", list));
  std::vector<std::string> order;
  for (const auto& row : list) {
    order.push_back(row.pkid_m);
  }
  ASSERT_EQ(order.size(), 4U);
  EXPECT_EQ(order[0], "m-d");
  EXPECT_EQ(order[1], "m-b");
  EXPECT_FALSE(Global::Get_telvanegroupmember_List_given_fktelvanegroup("none", list));
  EXPECT_TRUE(list.empty());
}

TEST_F(GlobalTest, NtpServerOfTheFirstMappingOnly) {
  for (auto [pkid, server, order] : std::vector<std::tuple<const char*, const char*, int>>{
           {"map-2", "ntp-ok", 2}, {"map-1", "ntp-gone", 1}}) {
    QTFTPDB_NTPSERVERDATETIMESETTINGMAP row;
    row.pkid_m = pkid;
    row.fkdatetimesetting_m = interned("dts");
    row.fkntpserver_m = interned(server);
    row.selectionorder_m = order;
    put(qtftpdb_get_ntpserverdatetimesettingmap_table(), row);
  }
  QTFTPDB_NTPSERVER ok;
  ok.pkid_m = "ntp-ok";
  ok.name_m = "ntp.example";
  put(qtftpdb_get_ntpserver_table(), ok);
  QTFTPDB_NTPSERVER found;
  EXPECT_FALSE(Global::Get_ntpserver_given_fkdatetimesetting("dts", found));
  ok.pkid_m = "ntp-gone";
  put(qtftpdb_get_ntpserver_table(), ok);
  EXPECT_TRUE(Global::Get_ntpserver_given_fkdatetimesetting("dts", found));
  EXPECT_EQ(found.name_m, "ntp.example");
}

template <class Table, class Row>
void addBlob(Table& table, const std::string& pkid, const std::string& dev,
             const std::string& xml) {
  Row row;
  row.pkid_m = pkid;
  row.fkdevice_m = interned(dev);
  row.xml_m = interned(xml);
  put(table, row);
}

TEST_F(GlobalTest, VendorXmlComesFrom4kThen8kThen16k) {
  const std::string x4(4000, 'a');
  const std::string x8(8000, 'b');
  const std::string x16(16000, 'c');
  addBlob<QTFTPDB_DEVICEXML4K_TABLE, QTFTPDB_DEVICEXML4K>(qtftpdb_get_devicexml4k_table(), "a",
                                                          "dev4", x4);
  addBlob<QTFTPDB_DEVICEXML8K_TABLE, QTFTPDB_DEVICEXML8K>(qtftpdb_get_devicexml8k_table(), "b",
                                                          "dev4", x8);
  addBlob<QTFTPDB_DEVICEXML4K_TABLE, QTFTPDB_DEVICEXML4K>(qtftpdb_get_devicexml4k_table(), "c",
                                                          "dev8", "");
  addBlob<QTFTPDB_DEVICEXML8K_TABLE, QTFTPDB_DEVICEXML8K>(qtftpdb_get_devicexml8k_table(), "d",
                                                          "dev8", x8);
  addBlob<QTFTPDB_DEVICEXML16K_TABLE, QTFTPDB_DEVICEXML16K>(qtftpdb_get_devicexml16k_table(), "e",
                                                            "dev16", x16);
  EXPECT_EQ(Global::Get_device_xml_given_device_pkid("dev4"), x4);
  EXPECT_EQ(Global::Get_device_xml_given_device_pkid("dev8"), x8);
  EXPECT_EQ(Global::Get_device_xml_given_device_pkid("dev16"), x16);
  EXPECT_EQ(&Global::Get_device_xml_given_device_pkid("none"), &CXMLStatic::XMLEmpty);
}

TEST_F(GlobalTest, JsonIsFlattenedToKeyLines) {
  struct Case {
    const char* name;
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {"nested objects, a true member skipped",
       R"({"Audio":{"DefaultVolume":50,"Ringer":{"Tone":"Sunrise"}},"Enabled":true})",
       "Audio DefaultVolume:\"50\"\nAudio Ringer Tone:\"Sunrise\""},
      {"top-level real begins with a blank", R"({"a":1.5})", " a:\"1.500000\""},
      {"three levels", R"({"x":{"y":{"z":"s"}}})", "x y z:\"s\""},
      {"arrays and null add nothing", R"({"a":[1,2],"b":null,"c":"v"})", " c:\"v\""},
      {"not an object at the top", "[1,2]", ""},
      {"does not parse", "{\"a\":", ""},
      {"a huge real is written whole", R"({"r":1e300})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Global::getExtendedConfigFromJson(c.json);
    if (c.expected != nullptr) {
      EXPECT_EQ(out, c.expected);
    } else {
      // 301 digits before the point: more than any fixed buffer of 254 would hold.
      EXPECT_EQ(out.rfind(" r:\"1", 0), 0U) << out;
      EXPECT_EQ(out.size(), std::string(" r:\"").size() + 301 + 7 + 1) << out;
      EXPECT_EQ(out.substr(out.size() - 8), ".000000\"");
    }
  }
}

TEST_F(GlobalTest, ExtendedConfigOfADeviceFromItsJsonRow) {
  QTFTPDB_DEVICEJSON row;
  row.pkid_m = "j1";
  row.fkdevice_m = interned("dev");
  row.data_m = R"({"Audio":{"DefaultVolume":50}})";
  put(qtftpdb_get_devicejson_table(), row);
  EXPECT_EQ(Global::Get_device_ExtendedConfig_given_device_pkid("dev"),
            "Audio DefaultVolume:\"50\"");
  EXPECT_EQ(Global::Get_device_ExtendedConfig_given_device_pkid("other"), "");
}

TEST(GlobalTrustTest, ThisNodeOnlyByItsExactNameAndAnEmptyNameMatchesNothing) {
  struct Case {
    const char* local;
    const char* server;
    const char* address;
    bool current;
  };
  const Case cases[] = {
      {"", "anything", "10.0.0.1", false},  {"cm1", "CM1", "", true},
      {"cm1", "cm1.example.com", "", true}, {"cm1", "cm10", "", false},
      {"cm1", "xcm1", "", false},           {"10.0.0.1", "", "10.0.0.1", true},
      {"10.0.0.1", "", "10.0.0.10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " / " + c.server + " / " + c.address);
    Global::set_local_host_name(c.local);
    std::string server = c.server;
    std::string address = c.address;
    EXPECT_EQ(Global::IsCurrentNode(server, address), c.current);
    std::string lowered = c.server;
    for (char& ch : lowered) {
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    EXPECT_EQ(server, lowered) << "lower-cased in place";
  }
}

TEST(GlobalTrustTest, RoleOfEachCertificateService) {
  Global::set_local_host_name("CM2");
  EXPECT_EQ(Global::localHostName(), "cm2");
  // The publisher is the active CAPF node; with none it is empty and no CAPF certificate is
  // its, not even one without a server name.
  EXPECT_TRUE(Global::Get_pub_host_name());
  EXPECT_FALSE(Global::IsRoleRelatedtoITL(0, 9, "", ""));
  EXPECT_TRUE(Global::IsRoleRelatedtoITL(0, 3, "other", ""));
  EXPECT_FALSE(Global::IsRoleRelatedtoITL(2, 3, "other", "")) << "multi-SAN";
  for (int service : {11, 17, 43}) {
    EXPECT_TRUE(Global::IsRoleRelatedtoITL(2, service, "", "")) << service;
  }
  EXPECT_FALSE(Global::IsRoleRelatedtoITL(0, 5, "cm2", ""));
}

TEST(GlobalTrustTest, HostNameIsCutTo64Characters) {
  Global::set_local_host_name(std::string(70, 'H'));
  EXPECT_EQ(Global::localHostName(), std::string(64, 'h'));
}

TEST(GlobalFlagsTest, RollbackFlagIsFalseOnlyForCapitalF) {
  for (auto [text, flag] : std::vector<std::pair<const char*, bool>>{
           {"F", false}, {"f", true}, {"", true}, {"T", true}}) {
    EXPECT_TRUE(Global::setRollbackToPreRookmoorFlag(text));
    EXPECT_EQ(Global::getRollbackToPreRookmoorFlag(), flag) << text;
  }
}

TEST(GlobalFlagsTest, UpgradeWhenTheInactivePartitionsTrustListCanBeOpened) {
  qtftp::test::TempRoot root;
  EXPECT_FALSE(Global::IsUpgradeFromPreRookmoor());
  EXPECT_FALSE(Global::bUpgradeFromPreRookmoor);
  std::filesystem::create_directories(root.path() / "partB/usr/local/vx/tftp");
  EXPECT_TRUE(Global::IsUpgradeFromPreRookmoor());
  EXPECT_TRUE(Global::bUpgradeFromPreRookmoor);
}

}  // namespace
