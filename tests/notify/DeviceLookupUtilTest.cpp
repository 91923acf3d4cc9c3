// The device lookups of the change handling over rows stored in the in-memory tables: devices of
// a line, a directed-call-park line and an end user; devices logged in with a profile; the dial
// pattern type of a dial rule.
#include "notify/DeviceLookupUtil.h"

#include <gtest/gtest.h>

#include "HostLock.h"
#include "NotifyTestSupport.h"

namespace qtftp::test {
namespace {

class DeviceLookupUtilTest : public testing::Test {
 protected:
  void SetUp() override { HostLock::install(); }
  static void device(const char* pkid, int model, int protocol) {
    storeRow(changeText("device", "I", {},
                        {{"pkid", pkid},
                         {"tkmodel", std::to_string(model)},
                         {"tkdeviceprotocol", std::to_string(protocol)}}));
  }
  static void mapping(const char* table, const char* pkid, const char* column, const char* key,
                      const char* device) {
    storeRow(changeText(table, "I", {}, {{"pkid", pkid}, {column, key}, {"fkdevice", device}}));
  }
  static std::vector<std::string> keys(const BuildInfoList& list) {
    std::vector<std::string> out;
    for (const CNF_BUILD_INFO& info : list) {
      out.push_back(info.Pkid);
    }
    return out;
  }
  DeviceLookupUtil m_util;
};

TEST_F(DeviceLookupUtilTest, EndUserGivesOneRequestPerMappedDeviceStillPresent) {
  device("d1", 7, 11);
  device("d2", 8, 0);
  mapping("enduserdevicemap", "m1", "fkenduser", "u", "d1");
  mapping("enduserdevicemap", "m2", "fkenduser", "u", "d2");
  mapping("enduserdevicemap", "m3", "fkenduser", "u", "gone");
  BuildInfoList list;
  EXPECT_TRUE(m_util.find(CN_ENDUSER, "u", list));
  ASSERT_EQ(list.size(), 2u);
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.Pkid < b.Pkid; });
  EXPECT_EQ(list[0].Pkid, "d1");
  EXPECT_EQ(list[0].Model, 7);
  EXPECT_EQ(list[0].Proto, 11);
  EXPECT_EQ(list[0].action, DB_UPDATE_ENTRY);
  EXPECT_EQ(list[0].tableId, -1);

  // A second call appends; an end user without mappings changes nothing.
  EXPECT_TRUE(m_util.find(CN_ENDUSER, "u", list));
  EXPECT_EQ(list.size(), 4u);
  EXPECT_FALSE(m_util.find(CN_ENDUSER, "nobody", list));
  EXPECT_EQ(list.size(), 4u);
}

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
  EXPECT_FALSE(m_util.find(CN_NUMPLAN_DIRECTED_CALL_PARK, "line", list = {}));
  BuildInfoList kept(1);
  EXPECT_TRUE(m_util.find(CN_SOFTKEY, "line", kept)) << "another type: whether the list held any";
}

TEST_F(DeviceLookupUtilTest, EmDevicesAreThoseLoggedInWithTheProfile) {
  storeRow(changeText(
      "extensionmobilitydynamic", "I", {},
      {{"pkid", "e1"}, {"fkdevice", "phone1"}, {"fkdevice_currentloginprofile", "prof"}}));
  storeRow(changeText(
      "extensionmobilitydynamic", "I", {},
      {{"pkid", "e2"}, {"fkdevice", "prof2"}, {"fkdevice_currentloginprofile", "other"}}));
  BuildInfoList list(3);
  EXPECT_TRUE(m_util.getEmDevices("prof", list));
  EXPECT_EQ(keys(list), std::vector<std::string>{"phone1"});
  EXPECT_FALSE(m_util.getEmDevices("prof2", list)) << "named only as the device";
  EXPECT_TRUE(list.empty());
}

TEST_F(DeviceLookupUtilTest, DialPatternTypeComesFromTheDialRule) {
  storeRow(changeText("dialrules", "I", {}, {{"pkid", "dr"}, {"tkdialpattern", "3"}}));
  CNF_BUILD_INFO info = resetBuildInfo();
  EXPECT_FALSE(m_util.GetDialPatternType(info));
  info.Pkid = "missing";
  EXPECT_FALSE(m_util.GetDialPatternType(info));
  EXPECT_EQ(info.DialPatternType, -1);
  info.Pkid = "dr";
  EXPECT_TRUE(m_util.GetDialPatternType(info));
  EXPECT_EQ(info.DialPatternType, 3);
}

}  // namespace
}  // namespace qtftp::test
