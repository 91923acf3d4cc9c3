// The seams of the builder, signer and cluster co-operation: what their stand-ins answer before
// those areas are installed, the route-state texts, the envelope length fact, and installation.
#include <gtest/gtest.h>

#include <array>

#include "servicecore/ClusterServices.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/FileSigning.h"

TEST(ServiceSeamsTest, StandInBuilderBuildsNoDeviceFile) {
  CNF_BUILD_INFO info;
  info.Pkid = "device-1";
  auto list = fileBuilding().newTFTPList();
  EXPECT_FALSE(list->SelectByDeviceID(info));
  // Each counter starts at 7 and the mini flag at true, so the checks below pass only if
  // BuildDevices writes zero and false through the pointers.
  long sgn = 7, enc = 7, plain = 7;
  bool mini = true;
  // Nothing built and no group change waited for: the request is answered "not found".
  EXPECT_TRUE(fileBuilding().BuildDevices(BUILD_DEVICE, info, false, nullptr, FILE_XML, &sgn, &enc,
                                          &plain, list.get(), 0, false, &mini));
  EXPECT_EQ(0, sgn + enc + plain);
  EXPECT_FALSE(mini);
}

TEST(ServiceSeamsTest, StandInSignerSignsNothing) {
  SignedImage image;
  const std::array<unsigned char, 3> content{1, 2, 3};
  EXPECT_LE(fileSigning().SignTFTPFile("a.cnf.xml", -1, content, image, false, 0, false), 0);
  EXPECT_EQ(nullptr, image);
}

TEST(ServiceSeamsTest, StandInClusterHasNoOtherCluster) {
  EXPECT_TRUE(clusterMgrState().mInitialized);
  EXPECT_FALSE(clusterMgrState().bOffClustersConfigured);
  CRMDB_CLUSTERROUTEMAP record;
  record.pkid = "f.bin";
  clusterRouteMap().InsertRouteRecord(record);
  EXPECT_FALSE(clusterRouteMap().Lookup(record));
  EXPECT_EQ(-1, clusterGWApi().searchReq(CSearchReq("f.bin", 1, TFTPREQUEST)));
}

TEST(ServiceSeamsTest, InstalledGatewayReplacesStandInAndStateWaitsForManager) {
  struct Gateway : ClusterGWApi {
    int start(const std::list<ClusterGWApiTftpPeer>&, int, int, int, SearchRspCallback,
              const AuditParams&) override {
      return 0;
    }
    int sendThrottleStateReq() override { return 1; }
    int sendListenStateReq() override { return 1; }
    int searchReq(const CSearchReq&) override { return 0; }
    int serveReq(const CSearchReq&) override { return 0; }
    int changeAuditParams(AuditParams&) override { return 0; }
    int addTftpPeer(const ClusterGWApiTftpPeer&) override { return 0; }
    int remTftpPeer(const ClusterGWApiTftpPeer&) override { return 0; }
  };
  ClusterGWApi& before = clusterGWApi();
  installClusterServices(std::make_unique<Gateway>(), nullptr);
  EXPECT_EQ(0, clusterGWApi().searchReq(CSearchReq("f.bin", 1, TFTPREQUEST)));
  EXPECT_EQ(-1, before.searchReq(CSearchReq("f.bin", 1, TFTPREQUEST)));  // still alive
  EXPECT_FALSE(clusterMgrState().mInitialized);
}

TEST(ServiceSeamsTest, SearchResultTextsGoBothWays) {
  const struct {
    SearchResult result;
    const char* text;
  } cases[] = {{Searching, "Searching"}, {FileNotFound, "FileNotFound"},
               {Fail, "Fail"},           {Busy, "Busy"},
               {FileFound, "FileFound"}, {UNKNOWN_RESULT, "UNKNOWN_RESULT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, ClusterRouteMap::SearchResultString(c.result));
    EXPECT_EQ(c.result, ClusterRouteMap::SearchResultValue(c.text));
  }
  // 7 is a value outside the listed results, so it gets the fallback text, and a lower-case
  // "searching" still maps to Searching.
  EXPECT_EQ("UndefinedResult", ClusterRouteMap::SearchResultString(static_cast<SearchResult>(7)));
  EXPECT_EQ(Searching, ClusterRouteMap::SearchResultValue("searching"));
}

TEST(ServiceSeamsTest, AllVersionAnswersNeedsEveryRemoteCluster) {
  ClusterMgrState state;
  // With no cluster recorded the check holds, a single false entry makes it fail, and marking that
  // cluster answered makes it hold again.
  EXPECT_TRUE(state.getAllOffclusterVerRsp());
  state.setVersionAnswered("c1", true);
  state.setVersionAnswered("c2", false);
  EXPECT_FALSE(state.getAllOffclusterVerRsp());
  state.setVersionAnswered("c2", true);
  EXPECT_TRUE(state.getAllOffclusterVerRsp());
}

TEST(ServiceSeamsTest, EnvelopeHeaderLengthIsBigEndianAtBytesEightAndNine) {
  std::array<unsigned char, 10> file{};
  file[8] = 0x01;
  file[9] = 0x02;
  // The value is read high byte first, so bytes 0x01 and 0x02 give 0x0102, which is 258; a
  // nine-byte span has no byte 9, so it yields no length.
  EXPECT_EQ(0x0102u, envelopeHeaderLength(file));
  EXPECT_FALSE(envelopeHeaderLength(std::span(file).first(9)).has_value());
}
