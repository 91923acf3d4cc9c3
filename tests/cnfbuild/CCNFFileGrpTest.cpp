// The server-group, SIP-profile and line maps over the legacy cluster: pools of three and of four
// servers (the fourth is not listed as a second copy of the third), the binary file of a device
// from the map, the rendered profile lines (on demand and all at once), a phone's lines with its
// digest credentials (never traced), a logged-in phone's lines from its profile with the phone's
// credentials, and readers that copy out of maps another thread rebuilds and empties.
#include "cnfbuild/CCNFFileGrp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LegacyBytes.h"
#include "LegacyCluster.h"
#include "service/TraceCapture.h"
#include "xml/CDeviceVersionRecords.h"

namespace qtftp::test {
namespace {

class CCNFFileGrpTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    legacy::seedLegacyCluster(*this);
    m_group = CCNFFileGrp::instance();
    m_group->ClearDPtoVXMap();  // the maps outlive a test run in one process
    m_group->ClearSipLinesMap();
    m_group->ClearSipProfileMap();
  }
  // The binary file of device `pkid` as GetCnfFromDevice writes it.
  Bytes binaryFile(const std::string& pkid) {
    CDeviceVersionRecords records;
    EXPECT_TRUE(records.loadDevice(pkid)) << pkid;
    std::vector<unsigned char> buffer(1024);
    unsigned char* const data = buffer.data();
    long length = static_cast<long>(buffer.size());
    m_group->GetCnfFromDevice(records, data, &length, m_failures);
    return Bytes(buffer.begin(), buffer.begin() + length);
  }
  CCNFFileGrp* m_group = nullptr;
  legacy::CountingFailures m_failures;
};

TEST_P(CCNFFileGrpTest, PoolsOfThreeAndFourServersMapToTheirFirstThreeInPriorityOrder) {
  EXPECT_EQ(m_group->BuildTelvaneGroupInformation(), 1);
  const struct {
    const char* pool;
    int count;
  } cases[] = {{"dp3", 3}, {"dp4", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pool);
    const VXMIDList list = m_group->getVxList(c.pool);
    EXPECT_FALSE(list.m_empty);
    EXPECT_EQ(list.m_count, c.count);
    EXPECT_EQ(list.stored(), 3);
    EXPECT_EQ(list.id1, "t1");
    EXPECT_EQ(list.id2, "t2");
    EXPECT_EQ(list.id3, "t3");
  }
  TraceCapture trace;
  legacy::pool("dp0", "tg-empty", "", 0);
  const VXMIDList none = m_group->getVxList("dp0");
  EXPECT_TRUE(none.m_empty);
  EXPECT_EQ(none.m_count, 0);
  EXPECT_TRUE(trace.contains("Not telvanegroupmember's Found, for devicepool[dp0]"));
  EXPECT_TRUE(trace.contains("CCNFFileGrp::getVxList(), Pkid[dp0] Not Present in List"));
}

TEST_P(CCNFFileGrpTest, ADeviceFileListsItsPoolsServersOnceEachFromTheMap) {
  put(qtftpdb_get_device_table(), legacy::device("sccp4", "KXP00AABBCCDD44", legacy::kSccpModel,
                                                 legacy::kSccpProduct, legacy::kSccp, "dp4"));
  EXPECT_EQ(binaryFile("sccp1"), withUrls(Expected(), "http://dev/msg"))
      << "the map is not rebuilt here: before it is built, URLs only";
  m_group->BuildTelvaneGroupInformation();
  EXPECT_EQ(binaryFile("sccp1"), withUrls(poolServers(2000, 2010, 2020), "http://dev/msg"));
  // The fourth server of dp4 is not in the map's three ids; it is left out rather than listed
  // as the third server again.
  EXPECT_EQ(binaryFile("sccp4"), withUrls(poolServers(2000, 2010, 2020), "http://cm/msg"));
  QTFTPDB_DEVICE profile = legacy::device("udp1", "profile", legacy::kSccpModel,
                                          legacy::kSccpProduct, legacy::kSccp, "dp3");
  profile.tkclass_m = 254;
  put(qtftpdb_get_device_table(), profile);
  EXPECT_TRUE(binaryFile("udp1").empty()) << "a device profile gets no binary file";
  EXPECT_EQ(m_failures.calls, 0);
}

TEST_P(CCNFFileGrpTest, AProfileRendersItsLinesOnceUntilTheMapIsEmptied) {
  const sipProfileInfo profile = m_group->getSipProfile("spr1");
  EXPECT_FALSE(profile.m_empty);
  EXPECT_EQ(profile.m_2060sipTXTStr, legacy::kStandardProfileLines);

  QTFTPDB_SIPPROFILE row;
  ASSERT_TRUE(qtftpdb_get_sipprofile_row_given_sipprofile_pkid("spr1", row));
  row.zzstuttermsgwaiting_m = true;
  row.tkzzuserinfo_m = 42;
  put(qtftpdb_get_sipprofile_table(), row);
  EXPECT_EQ(m_group->getSipProfile("spr1").m_2060sipTXTStr, profile.m_2060sipTXTStr)
      << "a changed profile is rendered again only after the map is emptied";
  TraceCapture trace;
  m_group->ClearSipProfileMap();
  const std::string changed = m_group->getSipProfile("spr1").m_2060sipTXTStr;
  EXPECT_NE(changed.find("stutter_msg_waiting : \"3\"\n"), std::string::npos);
  EXPECT_NE(changed.find("user_info : \"\"\n"), std::string::npos);
  EXPECT_TRUE(trace.contains("typezzuserinfo[42] Record Not Found, sipprofile[spr1]"));
  EXPECT_TRUE(m_group->getSipProfile("no-such-profile").m_empty);
  EXPECT_FALSE(m_group->BuildSipProfileByID("no-such-profile"));
}

// Every profile rendered in one call and not again; emptying the map also forgets that every
// profile was rendered, so the next call renders the table as it is then.
TEST_P(CCNFFileGrpTest, AllProfilesAreRenderedOnceUntilTheMapIsEmptied) {
  QTFTPDB_SIPPROFILE row;
  ASSERT_TRUE(qtftpdb_get_sipprofile_row_given_sipprofile_pkid("spr1", row));
  row.pkid_m = "spr2";
  row.zzstuttermsgwaiting_m = true;
  put(qtftpdb_get_sipprofile_table(), row);
  std::string stutter = legacy::kStandardProfileLines;
  const std::string two = "stutter_msg_waiting : \"2\"\n";
  stutter.replace(stutter.find(two), two.size(), "stutter_msg_waiting : \"3\"\n");
  TraceCapture trace;
  EXPECT_EQ(m_group->SelectAndBuildAllProfiles(), 1);
  EXPECT_EQ(m_group->getSipProfile("spr2").m_2060sipTXTStr, stutter);
  EXPECT_EQ(m_group->getSipProfile("spr1").m_2060sipTXTStr, legacy::kStandardProfileLines);
  EXPECT_FALSE(trace.contains("CCNFFileGrp::BuildSipProfileByID(")) << "both rendered by the call";
  EXPECT_EQ(m_group->SelectAndBuildAllProfiles(), 1);
  EXPECT_EQ(trace.count("CCNFFileGrp::SelectAndBuildAllProfiles()"), 1U);

  row.zzstuttermsgwaiting_m = false;
  put(qtftpdb_get_sipprofile_table(), row);
  m_group->ClearSipProfileMap();
  EXPECT_EQ(m_group->SelectAndBuildAllProfiles(), 1);
  EXPECT_EQ(trace.count("CCNFFileGrp::SelectAndBuildAllProfiles()"), 2U);
  EXPECT_EQ(m_group->getSipProfile("spr2").m_2060sipTXTStr, legacy::kStandardProfileLines);
  EXPECT_FALSE(trace.contains("CCNFFileGrp::BuildSipProfileByID("));
}

TEST_P(CCNFFileGrpTest, APhonesLinesAreItsLineButtonsWithItsDigestCredentialsNeverTraced) {
  TraceCapture trace;
  SipLines lines;
  m_group->getSipLines("sip7", lines);
  ASSERT_EQ(lines.size(), 2U) << "button 2 is a speed dial";
  const struct {
    int button;
    const char* shortName;
    const char* dn;
    const char* display;
    const char* voiceMail;
  } expected[] = {{1, "Alice", "1001", "Alice A", "8000"}, {3, "Bob", "1002", "Bob B", ""}};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(expected[i].button);
    EXPECT_EQ(lines[i].m_buttonnum, expected[i].button);
    EXPECT_EQ(lines[i].m_shortname, expected[i].shortName);
    EXPECT_EQ(lines[i].m_dn, expected[i].dn);
    EXPECT_EQ(lines[i].m_displayname, expected[i].display);
    EXPECT_EQ(lines[i].m_vmdn, expected[i].voiceMail);
    EXPECT_EQ(lines[i].m_authname, "alice-digest");
    EXPECT_EQ(lines[i].m_password, legacy::kDigestPassword);
    EXPECT_FALSE(lines[i].m_empty);
    lines[i].debug();
  }
  EXPECT_EQ(m_group->getSipLineInfo("sip7", 3, m_failures).m_dn, "1002");
  EXPECT_TRUE(m_group->getSipLineInfo("sip7", 2, m_failures).m_empty);
  EXPECT_TRUE(trace.contains("LINEINFO[1] = [1001]"));
  EXPECT_EQ(trace.count(legacy::kDigestPassword), 0U);

  qtftpdb_get_devicenumplanmap_table().remove("m1", nullptr);
  m_group->getSipLines("sip7", lines);
  EXPECT_EQ(lines.size(), 2U) << "entries made earlier stay while the map holds them";
  m_group->ClearSipLinesMap();
  m_group->getSipLines("sip7", lines);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].m_buttonnum, 3);
  EXPECT_TRUE(trace.contains("*** devicenumplanmap num[1] Not Found ***"));
  m_group->getSipLines("no-such-device", lines);
  EXPECT_TRUE(lines.empty());
}

// A phone with a user logged in shows the lines of the profile (its template and numbers) with
// the phone's own digest credentials, cut to the profile model's user-name length; a login row
// that names no profile leaves the phone without lines.
TEST_P(CCNFFileGrpTest, ALoggedInPhoneShowsTheProfilesLinesWithThePhonesCredentials) {
  legacy::loginOnSipPhone();
  TraceCapture trace;
  SipLines lines;
  m_group->getSipLines("sip7", lines);
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].m_buttonnum, 2);
  EXPECT_EQ(lines[0].m_shortname, "Carol");
  EXPECT_EQ(lines[0].m_displayname, "Carol C");
  EXPECT_EQ(lines[0].m_dn, "2001");
  EXPECT_EQ(lines[0].m_vmdn, "");
  EXPECT_EQ(lines[0].m_authname, "alice-di");
  EXPECT_EQ(lines[0].m_password, legacy::kDigestPassword);
  EXPECT_FALSE(lines[0].m_empty);
  EXPECT_TRUE(trace.contains("LINEINFO[2] = [2001]"));
  EXPECT_TRUE(
      trace.contains("Global::Get_digest_credential_given_device_pkid(sip7)Device[profile-carol] "
                     "authname Len[12] Out-Of-Range, Truncating to Len[8]"));
  EXPECT_FALSE(trace.contains("extensionmobilitydynamic Record Not Found"));

  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "emd7";
  login.fkdevice_m = legacy::key("sip7");
  login.fkdevice_currentloginprofile_m = legacy::key("");
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  m_group->ClearSipLinesMap();
  m_group->getSipLines("sip7", lines);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(trace.contains("*** Device Record[] Not found ***"));
}

// Readers copy out while another thread rebuilds and empties the maps: every copy is whole
// (a pool's three servers, or nothing), never a read of a map in the middle of a rebuild, and a
// reader that rebuilt a map always gets its entry, however soon the maps are emptied again.
TEST_P(CCNFFileGrpTest, ReadersCopyWholeEntriesWhileAnotherThreadRebuildsTheMaps) {
  std::atomic<bool> stop{false};
  std::thread rebuilder([&] {
    for (int i = 0; i < 200 && !stop.load(); ++i) {
      m_group->BuildTelvaneGroupInformation();
      m_group->ClearDPtoVXMap();
      m_group->ClearSipLinesMap();
      m_group->ClearSipProfileMap();
    }
  });
  std::atomic<int> torn{0};
  const auto read = [&] {
    for (int i = 0; i < 200; ++i) {
      const VXMIDList list = m_group->getVxList("dp4");
      torn += list.m_count == 4 && list.id3 == "t3" ? 0 : 1;
      SipLines lines;
      m_group->getSipLines("sip7", lines);
      torn += lines.size() == 2U ? 0 : 1;
      torn += m_group->getSipProfile("spr1").m_empty ? 1 : 0;
    }
  };
  std::thread otherReader(read);
  read();
  otherReader.join();
  stop = true;
  rebuilder.join();
  EXPECT_EQ(torn.load(), 0);
}

// The hook empties every map right after a reader that missed stored what it built, where a
// full build on another thread may empty them: the reader still returns its entry.
TEST_P(CCNFFileGrpTest, AReaderKeepsTheEntryItBuiltWhenTheMapsAreEmptiedRightAfter) {
  static std::atomic<int> clears{0};
  m_group->setStoredEntryHook(+[] {
    CCNFFileGrp* const group = CCNFFileGrp::instance();
    group->ClearDPtoVXMap();
    group->ClearSipLinesMap();
    group->ClearSipProfileMap();
    ++clears;
  });
  struct HookReset {
    ~HookReset() { CCNFFileGrp::instance()->setStoredEntryHook(nullptr); }
  } reset;
  const struct {
    const char* reader;
    std::function<bool()> getsItsEntry;
  } cases[] = {
      {"getVxList",
       [&] {
         const VXMIDList list = m_group->getVxList("dp4");
         return list.m_count == 4 && list.id3 == "t3";
       }},
      {"getSipLines",
       [&] {
         SipLines lines;
         m_group->getSipLines("sip7", lines);
         return lines.size() == 2U && lines[1].m_dn == "1002";
       }},
      {"getSipProfile", [&] { return !m_group->getSipProfile("spr1").m_empty; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    const int before = clears.load();
    EXPECT_TRUE(c.getsItsEntry());
    EXPECT_EQ(clears.load(), before + 1) << "the maps were emptied before the reader returned";
  }
  // The pool-to-servers map was indeed left empty: a binary file, which reads the map without
  // rebuilding it, lists no server.
  EXPECT_EQ(binaryFile("sccp1"), withUrls(Expected(), "http://dev/msg"));
}

INSTANTIATE_TEST_SUITE_P(SQLite, CCNFFileGrpTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
