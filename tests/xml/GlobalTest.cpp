// The builders' lookups over small in-memory tables: the devices a group row concerns, the
// sorted member lists, a device's vendor XML and flattened JSON, and the trust-list role
// checks and flags.
#include "xml/Global.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <list>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "generated/imdb/certificate.h"
#include "generated/imdb/certificateservicecertificatemap.h"
#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/devicejson.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/devicexml16k.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/devicexml8k.h"
#include "generated/imdb/enduser.h"
#include "generated/imdb/enduserdevicemap.h"
#include "platform/crypto/VXMEncryption.h"
#include "service/TraceCapture.h"
#include "servicecore/ServiceUtilities.h"
#include "support/ClusterRows.h"
#include "support/StoredSecret.h"
#include "support/TempRoot.h"
#include "xml/CXMLStatic.h"
#include "xml/InMemoryTables.h"

namespace {

using qtftp::test::interned;
using qtftp::test::put;
using qtftp::test::storedForm;
using qtftp::test::rows::add;
using qtftp::test::rows::devicePool;

using Pkids = std::list<std::string>;

// Each test starts from empty copies of every table these lookups read, so rows put by one test
// never reach another.
class GlobalTest : public testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::clearTables({&qtftpdb_get_device_table(),
                              &qtftpdb_get_devicepool_table(),
                              &qtftpdb_get_commondeviceconfig_table(),
                              &qtftpdb_get_commonphoneconfig_table(),
                              &qtftpdb_get_defaults_table(),
                              &qtftpdb_get_telvanegroupmember_table(),
                              &qtftpdb_get_ntpserverdatetimesettingmap_table(),
                              &qtftpdb_get_ntpserver_table(),
                              &qtftpdb_get_devicexml4k_table(),
                              &qtftpdb_get_devicexml8k_table(),
                              &qtftpdb_get_devicexml16k_table(),
                              &qtftpdb_get_devicejson_table(),
                              &qtftpdb_get_enduserdevicemap_table(),
                              &qtftpdb_get_enduser_table(),
                              &qtftpdb_get_devicenumplanmap_table(),
                              &qtftpdb_get_vpngroupvpngatewaymap_table(),
                              &qtftpdb_get_dialrulespatternmap_table(),
                              &qtftpdb_get_patternparametermap_table(),
                              &qtftpdb_get_devicemobilitydynamic_table(),
                              &qtftpdb_get_extensionmobilitydynamic_table()});
  }
  // A device of class 3 (its file is built with the group files) unless told otherwise.
  static QTFTPDB_DEVICE device(const std::string& pkid, int tkclass = 3) {
    // The name is derived from the key, so device "d1" is named "NAME-d1".
    return qtftp::test::rows::device(pkid, "NAME-" + pkid, tkclass);
  }
};

// Region "r1" is named by three pools. Only class-3 devices are listed, so the phone (class 1) and
// the bridge (class 4) in the same pools are left out, and pool p3 adds nothing.
TEST_F(GlobalTest, RegionListsTheDevicesOfEveryPoolOfIt) {
  QTFTPDB_DEVICEPOOL p1 = devicePool("p1");
  p1.fkregion_m = interned("r1");
  QTFTPDB_DEVICEPOOL p2 = devicePool("p2");
  p2.fkregion_m = interned("r1");
  QTFTPDB_DEVICEPOOL p3 = devicePool("p3");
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
  // "stale" must be gone afterwards, which shows the list is emptied before it is filled.
  Pkids devices{"stale"};
  EXPECT_TRUE(Global::Get_device_pkid_List_given_region_pkid("r1", devices));
  // The order across pools is not checked.
  devices.sort();
  EXPECT_EQ(devices, (Pkids{"d1", "d2"})) << "devices built at request time are left out";
  // A region that no pool names gives false and leaves the list empty, not holding the earlier
  // result.
  EXPECT_FALSE(Global::Get_device_pkid_List_given_region_pkid("r2", devices));
  EXPECT_TRUE(devices.empty());
  EXPECT_FALSE(Global::Get_device_pkid_List_given_region_pkid("", devices));
}

// "both" names the location itself and also sits in pool p1, which names it too. It is listed once
// for each. The direct pass runs first and the pool pass after it, so the list has three entries.
TEST_F(GlobalTest, LocationListsDirectDevicesThenPoolDevicesTwiceIfBoth) {
  QTFTPDB_DEVICEPOOL p1 = devicePool("p1");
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
  // The last entry can only come from the pool pass, because that pass runs after the direct one.
  EXPECT_EQ(devices.back(), "both");
  devices.pop_back();
  // The order within the direct pass is not checked.
  devices.sort();
  EXPECT_EQ(devices, (Pkids{"both", "direct"}));
}

TEST_F(GlobalTest, CallingSearchSpaceOfAnyColumnAndSoftkeyTemplateThroughConfigurations) {
  QTFTPDB_DEVICE d1 = device("d1");
  // This is the AAR column. Any of the device's calling search space columns counts.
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
  // d2 names no template itself. It is found through its common device configuration "cdc", whose
  // template is "sk". Only "d2" is left, so "d1" from the previous lookup was cleared.
  EXPECT_TRUE(Global::Get_device_pkid_List_given_softkeytemplate_pkid("sk", devices));
  EXPECT_EQ(devices, Pkids{"d2"});
  // The key sits in a template column, so the MLPP domain lookup finds nothing for it.
  EXPECT_FALSE(Global::Get_device_pkid_List_given_mlppdomain_pkid("sk", devices));
}

// The group lookups in a table: the changed row's key, and the name each traces when nothing
// names the key.
using DeviceLookup = bool (*)(const std::string&, Pkids&);
// One row of the lookup tables below: the key prefix, the method under test, and the method name
// as it appears in that method's "not found" trace.
struct GroupLookup {
  const char* key;
  DeviceLookup lookup;
  const char* name;
};

// Expects `lookup` to list `devices` for its key (emptying the list first), and nothing with the
// "No device Records found" trace for a key that no row names.
void expectLookup(const GroupLookup& c, const std::string& key, const Pkids& devices) {
  // Labels any failure with the key that was tried, e.g. "region-pA".
  SCOPED_TRACE(key);
  // A leftover entry that a correct lookup must clear.
  Pkids found{"stale"};
  EXPECT_TRUE(c.lookup(key, found));
  EXPECT_EQ(found, devices);
  // Traces are captured only from here, so the miss below is the one checked.
  qtftp::test::TraceCapture trace;
  // A miss uses the prefix plus "-absent", e.g. "region-absent". The list must come back empty
  // even though it held the previous result.
  EXPECT_FALSE(c.lookup(std::string(c.key) + "-absent", found));
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(trace.contains(std::string(c.name) + "(" + c.key +
                             "-absent), *** No device Records found ***"));
}

// Pools pA and pB each name a region, a date/time group, an SRST reference and a server group of
// their own, and every key names its column: a lookup through another column finds nothing.
TEST_F(GlobalTest, EachPoolColumnListsTheDevicesOfThePoolsThatNameIt) {
  // Every key carries its pool's name, e.g. pool pA names "region-pA", "datetime-pA", "srst-pA"
  // and "servergroup-pA". Each key therefore points at exactly one pool and one column.
  for (const std::string pool : {"pA", "pB"}) {
    QTFTPDB_DEVICEPOOL row = devicePool(pool);
    row.fkregion_m = interned("region-" + pool);
    row.fkdatetimesetting_m = interned("datetime-" + pool);
    row.fksrst_m = interned("srst-" + pool);
    row.fktelvanegroup_m = interned("servergroup-" + pool);
    put(qtftpdb_get_devicepool_table(), row);
  }
  // The class-1 phone in pA is left out, so each key yields exactly one device.
  for (auto [pkid, pool, tkclass] : std::vector<std::tuple<const char*, const char*, int>>{
           {"dA", "pA", 3}, {"dB", "pB", 3}, {"phone", "pA", 1}}) {
    QTFTPDB_DEVICE d = device(pkid, tkclass);
    d.fkdevicepool_m = interned(pool);
    put(qtftpdb_get_device_table(), d);
  }
  const GroupLookup lookups[] = {
      {"region", Global::Get_device_pkid_List_given_region_pkid,
       "Global::Get_device_pkid_List_given_region_pkid"},
      {"datetime", Global::Get_device_pkid_List_given_datetimesetting_pkid,
       "Global::Get_device_pkid_List_given_datetimesetting_pkid"},
      {"srst", Global::Get_device_pkid_List_given_srst_pkid,
       "Global::Get_device_pkid_List_given_srst_pkid"},
      {"servergroup", Global::Get_device_pkid_List_given_telvanegroup_pkid,
       "Global::Get_device_pkid_List_given_telvanegroup_pkid"},
  };
  // Runs each lookup for both pools' keys. Each key must give only the device of the pool that
  // names it.
  for (const GroupLookup& c : lookups) {
    SCOPED_TRACE(c.name);
    expectLookup(c, std::string(c.key) + "-pA", Pkids{"dA"});
    expectLookup(c, std::string(c.key) + "-pB", Pkids{"dB"});
  }
}

// Device "direct" names each key itself; device "through" sits in a pool, a common device
// configuration and a common phone configuration that name them. Every column holds a key of its
// own, so a lookup through another column (direct or intermediate) misses one of the two.
TEST_F(GlobalTest, EachDirectAndIntermediateColumnListsTheDirectDeviceFirst) {
  // "direct" holds every key in its own device columns.
  QTFTPDB_DEVICE direct = device("direct");
  direct.fklocation_m = interned("location");
  direct.fkcallingsearchspace_reroute_m = interned("css");
  direct.fkmlppdomain_m = interned("mlpp");
  direct.fksoftkeytemplate_m = interned("softkeys");
  direct.fkfeaturecontrolpolicy_m = interned("policy");
  put(qtftpdb_get_device_table(), direct);
  // "through" holds none of the keys itself. It reaches each one only through the pool, common
  // device configuration or common phone configuration it points at.
  QTFTPDB_DEVICE through = device("through");
  through.fkdevicepool_m = interned("pool");
  through.fkcommondeviceconfig_m = interned("cdc");
  through.fkcommonphoneconfig_m = interned("cpc");
  put(qtftpdb_get_device_table(), through);
  QTFTPDB_DEVICEPOOL pool = devicePool("pool");
  pool.fklocation_m = interned("location");
  // The pool names the calling search space in its mobility column, while the direct device uses
  // its reroute column. Both columns count.
  pool.fkcallingsearchspace_mobility_m = interned("css");
  put(qtftpdb_get_devicepool_table(), pool);
  QTFTPDB_COMMONDEVICECONFIG cdc;
  cdc.pkid_m = "cdc";
  cdc.fkmlppdomain_m = interned("mlpp");
  cdc.fksoftkeytemplate_m = interned("softkeys");
  put(qtftpdb_get_commondeviceconfig_table(), cdc);
  QTFTPDB_COMMONPHONECONFIG cpc;
  cpc.pkid_m = "cpc";
  cpc.fkfeaturecontrolpolicy_m = interned("policy");
  put(qtftpdb_get_commonphoneconfig_table(), cpc);
  const GroupLookup lookups[] = {
      {"location", Global::Get_device_pkid_List_given_location_pkid,
       "Global::Get_device_pkid_List_given_location_pkid"},
      {"css", Global::Get_device_pkid_List_given_callingsearchspace_pkid,
       "Global::Get_device_pkid_List_given_callingsearchspace_pkid"},
      {"mlpp", Global::Get_device_pkid_List_given_mlppdomain_pkid,
       "Global::Get_device_pkid_List_given_mlppdomain_pkid"},
      {"softkeys", Global::Get_device_pkid_List_given_softkeytemplate_pkid,
       "Global::Get_device_pkid_List_given_softkeytemplate_pkid"},
      {"policy", Global::Get_device_pkid_List_given_featurecontrolpolicy_pkid,
       "Global::Get_device_pkid_List_given_featurecontrolpolicy_pkid"},
  };
  for (const GroupLookup& c : lookups) {
    SCOPED_TRACE(c.name);
    // The exact order {"direct", "through"} shows the device's own columns are searched before the
    // intermediate rows.
    expectLookup(c, c.key, Pkids{"direct", "through"});
  }
}

TEST_F(GlobalTest, VpnGroupAppendsTheDevicesOfEachPhoneConfiguration) {
  // Both phone configurations name the same VPN group, so the lookup must collect the devices of
  // each.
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
  // The lookup appends to the list: "kept" stays first and the two devices follow, 1 + 2 = 3.
  EXPECT_TRUE(Global::Get_device_pkid_List_given_vpngroup_pkid("vpn", devices));
  EXPECT_EQ(devices.front(), "kept") << "not emptied first";
  EXPECT_EQ(devices.size(), 3U);
  // No row names "vpn" in the columns the VPN profile lookup reads, so it finds nothing.
  EXPECT_FALSE(Global::Get_device_pkid_List_given_vpnprofile_pkid("vpn", devices));
}

// Gateway "gw" is mapped to two groups, each reached through its own phone configuration. The
// devices are collected group by group and appended after whatever the list already holds.
TEST_F(GlobalTest, VpnGatewayListsTheDevicesOfEachOfItsGroupsGroupAfterGroup) {
  for (auto [cpcPkid, group] :
       std::vector<std::pair<const char*, const char*>>{{"cpc1", "vpn-1"}, {"cpc2", "vpn-2"}}) {
    QTFTPDB_COMMONPHONECONFIG cpc;
    cpc.pkid_m = cpcPkid;
    cpc.fkvpngroup_m = interned(group);
    put(qtftpdb_get_commonphoneconfig_table(), cpc);
  }
  for (auto [devPkid, cpcPkid] : std::vector<std::pair<const char*, const char*>>{
           {"d1", "cpc1"}, {"d2", "cpc2"}, {"phone", "cpc2"}}) {
    // Only "phone" is class 1, which is built at request time and must not be listed.
    QTFTPDB_DEVICE row = device(devPkid, devPkid == std::string("phone") ? 1 : 3);
    row.fkcommonphoneconfig_m = interned(cpcPkid);
    put(qtftpdb_get_device_table(), row);
  }
  for (auto [mapPkid, group] :
       std::vector<std::pair<const char*, const char*>>{{"g-b", "vpn-2"}, {"g-a", "vpn-1"}}) {
    QTFTPDB_VPNGROUPVPNGATEWAYMAP map;
    map.pkid_m = mapPkid;
    map.fkvpngateway_m = interned("gw");
    map.fkvpngroup_m = interned(group);
    put(qtftpdb_get_vpngroupvpngatewaymap_table(), map);
  }
  Pkids devices{"kept"};
  EXPECT_TRUE(Global::Get_device_pkid_List_given_vpngateway_pkid("gw", devices));
  ASSERT_EQ(devices.size(), 3U) << "not emptied first; the phone is built at request time";
  EXPECT_EQ(devices.front(), "kept");
  // The order of the two groups is not checked, so either group may come first.
  EXPECT_TRUE((devices == Pkids{"kept", "d1", "d2"}) || (devices == Pkids{"kept", "d2", "d1"}));
  // An unknown gateway gives false and leaves the list as it was: it is not emptied, and the count
  // stays at 3.
  EXPECT_FALSE(Global::Get_device_pkid_List_given_vpngateway_pkid("no-gw", devices));
  EXPECT_EQ(devices.size(), 3U);
}

// The mobility tables are read through their own build_list_given_fkdevice with a callback that
// appends each row's fkdevice to the list passed as the context argument. Neither device exists in
// the device table, so no class filter is applied.
TEST_F(GlobalTest, MobilityRowsGiveTheirDevicesUnfiltered) {
  QTFTPDB_DEVICEMOBILITYDYNAMIC dmd;
  dmd.pkid_m = "dmd";
  dmd.fkdevice_m = interned("phone-1");
  put(qtftpdb_get_devicemobilitydynamic_table(), dmd);
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC emd;
  emd.pkid_m = "emd";
  emd.fkdevice_m = interned("phone-2");
  put(qtftpdb_get_extensionmobilitydynamic_table(), emd);
  Pkids devices;
  QTFTPDB_DEVICEMOBILITYDYNAMIC_LIST dmdRows;
  // The callback takes each device key but stores no row, so the call reports false and the row
  // list stays empty.
  EXPECT_FALSE(qtftpdb_get_devicemobilitydynamic_table().build_list_given_fkdevice(
      "phone-1", dmdRows, Global::addDeviceMobilityDynamicFkdeviceToList, &devices, QTFTPDB_CLEAR))
      << "no row is copied";
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC_LIST emdRows;
  EXPECT_FALSE(qtftpdb_get_extensionmobilitydynamic_table().build_list_given_fkdevice(
      "phone-2", emdRows, Global::addExtensionMobilityDynamicFkdeviceToList, &devices,
      QTFTPDB_CLEAR));
  EXPECT_TRUE(dmdRows.empty() && emdRows.empty());
  // Both callbacks append to the same list in the order they ran.
  EXPECT_EQ(devices, (Pkids{"phone-1", "phone-2"}));
}

// The defaults row names model 7 with protocol 11. "phone" matches both and is listed even though
// it is class 1. "other" matches the model only and is left out.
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
  // The list is appended to, not emptied.
  EXPECT_EQ(devices, (Pkids{"kept", "phone"}));
  EXPECT_FALSE(Global::Get_device_pkid_List_given_defaults_table_pkid("absent", devices));
}

// Priorities 2, 1, 2 and -1 sort ascending, so m-d (-1) comes first and m-b (1) second. The two
// members with priority 2 follow, and their order is not checked here.
TEST_F(GlobalTest, MemberListsAreSortedStablyByPriority) {
  for (auto [pkid, priority] :
       std::vector<std::pair<const char*, int>>{{"m-a", 2}, {"m-b", 1}, {"m-c", 2}, {"m-d", -1}}) {
    add(qtftp::test::rows::groupMember(pkid, "grp", "", priority));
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
  // A group with no members gives false and empties the list.
  EXPECT_FALSE(Global::Get_telvanegroupmember_List_given_fktelvanegroup("none", list));
  EXPECT_TRUE(list.empty());
}

// The pkids of a member list in its order.
template <class List>
std::vector<std::string> pkidsOf(const List& list) {
  std::vector<std::string> out;
  for (const auto& row : list) {
    out.push_back(row.pkid_m);
  }
  return out;
}

// Three map tables, each sorted by its own ordering column: gateways by priority 1, 2, 3; dial
// patterns by selection order -2, 0, 5, with the negative value first; parameters of pattern "p-a"
// by selection order 1, 2.
TEST_F(GlobalTest, VpnGatewaysDialPatternsAndParametersAreSortedByTheirOrder) {
  using Order = std::vector<std::pair<const char*, int>>;
  for (auto [pkid, priority] : Order{{"gw-c", 3}, {"gw-a", 1}, {"gw-b", 2}}) {
    QTFTPDB_VPNGROUPVPNGATEWAYMAP row;
    row.pkid_m = pkid;
    row.fkvpngroup_m = interned("vpn");
    row.fkvpngateway_m = interned(std::string("gateway-") + pkid);
    row.priority_m = priority;
    put(qtftpdb_get_vpngroupvpngatewaymap_table(), row);
  }
  for (auto [pkid, order] : Order{{"p-a", 5}, {"p-b", -2}, {"p-c", 0}}) {
    QTFTPDB_DIALRULESPATTERNMAP row;
    row.pkid_m = pkid;
    row.fkdialrules_m = interned("rules");
    row.selectionorder_m = order;
    put(qtftpdb_get_dialrulespatternmap_table(), row);
  }
  for (auto [pkid, order] : Order{{"v-a", 2}, {"v-b", 1}}) {
    QTFTPDB_PATTERNPARAMETERMAP row;
    row.pkid_m = pkid;
    // Every parameter belongs to pattern "p-a", so "p-b" has none.
    row.fkdialrulespatternmap_m = interned("p-a");
    row.selectionorder_m = order;
    put(qtftpdb_get_patternparametermap_table(), row);
  }
  QTFTPDB_VPNGROUPVPNGATEWAYMAP_LIST gateways;
  ASSERT_TRUE(Global::Get_vpngroupvpngatewaymap_List_given_fkvpngroup("vpn", gateways));
  EXPECT_EQ(pkidsOf(gateways), (std::vector<std::string>{"gw-a", "gw-b", "gw-c"}));
  QTFTPDB_DIALRULESPATTERNMAP_LIST patterns;
  ASSERT_TRUE(Global::Get_dialrulespatternmap_List_given_fkdialrules("rules", patterns));
  EXPECT_EQ(pkidsOf(patterns), (std::vector<std::string>{"p-b", "p-c", "p-a"}));
  QTFTPDB_PATTERNPARAMETERMAP_LIST parameters;
  ASSERT_TRUE(Global::Get_patternparametermap_List_given_fkdialrulespatternmap("p-a", parameters));
  EXPECT_EQ(pkidsOf(parameters), (std::vector<std::string>{"v-b", "v-a"}));

  // The three misses below must each return false and leave their list empty, even though each
  // list holds the result of the successful lookup above.
  qtftp::test::TraceCapture trace;
  EXPECT_FALSE(Global::Get_vpngroupvpngatewaymap_List_given_fkvpngroup("none", gateways));
  EXPECT_FALSE(Global::Get_dialrulespatternmap_List_given_fkdialrules("none", patterns));
  EXPECT_FALSE(Global::Get_patternparametermap_List_given_fkdialrulespatternmap("p-b", parameters));
  EXPECT_TRUE(gateways.empty() && patterns.empty() && parameters.empty()) << "emptied first";
  // The gateway miss is traced under the name shown here.
  EXPECT_TRUE(trace.contains(
      "Global::Get_vpngroupmember_List_given_fkvpngroup(none), *** vpngroupvpngatewaymap Record "
      "not found ***"));
  EXPECT_TRUE(trace.contains("*** patternparametermap Record not found ***"));
}

TEST_F(GlobalTest, NtpServerOfTheFirstMappingOnly) {
  // Two mappings for "dts": "map-1" (order 1) points at "ntp-gone" and "map-2" (order 2) points at
  // "ntp-ok". At first only "ntp-ok" exists.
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
  // The first mapping's server is missing, and the lookup gives false instead of falling back to
  // the second mapping.
  EXPECT_FALSE(Global::Get_ntpserver_given_fkdatetimesetting("dts", found));
  // The same row is stored again under the first mapping's server key, so that mapping now
  // resolves.
  ok.pkid_m = "ntp-gone";
  put(qtftpdb_get_ntpserver_table(), ok);
  EXPECT_TRUE(Global::Get_ntpserver_given_fkdatetimesetting("dts", found));
  // The name comes from the server of the first mapping.
  EXPECT_EQ(found.name_m, "ntp.example");
}

// Puts one vendor XML row of table type Row, keyed by pkid, for device dev. The table type and row
// type are given explicitly because both differ per size.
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
  // "dev4" has both a 4k and an 8k row. The 4k row is read first and wins.
  addBlob<QTFTPDB_DEVICEXML4K_TABLE, QTFTPDB_DEVICEXML4K>(qtftpdb_get_devicexml4k_table(), "a",
                                                          "dev4", x4);
  addBlob<QTFTPDB_DEVICEXML8K_TABLE, QTFTPDB_DEVICEXML8K>(qtftpdb_get_devicexml8k_table(), "b",
                                                          "dev4", x8);
  // "dev8" has an empty 4k row, which is passed over, and its 8k row is used.
  addBlob<QTFTPDB_DEVICEXML4K_TABLE, QTFTPDB_DEVICEXML4K>(qtftpdb_get_devicexml4k_table(), "c",
                                                          "dev8", "");
  addBlob<QTFTPDB_DEVICEXML8K_TABLE, QTFTPDB_DEVICEXML8K>(qtftpdb_get_devicexml8k_table(), "d",
                                                          "dev8", x8);
  addBlob<QTFTPDB_DEVICEXML16K_TABLE, QTFTPDB_DEVICEXML16K>(qtftpdb_get_devicexml16k_table(), "e",
                                                            "dev16", x16);
  EXPECT_EQ(Global::Get_device_xml_given_device_pkid("dev4"), x4);
  EXPECT_EQ(Global::Get_device_xml_given_device_pkid("dev8"), x8);
  EXPECT_EQ(Global::Get_device_xml_given_device_pkid("dev16"), x16);
  // A device with no row gets a reference to the shared empty string, not a copy, hence the
  // address comparison.
  EXPECT_EQ(&Global::Get_device_xml_given_device_pkid("none"), &CXMLStatic::XMLEmpty);
}

// Nested object keys are joined by blanks, and each value is written in quotes after a colon, one
// line per value, with lines joined by "\n". Booleans, arrays and null write nothing. Integers are
// written whole and reals with six decimals. A top-level member's line begins with a blank, e.g.
// {"a":1.5} gives " a:\"1.500000\"". Input that is not an object, or that does not parse, gives
// "".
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
      // 4 for the prefix, 301 digits, 7 for ".000000" and 1 for the closing quote: 313 characters.
      EXPECT_EQ(out.size(), std::string(" r:\"").size() + 301 + 7 + 1) << out;
      EXPECT_EQ(out.substr(out.size() - 8), ".000000\"");
    }
  }
}

TEST_F(GlobalTest, ExtendedConfigOfADeviceFromItsJsonRow) {
  QTFTPDB_DEVICEJSON row;
  row.pkid_m = "j1";
  row.fkdevice_m = interned("dev");
  // The device's JSON row is flattened the same way as getExtendedConfigFromJson, so a nested
  // member gives the blank-joined path.
  row.data_m = R"({"Audio":{"DefaultVolume":50}})";
  put(qtftpdb_get_devicejson_table(), row);
  EXPECT_EQ(Global::Get_device_ExtendedConfig_given_device_pkid("dev"),
            "Audio DefaultVolume:\"50\"");
  // A device without a JSON row gives an empty string.
  EXPECT_EQ(Global::Get_device_ExtendedConfig_given_device_pkid("other"), "");
}

class DigestCredentialTest : public GlobalTest {
 protected:
  void SetUp() override {
    GlobalTest::SetUp();
    // The key file's path has its first character dropped and is joined under the temporary root.
    // A file of the expected size filled with 'k' is written there before any credential is read.
    const std::filesystem::path key =
        m_root.path() / std::string(VXMEncryption::kKeyFile).substr(1);
    std::filesystem::create_directories(key.parent_path());
    std::ofstream(key, std::ios::binary) << std::string(VXMEncryption::kKeyFileSize, 'k');
  }
  // Maps a device to an end user with an association type. The tests treat type 3 as the digest
  // user and type 1 as an owner that is ignored.
  static void map(const std::string& pkid, const std::string& device, const std::string& user,
                  int association) {
    QTFTPDB_ENDUSERDEVICEMAP row;
    row.pkid_m = pkid;
    row.fkdevice_m = interned(device);
    row.fkenduser_m = interned(user);
    row.tkuserassociation_m = association;
    put(qtftpdb_get_enduserdevicemap_table(), row);
  }
  // The stored password goes in passwordreverse_m. storedForm gives the form that the lookup
  // decrypts.
  static void user(const std::string& pkid, const std::string& userid, const std::string& stored) {
    QTFTPDB_ENDUSER row;
    row.pkid_m = pkid;
    row.userid_m = userid;
    row.passwordreverse_m = stored;
    put(qtftpdb_get_enduser_table(), row);
  }
  // The credentials of `device` with a user-name limit of `max`, as "name/password".
  static std::string credentials(const std::string& device, unsigned max = 128) {
    // Both outputs start as "stale", so a result of "/" shows the lookup clears them on every
    // failure path. The second argument, "KXP" + device, is the device name the trace prints, e.g.
    // "Device[KXPdev2]".
    std::string name = "stale";
    std::string password = "stale";
    Global::Get_digest_credential_given_device_pkid(device, "KXP" + device, name, password, max);
    return name + "/" + password;
  }

  // The temporary root must exist before SetUp writes the key file under it. Members are
  // constructed before SetUp runs.
  qtftp::test::TempRoot m_root;
  qtftp::test::TraceCapture m_trace;
};

TEST_F(DigestCredentialTest, DigestUserOfTheDeviceWithItsDecryptedPassword) {
  // dev1 has an owner (type 1) and a digest user (type 3). Only the digest user's name and
  // password are returned.
  map("m1", "dev1", "u-owner", 1);
  map("m2", "dev1", "u-digest", 3);
  user("u-owner", "owner", storedForm("not-this-one"));
  user("u-digest", "alice", storedForm("S3cret-Digest"));
  EXPECT_EQ(credentials("dev1"), "alice/S3cret-Digest");
  EXPECT_EQ(credentials("dev2"), "/") << "no mapping";
  EXPECT_TRUE(m_trace.contains("Device[KXPdev2] *** digest user not set ***"));
  // A device with only an owner mapping has no digest user.
  map("m3", "dev3", "u-owner", 1);
  EXPECT_EQ(credentials("dev3"), "/") << "no digest association";
  map("m4", "dev4", "", 3);
  EXPECT_EQ(credentials("dev4"), "/") << "digest mapping without a user";
  map("m5", "dev5", "u-deleted", 3);
  EXPECT_EQ(credentials("dev5"), "/");
  EXPECT_TRUE(m_trace.contains("*** enduser Record[u-deleted] Not Found ***"));
  // A user with an empty stored password still gives the name, with an empty password.
  user("u-nopass", "bob", "");
  map("m6", "dev6", "u-nopass", 3);
  EXPECT_EQ(credentials("dev6"), "bob/") << "no stored password";
  // A stored value that does not decrypt leaves the password empty but keeps the name.
  user("u-broken", "carol", "00ff");
  map("m7", "dev7", "u-broken", 3);
  EXPECT_EQ(credentials("dev7"), "carol/") << "a password that does not decrypt stays empty";
  EXPECT_FALSE(m_trace.contains("S3cret")) << "the password never reaches the trace";
}

// The name is cut to the caller's limit: 18 characters with a limit of 6 give "a-rath". The
// password is cut to 32 whatever the limit, so 40 becomes 32. Both cuts are traced by length only.
TEST_F(DigestCredentialTest, LongNameAndPasswordAreCut) {
  const std::string password(40, 'p');
  user("u1", "a-rather-long-user", storedForm(password));
  map("m1", "dev1", "u1", 3);
  EXPECT_EQ(credentials("dev1", 6), "a-rath/" + password.substr(0, 32));
  EXPECT_TRUE(m_trace.contains("authname Len[18] Out-Of-Range, Truncating to Len[6]"));
  EXPECT_TRUE(m_trace.contains("authPassword Len[40] Out-Of-Range, Truncating to Len[32]"));
  EXPECT_FALSE(m_trace.contains("pppp"));
  // A name exactly as long as the limit, 18, is kept whole.
  EXPECT_EQ(credentials("dev1", 18), "a-rather-long-user/" + password.substr(0, 32));
}

TEST_F(DigestCredentialTest, CutsNeverSplitAUtf8Character) {
  // A two-byte character at bytes 32-33 of the password and at bytes 5-6 of the name.
  const std::string password = std::string(31, 'p') + "\xC3\xA9" + "tail";
  user("u1", "abcde\xC3\xA9z", storedForm(password));
  map("m1", "dev1", "u1", 3);
  // Cutting the password at 32 bytes would split the character, so it ends at 31. With a name
  // limit of 6, the two-byte character at bytes 6-7 does not fit whole, so the name stops at
  // "abcde".
  EXPECT_EQ(credentials("dev1", 6), "abcde/" + std::string(31, 'p'));
  // With a limit of 7 the character fits, so the name keeps it. The password is cut at 31 as
  // before.
  EXPECT_EQ(credentials("dev1", 7), "abcde\xC3\xA9/" + std::string(31, 'p'));
}

TEST_F(GlobalTest, DirectoryNumberIsSharedOnTwoOrMoreLines) {
  auto line = [](const std::string& pkid, const std::string& numplan) {
    QTFTPDB_DEVICENUMPLANMAP row;
    row.pkid_m = pkid;
    row.fknumplan_m = interned(numplan);
    put(qtftpdb_get_devicenumplanmap_table(), row);
  };
  // "l2" and "l3" share "dn-2", while "l1" is alone on "dn-1" and "l4" has no number.
  line("l1", "dn-1");
  line("l2", "dn-2");
  line("l3", "dn-2");
  line("l4", "");
  // Sharing is decided by the line's own number, and the second argument is not used.
  EXPECT_FALSE(Global::Is_DN_Shared_given_DNPM("l1", "ignored"));
  EXPECT_TRUE(Global::Is_DN_Shared_given_DNPM("l2", ""));
  EXPECT_TRUE(Global::Is_DN_Shared_given_DNPM("l3", ""));
  EXPECT_FALSE(Global::Is_DN_Shared_given_DNPM("l9", "")) << "no such line";
  EXPECT_FALSE(Global::Is_DN_Shared_given_DNPM("l4", "")) << "a line without a number";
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
    // The caller's server string is changed: IsCurrentNode lower-cases it in place.
    EXPECT_EQ(server, lowered) << "lower-cased in place";
  }
}

TEST(GlobalTrustTest, RoleOfEachCertificateService) {
  // The local name is stored lower-cased.
  Global::set_local_host_name("CM2");
  EXPECT_EQ(Global::localHostName(), "cm2");
  // The publisher is the active CAPF node; with none it is empty and no CAPF certificate is
  // its, not even one without a server name.
  EXPECT_TRUE(Global::Get_pub_host_name());
  // Service 9 needs the publisher's name, and that name is empty.
  EXPECT_FALSE(Global::IsRoleRelatedtoITL(0, 9, "", ""));
  // Service 3 on another node is trust-related when the first argument is 0.
  EXPECT_TRUE(Global::IsRoleRelatedtoITL(0, 3, "other", ""));
  // The same service with 2, the multi-SAN value in the message, is not.
  EXPECT_FALSE(Global::IsRoleRelatedtoITL(2, 3, "other", "")) << "multi-SAN";
  for (int service : {11, 17, 43}) {
    // Services 11, 17 and 43 count even with no server name or address.
    EXPECT_TRUE(Global::IsRoleRelatedtoITL(2, service, "", "")) << service;
  }
  // Service 5 is not trust-related, even on this node.
  EXPECT_FALSE(Global::IsRoleRelatedtoITL(0, 5, "cm2", ""));
}

TEST(GlobalTrustTest, HostNameIsCutTo64Characters) {
  // 70 characters are cut to 64 and lower-cased.
  Global::set_local_host_name(std::string(70, 'H'));
  EXPECT_EQ(Global::localHostName(), std::string(64, 'h'));
}

// Catches the SIGTERM of the self-restart for the life of the object.
class TermCatcher {
 public:
  // Resets the flag and installs a handler for SIGTERM that only sets it. The previous action is
  // saved so the destructor can put it back. Without this handler, the self-restart signal would
  // end the test process.
  TermCatcher() {
    caught = 0;
    struct sigaction action {};
    // A lambda without captures converts to the plain function pointer that sa_handler needs.
    action.sa_handler = [](int) { caught = 1; };
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &m_previous);
  }
  ~TermCatcher() { sigaction(SIGTERM, &m_previous, nullptr); }
  TermCatcher(const TermCatcher&) = delete;
  TermCatcher& operator=(const TermCatcher&) = delete;
  // Whether the signal arrived, waiting for it at most 30 s (another thread may take it).
  static bool arrived() {
    // Polls every 10 ms until the flag is set or 30 s pass. It returns true only if the handler
    // stored 1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (caught == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return caught == 1;
  }
  // volatile sig_atomic_t is the type a signal handler may write and the waiting loop may read.
  static inline volatile std::sig_atomic_t caught = 0;

 private:
  struct sigaction m_previous {};
};

// Certificates of this node "cm1" and of the publisher "10.9.9.9" (the active CAPF node).
class CertificateChangeTest : public testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::clearTables(
        {&qtftpdb_get_certificate_table(), &qtftpdb_get_certificateservicecertificatemap_table(),
         &qtftpdb_get_processnode_table(), &qtftpdb_get_processnodeservice_table()});
    add(qtftp::test::rows::processNode("pub", "10.9.9.9"));
    add(qtftp::test::rows::nodeService("capf", "pub", 19, true));
    CXMLStatic::XMLProcessNodeCache.Clear();
    Global::set_local_host_name("cm1");
    Global::Get_pub_host_name();
  }
  void TearDown() override {
    // Clears the rows again and recomputes the publisher from the empty tables, so later tests
    // find no publisher and no local name.
    qtftp::test::clearTables(
        {&qtftpdb_get_certificate_table(), &qtftpdb_get_certificateservicecertificatemap_table(),
         &qtftpdb_get_processnode_table(), &qtftpdb_get_processnodeservice_table()});
    CXMLStatic::XMLProcessNodeCache.Clear();
    Global::set_local_host_name("");
    Global::Get_pub_host_name();
  }
  // Puts one certificate row plus one service map row per service, keyed pkid + "-map-0", "-map-1"
  // and so on.
  static void certificate(const std::string& pkid, const std::string& server,
                          const std::string& address, int distribution,
                          const std::vector<int>& services) {
    QTFTPDB_CERTIFICATE row;
    row.pkid_m = pkid;
    row.servername_m = server;
    row.ipv4address_m = address;
    row.tkcertificatedistribution_m = distribution;
    put(qtftpdb_get_certificate_table(), row);
    int n = 0;
    for (int service : services) {
      QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP map;
      map.pkid_m = pkid + "-map-" + std::to_string(n++);
      map.fkcertificate_m = interned(pkid);
      map.tkcertificateservice_m = service;
      put(qtftpdb_get_certificateservicecertificatemap_table(), map);
    }
  }
  // The first form, as the change path calls it with the row's new values.
  static bool rowChanged(const std::string& pkid, const std::string& server,
                         const std::string& address, int distribution) {
    // Copies are passed because the method takes its strings by non-const reference.
    std::string serverCopy = server;
    std::string addressCopy = address;
    return Global::CheckIsCertificateRelatedtoITLFile(pkid, serverCopy, addressCopy, distribution);
  }

  // Captures traces for the whole test, so messages from any case can be checked.
  qtftp::test::TraceCapture m_trace;
};

TEST_F(CertificateChangeTest, ChangedCertificateRowsThatRebuildTheTrustList) {
  struct Case {
    const char* pkid;
    const char* server;
    const char* address;
    int distribution;
    std::vector<int> services;
    bool rebuild;
    const char* message;
  };
  const Case cases[] = {
      {"other-cc",
       "CM2",
       "10.0.0.2",
       0,
       {3},
       true,
       "Telvane/Telvane-ECDSA certificate has been changed on server- [Hostname: cm2, IP "
       "Address 10.0.0.2]. ITLFile will be updated."},
      {"other-multisan", "cm2", "", 2, {3}, false, nullptr},
      {"other-cc-distribution-1", "cm3", "", 1, {3}, true, "[Hostname: cm3, IP Address ]."},
      {"ecdsa", "cm1", "", 2, {43}, true, "Telvane/Telvane-ECDSA certificate has been changed"},
      {"capf-pub", "", "10.9.9.9", 0, {5, 9}, true, "CAPF certificate has been regenerated"},
      {"capf-other", "cm2", "10.0.0.2", 0, {9}, false, nullptr},
      {"capf-part", "10.9.9", "", 0, {9}, false, nullptr},
      {"tvs", "cm2", "", 0, {11}, true, "TVS certificate is regenerated on server -"},
      {"sast", "cm2", "", 0, {17}, true, "ITLRecover SAST certificate has been regenerated"},
      {"web", "cm2", "", 0, {5}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkid);
    certificate(c.pkid, c.server, c.address, c.distribution, c.services);
    EXPECT_EQ(rowChanged(c.pkid, c.server, c.address, c.distribution), c.rebuild);
    if (c.message != nullptr) {
      EXPECT_TRUE(m_trace.contains(c.message));
    }
    const QTFTPDB_CERTIFICATE row = [&] {
      QTFTPDB_CERTIFICATE found;
      EXPECT_TRUE(qtftpdb_get_certificate_table().find(c.pkid, found));
      return found;
    }();
    // The row form checks a single service. For "capf-pub" that is the first service, 5, which
    // alone is not trust-related, hence the size condition.
    EXPECT_EQ(Global::IsRoleRelatedtoITL(row, c.services.front()),
              c.rebuild && c.services.size() == 1);
    // The mapping form is given the last service, so "capf-pub" is checked with 9.
    EXPECT_EQ(Global::CheckIsCertificateRelatedtoITLFile(c.pkid, c.services.back()), c.rebuild)
        << "the mapping form";
  }
  // A certificate with no service mapping is never trust-related.
  EXPECT_FALSE(rowChanged("unmapped", "cm2", "", 0));
  EXPECT_TRUE(m_trace.contains("servicemaplist is empty for fkcertificate [unmapped]"));
}

TEST_F(CertificateChangeTest, ThisNodesOwnCallControlCertificateRestartsTheService) {
  // Must live for the whole test: each own-certificate check below sends SIGTERM to the process.
  TermCatcher term;
  for (int distribution : {0, 2}) {
    SCOPED_TRACE(distribution);
    TermCatcher::caught = 0;
    const std::string pkid = "own-" + std::to_string(distribution);
    certificate(pkid, "CM1.example.com", "10.0.0.1", distribution, {3});
    // Service 3 on this node, matched through "CM1.example.com", restarts the service instead of
    // asking for a rebuild. This happens for distribution 0 and for distribution 2.
    EXPECT_FALSE(rowChanged(pkid, "CM1.example.com", "10.0.0.1", distribution))
        << "no rebuild for a process that is about to end";
    EXPECT_TRUE(TermCatcher::arrived());
    TermCatcher::caught = 0;
    // The mapping form also restarts for the same certificate.
    EXPECT_FALSE(Global::CheckIsCertificateRelatedtoITLFile(pkid, 3));
    EXPECT_TRUE(TermCatcher::arrived());
  }
  EXPECT_TRUE(m_trace.contains(
      "Multi SAN Telvane certificate has been regenerated on server-  [Hostname: cm1.example.com, "
      "IP Address 10.0.0.1]. TFTP service is going for self restart."));
  EXPECT_TRUE(m_trace.contains(
      "This is not an ERROR message. Telvane certificate has been regenerated on server-  "
      "[Hostname: cm1.example.com"));
  TermCatcher::caught = 0;
  // "cm10" is another node, so it asks for a rebuild and sends no signal.
  certificate("cm10", "cm10", "", 0, {3});
  EXPECT_TRUE(rowChanged("cm10", "cm10", "", 0)) << "another node by a longer name";
  EXPECT_EQ(TermCatcher::caught, 0);
}

TEST(GlobalFlagsTest, RollbackFlagIsFalseOnlyForCapitalF) {
  // Only "F" gives false. Lower-case "f", an empty string and "T" all give true, and the setter
  // reports success every time.
  for (auto [text, flag] : std::vector<std::pair<const char*, bool>>{
           {"F", false}, {"f", true}, {"", true}, {"T", true}}) {
    EXPECT_TRUE(Global::setRollbackToPreRookmoorFlag(text));
    EXPECT_EQ(Global::getRollbackToPreRookmoorFlag(), flag) << text;
  }
}

TEST(GlobalFlagsTest, UpgradeWhenTheInactivePartitionsTrustListCanBeOpened) {
  // The temporary root replaces the file system root, so the partition path below is created under
  // it.
  qtftp::test::TempRoot root;
  // Before the directory exists, both the result and the public flag are false.
  EXPECT_FALSE(Global::IsUpgradeFromPreRookmoor());
  EXPECT_FALSE(Global::bUpgradeFromPreRookmoor);
  // Creating this directory under the root is enough to make the result and the flag true.
  std::filesystem::create_directories(root.path() / "partB/usr/local/vx/tftp");
  EXPECT_TRUE(Global::IsUpgradeFromPreRookmoor());
  EXPECT_TRUE(Global::bUpgradeFromPreRookmoor);
}

}  // namespace
