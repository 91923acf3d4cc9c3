// The device bundle over tables filled in the test: the found flags of rows present and missing,
// the version stamp as the latest stamp of the rows found, the dial-rules rule of the legacy SIP
// phones, the security, wireless, hotspot and VPN rows, and a second device loaded through the
// same bundle.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "generated/imdb/Registry.h"
#include "imdb/StrDict.h"
#include "loader/DeviceVersionRecords.h"

namespace qtftp::test {
namespace {

// The six numbers the bundle compares device rows against, in its constructor's parameter order.
// Rows and expected trace text below reuse them, so a test's rows and the bundle's checks always
// agree.
constexpr int kVpnClient = 101;
constexpr int kSip = 11;
constexpr int kClassEmcc = 249;
constexpr int kModelEmcc = 15;
constexpr int kP405 = 20000;
constexpr int kP412 = 30007;

// Captures every trace line the bundle emits so tests can assert which lookups were found or
// missed; apart from that, the bundle runs unchanged with the six numbers above.
class TracedRecords : public QTFTPDB_DeviceVersionRecords {
 public:
  TracedRecords()
      : QTFTPDB_DeviceVersionRecords(kVpnClient, kSip, kClassEmcc, kModelEmcc, kP405, kP412) {}
  // Formats into a fixed 1024-byte buffer; vsnprintf truncates anything longer, so an asserted
  // fragment must lie within the first 1023 characters of its line.
  void AppTracef(QTFTPDB_DeviceVersionRecordsTraceLevel, const char* format, ...) const override {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // lines is mutable because this override is const; lines accumulate across loads and are never
    // cleared.
    lines.emplace_back(text);
  }
  // Substring search over every captured line, so a test can match a fragment without the full
  // prefix; because lines are kept, a match may come from an earlier load of the same bundle.
  bool traced(const std::string& part) const {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) {
        return true;
      }
    }
    return false;
  }
  mutable std::vector<std::string> lines;
};

// Returns the shared string dictionary's pointer for the text, which is what the foreign-key
// fields hold; tests use it to point one row at another row's pkid.
const std::string* intern(const char* text) { return qtftpdb_getStrDict2().find(text); }

// Fixed-width stamps whose byte order follows n for n from 0 to 89: stamp(1) is
// "1000000011-00000000-0000-0000-0000-000000000000" and stamp(9) is "1000000019-...", so larger n
// sorts later. From 90 up the digit count grows and stamp(90), "10000000100-...", sorts below
// stamp(89), so tests stay under 90.
std::string stamp(int n) {
  return "10000000" + std::to_string(10 + n) + "-00000000-0000-0000-0000-000000000000";
}

// A negative stampNumber leaves versionstamp_m empty, which drives the zero-stamp fallback; every
// other field keeps its default.
QTFTPDB_DEVICE device(const char* pkid, int stampNumber) {
  QTFTPDB_DEVICE row;
  row.pkid_m = pkid;
  row.versionstamp_m = stampNumber < 0 ? "" : stamp(stampNumber);
  return row;
}

void addDevice(const QTFTPDB_DEVICE& row) {
  // ASSERT_TRUE in a void helper only returns from the helper: a failed insert fails the test, but
  // the caller carries on.
  ASSERT_TRUE(qtftpdb_get_device_table().insert(row.pkid_m, row, nullptr));
}

void addPool(const char* pkid, int stampNumber) {
  QTFTPDB_DEVICEPOOL pool;
  pool.pkid_m = pkid;
  pool.versionstamp_m = stamp(stampNumber);
  ASSERT_TRUE(qtftpdb_get_devicepool_table().insert(pool.pkid_m, pool, nullptr));
}

// The product-capability row saying that `model` speaks `protocol` with `feature`.
void addFeature(int row, int model, int protocol, int feature) {
  // row is both the table key and the row's enum_m, so callers must pass a distinct row number for
  // each feature row.
  QTFTPDB_PRODUCTSUPPORTSFEATURE supports;
  supports.enum_m = row;
  supports.tkmodel_m = model;
  supports.tkdeviceprotocol_m = protocol;
  supports.tksupportsfeature_m = feature;
  ASSERT_TRUE(qtftpdb_get_productsupportsfeature_table().insert(row, supports, nullptr));
}

// Row is value-initialised by default so callers set only the foreign keys they need; when no row
// is passed, Row cannot be deduced and must be given explicitly, as at 99.
template <class Row, class Table>
void addStamped(Table& table, const char* pkid, int stampNumber, Row row = {}) {
  row.pkid_m = pkid;
  row.versionstamp_m = stamp(stampNumber);
  ASSERT_TRUE(table.insert(row.pkid_m, row, nullptr));
}

// The common phone configuration "cp1" naming the VPN group "g1" and the VPN profile "vp1".
void addVpnConfiguration(int commonStamp, int groupStamp, int profileStamp) {
  // Chains "cp1" to "g1" and "vp1" so that any device naming "cp1" reaches both VPN rows through
  // its common configuration.
  QTFTPDB_COMMONPHONECONFIG common;
  common.fkvpngroup_m = intern("g1");
  common.fkvpnprofile_m = intern("vp1");
  addStamped(qtftpdb_get_commonphoneconfig_table(), "cp1", commonStamp, common);
  addStamped<QTFTPDB_VPNGROUP>(qtftpdb_get_vpngroup_table(), "g1", groupStamp);
  addStamped<QTFTPDB_VPNPROFILE>(qtftpdb_get_vpnprofile_table(), "vp1", profileStamp);
}

// The VPN group "g1" listing a gateway.
void addGatewayOfGroup(const char* pkid, const char* gateway) {
  // The gateway pkid need not exist in the gateway table; the "gone" entry at 469 relies on that
  // to produce a lookup that misses.
  QTFTPDB_VPNGROUPVPNGATEWAYMAP member;
  member.pkid_m = pkid;
  member.fkvpngroup_m = intern("g1");
  member.fkvpngateway_m = intern(gateway);
  ASSERT_TRUE(qtftpdb_get_vpngroupvpngatewaymap_table().insert(pkid, member, nullptr));
}

// Three failing loads: an empty id, an unknown id, and index 1 through the numeric overload. Each
// must leave the stamp empty, not kZeroStamp.
TEST(DeviceVersionRecordsTest, AnEmptyOrUnknownDeviceFailsTheLoadWithEveryFlagDown) {
  TracedRecords records;
  EXPECT_FALSE(records.loadDevice(""));
  EXPECT_EQ(records.m_deviceId, "");
  EXPECT_FALSE(records.m_is_device);
  EXPECT_EQ(records.getversionstamp(), "");
  EXPECT_FALSE(records.loadDevice("nope"));
  EXPECT_TRUE(records.traced(
      "QTFTPDB_DeviceVersionRecords::loadDevice(nope), *** device Record Not Found ***"));
  EXPECT_EQ(records.getversionstamp(), "");
  EXPECT_FALSE(records.loadDevice(1));
  EXPECT_TRUE(records.traced("loadDevice(1), *** device ith[1] Record Not Found ***"));
}

// A device with an empty stamp and no related rows still loads, and getversionstamp falls back to
// kZeroStamp rather than the empty string a failed load gives. The traces show the pool looked up
// with an empty key and the group stamp looked up under enum 1.
TEST(DeviceVersionRecordsTest, ADeviceWithoutStampOrRelatedRowsGetsTheZeroStamp) {
  addDevice(device("d1", -1));
  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("d1"));
  EXPECT_EQ(records.getversionstamp(), QTFTPDB_DeviceVersionRecords::kZeroStamp);
  EXPECT_FALSE(records.m_is_devicepool);
  EXPECT_FALSE(records.m_is_typegroupversion);
  EXPECT_TRUE(records.traced("For DeviceId[d1] *** devicepool Record[] Not Found ***"));
  EXPECT_TRUE(records.traced("For DeviceId[d1] *** typegroupversionstamp Record[1] Not Found ***"));
}

// a has stamp 1, its pool "p1" stamp 5, and the group row stamp 3, so a's result is 5. b has stamp
// 2 and no pool, so only 2 and 3 compete and 3 wins.
TEST(DeviceVersionRecordsTest, TheStampIsTheLatestOfTheRowsFoundAndAnotherDeviceKeepsNothing) {
  QTFTPDB_DEVICE a = device("a", 1);
  a.fkdevicepool_m = intern("p1");
  addDevice(a);
  addDevice(device("b", 2));
  addPool("p1", 5);
  QTFTPDB_TYPEGROUPVERSIONSTAMP group;
  group.enum_m = 1;
  group.versionstamp_m = stamp(3);
  // The group row is keyed by enum 1, the key the bundle looks up for every device, so it is found
  // for both a and b.
  ASSERT_TRUE(qtftpdb_get_typegroupversionstamp_table().insert(1, group, nullptr));

  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("a"));
  EXPECT_TRUE(records.m_is_devicepool);
  EXPECT_TRUE(records.m_is_typegroupversion);
  EXPECT_EQ(records.getversionstamp(), stamp(5));
  // After a load, m_versionstamp holds the same value getversionstamp returns.
  EXPECT_EQ(records.m_versionstamp, stamp(5));
  // b has no pool: a's pool row is still the copy, but it no longer counts.
  ASSERT_TRUE(records.loadDevice("b"));
  EXPECT_FALSE(records.m_is_devicepool);
  EXPECT_EQ(records.getversionstamp(), stamp(3));
}

// counts says whether the dial rules' stamp 9 should beat the device's stamp 1 for this protocol
// and model.
struct DialRulesCase {
  int protocol;
  int model;
  bool counts;
};

class DialRulesStampTest : public testing::TestWithParam<DialRulesCase> {};

// m_is_dialrules is up in every case, so the found flag alone does not decide; only protocol and
// model choose whether stamp 9 counts.
TEST_P(DialRulesStampTest, CountOnlyForTheLegacySipPhones) {
  QTFTPDB_DEVICE d = device("d", 1);
  d.tkdeviceprotocol_m = GetParam().protocol;
  d.tkmodel_m = GetParam().model;
  d.fkdialrules_m = intern("r1");
  addDevice(d);
  QTFTPDB_DIALRULES rules;
  rules.pkid_m = "r1";
  rules.versionstamp_m = stamp(9);
  ASSERT_TRUE(qtftpdb_get_dialrules_table().insert("r1", rules, nullptr));
  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_TRUE(records.m_is_dialrules);
  EXPECT_EQ(records.getversionstamp(), GetParam().counts ? stamp(9) : stamp(1));
}

// kSip with kP405 or kP412 counts. Model 30008, one past kP412, does not, and neither does
// protocol 0 with kP405.
INSTANTIATE_TEST_SUITE_P(Phones, DialRulesStampTest,
                         testing::Values(DialRulesCase{kSip, kP405, true},
                                         DialRulesCase{kSip, kP412, true},
                                         DialRulesCase{kSip, 30008, false},
                                         DialRulesCase{0, kP405, false}),
                         [](const auto& info) {
                           // Builds names such as "Protocol11Model20000" from plain integers,
                           // which keeps them within the characters gtest accepts in test names.
                           return "Protocol" + std::to_string(info.param.protocol) + "Model" +
                                  std::to_string(info.param.model);
                         });

// getVersionStamp takes two ints and twenty stamps. base + "0" shares base's bytes and is one
// longer, so it compares later and wins. The second base and the empty strings change nothing.
// Twenty empty stamps give kZeroStamp.
TEST(DeviceVersionRecordsTest, StampsCompareAsBytesAndAnEqualOrEmptyStampChangesNothing) {
  TracedRecords records;
  const std::string e;
  const std::string base = stamp(1);
  EXPECT_EQ(records.getVersionStamp(0, 0, base, base + "0", e, base, e, e, e, e, e, e, e, e, e, e,
                                    e, e, e, e, e, e),
            base + "0");
  EXPECT_EQ(
      records.getVersionStamp(0, 0, e, e, e, e, e, e, e, e, e, e, e, e, e, e, e, e, e, e, e, e),
      QTFTPDB_DeviceVersionRecords::kZeroStamp);
}

// Every row the version stamp is taken from decides it when it alone is the latest, and only
// while it was found (the phone reloads its file only when the stamp moves); the dial rules' row
// only for the legacy SIP phones.
TEST(DeviceVersionRecordsTest, EachFoundRowsStampAloneDecidesTheVersionStamp) {
  using R = QTFTPDB_DeviceVersionRecords;
  using Set = std::function<void(R&, const std::string&)>;
  // One source of the stamp: the flags that must all be up for it to count, and a setter that
  // plants a stamp in it.
  struct Row {
    const char* name;
    std::vector<bool R::*> found;  // all must be up for the row to count
    Set stampIt;
  };
  // Turns a pointer to a member row into a setter for that row's versionstamp_m; the auto member
  // pointer lets one lambda serve every row type.
  const auto field = [](auto R::*row) -> Set {
    return [row](R& r, const std::string& s) { (r.*row).versionstamp_m = s; };
  };
  const Row rows[] = {
      {"devicerelatedversionstamp",
       {&R::m_is_devicerelatedversionstamp},
       field(&R::m_devicerelatedversionstampRow)},
      {"typegroupversion", {&R::m_is_typegroupversion}, field(&R::m_typegroupversionRow)},
      {"mlppdomain", {&R::m_is_mlppdomain}, field(&R::m_mlppdomainRow)},
      {"commonphoneconfig", {&R::m_is_commonphoneconfig}, field(&R::m_commonphoneconfigRow)},
      {"defaults", {&R::m_is_defaults}, field(&R::m_defaultsRow)},
      {"devicepool", {&R::m_is_devicepool}, field(&R::m_devicepoolRow)},
      {"sipprofile", {&R::m_is_sipprofile}, field(&R::m_sipprofileRow)},
      {"dialrules", {&R::m_is_dialrules}, field(&R::m_dialrulesRow)},
      {"phonetemplate", {&R::m_is_phonetemplate}, field(&R::m_phonetemplateRow)},
      {"securityprofile", {&R::m_is_securityprofile}, field(&R::m_securityprofileRow)},
      {"devicemobilitydynamic",
       {&R::m_is_devicemobilitydynamic},
       field(&R::m_devicemobilitydynamicRow)},
      {"extensionmobilitydynamic", {&R::m_is_bEMLogin}, field(&R::m_extensionmobilitydynamicRow)},
      {"wirelesslanprofilegroup",
       {&R::m_is_wirelesslanprofilegroup},
       field(&R::m_wirelesslanprofilegroupRow)},
      {"wifihotspotprofile", {&R::m_is_wifihotspotprofile}, field(&R::m_wifihotspotprofileRow)},
      {"deviceProfile", {&R::m_is_deviceProfile}, field(&R::m_deviceProfileRow)},
      {"vpngroup", {&R::m_is_vpngroup}, field(&R::m_vpngroupRow)},
      {"vpnprofile", {&R::m_is_vpnprofile}, field(&R::m_vpnprofileRow)},
      {"vpngateway",
       {&R::m_is_vpngateway},
       [](R& r, const std::string& s) {
         // The gateway source is a list, so its setter replaces the list with a single gateway
         // carrying the stamp.
         QTFTPDB_VPNGATEWAY gateway;
         gateway.versionstamp_m = s;
         r.m_vpngatewayList.clear();
         r.m_vpngatewayList.push_back(gateway);
       }},
      {"emremotedynamic",
       {&R::m_is_bEMCCHomeLogin, &R::m_is_emremotedynamic},
       field(&R::m_emremotedynamicRow)},
  };
  // The device runs once with protocol kSip and once with protocol 0, model kP405 in both, so only
  // the dial rules' outcome should differ between the two passes.
  for (const bool legacy : {true, false}) {
    for (const Row& latest : rows) {
      // gone below found.size() lowers that one flag; gone equal to found.size() leaves every flag
      // up. emremotedynamic has two flags, so it runs three times: first flag down, second flag
      // down, none down.
      for (std::size_t gone = 0; gone <= latest.found.size(); ++gone) {
        SCOPED_TRACE(testing::Message() << latest.name << (legacy ? " legacy" : "") << " flag "
                                        << gone << " of " << latest.found.size() << " down");
        TracedRecords records;
        // No loadDevice here: flags and rows are set directly, so getversionstamp is tested on
        // field values alone.
        records.m_is_device = true;
        records.m_deviceRow.versionstamp_m = stamp(1);
        records.m_deviceRow.tkdeviceprotocol_m = legacy ? kSip : 0;
        records.m_deviceRow.tkmodel_m = kP405;
        // Every source gets stamp(1) with its flags up, then the source under test is raised to
        // stamp(2). The result is stamp(2) only when that source counts.
        for (const Row& row : rows) {
          for (bool R::*flag : row.found) {
            records.*flag = true;
          }
          row.stampIt(records, stamp(1));
        }
        latest.stampIt(records, stamp(2));
        const bool found = gone == latest.found.size();
        if (!found) {
          records.*latest.found[gone] = false;
        }
        // The dial rules count only in the kSip pass; every other source counts whenever all its
        // flags are up.
        const bool counts = found && (std::string(latest.name) != "dialrules" || legacy);
        EXPECT_EQ(records.getversionstamp(), stamp(counts ? 2 : 1));
      }
    }
  }
}

// The device is of class kClassEmcc, and its remote-login row has no temporary TFTP address. The
// home-login flag goes up, but the remote row's flag stays down and its stamp 7 is ignored,
// leaving stamp 1.
TEST(DeviceVersionRecordsTest, RemoteLoginRowsCountOnlyWithATemporaryTftpAddress) {
  QTFTPDB_DEVICE d = device("d", 1);
  d.tkclass_m = kClassEmcc;
  addDevice(d);
  QTFTPDB_EMREMOTEDYNAMIC remote;
  remote.pkid_m = "e1";
  remote.fkdevice_m = intern("d");
  remote.versionstamp_m = stamp(7);
  ASSERT_TRUE(qtftpdb_get_emremotedynamic_table().insert("e1", remote, nullptr));
  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_TRUE(records.m_is_bEMCCHomeLogin);
  EXPECT_FALSE(records.m_is_emremotedynamic);
  EXPECT_TRUE(records.traced("emremotedynamic Record was Found. is_emrd =false"));
  EXPECT_TRUE(records.traced("emccdynamic Record Not Found"));
  EXPECT_EQ(records.getversionstamp(), stamp(1));

  remote.temptftp2v6_m = "fd00::9";
  // Re-inserting under "e1" must replace the row; the reload then sees the IPv6 address, the flag
  // rises and stamp 7 wins.
  ASSERT_TRUE(qtftpdb_get_emremotedynamic_table().insert("e1", remote, nullptr));
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_TRUE(records.m_is_emremotedynamic);
  EXPECT_EQ(records.getversionstamp(), stamp(7));
}

// The device has model 7 and no protocol; its cross-cluster row has model 36 and kSip. Of the two
// defaults rows, "own" (7, 0, stamp 3) fits the device and "visiting" (36, kSip, stamp 5) fits the
// cross-cluster row. The test expects "visiting" and stamp 5.
TEST(DeviceVersionRecordsTest, TheCrossClusterRowsModelAndProtocolChooseTheDefaults) {
  QTFTPDB_DEVICE d = device("d", 1);
  d.tkclass_m = kClassEmcc;
  d.tkmodel_m = 7;
  addDevice(d);
  QTFTPDB_EMCCDYNAMIC emcc;
  emcc.pkid_m = "c1";
  emcc.fkdevice_m = intern("d");
  emcc.tkmodel_m = 36;
  emcc.tkdeviceprotocol_m = kSip;
  ASSERT_TRUE(qtftpdb_get_emccdynamic_table().insert("c1", emcc, nullptr));
  for (const auto& [pkid, model, protocol, n] :
       {std::tuple{"own", 7, 0, 3}, std::tuple{"visiting", 36, kSip, 5}}) {
    QTFTPDB_DEFAULTS defaults;
    defaults.pkid_m = pkid;
    defaults.tkmodel_m = model;
    defaults.tkdeviceprotocol_m = protocol;
    defaults.versionstamp_m = stamp(n);
    ASSERT_TRUE(qtftpdb_get_defaults_table().insert(pkid, defaults, nullptr));
  }
  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_TRUE(records.m_is_emccdynamic);
  EXPECT_TRUE(records.traced("emccdynamic Record was Found. is_emccd =true"));
  ASSERT_TRUE(records.m_is_defaults);
  EXPECT_EQ(records.m_defaultsRow.pkid_m, "visiting");
  EXPECT_EQ(records.getversionstamp(), stamp(5));
  // The feature check uses the cross-cluster model 36 with kVpnClient and kSip, and no
  // product-feature row exists for that combination.
  EXPECT_TRUE(records.traced("modelSupportsFeature(M[36] F[101] P[11]), Not Found"));
}

// Without allowhotelingflag the extension-mobility row is not taken at all, though it points at d.
TEST(DeviceVersionRecordsTest, ExtensionMobilityNeedsHotelingAndCountsOnlyWithALogin) {
  QTFTPDB_DEVICE d = device("d", 1);
  addDevice(d);
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC em;
  em.pkid_m = "x1";
  em.fkdevice_m = intern("d");
  em.versionstamp_m = stamp(8);
  ASSERT_TRUE(qtftpdb_get_extensionmobilitydynamic_table().insert("x1", em, nullptr));
  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_FALSE(records.m_is_extensionmobilitydynamic);

  d.allowhotelingflag_m = true;
  // Re-adding d under the same pkid replaces its row; the test relies on insert returning true for
  // an existing key.
  addDevice(d);
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_TRUE(records.m_is_extensionmobilitydynamic);
  EXPECT_FALSE(records.m_is_bEMLogin);
  EXPECT_TRUE(records.traced("deviceProfile Record[] Not Found"));
  // The row is found but names no login profile, so m_is_bEMLogin stays down and its stamp 8 does
  // not count.
  EXPECT_EQ(records.getversionstamp(), stamp(1));

  // The login profile is itself a device row. Once named, the login counts, and its stamp 8 beats
  // the profile's 4 and the phone's 1.
  addDevice(device("profile", 4));
  em.fkdevice_currentloginprofile_m = intern("profile");
  ASSERT_TRUE(qtftpdb_get_extensionmobilitydynamic_table().insert("x1", em, nullptr));
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_TRUE(records.m_is_bEMLogin);
  EXPECT_TRUE(records.m_is_deviceProfile);
  EXPECT_EQ(records.getversionstamp(), stamp(8));
}

// A user logged in by extension mobility brings the login's template and the profile's MLPP
// domain, and the profile's stamp counts; once logged out the phone's own rows count again.
TEST(DeviceVersionRecordsTest, ALoginTakesTheProfilesRowsAndNotThePhones) {
  // During the login the candidates are phone 1, login row 3, mLogin 5, login template 6 and
  // profile 7, so the result is 7. The phone's own template 9 and mOwn 8 are not used then. After
  // logout they return and 9 wins.
  addStamped<QTFTPDB_PHONETEMPLATE>(qtftpdb_get_phonetemplate_table(), "own", 9);
  addStamped<QTFTPDB_PHONETEMPLATE>(qtftpdb_get_phonetemplate_table(), "login", 6);
  addStamped<QTFTPDB_MLPPDOMAIN>(qtftpdb_get_mlppdomain_table(), "mOwn", 8);
  addStamped<QTFTPDB_MLPPDOMAIN>(qtftpdb_get_mlppdomain_table(), "mLogin", 5);
  QTFTPDB_DEVICE phone = device("d", 1);
  phone.allowhotelingflag_m = true;
  phone.fkphonetemplate_m = intern("own");
  phone.fkmlppdomain_m = intern("mOwn");
  addDevice(phone);
  QTFTPDB_DEVICE profile = device("profile", 7);
  profile.fkmlppdomain_m = intern("mLogin");
  addDevice(profile);
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC em;
  em.pkid_m = "x1";
  em.fkdevice_m = intern("d");
  em.fkdevice_currentloginprofile_m = intern("profile");
  em.fkphonetemplate_m = intern("login");
  em.versionstamp_m = stamp(3);
  ASSERT_TRUE(qtftpdb_get_extensionmobilitydynamic_table().insert("x1", em, nullptr));

  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("d"));
  ASSERT_TRUE(records.m_is_bEMLogin);
  ASSERT_TRUE(records.m_is_deviceProfile);
  EXPECT_EQ(records.m_deviceProfileRow.pkid_m, "profile");
  EXPECT_EQ(records.m_deviceRow.pkid_m, "d");
  ASSERT_TRUE(records.m_is_phonetemplate);
  EXPECT_EQ(records.m_phonetemplateRow.pkid_m, "login");
  ASSERT_TRUE(records.m_is_mlppdomain);
  EXPECT_EQ(records.m_mlppdomainRow.pkid_m, "mLogin");
  EXPECT_EQ(records.getversionstamp(), stamp(7)) << "the profile's stamp is the latest";

  // The login profile key now names no pkid, so the login drops and the phone's own template and
  // MLPP domain are loaded again.
  em.fkdevice_currentloginprofile_m = intern("");
  ASSERT_TRUE(qtftpdb_get_extensionmobilitydynamic_table().insert("x1", em, nullptr));
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_FALSE(records.m_is_bEMLogin);
  EXPECT_FALSE(records.m_is_deviceProfile);
  EXPECT_EQ(records.m_phonetemplateRow.pkid_m, "own");
  EXPECT_EQ(records.m_mlppdomainRow.pkid_m, "mOwn");
  EXPECT_EQ(records.getversionstamp(), stamp(9));
}

// The device names no MLPP domain, so no mlppdomain lookup is traced; instead the process
// parameter "MLPPDomainIdentifier" is looked up and not found.
TEST(DeviceVersionRecordsTest, TheMlppDomainFallsBackToTheParameterInAnyLetterCase) {
  addDevice(device("d", 1));
  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_FALSE(records.traced("mlppdomain Record"));
  EXPECT_TRUE(
      records.traced("GetParamValueForServiceParamName(MLPPDomainIdentifier), *** no "
                     "processconfig Record Found ***"));

  QTFTPDB_PROCESSCONFIG param;
  param.pkid_m = "c1";
  // The name differs from the looked-up one only in letter case, yet its value "m1" is the key the
  // next load tries.
  param.paramname_m = "mlppDomainIdentifier";
  param.paramvalue_m = "m1";
  ASSERT_TRUE(qtftpdb_get_processconfig_table().insert("c1", param, nullptr));
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_FALSE(records.m_is_mlppdomain);
  EXPECT_TRUE(records.traced("For DeviceId[d] *** mlppdomain Record[m1] Not Found ***"));
  QTFTPDB_MLPPDOMAIN domain;
  domain.pkid_m = "m1";
  domain.versionstamp_m = stamp(6);
  ASSERT_TRUE(qtftpdb_get_mlppdomain_table().insert("m1", domain, nullptr));
  // Once "m1" exists, its stamp 6 beats the device's 1.
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_TRUE(records.m_is_mlppdomain);
  EXPECT_EQ(records.getversionstamp(), stamp(6));
}

TEST(DeviceVersionRecordsTest, TheCrossClusterRowNamesTheSecurityProfile) {
  QTFTPDB_DEVICE d = device("d", 1);
  d.fksecurityprofile_m = intern("own");
  addDevice(d);
  // The device's own security profile stamp 4 counts while no cross-cluster row applies.
  addStamped<QTFTPDB_SECURITYPROFILE>(qtftpdb_get_securityprofile_table(), "own", 4);
  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_TRUE(records.m_is_securityprofile);
  EXPECT_EQ(records.getversionstamp(), stamp(4));

  // With model kModelEmcc and a cross-cluster row naming "visiting", that profile replaces "own".
  // No "visiting" row exists, so the flag drops and the stamp returns to 1.
  d.tkmodel_m = kModelEmcc;
  addDevice(d);
  QTFTPDB_EMCCDYNAMIC emcc;
  emcc.pkid_m = "c1";
  emcc.fkdevice_m = intern("d");
  emcc.fksecurityprofile_m = intern("visiting");
  ASSERT_TRUE(qtftpdb_get_emccdynamic_table().insert("c1", emcc, nullptr));
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_FALSE(records.m_is_securityprofile);
  EXPECT_TRUE(records.traced("securityprofile Record[visiting] Not Found"));
  EXPECT_EQ(records.getversionstamp(), stamp(1));
}

TEST(DeviceVersionRecordsTest, WirelessGroupAndVpnRowsCountAndLeaveNothingForTheNextDevice) {
  constexpr int kModel = 36;
  // Model 36 with kSip gets the VPN feature row; cp1 gets stamp 2, g1 stamp 3 and vp1 stamp 4.
  addFeature(1, kModel, kSip, kVpnClient);
  addVpnConfiguration(2, 3, 4);
  addStamped<QTFTPDB_VPNGATEWAY>(qtftpdb_get_vpngateway_table(), "gw1", 9);
  addStamped<QTFTPDB_VPNGATEWAY>(qtftpdb_get_vpngateway_table(), "gw2", 6);
  // Three group members: gw1 (stamp 9) and gw2 (stamp 6) exist, and "gone" does not. The load
  // keeps two gateways, traces the miss, and the highest stamp is gw1's 9.
  for (const auto& [pkid, gateway] :
       {std::pair{"m1", "gw1"}, std::pair{"m2", "gw2"}, std::pair{"m3", "gone"}}) {
    addGatewayOfGroup(pkid, gateway);
  }
  addStamped<QTFTPDB_WIRELESSLANPROFILEGROUP>(qtftpdb_get_wirelesslanprofilegroup_table(), "w1", 5);
  QTFTPDB_DEVICE phone = device("phone", 1);
  phone.tkmodel_m = kModel;
  phone.tkdeviceprotocol_m = kSip;
  phone.fkcommonphoneconfig_m = intern("cp1");
  phone.fkwirelesslanprofilegroup_m = intern("w1");
  addDevice(phone);
  QTFTPDB_DEVICE other = device("other", 1);
  other.fkcommonphoneconfig_m = intern("cp1");  // the same VPN group, but a model without VPN
  addDevice(other);

  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("phone"));
  EXPECT_TRUE(records.m_is_bSupportsVPN);
  EXPECT_TRUE(records.m_is_wirelesslanprofilegroup);
  EXPECT_TRUE(records.m_is_vpngroup);
  EXPECT_TRUE(records.m_is_vpnprofile);
  ASSERT_TRUE(records.m_is_vpngateway);
  ASSERT_EQ(records.m_vpngatewayList.size(), 2U);
  EXPECT_TRUE(records.traced("For DeviceId[phone] *** vpngateway Records Not Found ***"));
  EXPECT_EQ(records.getversionstamp(), stamp(9));

  // "other" reaches the same cp1 but its model has no VPN feature row, so every VPN flag is down
  // and the gateway list left from "phone" is emptied. It names no wireless group, and its stamp
  // is cp1's 2.
  ASSERT_TRUE(records.loadDevice("other"));
  EXPECT_FALSE(records.m_is_bSupportsVPN);
  EXPECT_FALSE(records.m_is_vpngroup);
  EXPECT_TRUE(records.m_vpngatewayList.empty());
  EXPECT_TRUE(records.traced("For DeviceId[other] *** wirelesslanprofilegroup Record Not Found"));
  EXPECT_EQ(records.getversionstamp(), stamp(2));
}

// The hotspot profile is looked up only once the feature's number is known and the model has
// it; then the device's own profile, its common phone configuration's, then the enterprise
// parameter's, the first found.
TEST(DeviceVersionRecordsTest, TheHotspotProfileComesFromTheFirstOfThreePlaces) {
  // Profiles h1, h2 and h3 get stamps 11, 12 and 13. The common configuration names h2, and the
  // enterprise parameter on the enterprise node names h3.
  constexpr int kModel = 36;
  constexpr int kHotspotFeature = 146;
  for (int n : {1, 2, 3}) {
    addStamped<QTFTPDB_WIFIHOTSPOTPROFILE>(qtftpdb_get_wifihotspotprofile_table(),
                                           ("h" + std::to_string(n)).c_str(), 10 + n);
  }
  QTFTPDB_COMMONPHONECONFIG common;
  common.fkwifihotspotprofile_m = intern("h2");
  addStamped(qtftpdb_get_commonphoneconfig_table(), "cp", 1, common);
  QTFTPDB_PROCESSCONFIG param;
  param.pkid_m = "p1";
  param.fkprocessnode_m = intern(QTFTPDB_DeviceVersionRecords::ENTERPRISE_NODE_PKID.c_str());
  param.paramname_m = "WifiHotspotProfile";
  param.paramvalue_m = "h3";
  param.tkservice_m = 11;
  ASSERT_TRUE(qtftpdb_get_processconfig_table().insert("p1", param, nullptr));
  QTFTPDB_DEVICE d = device("d", 1);
  d.tkmodel_m = kModel;
  d.tkdeviceprotocol_m = kSip;
  addDevice(d);

  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("d"));
  EXPECT_FALSE(records.m_is_wifihotspotprofile);  // the feature's number is not known yet
  // The feature number is a static atomic shared by every bundle. It stays -1 until a feature row
  // with this moniker exists.
  EXPECT_EQ(QTFTPDB_DeviceVersionRecords::supportsFeatureHotspotProfileEnum.load(), -1);
  QTFTPDB_TYPESUPPORTSFEATURE feature;
  feature.enum_m = kHotspotFeature;
  feature.moniker_m = "SUPPORTS_FEATURE_HOTSPOT_PROFILE";
  ASSERT_TRUE(qtftpdb_get_typesupportsfeature_table().insert(kHotspotFeature, feature, nullptr));
  ASSERT_TRUE(records.loadDevice("d"));
  // The number is now resolved to 146, but model 36 with kSip has no product-feature row for it
  // yet.
  EXPECT_FALSE(records.m_is_wifihotspotprofile);  // the model does not have the feature
  EXPECT_EQ(QTFTPDB_DeviceVersionRecords::supportsFeatureHotspotProfileEnum.load(),
            kHotspotFeature);
  addFeature(1, kModel, kSip, kHotspotFeature);

  struct Case {
    const char* name;
    const char* own;
    const char* common;
    const char* expected;
  };
  // A null own or common field means the device names none. The "gone" case shows that an own key
  // whose row is absent falls through to the enterprise parameter, not to an error.
  for (const Case& c : {Case{"the device's own", "h1", "cp", "h1"},
                        Case{"the common configuration's", nullptr, "cp", "h2"},
                        Case{"the enterprise parameter's", nullptr, nullptr, "h3"},
                        Case{"an own profile that is gone", "gone", nullptr, "h3"}}) {
    SCOPED_TRACE(c.name);
    d.fkwifihotspotprofile_m = intern(c.own ? c.own : "");
    d.fkcommonphoneconfig_m = intern(c.common ? c.common : "");
    addDevice(d);
    ASSERT_TRUE(records.loadDevice("d"));
    ASSERT_TRUE(records.m_is_wifihotspotprofile);
    EXPECT_EQ(records.m_wifihotspotprofileRow.pkid_m, c.expected);
  }
  // The last case leaves h3, so its stamp 13 beats the device's 1.
  EXPECT_EQ(records.getversionstamp(), stamp(13));
}

// Every row found for one device, each flag up; the same bundle then loads a device that has none
// of those rows, and every flag but the device's and the cluster's group stamp is down again,
// the stamp the second device's own; a load that fails leaves no flag and no stamp at all.
TEST(DeviceVersionRecordsTest, NoFoundFlagOfOneDeviceSurvivesIntoTheNextLoad) {
  // Each row the full device reaches gets a distinct stamp from 21 to 39, all above the bare
  // device's 20 and the group's 2. The login profile's 39 is the highest.
  constexpr int kModel = 36;
  constexpr int kHotspotFeature = 146;
  addFeature(1, kModel, kSip, kVpnClient);
  addFeature(2, kModel, kSip, kHotspotFeature);
  QTFTPDB_TYPESUPPORTSFEATURE feature;
  feature.enum_m = kHotspotFeature;
  feature.moniker_m = "SUPPORTS_FEATURE_HOTSPOT_PROFILE";
  ASSERT_TRUE(qtftpdb_get_typesupportsfeature_table().insert(kHotspotFeature, feature, nullptr));
  QTFTPDB_TYPEGROUPVERSIONSTAMP group;
  group.enum_m = 1;
  group.versionstamp_m = stamp(2);
  ASSERT_TRUE(qtftpdb_get_typegroupversionstamp_table().insert(1, group, nullptr));

  // The rows the full device names, each stamped later than the bare device's own stamp.
  addVpnConfiguration(21, 22, 23);
  addStamped<QTFTPDB_VPNGATEWAY>(qtftpdb_get_vpngateway_table(), "gw1", 24);
  addGatewayOfGroup("m1", "gw1");
  addStamped<QTFTPDB_DEVICEPOOL>(qtftpdb_get_devicepool_table(), "dp1", 25);
  addStamped<QTFTPDB_COMMONDEVICECONFIG>(qtftpdb_get_commondeviceconfig_table(), "cdc1", 26);
  addStamped<QTFTPDB_SIPPROFILE>(qtftpdb_get_sipprofile_table(), "sp1", 27);
  addStamped<QTFTPDB_DIALRULES>(qtftpdb_get_dialrules_table(), "dr1", 28);
  addStamped<QTFTPDB_PHONETEMPLATE>(qtftpdb_get_phonetemplate_table(), "pt1", 29);
  addStamped<QTFTPDB_SECURITYPROFILE>(qtftpdb_get_securityprofile_table(), "sec1", 30);
  addStamped<QTFTPDB_WIRELESSLANPROFILEGROUP>(qtftpdb_get_wirelesslanprofilegroup_table(), "w1",
                                              31);
  addStamped<QTFTPDB_WIFIHOTSPOTPROFILE>(qtftpdb_get_wifihotspotprofile_table(), "h1", 32);
  addStamped<QTFTPDB_MLPPDOMAIN>(qtftpdb_get_mlppdomain_table(), "ml1", 33);
  QTFTPDB_DEFAULTS defaults;
  defaults.tkmodel_m = kModel;
  defaults.tkdeviceprotocol_m = kSip;
  addStamped(qtftpdb_get_defaults_table(), "df1", 34, defaults);
  // The full device's own rows.
  QTFTPDB_DEVICEMOBILITYDYNAMIC mobility;
  mobility.fkdevice_m = intern("full");
  addStamped(qtftpdb_get_devicemobilitydynamic_table(), "dm1", 35, mobility);
  QTFTPDB_DEVICERELATEDVERSIONSTAMP related;
  related.fkdevice_m = intern("full");
  addStamped(qtftpdb_get_devicerelatedversionstamp_table(), "rv1", 36, related);
  // The login names profile "profile" and template "pt1", so the template is reached through the
  // login while the phone names none of its own.
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.fkdevice_m = intern("full");
  login.fkdevice_currentloginprofile_m = intern("profile");
  login.fkphonetemplate_m = intern("pt1");
  addStamped(qtftpdb_get_extensionmobilitydynamic_table(), "x1", 37, login);
  QTFTPDB_EMREMOTEDYNAMIC remote;
  remote.fkdevice_m = intern("full");
  // An IPv4 temporary address is enough for the remote-login row to count.
  remote.temptftp1v4_m = "10.0.0.9";
  addStamped(qtftpdb_get_emremotedynamic_table(), "e1", 38, remote);
  QTFTPDB_EMCCDYNAMIC emcc;
  emcc.pkid_m = "c1";
  emcc.fkdevice_m = intern("full");
  emcc.tkmodel_m = kModel;
  emcc.tkdeviceprotocol_m = kSip;
  // The cross-cluster row names the same security profile "sec1", so the security flag rises
  // through that row.
  emcc.fksecurityprofile_m = intern("sec1");
  ASSERT_TRUE(qtftpdb_get_emccdynamic_table().insert("c1", emcc, nullptr));
  QTFTPDB_DEVICE profile = device("profile", 39);
  profile.fkmlppdomain_m = intern("ml1");
  addDevice(profile);
  QTFTPDB_DEVICE full = device("full", 1);
  full.tkclass_m = kClassEmcc;
  full.tkmodel_m = kModel;
  full.tkdeviceprotocol_m = kSip;
  full.allowhotelingflag_m = true;
  full.fkdevicepool_m = intern("dp1");
  full.fkcommonphoneconfig_m = intern("cp1");
  full.fkcommondeviceconfig_m = intern("cdc1");
  full.fksipprofile_m = intern("sp1");
  full.fkdialrules_m = intern("dr1");
  full.fkwirelesslanprofilegroup_m = intern("w1");
  full.fkwifihotspotprofile_m = intern("h1");
  addDevice(full);
  addDevice(device("bare", 20));

  using R = QTFTPDB_DeviceVersionRecords;
  // clang-format off
  const std::pair<const char*, bool R::*> flags[] = {
    {"device", &R::m_is_device}, {"typegroupversion", &R::m_is_typegroupversion},
    {"mlppdomain", &R::m_is_mlppdomain}, {"commonphoneconfig", &R::m_is_commonphoneconfig},
    {"defaults", &R::m_is_defaults}, {"devicepool", &R::m_is_devicepool},
    {"commondeviceconfig", &R::m_is_commondeviceconfig}, {"sipprofile", &R::m_is_sipprofile},
    {"dialrules", &R::m_is_dialrules}, {"phonetemplate", &R::m_is_phonetemplate},
    {"securityprofile", &R::m_is_securityprofile},
    {"devicemobilitydynamic", &R::m_is_devicemobilitydynamic},
    {"extensionmobilitydynamic", &R::m_is_extensionmobilitydynamic},
    {"wirelesslanprofilegroup", &R::m_is_wirelesslanprofilegroup},
    {"wifihotspotprofile", &R::m_is_wifihotspotprofile}, {"deviceProfile", &R::m_is_deviceProfile},
    {"vpngroup", &R::m_is_vpngroup}, {"vpnprofile", &R::m_is_vpnprofile},
    {"vpngateway", &R::m_is_vpngateway}, {"emremotedynamic", &R::m_is_emremotedynamic},
    {"bEMLogin", &R::m_is_bEMLogin}, {"bEMCCHomeLogin", &R::m_is_bEMCCHomeLogin},
    {"emccdynamic", &R::m_is_emccdynamic}, {"bSupportsVPN", &R::m_is_bSupportsVPN},
    {"devicerelatedversionstamp", &R::m_is_devicerelatedversionstamp},
  };
  // clang-format on
  TracedRecords records;
  ASSERT_TRUE(records.loadDevice("full"));
  for (const auto& [name, flag] : flags) {
    EXPECT_TRUE(records.*flag) << name;
  }
  // The login profile's stamp 39 is the latest of every row found.
  EXPECT_EQ(records.getversionstamp(), stamp(39));

  ASSERT_TRUE(records.loadDevice("bare"));
  for (const auto& [name, flag] : flags) {
    // Only the device flag and the group-stamp flag stay up for "bare": the group row is keyed by
    // enum 1, not by device. The VPN gateway list carried over from "full" must be empty.
    EXPECT_EQ(records.*flag, flag == &R::m_is_device || flag == &R::m_is_typegroupversion) << name;
  }
  EXPECT_TRUE(records.m_vpngatewayList.empty());
  EXPECT_EQ(records.getversionstamp(), stamp(20));

  ASSERT_TRUE(records.loadDevice("full"));
  EXPECT_EQ(records.getversionstamp(), stamp(39));
  // A failed load after a full one must drop every flag and leave an empty stamp, not kZeroStamp.
  EXPECT_FALSE(records.loadDevice("nope"));
  for (const auto& [name, flag] : flags) {
    EXPECT_FALSE(records.*flag) << name;
  }
  EXPECT_EQ(records.getversionstamp(), "");
}

}  // namespace
}  // namespace qtftp::test
