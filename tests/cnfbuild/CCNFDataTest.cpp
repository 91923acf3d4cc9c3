// The legacy binary configuration file byte for byte: the trailer alone, one server given by
// dotted name, host name or address, lists that do not fit their count byte or the buffer, the
// short server-id list; and, over the legacy cluster, a phone's servers and service URLs, the
// gateway ports, the default files and the missing server group.
#include "cnfbuild/CCNFData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "LegacyBytes.h"
#include "LegacyCluster.h"
#include "service/TraceCapture.h"

namespace qtftp::test {
namespace {

// The file of `cnf` in a buffer of `capacity` bytes; `error` receives GetCnf's answer.
Bytes serialise(CCNFData& cnf, long capacity, unsigned* error = nullptr) {
  // One extra byte past the capacity is filled with 0xEE as a guard. If GetCnf writes beyond
  // length, the check below catches it.
  std::vector<unsigned char> buffer(static_cast<size_t>(capacity) + 1, 0xEE);
  unsigned char* const data = buffer.data();
  long length = capacity;
  // length goes in as the capacity and comes back as the bytes written; every failing case below
  // leaves it at 0.
  const unsigned result = cnf.GetCnf(data, &length, false);
  if (error != nullptr) {
    *error = result;
  }
  EXPECT_EQ(buffer[static_cast<size_t>(capacity)], 0xEE) << "written past the capacity";
  // When writing fails, length is 0 and the result is empty.
  return Bytes(buffer.begin(), buffer.begin() + length);
}

Bytes serialise(CCNFData& cnf) { return serialise(cnf, 4096); }

TEST(CCNFDataTest, AWriterWithoutEntriesIsTheTrailerAlone) {
  CCNFData cnf;
  // With no lists, only the two-byte trailer is written.
  EXPECT_EQ(serialise(cnf), (Bytes{0x01, 0xFF}));
}

TEST(CCNFDataTest, OneServerIsWrittenAsItsThreeParallelLists) {
  // A dotted name becomes the address and leaves an empty name. The port 2000 is 0x07D0 and is
  // written low byte first, as D0 07 00 00. An address given as 0x0302010A is also written low
  // byte first, as 0A 01 02 03. The last two cases return 0 yet add nothing.
  const struct {
    const char* name;
    std::string serverName;
    long ip;
    Bytes expected;
  } cases[] = {
      {"dotted name becomes the address", "10.1.2.3", 0,
       Expected()
           .head(1, TELVANE_SERVER_NAME)
           .str("")
           .head(1, TELVANE_SERVER_IP)
           .octets(0x0A, 0x01, 0x02, 0x03)
           .head(1, TELVANE_SERVER_PORT)
           .octets(0xD0, 0x07, 0x00, 0x00)
           .end()},
      {"host name with address 0", "node-a", 0,
       Expected()
           .head(1, TELVANE_SERVER_NAME)
           .str("node-a")
           .head(1, TELVANE_SERVER_IP)
           .num(0)
           .head(1, TELVANE_SERVER_PORT)
           .num(2000)
           .end()},
      {"the broadcast name stays a name", "255.255.255.255", 0,
       Expected()
           .head(1, TELVANE_SERVER_NAME)
           .str("255.255.255.255")
           .head(1, TELVANE_SERVER_IP)
           .num(0)
           .head(1, TELVANE_SERVER_PORT)
           .num(2000)
           .end()},
      {"an address given keeps the name as it is", "", 0x0302010A,
       Expected()
           .head(1, TELVANE_SERVER_NAME)
           .str("")
           .head(1, TELVANE_SERVER_IP)
           .octets(0x0A, 0x01, 0x02, 0x03)
           .head(1, TELVANE_SERVER_PORT)
           .num(2000)
           .end()},
      {"0.0.0.0 adds nothing", "0.0.0.0", 0, Bytes{0x01, 0xFF}},
      {"an empty name with address 0 adds nothing", "", 0, Bytes{0x01, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCNFData cnf;
    // AddTelvane returns 0 even in the cases where it adds nothing.
    EXPECT_EQ(cnf.AddTelvane(c.serverName, c.ip, 2000), 0U);
    EXPECT_EQ(serialise(cnf), c.expected);
  }
}

TEST(CCNFDataTest, ListsStandInTypeOrderWhateverTheOrderTheyWereFilledIn) {
  CCNFData cnf;
  cnf.AddGenericString("http://u1");
  cnf.AddTelvane("node-a", 0, 2000);
  cnf.AddGenericString("");
  cnf.AddTelvane("node-b", 0, 2001);
  // Lists come out in type order (names, addresses, ports, then generic strings) regardless of
  // fill order. The empty string still counts as an entry.
  EXPECT_EQ(serialise(cnf), Expected()
                                .head(2, TELVANE_SERVER_NAME)
                                .str("node-a")
                                .str("node-b")
                                .head(2, TELVANE_SERVER_IP)
                                .num(0)
                                .num(0)
                                .head(2, TELVANE_SERVER_PORT)
                                .num(2000)
                                .num(2001)
                                .head(2, GENERIC_STRING)
                                .str("http://u1")
                                .str("")
                                .end());
}

// A list the count byte cannot hold is refused, never written as its count modulo 256 (which
// would make the reader misread every byte after it).
TEST(CCNFDataTest, AListOf256EntriesRefusesTheFileWithATrace) {
  // 255 fits the count byte and 256 does not; the boundary is tested from both sides.
  for (const int entries : {255, 256}) {
    SCOPED_TRACE(entries);
    TraceCapture trace;
    CCNFData cnf;
    for (int i = 0; i < entries; ++i) {
      cnf.AddGenericString("u");
    }
    unsigned error = 0;
    const Bytes file = serialise(cnf, 4096, &error);
    if (entries == 255) {
      EXPECT_EQ(error, 0U);
      // Two header bytes, 255 entries of two bytes each for "u", and the two-byte trailer: 514
      // bytes in all.
      ASSERT_EQ(file.size(), 2U + 2U * 255 + 2U);
      // The header is the count byte followed by the type byte.
      EXPECT_EQ(file[0], 0xFF);
      EXPECT_EQ(file[1], GENERIC_STRING);
      EXPECT_FALSE(trace.contains("more than a count byte holds"));
    } else {
      EXPECT_EQ(error, static_cast<unsigned>(CNF_ATTEMPT_TO_WRITE_STRING_LIST_AS_NUMBER));
      EXPECT_TRUE(file.empty());
      EXPECT_TRUE(trace.contains("list type[7] has [256] entries, more than a count byte holds"));
    }
  }
  CCNFData servers;
  for (int i = 1; i <= 256; ++i) {
    // Nonzero addresses make every call add a server, so all three lists reach 256 entries.
    servers.AddTelvane("", i, 2000);
  }
  unsigned error = 0;
  EXPECT_TRUE(serialise(servers, 8192, &error).empty());
  EXPECT_EQ(error, static_cast<unsigned>(CNF_ATTEMPT_TO_WRITE_STRING_LIST_AS_NUMBER))
      << "the name list, the first written, is refused";
}

TEST(CCNFDataTest, ABufferTooShortGivesItsErrorAndNoFileAndTheErrorSticks) {
  const Bytes full = [] {
    CCNFData cnf;
    cnf.AddTelvane("node-a", 0, 2000);
    return serialise(cnf);
  }();
  // "node-a" takes 7 bytes, one more than its characters. Each list has a two-byte header, the
  // address and the port take 4 bytes each, and the trailer adds 2, for 23 bytes.
  ASSERT_EQ(full.size(), 2U + 7 + 2 + 4 + 2 + 4 + 2);
  const struct {
    const char* name;
    long capacity;
    CNF_ERROR error;
  } cases[] = {
      {"one byte short: the trailer", static_cast<long>(full.size()) - 1, CNF_GENERAL},
      {"too short for the name list", 5, CNF_ATTEMPT_TO_WRITE_STRING_LIST_AS_NUMBER},
      {"room for the names only", 9 + 3, CNF_ATTEMPT_TO_WRITE_NUMBER_LIST_AS_STRING},
      {"exactly the file", static_cast<long>(full.size()), CNF_FILE_NO_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCNFData cnf;
    cnf.AddTelvane("node-a", 0, 2000);
    unsigned error = 99;
    const Bytes file = serialise(cnf, c.capacity, &error);
    EXPECT_EQ(error, static_cast<unsigned>(c.error));
    EXPECT_EQ(file, c.error == CNF_FILE_NO_ERROR ? full : Bytes{});
    if (c.error != CNF_FILE_NO_ERROR) {
      // Once a write fails, the writer keeps that error: a roomy buffer, and later adds, report it
      // again until Clear.
      EXPECT_TRUE(serialise(cnf, 4096, &error).empty()) << "again, with room enough";
      EXPECT_EQ(error, static_cast<unsigned>(c.error));
      EXPECT_EQ(cnf.AddTelvane("node-b", 0, 1), static_cast<unsigned>(c.error));
      cnf.Clear();
      EXPECT_EQ(serialise(cnf), (Bytes{0x01, 0xFF})) << "Clear makes the writer usable again";
    }
  }
}

TEST(CCNFDataTest, TheBinaryFileHasNoXmlForm) {
  CCNFData cnf;
  cnf.AddTelvane("node-a", 0, 2000);
  unsigned char buffer[16];
  unsigned char* const data = buffer;
  long length = sizeof buffer;
  // Both XML getters return 0 and set length to 0, so a caller gets an empty file.
  EXPECT_EQ(cnf.GetCnfXML(data, &length, false), 0U);
  EXPECT_EQ(length, 0);
  length = sizeof buffer;
  EXPECT_EQ(cnf.GetCnfXMLDefault(data, &length), 0U);
  EXPECT_EQ(length, 0);
}

TEST(VXMIDListTest, KeepsThreeIdsAndCountsEveryAdd) {
  VXMIDList list;
  EXPECT_TRUE(list.m_empty);
  EXPECT_EQ(list.stored(), 0);
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    list.Add(id);
  }
  EXPECT_FALSE(list.m_empty);
  EXPECT_EQ(list.m_count, 5);
  // Only the first three ids are kept, but m_count counts all five adds. Get past the last stored
  // index returns the third id.
  EXPECT_EQ(list.stored(), 3) << "servers past the third are not listed again as the third";
  EXPECT_EQ(list.Get(0), "a");
  EXPECT_EQ(list.Get(1), "b");
  EXPECT_EQ(list.Get(2), "c");
  EXPECT_EQ(list.Get(4), "c");
  // A copy keeps both the stored ids and the full count.
  const VXMIDList copy = list;
  EXPECT_EQ(copy.id3, "c");
  EXPECT_EQ(copy.m_count, 5);
  EXPECT_TRUE(nullVxList.m_empty);
}

class CCNFDataClusterTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    // Each test starts from the seeded legacy cluster, with pools, server groups, devices and URL
    // rows.
    legacy::seedLegacyCluster(*this);
  }
  // A writer whose "NoTelvaneFound" alarms land in m_alarms.
  CCNFData writer() {
    // The callback collects each alarm text so that tests can check which builds raised one.
    return CCNFData([this](const std::string& error) { m_alarms.push_back(error); });
  }
  std::vector<std::string> m_alarms;
};

TEST_P(CCNFDataClusterTest, APhoneFileListsItsPoolsServersAndItsServiceUrls) {
  CCNFData cnf = writer();
  ASSERT_EQ(cnf.BuildFromDatabase(legacy::kSccpModel, "dp3"), 0U);
  QTFTPDB_DEVICE phone;
  ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sccp1", phone));
  ASSERT_EQ(cnf.AddUrlFromDatabase(phone), 0U);
  // poolServers gives the three server lists of the pool, followed by the four service URLs in the
  // order information, directories, messages and services.
  EXPECT_EQ(serialise(cnf), poolServers(2000, 2010, 2020)
                                .head(4, GENERIC_STRING)
                                .str("http://cm/info")
                                .str("http://cm/dir")
                                .str("http://dev/msg")
                                .str("http://cm/svc")
                                .end());
  QTFTPDB_DEVICE sip;
  ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip7", sip));
  cnf.AddUrlFromDatabase(sip);
  // The size is three servers' lists (15 bytes of names, 12 each for addresses and ports) plus the
  // trailer, with no string list. The sip device's call therefore also removed the four URLs added
  // before.
  EXPECT_EQ(serialise(cnf).size(), 2U + 15 + 2 + 12 + 2 + 12 + 2)
      << "a product without phone services gets no URLs";
  EXPECT_TRUE(m_alarms.empty());
}

// Each service URL comes from the device's URL row where the row sets it, else from the
// enterprise (http://cm/info, /dir, /msg, /svc); the row's other URLs hold values of their own.
TEST_P(CCNFDataClusterTest, EachServiceUrlComesFromTheDevicesRowElseTheEnterprise) {
  const struct {
    const char* name;
    const char* row[4];  // information, directories, messages, services
    const char* expected[4];
  } cases[] = {
      {"every URL of the row",
       {"http://q/info1", "http://q/dir2", "http://q/msg1", "http://q/svc2"},
       {"http://q/info1", "http://q/dir2", "http://q/msg1", "http://q/svc2"}},
      {"information only",
       {"http://q/info1", "", "", ""},
       {"http://q/info1", "http://cm/dir", "http://cm/msg", "http://cm/svc"}},
      {"directories only",
       {"", "http://q/dir2", "", ""},
       {"http://cm/info", "http://q/dir2", "http://cm/msg", "http://cm/svc"}},
      {"messages only",
       {"", "", "http://q/msg1", ""},
       {"http://cm/info", "http://cm/dir", "http://q/msg1", "http://cm/svc"}},
      {"services only",
       {"", "", "", "http://q/svc2"},
       {"http://cm/info", "http://cm/dir", "http://cm/msg", "http://q/svc2"}},
  };
  QTFTPDB_DEVICE phone;
  ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sccp1", phone));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTFTPDB_QUILLON urls;
    urls.pkid_m = "q1";
    urls.fkdevice_m = legacy::key("sccp1");
    // The row fields map in order: directoryservicesurl1 gives information, directoryservicesurl2
    // directories, voicemailurl1 messages, and voicemailurl2 services.
    urls.directoryservicesurl1_m = c.row[0];
    urls.directoryservicesurl2_m = c.row[1];
    urls.voicemailurl1_m = c.row[2];
    urls.voicemailurl2_m = c.row[3];
    // The row's other URLs are set so that any leak of them into the file would show.
    urls.proxyurl_m = "q-proxy:3128";
    urls.idleurl_m = "http://q/idle";
    urls.secureinformationurl_m = "https://q/info";
    urls.securemessageurl_m = "https://q/msg";
    put(qtftpdb_get_quillon_table(), urls);
    CCNFData cnf = writer();
    ASSERT_EQ(cnf.AddUrlFromDatabase(phone), 0U);
    EXPECT_EQ(serialise(cnf), Expected()
                                  .head(4, GENERIC_STRING)
                                  .str(c.expected[0])
                                  .str(c.expected[1])
                                  .str(c.expected[2])
                                  .str(c.expected[3])
                                  .end());
  }
}

TEST_P(CCNFDataClusterTest, GatewaysTakeTheirFixedPortAndTheDefaultFilesTheAutoRegistrationGroup) {
  using Get = unsigned (CCNFData::*)(unsigned char* const&, long*);
  const struct {
    const char* name;
    int model;
    Get defaultFile;
    uint32_t ports[3];
  } cases[] = {
      {"phone", 7, &CCNFData::GetDefaultPhoneCnf, {2000, 2010, 2020}},
      {"analog gateway", 30, &CCNFData::GetDefaultAnalogCnf, {2002, 2002, 2002}},
      {"analog gateway 47", 47, nullptr, {2002, 2002, 2002}},
      {"digital gateway", 42, &CCNFData::GetDefaultDigitalCnf, {2001, 2001, 2001}},
      {"digital gateway 43", 43, nullptr, {2001, 2001, 2001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = poolServers(c.ports[0], c.ports[1], c.ports[2]).end();
    CCNFData cnf = writer();
    ASSERT_EQ(cnf.BuildFromDatabase(c.model, "dp3"), 0U);
    EXPECT_EQ(serialise(cnf), expected);
    if (c.defaultFile != nullptr) {
      CCNFData defaults = writer();
      std::vector<unsigned char> buffer(256);
      unsigned char* const data = buffer.data();
      long length = static_cast<long>(buffer.size());
      EXPECT_EQ((defaults.*c.defaultFile)(data, &length), 0U);
      // The default file must match the dp3 build byte for byte, so both list the same group's
      // servers.
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + length), expected);
    }
  }
}

// A device without a device pool, like the default files, gets the servers of the
// auto-registration group (tg3); a pool of its own gives its own group (tg4).
TEST_P(CCNFDataClusterTest, WithoutADevicePoolTheFileListsTheAutoRegistrationGroup) {
  const Bytes fourServers = Expected()
                                .head(4, TELVANE_SERVER_NAME)
                                .str("node-a")
                                .str("")
                                .str("node-c")
                                .str("node-d")
                                .head(4, TELVANE_SERVER_IP)
                                .num(0)
                                .octets(10, 1, 2, 3)
                                .num(0)
                                .num(0)
                                .head(4, TELVANE_SERVER_PORT)
                                .num(2000)
                                .num(2010)
                                .num(2020)
                                .num(2030)
                                .end();
  const struct {
    const char* name;
    const char* pool;
    int model;
    Bytes expected;
  } cases[] = {
      {"phone without a pool", "", 7, poolServers(2000, 2010, 2020).end()},
      {"analog gateway without a pool", "", 30, poolServers(2002, 2002, 2002).end()},
      {"the default files' id", T_DEFAULT, 7, poolServers(2000, 2010, 2020).end()},
      {"a pool of its own", "dp4", 7, fourServers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCNFData cnf = writer();
    ASSERT_EQ(cnf.BuildFromDatabase(c.model, c.pool), 0U);
    EXPECT_EQ(serialise(cnf), c.expected);
  }
  EXPECT_TRUE(m_alarms.empty());
}

TEST_P(CCNFDataClusterTest, AnUnknownPoolOrAGroupWithoutServersGivesNoFile) {
  TraceCapture trace;
  CCNFData cnf = writer();
  cnf.AddTelvane("kept", 0, 1);
  // An unknown pool fails without an alarm and leaves the lists as they were: "kept" takes 5
  // bytes, so the size is 2+5+2+4+2+4+2.
  EXPECT_EQ(cnf.BuildFromDatabase(7, "no-such-pool"), static_cast<unsigned>(CNF_VXGROUP_NOT_FOUND));
  EXPECT_TRUE(trace.contains("devicepool[no-such-pool] Not Found"));
  EXPECT_TRUE(m_alarms.empty()) << "an unknown pool raises no alarm";
  EXPECT_EQ(serialise(cnf).size(), 2U + 5 + 2 + 4 + 2 + 4 + 2) << "the lists are left alone";

  // A pool whose group has no servers fails too, but unlike the unknown pool it raises one alarm
  // naming the model and the pool.
  legacy::pool("dp0", "tg-empty", "", 0);
  EXPECT_EQ(cnf.BuildFromDatabase(42, "dp0"), static_cast<unsigned>(CNF_VXGROUP_NOT_FOUND));
  EXPECT_TRUE(
      trace.contains("CCNFData::BuildFromDatabase(), No VXM [Model = 42, Device pool = dp0]"));
  EXPECT_EQ(m_alarms, std::vector<std::string>{"Model = 42, Device pool = dp0"});

  std::vector<unsigned char> buffer(64);
  unsigned char* const data = buffer.data();
  long length = static_cast<long>(buffer.size());
  // With no group members left, even the default phone file fails and reports a length of 0.
  qtftpdb_get_telvanegroupmember_table().clear();
  EXPECT_EQ(cnf.GetDefaultPhoneCnf(data, &length), static_cast<unsigned>(CNF_VXGROUP_NOT_FOUND));
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(trace.contains("CCNFData::GetDefaultPhoneCnf() buffer["));
  EXPECT_TRUE(trace.contains("Failed to build Default Config"));
}

// The cluster tests run once per backend listed, which here is SQLite alone.
INSTANTIATE_TEST_SUITE_P(SQLite, CCNFDataClusterTest, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
