// The off-cluster search as TFTP requests drive it: searches started and answered, route
// states turned into answers on the wire, static files fetched into "/common/log/remote/",
// dynamic files served to a parked request when the serve answer comes (or never comes).
#include "tftp/OffClusterSearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "RoutingFakes.h"
#include "servicecore/PerfMonCache.h"
#include "support/TempRoot.h"

namespace tftp::test {
namespace {

namespace fs = std::filesystem;

class OffClusterTest : public testing::Test {
 protected:
  void SetUp() override {
    root.makeDir("/usr/local/vx/tftp");
    remote = root.makeDir("/common/log/remote");
    clusterMgrState().bOffClustersConfigured = true;
  }

  // A file as the cluster writer leaves it: somewhere of its own, content given.
  std::string fetched(const std::string& content) {
    const fs::path path = root.path() / ("fetched-" + std::to_string(++m_fetches));
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  void record(const std::string& name, const char* state, int count, int filetype) {
    CRMDB_CLUSTERROUTEMAP r;
    r.pkid = name;
    r.requeststate = state;
    r.count = count;
    r.filetype = filetype;
    r.clusterid = "east";
    fakes.routes->records[name] = r;
  }

  static CSearchReq answer(const std::string& name, SearchResult result, std::uint32_t transId,
                           bool isStatic, const std::string& dynFile = {}) {
    CSearchReq r(name.c_str(), transId, TFTPREQUEST);
    r.mResult = result;
    r.mIsStaticFile = isStatic;
    r.mClusterId = "east";
    r.mDynFileName = dynFile;
    return r;
  }

  qtftp::test::TempRoot root;
  fs::path remote;
  InstalledFakes fakes;

 private:
  int m_fetches = 0;
};

TEST_F(OffClusterTest, FirstRequestStartsOneSearchAndLaterOnesWait) {
  for (int i = 0; i < 2; ++i) {
    Wire wire;
    EXPECT_FALSE(wire.ask("remote.bin"));
    EXPECT_EQ(kServerBusy, wire.answer().error);
  }
  ASSERT_EQ(1u, fakes.gateway->searches.size());
  const CSearchReq& search = fakes.gateway->searches[0];
  EXPECT_EQ("remote.bin", search.mFilename);
  EXPECT_TRUE(search.mIsStaticFile);
  EXPECT_EQ(TFTPREQUEST, search.mProtocolType);
  EXPECT_NE(0u, search.mTransId);
  EXPECT_EQ("Searching", fakes.routes->records["remote.bin"].requeststate);
}

struct StateCase {
  const char* name;
  const char* state;
  int count;
  int error;  // -1: no answer at all
  bool searchesAgain;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class RouteStateTest : public OffClusterTest, public testing::WithParamInterface<StateCase> {};

TEST_P(RouteStateTest, RouteStateDecidesTheAnswer) {
  const StateCase& c = GetParam();
  record("remote.bin", c.state, c.count, 1);
  Wire wire;
  EXPECT_FALSE(wire.ask("remote.bin"));
  const Answer a = wire.answer();
  EXPECT_EQ(c.error, a.error);
  EXPECT_EQ(c.error == -1, a.silent);
  EXPECT_EQ(c.searchesAgain ? 1u : 0u, fakes.gateway->searches.size());
}

INSTANTIATE_TEST_SUITE_P(
    States, RouteStateTest,
    testing::Values(StateCase{"Searching", "Searching", 0, kServerBusy, false},
                    StateCase{"UnknownTextCountsAsSearching", "Lost", 0, kServerBusy, false},
                    StateCase{"FileNotFound", "FileNotFound", 0, kFileNotFound, false},
                    StateCase{"FailThirdTime", "Fail", 3, kServerBusy, true},
                    StateCase{"BusyFourthTimeDropped", "Busy", 4, -1, false},
                    StateCase{"UnknownResult", "UNKNOWN_RESULT", 0, kFileNotFound, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OffClusterTest, StaticFileFoundIsMovedIntoNestedFoldersAndServedFromThere) {
  fs::create_directories(remote / "phones");  // an existing folder does not stop the chain
  record("phones/east/ring.raw", "Searching", 0, 1);
  CSearchReq found = answer("phones/east/ring.raw", FileFound, 7, true, fetched("RING"));
  int type = 1;
  SearchRspCb(&type, found);
  EXPECT_TRUE(fs::exists(remote / "phones/east/ring.raw"));
  EXPECT_EQ(0700,
            static_cast<int>(fs::status(remote / "phones/east").permissions() & fs::perms::all));
  EXPECT_EQ("FileFound", fakes.routes->records["phones/east/ring.raw"].requeststate);
  Wire wire;
  EXPECT_TRUE(wire.ask("phones/east/ring.raw"));
  EXPECT_EQ("RING", wire.answer().content);
}

// Not moved, and not left behind either: each fetch has a copy of its own, which would stay.
TEST_F(OffClusterTest, PeerNameOutsideTheRemoteFolderIsNotMoved) {
  record("../escape.bin", "Searching", 0, 1);
  const std::string dyn = fetched("X");
  CSearchReq found = answer("../escape.bin", FileFound, 7, true, dyn);
  UpdateSearchRsp(found);
  EXPECT_FALSE(fs::exists(dyn));
  EXPECT_FALSE(fs::exists(remote.parent_path() / "escape.bin"));
}

TEST_F(OffClusterTest, LongStaticNameIsRecordedButNotMovedAndNextRequestSearchesAgain) {
  const std::string name(241, 'a');
  record(name, "Searching", 0, 1);
  const std::string dyn = fetched("X");
  CSearchReq found = answer(name, FileFound, 7, true, dyn);
  UpdateSearchRsp(found);
  EXPECT_FALSE(fs::exists(remote / name));
  EXPECT_FALSE(fs::exists(dyn));
  EXPECT_EQ("FileFound", fakes.routes->records[name].requeststate);
  Wire wire;
  wire.ask(name);
  EXPECT_EQ(kServerBusy, wire.answer().error);
  EXPECT_EQ(0u, fakes.routes->records.count(name));
}

// A found static file's copy moved to its requested name, or, where the move fails, recorded as
// a failed search (counted like one) and removed: the next request searches again instead of
// being sent after a copy that is not there. The answer and the record always name the copy of
// their own fetch.
struct MoveCase {
  const char* name;
  const char* requested;
  void (*prepare)(const fs::path& remote, const std::string& copy);
  const char* state;
  int count;
  bool stored;  // the copy is the file under its requested name afterwards
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class StaticCopyTest : public OffClusterTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(StaticCopyTest, AFoundStaticFileIsRecordedFoundOnlyWhenItsCopyIsInPlace) {
  const MoveCase& c = GetParam();
  record(c.requested, "Searching", 1, 1);
  fakes.routes->records[c.requested].lastsearchtime = fakes.routing->clock - 3;
  const std::string copy = fetched("RING");
  c.prepare(remote, copy);
  CSearchReq found = answer(c.requested, FileFound, 7, true, copy);
  int type = 1;
  SearchRspCb(&type, found);
  const CRMDB_CLUSTERROUTEMAP& r = fakes.routes->records[c.requested];
  EXPECT_EQ(c.state, r.requeststate);
  EXPECT_EQ(c.count, r.count);
  EXPECT_EQ(1, r.filetype);
  EXPECT_EQ("east", r.clusterid);
  EXPECT_EQ(3, r.searchtime);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(c.stored, fs::is_regular_file(remote / c.requested));
  // The next request: served from the stored copy, or searched for again and told to wait.
  Wire wire;
  EXPECT_EQ(c.stored, wire.ask(c.requested));
  const Answer a = wire.answer();
  EXPECT_EQ(c.stored ? "RING" : "", a.content);
  EXPECT_EQ(c.stored ? -1 : kServerBusy, a.error);
  EXPECT_EQ(c.stored ? 0u : 1u, fakes.gateway->searches.size());
}

INSTANTIATE_TEST_SUITE_P(
    Moves, StaticCopyTest,
    testing::Values(
        MoveCase{"Moved", "east/ring.raw", [](const fs::path&, const std::string&) {}, "FileFound",
                 1, true},
        // Another fetch's answer took the copy first (as when two fetches shared one name).
        MoveCase{"CopyGone", "east/ring.raw",
                 [](const fs::path&, const std::string& copy) { fs::remove(copy); }, "Fail", 2,
                 false},
        MoveCase{"FolderOfTheNameIsAFile", "east/ring.raw",
                 [](const fs::path& remote, const std::string&) {
                   std::ofstream(remote / "east") << "not a folder";
                 },
                 "Fail", 2, false},
        MoveCase{"NameIsAFolderWithFiles", "ring.raw",
                 [](const fs::path& remote, const std::string&) {
                   fs::create_directories(remote / "ring.raw");
                   std::ofstream(remote / "ring.raw" / "inside") << "x";
                 },
                 "Fail", 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A local copy that is there but cannot be opened is as good as gone: the route record goes and
// the phone is told to try again, so that the next request fetches the file anew.
TEST_F(OffClusterTest, LocalCopyThatCannotBeOpenedDeletesTheRouteAndAsksToTryAgain) {
  const fs::path outside = root.path() / "outside.bin";
  std::ofstream(outside) << "OUTSIDE";
  const struct {
    const char* name;
    void (*make)(const fs::path& copy, const fs::path& outside);
  } cases[] = {
      {"a link to a readable file",
       [](const fs::path& copy, const fs::path& to) { fs::create_symlink(to, copy); }},
      {"a dangling link",
       [](const fs::path& copy, const fs::path& to) { fs::create_symlink(to / "none", copy); }},
      {"a folder", [](const fs::path& copy, const fs::path&) { fs::create_directory(copy); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("copy-") + std::to_string(&c - cases) + ".raw";
    c.make(remote / name, outside);
    record(name, "FileFound", 0, 1);
    Wire wire;
    EXPECT_FALSE(wire.ask(name));
    EXPECT_EQ(kServerBusy, wire.answer().error);
    EXPECT_EQ(0u, fakes.routes->records.count(name));
  }
}

TEST_F(OffClusterTest, FailedSearchCountsUpAndTimesTheSearch) {
  record("remote.bin", "Searching", 2, 1);
  fakes.routes->records["remote.bin"].lastsearchtime = fakes.routing->clock - 5;
  CSearchReq failed = answer("remote.bin", Fail, 7, true);
  UpdateSearchRsp(failed);
  const CRMDB_CLUSTERROUTEMAP& r = fakes.routes->records["remote.bin"];
  EXPECT_EQ("Fail", r.requeststate);
  EXPECT_EQ(3, r.count);
  EXPECT_EQ(5, r.searchtime);
}

// "RequestsToOffCluster" counts the requests sent and not yet answered: each answer takes one
// off, and an answer beyond the requests sent (one the cluster processes should never give)
// leaves the count at zero instead of wrapping it.
TEST_F(OffClusterTest, OffClusterCountFollowsRequestsAndAnswersAndNeverGoesBelowZero) {
  PerfMonCache::set(PERF_REQUESTS_TO_OFF_CLUSTER, 0);
  for (const char* name : {"first.bin", "second.bin"}) {
    Wire wire;
    EXPECT_FALSE(wire.ask(name));
  }
  ASSERT_EQ(2u, fakes.gateway->searches.size());
  EXPECT_EQ(2u, PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER));
  int search = 1;
  int serve = 2;
  CSearchReq first = answer("first.bin", Fail, fakes.gateway->searches[0].mTransId, true);
  SearchRspCb(&search, first);
  EXPECT_EQ(1u, PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER));
  CSearchReq second = answer("second.bin", Fail, fakes.gateway->searches[1].mTransId, true);
  SearchRspCb(&search, second);
  EXPECT_EQ(0u, PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER));
  // Answered a second time, as a search and as a serve: still zero, and the record stays.
  SearchRspCb(&search, second);
  CSearchReq stray = answer("second.bin", Busy, 99, true);
  SearchRspCb(&serve, stray);
  EXPECT_EQ(0u, PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER));
  EXPECT_EQ("Fail", fakes.routes->records["second.bin"].requeststate);
}

// A request is counted before it is handed to the gateway, whose answer may come back on its
// own thread before the hand-over returns: such an answer finds the request counted and takes
// it off, and nothing stays counted. A request the gateway refuses is taken back.
struct HandOverCase {
  const char* name;
  bool serve;
  bool refused;
  const char* state;  // the record afterwards
  int count;
};

void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }

class HandOverTest : public OffClusterTest, public testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOverTest, AnAnswerWithinTheHandOverLeavesNothingCounted) {
  const HandOverCase& c = GetParam();
  PerfMonCache::set(PERF_REQUESTS_TO_OFF_CLUSTER, 0);
  const std::string name = c.serve ? "remote.cnf.xml" : "remote.bin";
  if (c.serve) {
    record(name, "FileFound", 0, 0);
  }
  fakes.gateway->running = !c.refused;
  std::vector<unsigned long> countedAtAnswer;
  fakes.gateway->answerWithin = [&](const CSearchReq& request, int kind) {
    countedAtAnswer.push_back(PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER));
    CSearchReq busy = answer(request.mFilename, Busy, request.mTransId, request.mIsStaticFile);
    SearchRspCb(&kind, busy);
  };
  Wire wire;
  wire.ask(name);
  EXPECT_EQ(kServerBusy, wire.answer().error);
  EXPECT_EQ(0u, PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER));
  EXPECT_EQ(c.refused ? std::vector<unsigned long>{} : std::vector<unsigned long>{1},
            countedAtAnswer);
  EXPECT_EQ(c.state, fakes.routes->records[name].requeststate);
  EXPECT_EQ(c.count, fakes.routes->records[name].count);
  EXPECT_EQ(0u, parkedRequestCount());
}

INSTANTIATE_TEST_SUITE_P(HandOvers, HandOverTest,
                         testing::Values(HandOverCase{"Search", false, false, "Busy", 1},
                                         HandOverCase{"Serve", true, false, "Busy", 1},
                                         HandOverCase{"RefusedSearch", false, true, "Searching", 0},
                                         HandOverCase{"RefusedServe", true, true, "FileFound", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

class ParkedTest : public OffClusterTest {
 protected:
  // A request for a dynamic file found elsewhere: parked on a serve request.
  void park() {
    record("remote.cnf.xml", "FileFound", 0, 0);
    EXPECT_TRUE(wire.ask("remote.cnf.xml"));
    ASSERT_EQ(1u, fakes.gateway->serves.size());
    EXPECT_EQ("east", fakes.gateway->serves[0].mClusterId);
    transId = fakes.gateway->serves[0].mTransId;
    EXPECT_EQ(1u, parkedRequestCount());
  }
  void serveAnswer(SearchResult result, const std::string& dynFile = {}) {
    CSearchReq a = answer("remote.cnf.xml", result, transId, false, dynFile);
    int type = 2;
    SearchRspCb(&type, a);
  }
  Wire wire;
  std::uint32_t transId = 0;
};

TEST_F(ParkedTest, FetchedFileIsServedToTheParkedRequest) {
  park();
  EXPECT_TRUE(wire.answer(100).silent);
  serveAnswer(FileFound, fetched(std::string(700, 'd')));
  EXPECT_EQ(std::string(700, 'd'), wire.answer().content);
  EXPECT_EQ(0u, parkedRequestCount());
}

TEST_F(ParkedTest, NotFoundAnswerDeletesTheRouteAndAnswersNotFound) {
  park();
  serveAnswer(FileNotFound);
  EXPECT_EQ(kFileNotFound, wire.answer().error);
  EXPECT_EQ(0u, fakes.routes->records.count("remote.cnf.xml"));
  EXPECT_EQ(1, fakes.routing->released);
}

TEST_F(ParkedTest, BusyAnswerReplacesTheRouteAndAsksToTryAgain) {
  park();
  serveAnswer(Busy);
  EXPECT_EQ(kServerBusy, wire.answer().error);
  const CRMDB_CLUSTERROUTEMAP& r = fakes.routes->records["remote.cnf.xml"];
  EXPECT_EQ("Busy", r.requeststate);
  EXPECT_EQ(1, r.count);
}

// A serve answer whose request is gone (released by its transfer, or given up after waiting
// too long) serves no one: the copy it brought is removed, and nothing else happens. A static
// file is never a serve's copy and stays.
struct LateAnswerCase {
  const char* name;
  bool expired;  // given up by the wait's bound, else released
  SearchResult result;
  bool isStatic;
  bool copyStays;
};

void PrintTo(const LateAnswerCase& c, std::ostream* os) { *os << c.name; }

class LateServeAnswerTest : public ParkedTest,
                            public testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateServeAnswerTest, AnAnswerWithNoRequestLeftLeavesNoCopy) {
  const LateAnswerCase& c = GetParam();
  park();
  if (c.expired) {
    ASSERT_EQ(1, expireParkedRequests(fakes.routing->clock + kMaxParkSeconds + 1, kMaxParkSeconds));
    EXPECT_EQ(kServerBusy, wire.answer().error);
  } else {
    wire.request.releaseRouting();
  }
  const std::string copy = fetched("late");
  const auto routes = fakes.routes->records;
  CSearchReq late = answer("remote.cnf.xml", c.result, transId, c.isStatic, copy);
  EXPECT_EQ(-1, ReceivedTFTPServeRsp(late));
  EXPECT_EQ(c.copyStays, fs::exists(copy));
  EXPECT_EQ(routes.size(), fakes.routes->records.size());
  EXPECT_EQ("FileFound", fakes.routes->records["remote.cnf.xml"].requeststate);
  EXPECT_TRUE(wire.answer(100).silent);
}

INSTANTIATE_TEST_SUITE_P(
    Late, LateServeAnswerTest,
    testing::Values(LateAnswerCase{"FoundAfterRelease", false, FileFound, false, false},
                    LateAnswerCase{"FoundAfterGivingUp", true, FileFound, false, false},
                    LateAnswerCase{"BusyAfterGivingUp", true, Busy, false, true},
                    LateAnswerCase{"StaticFileStays", false, FileFound, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParkedTest, RequestWithoutServeAnswerIsToldToTryAgain) {
  park();
  EXPECT_EQ(0, expireParkedRequests(fakes.routing->clock + kMaxParkSeconds, kMaxParkSeconds));
  EXPECT_EQ(1, expireParkedRequests(fakes.routing->clock + kMaxParkSeconds + 1, kMaxParkSeconds));
  EXPECT_EQ(kServerBusy, wire.answer().error);
  EXPECT_EQ(1, fakes.routing->released);
}

TEST_F(ParkedTest, StopAnswersEveryParkedRequestAtOnce) {
  park();
  EXPECT_EQ(1, expireParkedRequests(fakes.routing->clock, -1));
  EXPECT_EQ(kServerBusy, wire.answer().error);
  EXPECT_EQ(0u, parkedRequestCount());
}

TEST_F(OffClusterTest, ServeRequestTheGatewayRefusesAsksToTryAgain) {
  fakes.gateway->running = false;
  record("remote.cnf.xml", "FileFound", 0, 0);
  Wire wire;
  EXPECT_FALSE(wire.ask("remote.cnf.xml"));
  EXPECT_EQ(kServerBusy, wire.answer().error);
  EXPECT_EQ(0u, parkedRequestCount());
}

TEST_F(OffClusterTest, HttpServeAnswersGoToTheHttpSide) {
  std::vector<std::uint32_t> delivered;
  installHttpServeRspHandler([&delivered](CSearchReq& r) { delivered.push_back(r.mTransId); });
  CSearchReq a("page.xml", 42, HTTPREQUEST);
  int type = 2;
  SearchRspCb(&type, a);
  installHttpServeRspHandler(nullptr);
  EXPECT_EQ(std::vector<std::uint32_t>{42}, delivered);
}

TEST(TransactionIdTest, IdsAreNeverZeroAndNeverRepeat) {
  unsigned long last = 0;
  for (int i = 0; i < 100; ++i) {
    const unsigned long id = generateTransactionID();
    EXPECT_NE(0u, id);
    EXPECT_GT(id, last);
    last = id;
  }
}

}  // namespace
}  // namespace tftp::test

namespace tftp::test {
namespace {

TEST(PollForTest, AnswersForNoDescriptorTimeOutReadableAndWritable) {
  int pair[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair));
  EXPECT_EQ(2, pollFor(-1, POLLIN, 0, false));
  EXPECT_EQ(4, pollFor(pair[0], POLLIN, 0, false));
  EXPECT_EQ(1, pollFor(pair[0], POLLOUT, 0, true));
  ASSERT_EQ(1, ::write(pair[1], "x", 1));
  EXPECT_EQ(0, pollFor(pair[0], POLLIN, 1, false));
  ::close(pair[1]);
  ::close(pair[0]);
  EXPECT_EQ(3, pollFor(pair[0], POLLIN, 0, false));  // a closed descriptor is invalid
}

}  // namespace
}  // namespace tftp::test
