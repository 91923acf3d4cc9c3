// The build list on small in-memory tables: which devices a changed row selects, the walk over
// device and group records, the formats a device accepts, whether a device gets a file at all,
// and the group caches emptied before a full build.
#include "cnfbuild/TFTPList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "generated/imdb/CNFTableIndex.h"
#include "generated/imdb/certificateservicecertificatemap.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicemobilitydynamic.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/dialrules.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/featurecontrolpolicy.h"
#include "generated/imdb/mgcp.h"
#include "generated/imdb/softkeytemplate.h"
#include "generated/imdb/ucserviceprofile.h"
#include "generated/imdb/vpngroupvpngatewaymap.h"
#include "service/TraceCapture.h"
#include "support/ClusterRows.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/InMemoryTables.h"

namespace {

using qtftp::test::interned;
using qtftp::test::put;
namespace rows = qtftp::test::rows;
using Pkids = std::vector<std::string>;

// Gateways and phones differ only in this class value: the full build and most changed-row
// selections list class 3 devices, and they leave class 1 devices out unless the change is a
// roaming pool, vendor configuration or defaults row.
constexpr int kGateway = 3;  // a class whose files are built ahead of requests
constexpr int kPhone = 1;

// The few columns a device here needs; device() turns them into a full row and interns the pool,
// phone template and common phone config keys.
struct DeviceSpec {
  const char* pkid;
  int tkclass;
  const char* pool;
  const char* phonetemplate;
  const char* phoneconfig;
  int product;
};

// Each test starts from emptied tables. Some tests call SetUp again partway through to wipe rows
// between cases, and in ChangedRowTest that call reaches the derived SetUp, which seeds its rows
// again.
class TFTPListTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every table the tests put rows into directly is in this list, so rows put by one test or
    // case do not reach the next.
    qtftp::test::clearTables(
        {&qtftpdb_get_device_table(), &qtftpdb_get_devicepool_table(),
         &qtftpdb_get_devicemobilitydynamic_table(), &qtftpdb_get_extensionmobilitydynamic_table(),
         &qtftpdb_get_commonphoneconfig_table(), &qtftpdb_get_productsupportsfeature_table(),
         &qtftpdb_get_mgcp_table(), &qtftpdb_get_dialrules_table(),
         &qtftpdb_get_softkeytemplate_table(), &qtftpdb_get_featurecontrolpolicy_table(),
         &qtftpdb_get_ucserviceprofile_table(), &qtftpdb_get_defaults_table(),
         &qtftpdb_get_vpngroupvpngatewaymap_table()});
  }
  // Phones are named as phones request their files, so their files are built at request time.
  static QTFTPDB_DEVICE device(const DeviceSpec& d) {
    // A phone's name is the fixed prefix plus the third character of its pkid, so "ph1" becomes
    // "KXP001122334451". Any other class is named "GW-" plus the pkid, which GetCNFFileName turns
    // into "GW-gw1.cnf".
    QTFTPDB_DEVICE row =
        rows::device(d.pkid,
                     d.tkclass == kPhone ? std::string("KXP00112233445") + d.pkid[2]
                                         : std::string("GW-") + d.pkid,
                     d.tkclass, 0, d.product);
    row.fkdevicepool_m = interned(d.pool);
    row.fkphonetemplate_m = interned(d.phonetemplate);
    row.fkcommonphoneconfig_m = interned(d.phoneconfig);
    return row;
  }
  // Feature rows match on product, model and protocol. A test that needs different rows under the
  // same keys calls SetUp between the adds, as the format cases do.
  static void feature(int key, int product, int model, int protocol, int feature,
                      const std::string& param) {
    rows::add(rows::productFeature(key, product, model, protocol, feature, param));
  }
  // Every record of the list's selection, in walk order.
  static Pkids walk(TFTPList& list) {
    // MoveNext advances the list and returns false once the selection is spent; the pkid comes
    // from the device row loaded for the current record.
    Pkids seen;
    while (list.MoveNext()) {
      seen.push_back(list.m_deviceRecords.m_deviceRow.pkid_m);
    }
    return seen;
  }
  // Takes a copy so the caller's vector is untouched. The checks compare membership only, and
  // sorting keeps duplicates, so a device selected twice still shows twice.
  static Pkids sorted(Pkids pkids) {
    std::sort(pkids.begin(), pkids.end());
    return pkids;
  }
};

// gw1 and gw2 are built ahead of requests; ph1 is a phone (built at request time).
class ChangedRowTest : public TFTPListTest {
 protected:
  // All three devices share template T1 and configuration CP1. gw1 alone carries its own key in
  // every device column, gw2 sits in pool P2, and ph1 is a product-500 phone in P1 that roams into
  // P2.
  void SetUp() override {
    TFTPListTest::SetUp();
    for (const DeviceSpec& d : {DeviceSpec{"gw1", kGateway, "P1", "T1", "CP1", 500},
                                DeviceSpec{"gw2", kGateway, "P2", "T1", "CP1", 600},
                                DeviceSpec{"ph1", kPhone, "P1", "T1", "CP1", 500}}) {
      QTFTPDB_DEVICE row = device(d);
      // Because these keys are given to gw1 only, each single-device case below must select
      // exactly gw1.
      if (row.pkid_m == "gw1") {
        row.fkcommondeviceconfig_m = interned("CDC1");
        row.fksecurityprofile_m = interned("SEC1");
        row.fksipprofile_m = interned("SIP1");
        row.fkdialrules_m = interned("DR1");
        row.fkenduser_m = interned("U1");
        row.fkwirelesslanprofilegroup_m = interned("W1");
        row.fkwifihotspotprofile_m = interned("H1");
        row.fkmlppdomain_m = interned("MLPP1");
        row.fksoftkeytemplate_m = interned("SK1");
        row.fkfeaturecontrolpolicy_m = interned("FCP1");
      }
      put(qtftpdb_get_device_table(), row);
    }
    // Pool P1 names a key of its own in each column a group lookup follows.
    QTFTPDB_DEVICEPOOL p1 = rows::devicePool("P1", "Pool P1", "TG1");
    // P1 holds one key in each column a group lookup follows. Each of those cases therefore
    // selects gw1, the one device of P1 built ahead of requests; ph1 is in P1 too but is left out.
    p1.fkregion_m = interned("R1");
    p1.fkdatetimesetting_m = interned("DT1");
    p1.fksrst_m = interned("SRST1");
    p1.fklocation_m = interned("LOC1");
    p1.fkcallingsearchspace_aar_m = interned("CSS1");
    put(qtftpdb_get_devicepool_table(), p1);
    // P2 has only a wireless LAN group. W2 reaches gw2 through its pool, and that path writes no
    // count line, unlike W1, which is found on gw1's own column.
    QTFTPDB_DEVICEPOOL p2;
    p2.pkid_m = "P2";
    p2.fkwirelesslanprofilegroup_m = interned("W2");
    put(qtftpdb_get_devicepool_table(), p2);
    // All three devices use CP1, so H2, VG1 and VP1 reach devices through it: gw1 and gw2 are
    // selected, and ph1, a phone, is not.
    QTFTPDB_COMMONPHONECONFIG cp;
    cp.pkid_m = "CP1";
    cp.fkwifihotspotprofile_m = interned("H2");
    cp.fkvpngroup_m = interned("VG1");
    cp.fkvpnprofile_m = interned("VP1");
    put(qtftpdb_get_commonphoneconfig_table(), cp);
    // This map links gateway VGW1 to group VG1, so a change to VGW1 selects the same devices that
    // VG1 does.
    QTFTPDB_VPNGROUPVPNGATEWAYMAP gateway;
    gateway.pkid_m = "vgm1";
    gateway.fkvpngateway_m = interned("VGW1");
    gateway.fkvpngroup_m = interned("VG1");
    put(qtftpdb_get_vpngroupvpngatewaymap_table(), gateway);
    QTFTPDB_DEFAULTS defaults;  // the model and protocol (0, 0) of every device
    defaults.pkid_m = "DEF1";
    put(qtftpdb_get_defaults_table(), defaults);
    // With ph1 roaming in P2, the P2 pool case selects gw2 from the pool and then ph1 from
    // roaming, even though ph1 is a phone.
    QTFTPDB_DEVICEMOBILITYDYNAMIC roaming;  // the phone roams in pool P2
    roaming.pkid_m = "dmd1";
    roaming.fkdevice_m = interned("ph1");
    roaming.fkdevicepool_devicemobility_m = interned("P2");
    put(qtftpdb_get_devicemobilitydynamic_table(), roaming);
    // gw2 already uses T1 as its own template, so this login makes the T1 case list gw2 twice and
    // count three records.
    QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;  // a user logged in on gw2 with template T1
    login.pkid_m = "emd1";
    login.fkdevice_m = interned("gw2");
    login.fkphonetemplate_m = interned("T1");
    put(qtftpdb_get_extensionmobilitydynamic_table(), login);
    // Products 500 support multi-level vendor configuration for protocol 0.
    feature(1, 500, 0, 0, TFTPList::kSupportsFeatureMultiLevelVendorConfig, "");
  }
};

// Each case feeds one changed row, a table id and key, to SelectAllDevices. It then checks the
// record type, the selected devices and the trace line that reports the count.
TEST_F(ChangedRowTest, ChangedRowsSelectTheDevicesThatDependOnThem) {
  struct Case {
    int tableId;
    const char* key;
    RECORD_TYPE type;
    Pkids devices;      // sorted
    const char* trace;  // the selection's own line; null: it traces no count
  };
  // clang-format off
  const std::vector<Case> cases = {
      {qtftpdb_commondeviceconfig_index, "CDC1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fkcommondeviceconfig[CDC1]"},
      {qtftpdb_commonphoneconfig_index, "CP1", REC_SELECTIVE_DEVICE, {"gw1", "gw2"},
       "Found [2]Device Records for fkcommonphoneconfig[CP1]"},
      // Vendor configuration: by product support, phones included.
      {qtftpdb_commonphoneconfigxml_index, "CP1", REC_SELECTIVE_DEVICE, {"gw1", "ph1"},
       "Found [2]Device Records for fkcommonphoneconfig[CP1] that support multi-level vendor "
       "config"},
      // A pool: its devices ahead of requests, then every device roaming in it.
      {qtftpdb_devicepool_index, "P1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fkdevicepool[P1]"},
      {qtftpdb_devicepool_index, "P2", REC_SELECTIVE_DEVICE, {"gw2", "ph1"},
       "Found [2]Device Records for fkdevicepool[P2]"},
      {qtftpdb_dialrules_index, "DR1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fkdialrules[DR1]"},
      {qtftpdb_dialrulespatternmap_index, "DR1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fkdialrules[DR1]"},
      {qtftpdb_enduser_index, "U1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fkenduser[U1]"},
      // A template: its devices and the devices logged in with it, both sets whole.
      {qtftpdb_phonetemplate_index, "T1", REC_SELECTIVE_DEVICE, {"gw1", "gw2", "gw2"},
       "Found [3]Device Records for fkphonetemplate[T1]"},
      {qtftpdb_securityprofile_index, "SEC1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fksecurityprofile[SEC1]"},
      {qtftpdb_sipprofile_index, "SIP1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fksipprofile[SIP1]"},
      {qtftpdb_wirelesslanprofilegroup_index, "W1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for wirelesslanprofile[W1]"},
      {qtftpdb_wirelesslanprofilegroup_index, "W2", REC_SELECTIVE_DEVICE, {"gw2"},
       nullptr},  // by pool
      {qtftpdb_wifihotspotprofile_index, "H1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for Wi-Fi Hotspot[H1]"},
      {qtftpdb_wifihotspotprofile_index, "H2", REC_SELECTIVE_DEVICE, {"gw1", "gw2"},
       nullptr},  // config
      {qtftpdb_securityprofile_index, "nobody", REC_NONE, {},
       "No Device Records Found for fksecurityprofile[nobody]"},
      {qtftpdb_wirelesslanprofilegroup_index, "nobody", REC_NONE, {},
       "No Device Records Found for wirelesslanprofilegroup[nobody]"},
      // The group lookups, each key in a column of its own of pool P1, gw1 or configuration CP1.
      {qtftpdb_callingsearchspace_index, "CSS1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fkcallingsearchspace[CSS1]"},
      {qtftpdb_telvanegroup_index, "TG1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for telvanegroup[TG1]"},
      {qtftpdb_datetimesetting_index, "DT1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for datetimesetting[DT1]"},
      // Every device of the defaults row's model and protocol, phones included.
      {qtftpdb_defaults_index, "DEF1", REC_SELECTIVE_DEVICE, {"gw1", "gw2", "ph1"},
       "Found [3]Device Records for defaults change[DEF1]"},
      {qtftpdb_featurecontrolpolicy_index, "FCP1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fkfeaturecontrolpolicy[FCP1]"},
      {qtftpdb_location_index, "LOC1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fkclocation[LOC1]"},
      {qtftpdb_mlppdomain_index, "MLPP1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fkmlppdomain[MLPP1]"},
      {qtftpdb_region_index, "R1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for region[R1]"},
      {qtftpdb_softkeytemplate_index, "SK1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for fksoftkeytemplate[SK1]"},
      {qtftpdb_srst_index, "SRST1", REC_SELECTIVE_DEVICE, {"gw1"},
       "Found [1]Device Records for srst[SRST1]"},
      {qtftpdb_vpngateway_index, "VGW1", REC_SELECTIVE_DEVICE, {"gw1", "gw2"},
       "Found [2]Device Records for vpngateway[VGW1]"},
      {qtftpdb_vpngroup_index, "VG1", REC_SELECTIVE_DEVICE, {"gw1", "gw2"},
       "Found [2]Device Records for vpngroup[VG1]"},
      {qtftpdb_vpnprofile_index, "VP1", REC_SELECTIVE_DEVICE, {"gw1", "gw2"},
       "Found [2]Device Records for vpnprofile[VP1]"},
      {qtftpdb_srst_index, "nobody", REC_NONE, {},
       "Global::Get_device_pkid_List_given_srst_pkid(nobody), *** No device Records found ***"},
      // A table not listed (the device table itself) rebuilds every device.
      {qtftpdb_device_index, "gw1", REC_ALL_DEVICE, {"gw1", "gw2"}, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Tags each failure with the table id and key, since several cases share one table.
    SCOPED_TRACE(std::to_string(c.tableId) + " " + c.key);
    // A fresh list per case, so no selection or walk position carries over.
    TFTPList list;
    CNF_BUILD_INFO info;
    info.Pkid = c.key;
    info.tableId = c.tableId;
    // Captures only the trace written during selection. Cases with no count line check that no
    // "Device Records" text appears at all.
    qtftp::test::TraceCapture trace;
    list.SelectAllDevices(info);
    if (c.trace != nullptr) {
      EXPECT_TRUE(trace.contains(c.trace)) << c.trace;
    } else {
      EXPECT_FALSE(trace.contains("Device Records"));
    }
    // The type is read before the walk, because the walk ends with the type reset to REC_NONE, as
    // the check after it shows.
    EXPECT_EQ(list.m_RecordType, c.type);
    EXPECT_EQ(sorted(walk(list)), c.devices);
    EXPECT_EQ(list.m_RecordType, REC_NONE) << "past the last record";
  }
}

// A CNF_BUILD_INFO left at its defaults selects every device, but of the three only gw1 and gw2,
// the class built ahead of requests, are listed.
TEST_F(ChangedRowTest, FullBuildListsOnlyDevicesBuiltAheadOfRequests) {
  TFTPList list;
  CNF_BUILD_INFO info;
  list.SelectAllDevices(info);
  EXPECT_EQ(list.m_RecordType, REC_ALL_DEVICE);
  EXPECT_EQ(sorted(walk(list)), (Pkids{"gw1", "gw2"}));

  // This reaches ChangedRowTest::SetUp, which empties and reseeds every table. The device table is
  // then emptied again so that a lone phone is the only device.
  SetUp();
  qtftp::test::clearTables({&qtftpdb_get_device_table()});
  put(qtftpdb_get_device_table(), device({"ph1", kPhone, "P1", "", "", 500}));
  TFTPList phonesOnly;
  phonesOnly.SelectAllDevices(info);
  // The type still says all devices, even though the walk has nothing to give.
  EXPECT_EQ(phonesOnly.m_RecordType, REC_ALL_DEVICE);
  EXPECT_FALSE(phonesOnly.MoveNext()) << "phones get their files at request time";
}

// The selection is fixed when it is made. T1 selects three records, and deleting gw1 afterwards
// still leaves three records, of which only the two for gw2 find a device row.
TEST_F(ChangedRowTest, ADeviceDeletedBeforeItsTurnIsARecordWithoutItsRow) {
  TFTPList list;
  CNF_BUILD_INFO info;
  info.Pkid = "T1";
  info.tableId = qtftpdb_phonetemplate_index;
  list.SelectAllDevices(info);
  // remove returns true because the row existed; the walk below runs only after the deletion.
  ASSERT_TRUE(qtftpdb_get_device_table().remove("gw1", nullptr));
  int records = 0;
  int withRow = 0;
  while (list.MoveNext()) {
    ++records;
    withRow += list.m_deviceRecords.m_is_device ? 1 : 0;
  }
  EXPECT_EQ(records, 3);
  EXPECT_EQ(withRow, 2);
}

// Selecting one device gives REC_DEVICE and exactly one record. Once spent, the type drops to
// REC_NONE, and a later MoveNext traces that type as 0 with "Invalid RecordType".
TEST_F(TFTPListTest, OneDeviceIsOneRecordThenTheListIsSpent) {
  put(qtftpdb_get_device_table(), device({"gw1", kGateway, "", "", "", 0}));
  qtftp::test::TraceCapture trace;
  TFTPList list;
  CNF_BUILD_INFO info;
  info.Pkid = "gw1";
  ASSERT_TRUE(list.SelectByDeviceID(info));
  EXPECT_EQ(list.m_RecordType, REC_DEVICE);
  EXPECT_EQ(list.GetModel(), 0);
  EXPECT_TRUE(list.MoveNext());
  EXPECT_FALSE(list.MoveNext());
  EXPECT_EQ(list.m_RecordType, REC_NONE);
  EXPECT_FALSE(list.MoveNext());
  EXPECT_TRUE(trace.contains("TFTPList::MoveNext() m_RecordType[0] - Invalid RecordType"));

  // A failed lookup also resets the list to REC_NONE, so the earlier selection can no longer be
  // walked.
  info.Pkid = "absent";
  EXPECT_FALSE(list.SelectByDeviceID(info));
  EXPECT_EQ(list.m_RecordType, REC_NONE);
  EXPECT_TRUE(trace.contains("*** Device pkid[absent] Not Found ***"));
  EXPECT_FALSE(list.MoveNext());
}

// Two lists selected one after the other keep separate device rows, and each file name is its own
// device's name plus ".cnf".
TEST_F(TFTPListTest, EachListCarriesItsOwnDevice) {
  put(qtftpdb_get_device_table(), device({"gw1", kGateway, "", "", "", 0}));
  put(qtftpdb_get_device_table(), device({"gw2", kGateway, "", "", "", 0}));
  TFTPList first;
  TFTPList second;
  CNF_BUILD_INFO info;
  info.Pkid = "gw1";
  ASSERT_TRUE(first.SelectByDeviceID(info));
  info.Pkid = "gw2";
  ASSERT_TRUE(second.SelectByDeviceID(info));
  EXPECT_EQ(first.m_deviceRecords.m_deviceRow.pkid_m, "gw1") << "a later list changes nothing";
  EXPECT_EQ(first.GetCNFFileName(), "GW-gw1.cnf");
  EXPECT_EQ(second.GetCNFFileName(), "GW-gw2.cnf");
}

// Each group kind is checked the same way: an empty table gives no record and REC_NONE, then three
// rows give indexes 1, 2 and 3, so the index counts records from one and each MoveNext advances
// it.
TEST_F(TFTPListTest, GroupKindsCountThroughTheirTables) {
  struct Kind {
    const char* name;
    void (*select)(TFTPList&);
    void (*addRow)(const std::string& pkid);
    // A pointer to the list's index field for this kind, read through list.*kind.index.
    int TFTPList::*index;
  };
  const std::vector<Kind> kinds = {
      {"units", [](TFTPList& l) { l.SelectAllUnits(); },
       [](const std::string& pkid) {
         QTFTPDB_MGCP row;
         row.pkid_m = pkid;
         put(qtftpdb_get_mgcp_table(), row);
       },
       &TFTPList::m_unitIdx},
      {"dial plans", [](TFTPList& l) { l.SelectAllDialplans(); },
       [](const std::string& pkid) {
         QTFTPDB_DIALRULES row;
         row.pkid_m = pkid;
         put(qtftpdb_get_dialrules_table(), row);
       },
       &TFTPList::m_dialruleIdx},
      {"softkey templates", [](TFTPList& l) { l.SelectAllSoftkeyTemplates(""); },
       [](const std::string& pkid) {
         QTFTPDB_SOFTKEYTEMPLATE row;
         row.pkid_m = pkid;
         put(qtftpdb_get_softkeytemplate_table(), row);
       },
       &TFTPList::m_softkeyIdx},
      {"feature control policies", [](TFTPList& l) { l.SelectAllFeatureControlPolicy(""); },
       [](const std::string& pkid) {
         QTFTPDB_FEATURECONTROLPOLICY row;
         row.pkid_m = pkid;
         put(qtftpdb_get_featurecontrolpolicy_table(), row);
       },
       &TFTPList::m_fcpIdx},
      {"service profiles", [](TFTPList& l) { l.SelectAllServiceProfiles(""); },
       [](const std::string& pkid) {
         QTFTPDB_UCSERVICEPROFILE row;
         row.pkid_m = pkid;
         put(qtftpdb_get_ucserviceprofile_table(), row);
       },
       &TFTPList::m_serviceprofileIdx},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    TFTPList list;
    kind.select(list);
    EXPECT_FALSE(list.MoveNext()) << "an empty table has no record";
    EXPECT_EQ(list.m_RecordType, REC_NONE);
    for (const char* pkid : {"a", "b", "c"}) {
      kind.addRow(pkid);
    }
    // The same list is selected again after the rows are added, and the indexes starting at 1 show
    // that the second selection starts over.
    kind.select(list);
    std::vector<int> indexes;
    while (list.MoveNext()) {
      indexes.push_back(list.*kind.index);
    }
    EXPECT_EQ(indexes, (std::vector<int>{1, 2, 3}));
  }
}

// The format comes from the param of feature rows for the product and model. A row for the
// device's own protocol wins over a row for protocol 99, which any protocol falls back to. For
// example, rows "3" and "1" give ALL_FMT, taken from the "3".
TEST_F(TFTPListTest, FormatsFollowFeature65OfTheProduct) {
  struct Case {
    const char* name;
    const char* forProtocol;  // nullptr: no row for the device's protocol
    const char* anyProtocol;  // nullptr: no row for protocol 99
    int tkclass;
    int tkdeviceprofile;
    CNF_FORMAT expected;
  };
  // Here "1" gives BIN_TXT_FMT, "2" gives XML_FMT and "3" gives ALL_FMT. No row and 7 both give
  // UTF8_XML_FMT, and -3 and "abc" give NO_FMT. " +3x" is read as 3, skipping blanks and sign and
  // ignoring trailing text. A gateway gets NO_FMT despite its row, class 249 and device profile 1
  // keep the row's format, and profiles 2 and -1 get NO_FMT.
  const std::vector<Case> cases = {
      {"no row at all", nullptr, nullptr, kPhone, 0, UTF8_XML_FMT},
      {"protocol row", "2", nullptr, kPhone, 0, XML_FMT},
      {"protocol 99 row", nullptr, "1", kPhone, 0, BIN_TXT_FMT},
      {"protocol row wins", "3", "1", kPhone, 0, ALL_FMT},
      {"above the range", "7", nullptr, kPhone, 0, UTF8_XML_FMT},
      {"below the range", "-3", nullptr, kPhone, 0, NO_FMT},
      {"no digits", "abc", nullptr, kPhone, 0, NO_FMT},
      {"blanks, sign, trailing text", " +3x", nullptr, kPhone, 0, ALL_FMT},
      {"a class built ahead", "2", nullptr, kGateway, 0, NO_FMT},
      {"the cross-cluster class", "2", nullptr, 249, 0, XML_FMT},
      {"device profile 1", "2", nullptr, kPhone, 1, XML_FMT},
      {"device profile 2", "2", nullptr, kPhone, 2, NO_FMT},
      {"device profile -1", "2", nullptr, kPhone, -1, NO_FMT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes the tables so each case starts with only its own feature rows, since keys 1 and 2 are
    // reused in every case.
    SetUp();
    if (c.forProtocol != nullptr) {
      feature(1, 700, 70, 11, CProductSupportsFeature::kSupportsTypesOfTftpConfigFiles,
              c.forProtocol);
    }
    if (c.anyProtocol != nullptr) {
      feature(2, 700, 70, 99, CProductSupportsFeature::kSupportsTypesOfTftpConfigFiles,
              c.anyProtocol);
    }
    // Product 700, model 70 and protocol 11 are the values the feature rows were written for, so a
    // protocol-11 row matches directly.
    QTFTPDB_DEVICE row = device({"dev", c.tkclass, "", "", "", 700});
    row.tkmodel_m = 70;
    row.tkdeviceprotocol_m = 11;
    row.tkdeviceprofile_m = c.tkdeviceprofile;
    put(qtftpdb_get_device_table(), row);
    TFTPList list;
    CNF_BUILD_INFO info;
    info.Pkid = "dev";
    ASSERT_TRUE(list.SelectByDeviceID(info));
    // The field filled by SelectByDeviceID and GetSupportsFMT must agree.
    EXPECT_EQ(list.m_cnfFormat, c.expected);
    EXPECT_EQ(list.GetSupportsFMT(), c.expected);
  }
}

// Two rows with param "0": one for model 55 under protocol 99, which applies whatever the
// protocol, and one for model 56 under protocol 11 only.
TEST_F(TFTPListTest, WhetherADeviceGetsAFileAtAll) {
  feature(1, 0, 55, 99, CProductSupportsFeature::kSupportsTypesOfTftpConfigFiles, "0");
  feature(2, 0, 56, 11, CProductSupportsFeature::kSupportsTypesOfTftpConfigFiles, "0");
  struct Case {
    int tkclass;
    int tkdeviceprofile;
    int model;
    int protocol;
    bool expected;
  };
  // Device profile 1 gets a file even for a gateway of an unsupported model, while profile 2 and a
  // profile-0 gateway get none. Phones and class 249 get one unless a "0" row matches their model
  // and protocol, so model 56 gets none on protocol 11 but one on protocol 0.
  const std::vector<Case> cases = {
      {kGateway, 1, 55, 0, true},  // device profile 1: any class
      {kPhone, 2, 10, 0, false},  {kGateway, 0, 10, 0, false}, {kPhone, 0, 10, 0, true},
      {249, 0, 10, 0, true},      {kPhone, 0, 55, 0, false},  // not supported, protocol 99
      {kPhone, 0, 56, 11, false}, {kPhone, 0, 56, 0, true},   // listed for protocol 11 only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.tkclass << "/" << c.tkdeviceprofile << "/" << c.model << "/" << c.protocol);
    CNF_BUILD_INFO info;
    info.tkdeviceprofile = c.tkdeviceprofile;
    info.Model = c.model;
    info.Proto = c.protocol;
    EXPECT_EQ(isDeviceNeedConfigFile(c.tkclass, info), c.expected);
  }
}

// checkGroupVendorConfigSupport works as a table-scan match. It returns false for the row so the
// scan copies nothing, and it appends the row's pkid to the list when its product and protocol
// have the multi-level vendor config feature.
TEST_F(TFTPListTest, MatchFunctionsOfTheTableScans) {
  feature(1, 800, 0, 11, TFTPList::kSupportsFeatureMultiLevelVendorConfig, "");
  std::list<std::string> pkids;
  bool quit = false;
  QTFTPDB_DEVICE row = device({"yes", kGateway, "", "", "", 800});
  row.tkdeviceprotocol_m = 11;
  EXPECT_FALSE(checkGroupVendorConfigSupport(row, quit, &pkids)) << "no row is ever copied";
  row.pkid_m = "other protocol";
  row.tkdeviceprotocol_m = 0;
  // Product 800 has no feature row for protocol 0, so this pkid is not appended.
  checkGroupVendorConfigSupport(row, quit, &pkids);
  EXPECT_EQ(pkids, (std::list<std::string>{"yes"}));

  // Only the certificate service value decides this match: 67 matches and 66 does not, with the
  // same map passed as both rows.
  QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP map;
  map.tkcertificateservice_m = 67;
  EXPECT_TRUE(matchCertsWithGdsService(map, map, quit, nullptr));
  map.tkcertificateservice_m = 66;
  EXPECT_FALSE(matchCertsWithGdsService(map, map, quit, nullptr));
}

}  // namespace
