// The off-cluster search as a table of route states against a fake cluster, the stored copies
// under the remote folder, and parked requests completed by their serve answers.
#include "http/OffClusterSearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeClusterView.h"
#include "http/ServeFile.h"
#include "servicecore/PerfMonCache.h"
#include "support/TempRoot.h"
#include "tftp/OffClusterSearch.h"

namespace http_test {
namespace {

using Outcome = OffClusterSearch::Outcome;

// Fixture shared by every test below: a fake cluster view that holds route records and posted
// requests, a temporary root for the remote folder, and the search under test built on that fake.
class OffClusterSearchTest : public ::testing::Test {
 protected:
  // Builds the router's not-found answer that the search starts from: request id 41, the static
  // flag set, auth set, and a fixed sender id that completions must carry back; force sets
  // forceProxySearch.
  FileResponseInfo notFound(const std::string& name, bool force = false) {
    FileResponseInfo answer(name, 41, true, 0, nullptr, FILE_NOT_FOUND, false,
                            SdlProcessId(1, 600, 9, 3), false, false, false);
    answer.forceProxySearch = force;
    answer.isAuthReq = true;
    return answer;
  }
  // Writes a stored copy under the temporary root's /common/log/remote folder, creating the folder
  // first; an empty content still creates the file.
  void writeRemoteCopy(const std::string& name, const std::string& content) {
    std::ofstream(root.makeDir("/common/log/remote") / name) << content;
  }

  qtftp::test::TempRoot root;
  std::shared_ptr<FakeClusterView> cluster = std::make_shared<FakeClusterView>();
  OffClusterSearch search{cluster};
};

// One row of the route-state table: the record present before the call (state and count), whether
// the request forces a search, and the status, posting and count the search must leave.
struct DecisionCase {
  const char* name;
  bool hasRecord;
  SearchResult state;
  int count;
  bool force;
  FileStatus status;
  bool searchPosted;
  // Example: a forced search on a FileNotFound record with count 2 posts a search and leaves count
  // 3; at count 3 it answers FILE_NOT_FOUND and leaves the count at 3.
  int countAfter;  // the record's count afterwards
};

// clang-format off
const DecisionCase kDecisions[] = {
    {"NoRecordStartsASearch",              false, Searching,      0, false, FILE_BUSY,        true,  0},
    {"SearchingIsBusyWithoutNewSearch",    true,  Searching,      0, false, FILE_BUSY,        false, 0},
    {"NotFoundIsNotFound",                 true,  FileNotFound,   0, false, FILE_NOT_FOUND,   false, 0},
    {"ForcedSearchFirstTry",               true,  FileNotFound,   0, true,  FILE_BUSY,        true,  1},
    {"ForcedSearchThirdTry",               true,  FileNotFound,   2, true,  FILE_BUSY,        true,  3},
    {"ForcedSearchAfterThreeTriesIs404",   true,  FileNotFound,   3, true,  FILE_NOT_FOUND,   false, 3},
    {"FailBelowFourRetries",               true,  Fail,           3, false, FILE_BUSY,        true,  3},
    {"BusyBelowFourRetries",               true,  Busy,           3, false, FILE_BUSY,        true,  3},
    {"FailAtFourClosesTheConnection",      true,  Fail,           4, false, CLOSE_CONNECTION, false, 4},
    {"BusyAtFourClosesTheConnection",      true,  Busy,           4, false, CLOSE_CONNECTION, false, 4},
    {"AnUnknownStateIsNotFound",           true,  UNKNOWN_RESULT, 0, false, FILE_NOT_FOUND,   false, 0},
};
// clang-format on

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

// Runs the fixture once per row of kDecisions.
class DecisionTest : public OffClusterSearchTest,
                     public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DecisionTest, AnswersFromTheRouteRecord) {
  const DecisionCase& c = GetParam();
  const std::string name = "gkabc.cnf";
  if (c.hasRecord) {
    // Without a record the search must create one itself, which the route check below relies on.
    cluster->setRoute(name, c.state, c.count);
  }
  FileResponseInfo answer = notFound(name, c.force);
  EXPECT_EQ(search.searchFileInOffCluster(answer), Outcome::Answer);
  EXPECT_EQ(answer.fileStatus, c.status);
  const auto searches = cluster->searchesPosted();
  ASSERT_EQ(searches.size(), c.searchPosted ? 1u : 0u);
  CRMDB_CLUSTERROUTEMAP row;
  // Every row, even with no search posted, must leave a record under the name.
  ASSERT_TRUE(cluster->route(name, row));
  EXPECT_EQ(row.count, c.countAfter);
  if (c.searchPosted) {
    // A posted search marks the record Searching and stamps it with the fake clock.
    EXPECT_EQ(row.requeststate, "Searching");
    EXPECT_EQ(row.lastsearchtime, static_cast<long>(cluster->clock.load()));
    EXPECT_EQ(searches[0].mFilename, name);
    // The posted search carries the answer's request id 41 and the static flag, goes out as a TFTP
    // request and drops the auth flag the answer had set.
    EXPECT_EQ(searches[0].mTransId, 41u);
    EXPECT_TRUE(searches[0].mIsStaticFile);
    EXPECT_EQ(searches[0].mProtocolType, TFTPREQUEST);
    EXPECT_FALSE(searches[0].isAuthReq);
  }
  // Searches answer at once: nothing is parked for any row.
  EXPECT_EQ(search.parkedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(States, DecisionTest, ::testing::ValuesIn(kDecisions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OffClusterSearchTest, AcceptedSearchesAreCountedAndRefusedOnesLeaveTheRecordSearching) {
  // Only the difference from the counter's present value is checked, so counts left by other tests
  // do not matter.
  const unsigned long before = PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER);
  FileResponseInfo first = notFound("a.bin");
  search.searchFileInOffCluster(first);
  EXPECT_EQ(PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER), before + 1);

  // With the gateway down the hand-over is refused: the answer is still busy and the counter stays
  // at its previous value.
  cluster->gatewayRunning = false;
  FileResponseInfo second = notFound("b.bin");
  search.searchFileInOffCluster(second);
  EXPECT_EQ(second.fileStatus, FILE_BUSY);
  EXPECT_EQ(PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER), before + 1);
  CRMDB_CLUSTERROUTEMAP row;
  ASSERT_TRUE(cluster->route("b.bin", row));
  // A refused search is not rolled back: the record stays Searching, so later requests see it as
  // busy.
  EXPECT_EQ(row.requeststate, "Searching");
}

// A request is counted before it is handed to the gateway, whose answer (through the service's
// response callback) may come back on its own thread before the hand-over returns: such an
// answer finds the request counted and takes it off, and nothing stays counted. A request the
// gateway refuses is taken back.
struct HandOverCase {
  const char* name;
  bool serve;
  bool refused;
  Outcome outcome;
  // The router's answer after searchFileInOffCluster returns; for a parked serve it is the
  // unchanged FILE_NOT_FOUND from notFound.
  FileStatus status;                    // of the router's answer
  std::optional<FileStatus> completed;  // of the parked request's completion, if any
};

void PrintTo(const HandOverCase& c, std::ostream* os) { *os << c.name; }

class HandOverTest : public OffClusterSearchTest,
                     public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOverTest, AnAnswerWithinTheHandOverLeavesNothingCounted) {
  const HandOverCase& c = GetParam();
  // Starting the counter at zero makes the final zero and the value seen at the answer absolute.
  PerfMonCache::set(PERF_REQUESTS_TO_OFF_CLUSTER, 0);
  const std::string name = "KXP0011223344AA.cnf.xml";
  if (c.serve) {
    // A FileFound record whose fourth argument is 0 makes the search post a serve and park the
    // request instead of posting a search.
    cluster->setRoute(name, FileFound, 0, 0);
  }
  cluster->gatewayRunning = !c.refused;
  std::optional<FileResponseInfo> completion;
  // Serve answers reach this search through the installed handler, which fills completion for the
  // parked request.
  installHttpServeRspHandler([&](CSearchReq& r) { search.ReceivedServeRsp(r, completion); });
  std::vector<unsigned long> countedAtAnswer;
  // The fake calls this during the hand-over, before it returns: it records the counter at that
  // moment and delivers a Busy answer through the service callback.
  cluster->answerWithin = [&](const CSearchReq& request, int kind) {
    countedAtAnswer.push_back(PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER));
    CSearchReq busy = request;
    busy.mResult = Busy;
    tftp::SearchRspCb(&kind, busy);
  };
  FileResponseInfo answer = notFound(name);
  EXPECT_EQ(search.searchFileInOffCluster(answer), c.outcome);
  // The handler captures locals by reference, so it is removed before they go out of scope.
  installHttpServeRspHandler(nullptr);
  EXPECT_EQ(answer.fileStatus, c.status);
  EXPECT_EQ(PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER), 0u);
  // A request the gateway accepts is seen counted as 1 by its answer; a refused one is never
  // answered.
  EXPECT_EQ(countedAtAnswer,
            c.refused ? std::vector<unsigned long>{} : std::vector<unsigned long>{1});
  // Only the accepted serve completes, as FILE_BUSY, from the Busy answer; searches and refused
  // hand-overs complete nothing.
  EXPECT_EQ(completion.has_value(), c.completed.has_value());
  if (completion && c.completed) {
    EXPECT_EQ(completion->fileStatus, *c.completed);
  }
  EXPECT_EQ(search.parkedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    HandOvers, HandOverTest,
    ::testing::Values(
        HandOverCase{"Search", false, false, Outcome::Answer, FILE_BUSY, std::nullopt},
        HandOverCase{"Serve", true, false, Outcome::Parked, FILE_NOT_FOUND, FILE_BUSY},
        HandOverCase{"RefusedSearch", false, true, Outcome::Answer, FILE_BUSY, std::nullopt},
        HandOverCase{"RefusedServe", true, true, Outcome::Answer, FILE_BUSY, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Parent steps, an absolute path, a 260-character name and a control character are each answered
// not found without a search or a route record.
TEST_F(OffClusterSearchTest, NamesThatCannotBeARouteKeyOrAPathAreNotSearched) {
  for (const std::string& name : {std::string("../etc/passwd"), std::string("/abs.bin"),
                                  std::string(260, 'a'), std::string("a\x01.bin")}) {
    SCOPED_TRACE(name);
    FileResponseInfo answer = notFound(name);
    EXPECT_EQ(search.searchFileInOffCluster(answer), Outcome::Answer);
    EXPECT_EQ(answer.fileStatus, FILE_NOT_FOUND);
  }
  EXPECT_TRUE(cluster->searchesPosted().empty());
  EXPECT_EQ(cluster->routeCount(), 0u);
}

TEST_F(OffClusterSearchTest, ANameOfTheRouteKeysFullLengthIsSearched) {
  // A name exactly kRouteKeyLength long is still accepted: it is searched and gets a route record
  // under its full name.
  const std::string longest(OffClusterSearch::kRouteKeyLength, 'a');
  FileResponseInfo answer = notFound(longest);
  EXPECT_EQ(search.searchFileInOffCluster(answer), Outcome::Answer);
  EXPECT_EQ(answer.fileStatus, FILE_BUSY);
  const auto searches = cluster->searchesPosted();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].mFilename, longest);
  CRMDB_CLUSTERROUTEMAP row;
  EXPECT_TRUE(cluster->route(longest, row));
}

// A forced search on a phone's configuration name removes other records carrying the same phone
// name, keeps records of unrelated names and still bumps its own record's count to 1.
TEST_F(OffClusterSearchTest, AForcedSearchDropsEveryRecordOfThePhone) {
  const std::string config = "KXP0011223344AA.cnf.xml";
  cluster->setRoute(config, FileNotFound, 0);
  cluster->setRoute("CTLKXP0011223344AA.tlv", FileFound, 0);
  cluster->setRoute("ringlist.xml", FileFound, 0);
  FileResponseInfo answer = notFound(config, true);
  search.searchFileInOffCluster(answer);
  CRMDB_CLUSTERROUTEMAP row;
  EXPECT_FALSE(cluster->route("CTLKXP0011223344AA.tlv", row));
  EXPECT_TRUE(cluster->route("ringlist.xml", row));
  ASSERT_TRUE(cluster->route(config, row));
  EXPECT_EQ(row.count, 1);
}

// The record name is lower case while the asked names are upper case, so the matching checked here
// ignores case.
TEST_F(OffClusterSearchTest, OnlyNamesOfNineteenToThirtyOneCharactersNameAPhone) {
  cluster->setRoute("kxp0011223344aa-other", FileFound, 0);
  struct Case {
    std::string name;
    bool drops;
  };
  // The prefix KXP0011223344AA is 15 characters: adding bcde gives 19 and drops, bcd gives 18 and
  // keeps, 16 x's give 31 and drop, 17 give 32 and keep; the ITL name drops while the XYZ name,
  // though 23 characters, keeps.
  for (const Case& c :
       {Case{"KXP0011223344AAbcdef", true}, Case{"KXP0011223344AAbcd", false},
        Case{"KXP0011223344AAbcde", true}, Case{"KXP0011223344AA" + std::string(16, 'x'), true},
        Case{"KXP0011223344AA" + std::string(17, 'x'), false}, Case{"ITLKXP0011223344AA.tlv", true},
        Case{"XYZ0011223344AA.cnf.xml", false}}) {
    SCOPED_TRACE(c.name);
    search.CheckAndDelete(c.name);
    CRMDB_CLUSTERROUTEMAP row;
    EXPECT_EQ(cluster->route("kxp0011223344aa-other", row), !c.drops);
    // The record is put back after each case so the next one starts with it present.
    cluster->setRoute("kxp0011223344aa-other", FileFound, 0);
  }
}

// An empty copy is a copy: it is served with no bytes, not taken for a missing one.
TEST_F(OffClusterSearchTest, AStoredCopyIsServedFromTheRemoteFolder) {
  // The copy is rewritten for each content, so the empty case sees a zero-length file at the same
  // path.
  for (const std::string content : {"0123456789", ""}) {
    SCOPED_TRACE(content.size());
    writeRemoteCopy("ringlist.xml", content);
    // A fourth argument of 1 makes the record point at the stored copy in the remote folder.
    cluster->setRoute("ringlist.xml", FileFound, 0, 1);
    FileResponseInfo answer = notFound("ringlist.xml");
    // A stored copy is answered with a range, so the router can fit byte ranges to the file.
    EXPECT_EQ(search.searchFileInOffCluster(answer), Outcome::AnswerWithRange);
    EXPECT_EQ(answer.fileStatus, FILE_FOUND);
    EXPECT_EQ(answer.fileName, (root.path() / "common/log/remote/ringlist.xml").string());
    EXPECT_EQ(answer.fileContentLength, static_cast<std::int64_t>(content.size()));
    EXPECT_TRUE(answer.isFileFromProxy);
    CRMDB_CLUSTERROUTEMAP row;
    ASSERT_TRUE(cluster->route("ringlist.xml", row));
    // Serving from the copy stamps the record's last access with the fake clock.
    EXPECT_EQ(row.lastaccesstime, static_cast<long>(cluster->clock.load()));
  }
}

TEST_F(OffClusterSearchTest, AMissingOrLinkedStoredCopyDropsTheRecordAndIsBusy) {
  root.makeDir("/common/log/remote");
  // A link in the remote folder pointing outside the root is treated like a missing copy.
  std::filesystem::create_symlink("/etc/hostname", root.path() / "common/log/remote/linked.xml");
  for (const char* name : {"gone.xml", "linked.xml"}) {
    SCOPED_TRACE(name);
    cluster->setRoute(name, FileFound, 0, 1);
    FileResponseInfo answer = notFound(name);
    EXPECT_EQ(search.searchFileInOffCluster(answer), Outcome::Answer);
    EXPECT_EQ(answer.fileStatus, FILE_BUSY);
    CRMDB_CLUSTERROUTEMAP row;
    // Both cases drop the record, so the next request starts a fresh search.
    EXPECT_FALSE(cluster->route(name, row));
  }
}

TEST_F(OffClusterSearchTest, AFileFetchedPerRequestParksTheRequestUntilItsServeAnswers) {
  // The record names cluster-b, which the posted serve must carry as its cluster id.
  cluster->setRoute("KXP0011223344AA.cnf.xml", FileFound, 0, 0, "cluster-b");
  FileResponseInfo answer = notFound("KXP0011223344AA.cnf.xml");
  EXPECT_EQ(search.searchFileInOffCluster(answer), Outcome::Parked);
  const auto serves = cluster->servesPosted();
  ASSERT_EQ(serves.size(), 1u);
  EXPECT_EQ(serves[0].mFilename, "KXP0011223344AA.cnf.xml");
  EXPECT_EQ(serves[0].mTransId, 41u);
  // Unlike a search, the serve goes out as an HTTP request and keeps the answer's auth flag.
  EXPECT_EQ(serves[0].mProtocolType, HTTPREQUEST);
  EXPECT_EQ(serves[0].mClusterId, "cluster-b");
  EXPECT_TRUE(serves[0].isAuthReq);
  EXPECT_EQ(search.parkedCount(), 1u);

  const auto fetched = root.makeDir("/tmp") / "fetched-41";
  std::ofstream(fetched) << "abcdef";
  // The reply reuses the posted serve, so its request id 41 matches the parked request.
  CSearchReq reply = serves[0];
  reply.mResult = FileFound;
  reply.mDynFileName = fetched.string();
  reply.mClusterIp = "10.1.1.7";
  std::optional<FileResponseInfo> out;
  EXPECT_EQ(search.ReceivedServeRsp(reply, out), 0);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->fileStatus, FILE_FOUND);
  EXPECT_EQ(out->fileName, fetched.string());
  // The length comes from the fetched file, six bytes of abcdef.
  EXPECT_EQ(out->fileContentLength, 6);
  // The completion carries back the sender id and request id of the parked answer, and the
  // gateway's address from the reply.
  EXPECT_EQ(out->senderPID, SdlProcessId(1, 600, 9, 3));
  EXPECT_EQ(out->requestId, 41u);
  EXPECT_EQ(out->offClusterIp, "10.1.1.7");
  EXPECT_TRUE(out->isFileFromProxy);
  EXPECT_TRUE(out->isAuthReq);
  // A fetched copy is per request, so the completion is not static even though the request was.
  EXPECT_FALSE(out->isStatic);

  std::optional<FileResponseInfo> again;
  // The first reply took the request off the parked list, so the same reply again finds nothing
  // and returns -1 without a completion.
  EXPECT_EQ(search.ReceivedServeRsp(reply, again), -1);
  EXPECT_FALSE(again);
}

// With the gateway down the serve is refused and the request is answered busy at once instead of
// being parked.
TEST_F(OffClusterSearchTest, ARefusedServeReleasesTheRequestAsBusy) {
  cluster->setRoute("x.cnf.xml", FileFound, 0, 0);
  cluster->gatewayRunning = false;
  FileResponseInfo answer = notFound("x.cnf.xml");
  EXPECT_EQ(search.searchFileInOffCluster(answer), Outcome::Answer);
  EXPECT_EQ(answer.fileStatus, FILE_BUSY);
  EXPECT_EQ(search.parkedCount(), 0u);
}

TEST_F(OffClusterSearchTest, ServeAnswersOtherThanFoundGiveBusyAndAFailureRecord) {
  struct Case {
    SearchResult result;
    const char* state;  // the record afterwards; "" when it stays as it was
  };
  for (const Case& c : {Case{Busy, "Busy"}, Case{Fail, "Fail"}, Case{FileNotFound, "FileNotFound"},
                        Case{UNKNOWN_RESULT, "FileFound"}}) {
    SCOPED_TRACE(c.state);
    cluster->setRoute("x.cnf.xml", FileFound, 0, 0);
    FileResponseInfo answer = notFound("x.cnf.xml");
    ASSERT_EQ(search.searchFileInOffCluster(answer), Outcome::Parked);
    // The reply is keyed by the parked answer's name and request id, which is how it finds the
    // parked request.
    CSearchReq reply(answer.fileName.c_str(), answer.requestId, HTTPREQUEST);
    reply.mResult = c.result;
    reply.mClusterId = "cluster-c";
    std::optional<FileResponseInfo> out;
    EXPECT_EQ(search.ReceivedServeRsp(reply, out), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->fileStatus, FILE_BUSY);
    EXPECT_EQ(out->fileName, "x.cnf.xml");
    CRMDB_CLUSTERROUTEMAP row;
    ASSERT_TRUE(cluster->route("x.cnf.xml", row));
    EXPECT_EQ(row.requeststate, c.state);
    // Each recorded failure sets the count to 1 and takes the reply's cluster id and the fake
    // clock as its search time.
    if (c.result != UNKNOWN_RESULT) {
      EXPECT_EQ(row.count, 1);
      EXPECT_EQ(row.clusterid, "cluster-c");
      EXPECT_EQ(row.searchtime, static_cast<long>(cluster->clock.load()));
    }
  }
}

// A serve answer with no request parked under its id (the phone's request already answered, or
// the service stopping with no router left): the copy it brought is read by no one and removed;
// an answer that brought none leaves the file its name gives alone.
TEST_F(OffClusterSearchTest, AServeAnswerNoRequestWaitsForLeavesNoCopy) {
  // Copies of late answers lie in this cache folder, named after the file and request id.
  const auto folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
  struct Case {
    const char* name;
    SearchResult result;
    bool throughTheCallback;  // the service's callback, with no router object
    bool copyStays;
  };
  for (const Case& c : {Case{"found", FileFound, false, false}, Case{"busy", Busy, false, true},
                        Case{"found, no router", FileFound, true, false},
                        Case{"busy, no router", Busy, true, true}}) {
    SCOPED_TRACE(c.name);
    const auto copy = folder / "KXP0011223344AA.cnf.xml.41";
    std::ofstream(copy) << "abcdef";
    CSearchReq late("KXP0011223344AA.cnf.xml", 41, HTTPREQUEST);
    late.mResult = c.result;
    late.mDynFileName = copy.string();
    if (c.throughTheCallback) {
      // This path needs no ServeFile instance to exist, so the service callback has no router to
      // deliver to and returns -1.
      ASSERT_EQ(ServeFile::pServeFile.load(), nullptr);
      EXPECT_EQ(ReceivedServeRsp(late), -1);
    } else {
      std::optional<FileResponseInfo> out;
      EXPECT_EQ(search.ReceivedServeRsp(late, out), -1);
      EXPECT_FALSE(out);
    }
    // A found answer's copy is removed; a busy answer's file is left in place.
    EXPECT_EQ(std::filesystem::exists(copy), c.copyStays);
    // Removed so each case writes its own fresh copy.
    std::filesystem::remove(copy);
  }
}

// A fetched copy that is gone is not found; an empty one is found with no bytes.
TEST_F(OffClusterSearchTest, AFetchedCopyThatIsGoneIsNotFound) {
  // An empty file is created at an existing path, to tell it apart from a missing one.
  const auto empty = root.makeDir("/tmp") / "fetched-empty";
  std::ofstream(empty).close();
  struct Case {
    std::string path;
    FileStatus status;
  };
  for (const Case& c : {Case{(root.path() / "nothing-here").string(), FILE_NOT_FOUND},
                        Case{empty.string(), FILE_FOUND}}) {
    SCOPED_TRACE(c.path);
    cluster->setRoute("y.cnf.xml", FileFound, 0, 0);
    FileResponseInfo answer = notFound("y.cnf.xml");
    ASSERT_EQ(search.searchFileInOffCluster(answer), Outcome::Parked);
    CSearchReq reply("y.cnf.xml", 41, HTTPREQUEST);
    reply.mResult = FileFound;
    reply.mDynFileName = c.path;
    std::optional<FileResponseInfo> out;
    ASSERT_EQ(search.ReceivedServeRsp(reply, out), 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->fileStatus, c.status);
    // Both a missing and an empty fetched copy report a length of zero; only the status differs.
    EXPECT_EQ(out->fileContentLength, 0);
  }
}

}  // namespace
}  // namespace http_test
