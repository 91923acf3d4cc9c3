// The build list's legacy files over the legacy cluster: the SIP text file and its reduced form
// for the model-7 phone, the binary file of an SCCP phone from the pool map that device
// selections refresh and the full build's cache clear empties, the default SIP text file, and
// two lists on two threads that each get their own device's file.
#include "cnfbuild/TFTPListLegacy.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "LegacyBytes.h"
#include "LegacyCluster.h"
#include "cnfbuild/CCNFFileGrp.h"
#include "cnfbuild/TFTPList.h"

namespace qtftp::test {
namespace {

struct File {
  std::string name;
  std::string text;
};

class TFTPListLegacyTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    legacy::seedLegacyCluster(*this);
    CCNFFileGrp::instance()->ClearDPtoVXMap();  // the maps outlive a test run in one process
    put(qtftpdb_get_device_table(), legacy::device("sccp4", "KXP00AABBCCDD44", legacy::kSccpModel,
                                                   legacy::kSccpProduct, legacy::kSccp, "dp4"));
  }
  // The legacy file of device `pkid` through a list whose formats are `format`.
  static File legacyFile(const std::string& pkid, CNF_FORMAT format,
                         CNF_BUILD_TYPE buildType = CNF_BUILD_ALL, bool reduced = false) {
    TFTPList list;
    EXPECT_TRUE(list.m_deviceRecords.loadDevice(pkid)) << pkid;
    list.m_cnfFormat = format;
    std::vector<unsigned char> buffer(64 * 1024);
    unsigned char* const data = buffer.data();
    long length = static_cast<long>(buffer.size());
    File file;
    if (reduced) {
      list.GetCnfMinime(data, &length, file.name);
    } else {
      list.GetCnf(data, &length, buildType, file.name);
    }
    file.text.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return file;
  }
  static std::string bytesText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
  }
  static std::string urls(const std::string& messages) {
    return bytesText(withUrls(Expected(), messages));
  }
  static std::string serversAndUrls(const std::string& messages) {
    return bytesText(withUrls(poolServers(2000, 2010, 2020), messages));
  }
};

TEST_P(TFTPListLegacyTest, TheSipTextPhoneGetsItsTextFileAndItsReducedForm) {
  const File full = legacyFile("sip7", BIN_TXT_FMT);
  EXPECT_EQ(full.name, "KIP001122334455.cnf");
  EXPECT_EQ(full.text.rfind("version_stamp : \"", 0), 0U) << full.text;
  EXPECT_NE(full.text.find("line3_name : \"1002\"\n"), std::string::npos);
  const File reduced = legacyFile("sip7", NO_FMT, CNF_BUILD_ALL, true);
  EXPECT_EQ(reduced.name, "KIP001122334455.cnf");
  EXPECT_EQ(reduced.text, "image_version : \"SIP46x.9-4\"\n");
  EXPECT_TRUE(legacyFile("sip7", XML_FMT).text.empty()) << "the format has no legacy file";
}

TEST_P(TFTPListLegacyTest, AnSccpPhoneGetsTheBinaryFileOfItsPoolFromTheMap) {
  EXPECT_EQ(legacyFile("sccp1", ALL_FMT).text, urls("http://dev/msg"))
      << "before any device selection the pool map is empty";
  TFTPList selection;
  CNF_BUILD_INFO all;
  selection.SelectAllDevices(all);
  const File file = legacyFile("sccp1", ALL_FMT);
  EXPECT_EQ(file.name, "KXP00AABBCCDDEE.cnf");
  EXPECT_EQ(file.text, serversAndUrls("http://dev/msg"));
  EXPECT_TRUE(legacyFile("sccp1", ALL_FMT, CNF_BUILD_SELECTIVE).text.empty());
  EXPECT_EQ(legacyFile("sccp1", BIN_TXT_FMT, CNF_BUILD_SELECTIVE).text, file.text);
  TFTPList::ClearTableCache(0);
  EXPECT_EQ(legacyFile("sccp1", ALL_FMT).text, urls("http://dev/msg"))
      << "the full build's cache clear empties the pool map";
}

// Each list hands its own device to the writer: two lists building on two threads at once never
// get each other's file.
TEST_P(TFTPListLegacyTest, TwoListsOnTwoThreadsEachGetTheirOwnDevicesFile) {
  CCNFFileGrp::instance()->BuildTelvaneGroupInformation();
  const std::string first = serversAndUrls("http://dev/msg");
  const std::string second = serversAndUrls("http://cm/msg");
  int wrong[2] = {0, 0};
  auto build = [](const char* pkid, const std::string& expected, int& wrongCount) {
    for (int i = 0; i < 100; ++i) {
      wrongCount += legacyFile(pkid, ALL_FMT).text == expected ? 0 : 1;
    }
  };
  std::thread a(build, "sccp1", std::cref(first), std::ref(wrong[0]));
  std::thread b(build, "sccp4", std::cref(second), std::ref(wrong[1]));
  a.join();
  b.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

TEST_P(TFTPListLegacyTest, TheDefaultSipTextFileOfTheSipTextModels) {
  TFTPList list;
  std::vector<unsigned char> buffer(4096);
  unsigned char* const data = buffer.data();
  long length = static_cast<long>(buffer.size());
  list.GetDefaultSipCnf(data, &length, 7);
  const std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  EXPECT_NE(text.find("telvane3_addr : \"node-c\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("line1_name : \"AUTO-REG\"\n"), std::string::npos);
  length = static_cast<long>(buffer.size());
  list.GetDefaultSipCnf(data, &length, 30);
  EXPECT_EQ(length, 0);
}

INSTANTIATE_TEST_SUITE_P(SQLite, TFTPListLegacyTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
