// The device lookups of the change handling over rows stored in the in-memory tables: devices of
// a line, a directed-call-park line and an end user; devices logged in with a profile; the dial
// pattern type of a dial rule.
#include "notify/DeviceLookupUtil.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "HostLock.h"
#include "NotifyTestSupport.h"
#include "generated/imdb/blfdirectedcallpark.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/enduserdevicemap.h"
#include "service/TraceCapture.h"

namespace qtftp::test {
namespace {

// Each test installs the host lock before it touches the in-memory tables; the static helpers fill
// those tables through storeRow, so every row arrives as a trigger-written insert would, and the
// tests then query m_util.
class DeviceLookupUtilTest : public testing::Test {
 protected:
  void SetUp() override { HostLock::install(); }
  // The model and protocol stored here are what find copies into a request's Model and Proto:
  // device("d1", 7, 11) comes back as Model 7, Proto 11.
  static void device(const char* pkid, int model, int protocol) {
    storeRow(changeText("device", "I", {},
                        {{"pkid", pkid},
                         {"tkmodel", std::to_string(model)},
                         {"tkdeviceprotocol", std::to_string(protocol)}}));
  }
  // One row of a mapping table tying `key` in `column` to a device key; nothing checks that the
  // device row exists, which is how the tests map to a device that is gone.
  static void mapping(const char* table, const char* pkid, const char* column, const char* key,
                      const char* device) {
    storeRow(changeText(table, "I", {}, {{"pkid", pkid}, {column, key}, {"fkdevice", device}}));
  }
  // Only the device keys, in the list's own order, so a comparison ignores every other field.
  static std::vector<std::string> keys(const BuildInfoList& list) {
    std::vector<std::string> out;
    for (const CNF_BUILD_INFO& info : list) {
      out.push_back(info.Pkid);
    }
    return out;
  }
  DeviceLookupUtil m_util;
};

// Of three mappings for "u", one names the absent device "gone", so only two requests come back.
TEST_F(DeviceLookupUtilTest, EndUserGivesOneRequestPerMappedDeviceStillPresent) {
  device("d1", 7, 11);
  device("d2", 8, 0);
  mapping("enduserdevicemap", "m1", "fkenduser", "u", "d1");
  mapping("enduserdevicemap", "m2", "fkenduser", "u", "d2");
  mapping("enduserdevicemap", "m3", "fkenduser", "u", "gone");
  BuildInfoList list;
  EXPECT_TRUE(m_util.find(CN_ENDUSER, "u", list));
  ASSERT_EQ(list.size(), 2u);
  // Sorted first, because the order the index hands out rows in is not pinned here.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Pkid < b.Pkid; });
  EXPECT_EQ(list[0].Pkid, "d1");
  EXPECT_EQ(list[0].Model, 7);
  EXPECT_EQ(list[0].Proto, 11);
  EXPECT_EQ(list[0].action, DB_UPDATE_ENTRY);
  EXPECT_EQ(list[0].tableId, -1);

  // A second call appends; an end user without mappings changes nothing.
  EXPECT_TRUE(m_util.find(CN_ENDUSER, "u", list));
  // Appended, not replaced: 2 earlier plus 2 new gives 4.
  EXPECT_EQ(list.size(), 4u);
  // No mapping rows for the key gives false, and the list keeps its 4 entries.
  EXPECT_FALSE(m_util.find(CN_ENDUSER, "nobody", list));
  EXPECT_EQ(list.size(), 4u);
}

// Both n2 and n3 map the line to d2, so d2 is listed twice.
TEST_F(DeviceLookupUtilTest, LinesAndParkLinesMapToTheirDevicesWithoutRemovingDuplicates) {
  device("d1", 7, 0);
  device("d2", 7, 0);
  mapping("devicenumplanmap", "n1", "fknumplan", "line", "d1");
  mapping("devicenumplanmap", "n2", "fknumplan", "line", "d2");
  mapping("devicenumplanmap", "n3", "fknumplan", "line", "d2");
  mapping("blfdirectedcallpark", "b1", "fknumplan", "park", "d1");
  BuildInfoList list;
  EXPECT_TRUE(m_util.find(CN_NUMPLAN, "line", list));
  auto found = keys(list);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"d1", "d2", "d2"}));
  list.clear();
  EXPECT_TRUE(m_util.find(CN_NUMPLAN_DIRECTED_CALL_PARK, "park", list));
  EXPECT_EQ(keys(list), std::vector<std::string>{"d1"});
  // `list = {}` empties the list before the call; "line" is only a devicenumplanmap key, so the
  // park-line lookup finds nothing.
  EXPECT_FALSE(m_util.find(CN_NUMPLAN_DIRECTED_CALL_PARK, "line", list = {}));
  // For a type with no lookup of its own, the result only tells whether the list already held
  // entries; this one holds one default entry, so true.
  BuildInfoList kept(1);
  EXPECT_TRUE(m_util.find(CN_SOFTKEY, "line", kept)) << "another type: whether the list held any";
}

// The mapping rows under `key` as (row key, device key), in the order the table's index hands
// them out: the order find walks them in.
template <class List, class Table, class Build>
std::vector<std::pair<std::string, std::string>> walkOf(Table& table, Build build,
                                                        const std::string& key) {
  // Built through the same table index call that find walks, so the test learns which row comes
  // first instead of assuming an order.
  List rows;
  (table.*build)(key, rows, nullptr, nullptr, QTFTPDB_CLEAR);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& row : rows) {
    pairs.emplace_back(row.pkid_m, *row.fkdevice_m);
  }
  return pairs;
}

// Every field of a request, so that a comparison pins the whole of it.
std::string described(const CNF_BUILD_INFO& info) {
  // Every field goes into the string, e.g. device d2 with model 12 and protocol 22 starts "d2 m12
  // p22", so one mismatch anywhere fails the comparison.
  return info.Pkid + " m" + std::to_string(info.Model) + " p" + std::to_string(info.Proto) + " dp" +
         std::to_string(info.DialPatternType) + " a" + std::to_string(info.action) + " t" +
         std::to_string(info.tableId) + " pr" + std::to_string(info.tkdeviceprofile) +
         (info.isDynamicBuild ? " dynamic" : "");
}

struct AffectedCase {
  const char* name;
  CHANGE_NOTIFY type;
  const char* table;
  const char* keyColumn;
  // The snprintf arguments must follow this order: an int, then three strings.
  const char* missingFormat;  // eCN, device key, changed key, row key
};

std::ostream& operator<<(std::ostream& out, const AffectedCase& c) { return out << c.name; }

class AffectedDevicesTest : public DeviceLookupUtilTest,
                            public testing::WithParamInterface<AffectedCase> {
 protected:
  // Picks the table and index that find walks for each type; every other type falls to the
  // end-user mappings.
  static std::vector<std::pair<std::string, std::string>> walk(CHANGE_NOTIFY type,
                                                               const std::string& key) {
    switch (type) {
      case CN_NUMPLAN:
        return walkOf<QTFTPDB_DEVICENUMPLANMAP_LIST>(
            qtftpdb_get_devicenumplanmap_table(),
            &QTFTPDB_DEVICENUMPLANMAP_TABLE::build_list_given_fknumplan, key);
      case CN_NUMPLAN_DIRECTED_CALL_PARK:
        return walkOf<QTFTPDB_BLFDIRECTEDCALLPARK_LIST>(
            qtftpdb_get_blfdirectedcallpark_table(),
            &QTFTPDB_BLFDIRECTEDCALLPARK_TABLE::build_list_given_fknumplan, key);
      default:
        return walkOf<QTFTPDB_ENDUSERDEVICEMAP_LIST>(
            qtftpdb_get_enduserdevicemap_table(),
            &QTFTPDB_ENDUSERDEVICEMAP_TABLE::build_list_given_fkenduser, key);
    }
  }
};

// Five devices on one line (user), each with its own model and protocol; the device of the row
// that the walk meets first is deleted, so every row after it must still give its request.
TEST_P(AffectedDevicesTest, AGoneDeviceIsSkippedAndEveryDeviceAfterItIsCollected) {
  const AffectedCase& c = GetParam();
  // Device i gets model 10+i and protocol 20+i, so the expected values follow from the device key
  // alone.
  for (int i = 1; i <= 5; ++i) {
    const std::string n = std::to_string(i);
    device(("d" + n).c_str(), 10 + i, 20 + i);
    mapping(c.table, ("r" + n).c_str(), c.keyColumn, "changed", ("d" + n).c_str());
  }
  // A row under another key, which must not show up among the requests.
  device("other", 99, 99);
  mapping(c.table, "r9", c.keyColumn, "unchanged", "other");
  const auto rows = walk(c.type, "changed");
  ASSERT_EQ(rows.size(), 5u);
  // The first row of the walk is the one whose device is deleted; a delete record carries its key
  // in <old>.
  const auto& [goneRow, goneDevice] = rows.front();
  storeRow(changeText("device", "D", {{"pkid", goneDevice}}, {}));

  std::vector<std::string> expected;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // "d3".substr(1) is "3", giving model 13 and protocol 23.
    const int n = std::stoi(rows[i].second.substr(1));
    // Apart from Pkid, Model and Proto, every field stays as resetBuildInfo sets it, so find must
    // leave those same values in each request.
    CNF_BUILD_INFO info = resetBuildInfo();
    info.Pkid = rows[i].second;
    info.Model = 10 + n;
    info.Proto = 20 + n;
    expected.push_back(described(info));
  }
  // The line expected for the gone device, filled in with the type's number, the deleted device,
  // the changed key and the row that named it.
  char missing[512];
  std::snprintf(missing, sizeof missing, c.missingFormat, static_cast<int>(c.type),
                goneDevice.c_str(), "changed", goneRow.c_str());

  // Capture starts only now, so the trace holds just the lines find writes.
  qtftp::test::TraceCapture trace;
  BuildInfoList list;
  EXPECT_TRUE(m_util.find(c.type, "changed", list));
  std::vector<std::string> found;
  for (const CNF_BUILD_INFO& info : list) {
    found.push_back(described(info));
  }
  EXPECT_EQ(found, expected);
  EXPECT_EQ(trace.count(missing), 1u) << missing;
  // Exactly one "Not Found" in all, so no other row was reported missing.
  EXPECT_EQ(trace.count("Not Found"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AffectedDevicesTest,
    testing::Values(
        AffectedCase{"Line", CN_NUMPLAN, "devicenumplanmap", "fknumplan",
                     "DeviceLookupUtil::find(), eCN[%d], *** device id[%s] Not Found, numplan[%s] "
                     "mapped to devicenumplanmap[%s] ***"},
        AffectedCase{"ParkLine", CN_NUMPLAN_DIRECTED_CALL_PARK, "blfdirectedcallpark", "fknumplan",
                     "DeviceLookupUtil::find(), eCN[%d], *** device id[%s] Not Found, directed "
                     "call park numplan[%s] mapped to blfdirectedcallpark[%s] ***"},
        AffectedCase{"EndUser", CN_ENDUSER, "enduserdevicemap", "fkenduser",
                     "DeviceLookupUtil::find(), eCN[%d], *** device id[%s] Not Found, enduser[%s] "
                     "mapped to enduserdevicemap[%s] ***"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceLookupUtilTest, EmDevicesAreThoseLoggedInWithTheProfile) {
  storeRow(changeText(
      "extensionmobilitydynamic", "I", {},
      {{"pkid", "e1"}, {"fkdevice", "phone1"}, {"fkdevice_currentloginprofile", "prof"}}));
  storeRow(changeText(
      "extensionmobilitydynamic", "I", {},
      {{"pkid", "e2"}, {"fkdevice", "prof2"}, {"fkdevice_currentloginprofile", "other"}}));
  // Three entries are already in the list; afterwards it holds only phone1, so this lookup
  // replaces the list instead of appending to it.
  BuildInfoList list(3);
  EXPECT_TRUE(m_util.getEmDevices("prof", list));
  EXPECT_EQ(keys(list), std::vector<std::string>{"phone1"});
  // prof2 appears only as a device, never as a login profile, so the lookup gives false and leaves
  // the list empty.
  EXPECT_FALSE(m_util.getEmDevices("prof2", list)) << "named only as the device";
  EXPECT_TRUE(list.empty());
}

TEST_F(DeviceLookupUtilTest, DialPatternTypeComesFromTheDialRule) {
  storeRow(changeText("dialrules", "I", {}, {{"pkid", "dr"}, {"tkdialpattern", "3"}}));
  CNF_BUILD_INFO info = resetBuildInfo();
  // An empty Pkid gives false.
  EXPECT_FALSE(m_util.GetDialPatternType(info));
  info.Pkid = "missing";
  // An unknown dial rule gives false and sets the type to -1.
  EXPECT_FALSE(m_util.GetDialPatternType(info));
  EXPECT_EQ(info.DialPatternType, -1);
  info.Pkid = "dr";
  EXPECT_TRUE(m_util.GetDialPatternType(info));
  EXPECT_EQ(info.DialPatternType, 3);
}

}  // namespace
}  // namespace qtftp::test
