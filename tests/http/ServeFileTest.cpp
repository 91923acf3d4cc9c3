// The router in the runtime: a stand-in connection sends FileRequests and collects the
// FileResponses; stand-in static-file processes and builders record what they are sent and the
// test plays their answers.
#include "http/ServeFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FakeClusterView.h"
#include "SinkProcess.h"
#include "http/ServeStaticFile.h"
#include "net/SdlNetworkServiceSigs.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlRouter.h"
#include "servicecore/PerfMonCache.h"
#include "support/TempRoot.h"
#include "tftp/TFTPCache.h"

namespace http_test {
namespace {

struct ConnectionTag {
  static constexpr const char* kName = "TestConnection";
};
struct StaticTag {
  static constexpr const char* kName = "TestStaticFile";
};
struct BuilderTag {
  static constexpr const char* kName = "TestBuilder";
};
struct ParentTag {
  static constexpr const char* kName = "TestParent";
};
using Connection = SinkProcess<ConnectionTag>;
using StaticServer = SinkProcess<StaticTag>;
using Builder = SinkProcess<BuilderTag>;
struct TcpTag {
  static constexpr const char* kName = "TestTcpConnection";
};
using Parent = SinkProcess<ParentTag>;
using Tcp = SinkProcess<TcpTag>;

class ServeFileTest : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override { startRouter(StaticServer::create); }

  void startRouter(std::function<SdlProcessId(const SdlProcessId&)> createStatic) {
    // The runtime base is set up here rather than in SetUp, so a derived fixture can choose the
    // static-file creator and still get the same order: runtime started first, then parent,
    // connection and router.
    RuntimeTest::SetUp();
    start();
    parent = Parent::create(outside());
    connection = Connection::create(outside());
    ServeFile::Setup setup{std::move(createStatic), Builder::create, 200};
    router = ServeFile::create(parent, setup, cluster);
    ASSERT_FALSE(router.isNull());
    // The tests assume five builders are running before any request is sent: five requests are
    // handed out at once and a sixth has to wait.
    ASSERT_TRUE(runtime_test::waitUntil([] { return Builder::processes().size() == 5; }));
  }

  static SdlProcessId outside() { return SdlProcessId(1, 600, 2, 1); }

  // Signals go through the global router as if `from` sent them. The sender matters: an answer's
  // sender tells the router which builder has become free.
  void send(SdlSignal&& signal, const SdlProcessId& from) {
    SdlSignalTag tag;
    tag.tagId = 1;
    SdlService::sdlRouter->route(from, router, tag, kNormalPriority, signal);
  }
  void request(const std::string& name, std::uint32_t id) {
    FileRequest r;
    r.fileRequestInfo.fileName = name;
    r.fileRequestInfo.requestId = id;
    r.fileRequestInfo.senderPID = connection;
    r.fileRequestInfo.clientIP = "10.0.0.5";
    r.fileRequestInfo.requestType = HTTP;
    send(std::move(r), connection);
  }
  // The answer a serving process gives for request `id`.
  static FileResponseInfo answer(const std::string& name, std::uint32_t id, FileStatus status,
                                 const SdlProcessId& connection) {
    // Only the name, id, status and connection vary here; each test then overrides single fields
    // such as staticFileRange, isProxyReq or isDBDown.
    return FileResponseInfo(name, id, true, 100, nullptr, status, false, connection, false, false,
                            false);
  }
  void answerFrom(const SdlProcessId& server, const FileResponseInfo& info) {
    send(FileResponse(info), server);
  }
  // The answer the connection got for request `id` once `count` answers have arrived.
  FileResponseInfo answered(std::size_t count) {
    // Waits for at least `count` responses and returns the latest one. EXPECT rather than ASSERT
    // lets the test go on, and an empty list yields a default FileResponseInfo instead of indexing
    // nothing.
    EXPECT_TRUE(Connection::waitFor<FileResponse>(count));
    auto all = Connection::all<FileResponse>();
    return all.empty() ? FileResponseInfo() : all.back().fileResponseInfo;
  }

  // Shared with the router. Tests set initialized, offClusters and routes on it and read back the
  // searches and serves it was asked to post.
  std::shared_ptr<FakeClusterView> cluster = std::make_shared<FakeClusterView>();
  SdlProcessId parent;
  SdlProcessId connection;
  SdlProcessId router;
};

// The three static names go to the static-file processes, with a fresh process each and any
// leading folders trimmed to "AXG/x.cfg". "VDPC/" is dropped for the builders, and the CTLKXP name
// goes to a builder despite its .tlv ending.
TEST_F(ServeFileTest, StaticNamesGetAProcessEachAndOthersGoToTheBuilders) {
  request("CTLFile.tlv", 1);
  request("a/b/AXG/x.cfg", 2);
  request("ctlfile.TLV", 3);
  request("VDPC/AppDialRules.xml", 4);
  request("CTLKXP0011223344AA.tlv", 5);
  ASSERT_TRUE(StaticServer::waitFor<FileRequest>(3));
  ASSERT_TRUE(Builder::waitFor<FileRequest>(2));
  const auto statics = StaticServer::all<FileRequest>();
  EXPECT_EQ(statics[0].fileRequestInfo.fileName, "CTLFile.tlv");
  EXPECT_EQ(statics[1].fileRequestInfo.fileName, "AXG/x.cfg");
  EXPECT_EQ(statics[2].fileRequestInfo.fileName, "ctlfile.TLV");
  EXPECT_EQ(StaticServer::processes().size(), 3u);
  EXPECT_NE(statics[0].mDestinationPid, statics[1].mDestinationPid);
  const auto built = Builder::all<FileRequest>();
  EXPECT_EQ(built[0].fileRequestInfo.fileName, "AppDialRules.xml");
  EXPECT_EQ(built[1].fileRequestInfo.fileName, "CTLKXP0011223344AA.tlv");
  EXPECT_EQ(built[0].fileRequestInfo.senderPID, connection);
  EXPECT_EQ(built[1].fileRequestInfo.requestId, 5u);
}

// Seven dynamic names meet five builders: requests 1 to 5 take one builder each and 6 and 7 wait
// in arrival order.
TEST_F(ServeFileTest, ASixthDynamicRequestWaitsForTheFirstBuilderThatAnswers) {
  for (std::uint32_t id = 1; id <= 7; ++id) {
    request("SKDefault" + std::to_string(id) + ".xml", id);
  }
  ASSERT_TRUE(Builder::waitFor<FileRequest>(5));
  const auto first = Builder::all<FileRequest>();
  const SdlProcessId second = first[1].mDestinationPid;
  // Freeing the second builder, not the first, shows the waiting request goes to whichever builder
  // answers, not to the first in line.
  answerFrom(second, answer("SKDefault2.xml", 2, FILE_FOUND, connection));
  EXPECT_EQ(answered(1).requestId, 2u);
  ASSERT_TRUE(Builder::waitFor<FileRequest>(6));
  auto handed = Builder::all<FileRequest>()[5];
  EXPECT_EQ(handed.fileRequestInfo.requestId, 6u);
  EXPECT_EQ(handed.mDestinationPid, second);

  // The seventh still waits: no builder became idle in between.
  const SdlProcessId fourth = first[3].mDestinationPid;
  // Only now is another builder free, so request 7 goes to the fourth builder.
  answerFrom(fourth, answer("SKDefault4.xml", 4, FILE_FOUND, connection));
  ASSERT_TRUE(Builder::waitFor<FileRequest>(7));
  handed = Builder::all<FileRequest>()[6];
  EXPECT_EQ(handed.fileRequestInfo.requestId, 7u);
  EXPECT_EQ(handed.mDestinationPid, fourth);
}

TEST_F(ServeFileTest, FoundAnswersAreCountedAndTheirRangeFitted) {
  const unsigned long before = PerfMonCache::present(PERF_KXP_FOUND_COUNT);
  request("firmware/kxp.bin", 9);
  ASSERT_TRUE(StaticServer::waitFor<FileRequest>(1));
  FileResponseInfo found = answer("kxp0011223344aa.cnf.xml", 9, FILE_FOUND, connection);
  // Combined with the 100 that answer() passes, the expected result is bytes 90 to 99: the last 10
  // bytes.
  found.staticFileRange = FileRange(true, 0, 10, 0, -1);
  answerFrom(StaticServer::processes()[0], found);
  const FileResponseInfo sent = answered(1);
  EXPECT_EQ(sent.fileStatus, FILE_FOUND);
  EXPECT_EQ(sent.staticFileRange.mStartRange, 90);
  EXPECT_EQ(sent.staticFileRange.mEndRange, 99);
  EXPECT_EQ(sent.staticFileRange.mRangeBytes, 10u);
  EXPECT_EQ(PerfMonCache::present(PERF_KXP_FOUND_COUNT), before + 1);
}

TEST_F(ServeFileTest, NotFoundAnswersByClusterState) {
  struct Case {
    const char* name;
    bool initialized;
    bool offClusters;
    bool proxy;
    FileStatus status;
    bool searched;
  };
  // clang-format off
  const Case cases[] = {
      {"ITLFile.tlv",  true,  true,  false, FILE_NOT_FOUND,   false},
      {"itlfile.tlv",  true,  true,  false, FILE_BUSY,        true},
      {"gkabc.cnf",    false, true,  false, CLOSE_CONNECTION, false},
      {"proxied.bin",  true,  true,  true,  FILE_NOT_FOUND,   false},
      {"gkabc.cnf",    true,  false, false, FILE_NOT_FOUND,   false},
  };
  // clang-format on
  std::size_t answers = 0;
  std::size_t searches = 0;
  // Each case changes the cluster state and sends a not-found answer from outside. The number of
  // responses and posted searches only grows across the loop, so both are compared as running
  // totals.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cluster->initialized = c.initialized;
    cluster->offClusters = c.offClusters;
    const unsigned long gk = PerfMonCache::present(PERF_GK_NOT_FOUND_COUNT);
    FileResponseInfo info = answer(c.name, 20, FILE_NOT_FOUND, connection);
    info.isProxyReq = c.proxy;
    answerFrom(outside(), info);
    EXPECT_EQ(answered(++answers).fileStatus, c.status);
    searches += c.searched ? 1 : 0;
    EXPECT_EQ(cluster->searchesPosted().size(), searches);
    // In this table only the last case, initialized, on-cluster and not proxied, is expected to
    // raise the not-found counter.
    const bool counted = c.initialized && !c.offClusters && !c.proxy;
    EXPECT_EQ(PerfMonCache::present(PERF_GK_NOT_FOUND_COUNT), gk + (counted ? 1 : 0));
  }
}

TEST_F(ServeFileTest, TheDefaultFileWhileTheDatabaseIsDownIsBusyThenClosed) {
  // The timer path is tested with offClusters false, so the answer is not left to the other
  // clusters.
  cluster->offClusters = false;
  auto defaultFile = [&](bool dbDown) {
    FileResponseInfo info = answer("XMLDefault.cnf.xml", 30, FILE_NOT_FOUND, connection);
    info.isDBDown = dbDown;
    answerFrom(outside(), info);
  };
  std::size_t answers = 0;
  defaultFile(true);
  EXPECT_EQ(answered(++answers).fileStatus, FILE_BUSY);
  // Until the timer has run out the answer stays busy; afterwards the connection is closed.
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The deadline only bounds the wait for the timer to run out. Every round sends one more answer,
  // so `answers` keeps pace with the responses.
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    defaultFile(true);
    closed = answered(++answers).fileStatus == CLOSE_CONNECTION;
    if (!closed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_TRUE(closed);
  // An answer with the database up goes back to not found, and the next database-down answer is
  // busy again, so the timer starts over.
  defaultFile(false);
  EXPECT_EQ(answered(++answers).fileStatus, FILE_NOT_FOUND);
  defaultFile(true);
  EXPECT_EQ(answered(++answers).fileStatus, FILE_BUSY);
}

TEST_F(ServeFileTest, ARangedAnswerUpdatesTheLargeTransferInProgress) {
  const SdlProcessId first = Tcp::create(outside());
  const SdlProcessId second = Tcp::create(outside());
  // Both trackers register the same key, client IP followed by the file name. The expectations
  // show that updates go to the later one.
  send(StartTrackReq("10.0.0.5big.bin", first), connection);
  send(StartTrackReq("10.0.0.5big.bin", second), connection);
  FileResponseInfo ranged = answer("big.bin", 40, FILE_FOUND, connection);
  ranged.clientIP = "10.0.0.5";
  // A 6 GiB length lets the second start lie past 4 GiB, which checks that fileBytes keeps the
  // upper bits.
  ranged.fileContentLength = std::int64_t{6} << 30;
  // A start past 4 GiB keeps all its bits.
  const off_t starts[] = {5000, (off_t{5} << 30) + 7};
  for (size_t i = 0; i < std::size(starts); ++i) {
    SCOPED_TRACE(starts[i]);
    ranged.staticFileRange = FileRange(true, starts[i], 0, 0, -2);
    answerFrom(outside(), ranged);
    answered(i + 1);
    ASSERT_TRUE(Tcp::waitFor<SdlSendfileUpdate>(i + 1));
    const auto updates = Tcp::all<SdlSendfileUpdate>();
    EXPECT_EQ(updates[i].mDestinationPid, second);
    EXPECT_EQ(updates[i].fileBytes, static_cast<size_t>(starts[i]));
  }

  send(StopTrackReq("10.0.0.5big.bin"), connection);
  // After StopTrackReq the same ranged answer still reaches the connection, but the update count
  // stays at two.
  answerFrom(outside(), ranged);
  answered(3);
  EXPECT_EQ(Tcp::all<SdlSendfileUpdate>().size(), 2u);
}

TEST_F(ServeFileTest, AParkedRequestIsCompletedFromTheWritersThread) {
  qtftp::test::TempRoot root;
  // With a route to another cluster, the not-found answer leads to a posted serve, and the request
  // is parked with no response yet.
  cluster->setRoute("KXP0011223344AA.cnf.xml", FileFound, 0, 0, "cluster-b");
  answerFrom(outside(), answer("KXP0011223344AA.cnf.xml", 50, FILE_NOT_FOUND, connection));
  ASSERT_TRUE(runtime_test::waitUntil([&] { return cluster->servesPosted().size() == 1; }));
  EXPECT_TRUE(Connection::all<FileResponse>().empty());

  const auto fetched = root.makeDir("/tmp") / "fetched";
  // Thirteen bytes, the length the completed response must carry.
  std::ofstream(fetched) << "0123456789abc";
  CSearchReq reply = cluster->servesPosted()[0];
  reply.mResult = FileFound;
  reply.mDynFileName = fetched.string();
  reply.mClusterIp = "10.2.0.9";
  int result = -2;
  // The serve reply is delivered from a thread outside the runtime, as a writer thread would
  // deliver it.
  std::thread writer([&] { result = ReceivedServeRsp(reply); });
  writer.join();
  EXPECT_EQ(result, 0);
  const FileResponseInfo sent = answered(1);
  EXPECT_EQ(sent.fileStatus, FILE_FOUND);
  EXPECT_EQ(sent.fileName, fetched.string());
  EXPECT_EQ(sent.fileContentLength, 13);
  EXPECT_EQ(sent.offClusterIp, "10.2.0.9");
  EXPECT_EQ(sent.requestId, 50u);
  // The parked request was completed by the first reply, so the same reply again returns -1.
  EXPECT_EQ(ReceivedServeRsp(reply), -1);
}

// The real static-file process: it answers from the folder and ends.
class ServeFileWithStaticFilesTest : public ServeFileTest {
 protected:
  void SetUp() override {
    folder = root.makeDir("/usr/local/vx/tftp");
    std::ofstream(folder / "g729.bin") << "codec";
    // The file list must exist before the router starts its static-file processes. The lambda
    // copies `sources`, so each created process gets the same cache and cluster.
    cache.build_filelist(folder.c_str());
    ServeStaticFile::Sources sources{&cache, nullptr, cluster};
    startRouter(
        [sources](const SdlProcessId& router) { return ServeStaticFile::create(router, sources); });
  }

  qtftp::test::TempRoot root;
  std::filesystem::path folder;
  tftp::TFTPCache cache;
};

TEST_F(ServeFileWithStaticFilesTest, AStaticFileIsAnsweredByAProcessThatThenEnds) {
  request("g729.bin", 60);
  const FileResponseInfo sent = answered(1);
  EXPECT_EQ(sent.fileStatus, FILE_FOUND);
  EXPECT_EQ(sent.fileName, (folder / "g729.bin").string());
  EXPECT_EQ(sent.fileContentLength, 5);
  EXPECT_EQ(sent.staticFileRange.mRangeBytes, 5u);
  EXPECT_EQ(sent.requestId, 60u);
  // The real static-file process ends after answering, so the instance count goes back to zero.
  EXPECT_TRUE(runtime_test::waitUntil(
      [] { return ServeStaticFile::myType.sdlProcessTypeData->processInstanceCount.load() == 0; }));
}

TEST_F(ServeFileTest, TheSecondStopAnswerIsPassedToTheParent) {
  // The first StopServiceRsp is not passed on. The parent receives one only after the second, and
  // the router then ends.
  send(StopServiceReq(), outside());
  send(StopServiceRsp(), outside());
  send(StopServiceRsp(), outside());
  ASSERT_TRUE(Parent::waitFor<StopServiceRsp>(1));
  EXPECT_TRUE(runtime_test::waitUntil(
      [] { return ServeFile::myType.sdlProcessTypeData->processInstanceCount.load() == 0; }));
}

}  // namespace
}  // namespace http_test
