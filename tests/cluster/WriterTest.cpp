// The writer manager and its writers, driven as the cluster clients drive them: a static file
// and a served file stored beneath the fetch folder, a pre-planted link never written through,
// names that would leave the folder refused, failed writes answered as failures once the client
// ends the transaction, a transaction the client broke off cleared away without an answer, a
// fetch asked again under the same transaction id written apart from the one that broke off,
// the pieces of interleaved transactions kept apart, and the writer each new fetch goes to.
#include "cluster/WriterMgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "cluster/ClusterClient.h"
#include "cluster/FetchTestSupport.h"
#include "http/SinkProcess.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlRouter.h"
#include "service/TraceCapture.h"
#include "support/TempRoot.h"

namespace {

namespace fs = std::filesystem;
using cluster_test::fileText;
using cluster_test::Gateway;
using cluster_test::ServeAnswers;

struct ClientTag {
  static constexpr const char* kName = "TestWriterClient";
};
using Client = http_test::SinkProcess<ClientTag>;

class WriterTest : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    start();
    folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
    client = Client::create(SdlProcessId(1, 600, 2, 1));
    Gateway::create(SdlProcessId(1, 600, 2, 1));
    ASSERT_FALSE(WriterMgr::create(client, &ServeAnswers::callback).isNull());
  }
  void send(SdlSignal& signal) {
    SdlSignalTag tag;
    tag.tagId = 1;
    SdlService::sdlRouter->route(client, SdlProcessId("WriterMgr"), tag, kNormalPriority, signal);
  }
  // Each step names its transaction and its fetch; a fetch is numbered after its transaction
  // unless the test gives it a number of its own (0).
  void open(std::uint32_t transId, const std::string& path, bool isStatic,
            std::uint64_t fetchId = 0) {
    CSearchMsg record("firmware/name", transId, TFTPREQUEST);
    record.mDynFileName = path;
    record.mIsStaticFile = isStatic;
    openRecord(record, fetchId);
  }
  // The FileOpen of a fetch for `record`, as the client sends it: found, from cluster "R" at
  // 10.9.0.2 unless the record says otherwise.
  void openRecord(CSearchMsg record, std::uint64_t fetchId = 0) {
    WriteReq req;
    req.WriterMsg = CWriterMsg(FileOpen, record.mTransId, record.mDynFileName);
    req.WriterMsg.mFetchId = fetchId != 0 ? fetchId : record.mTransId;
    record.mResult = FileFound;
    if (record.mClusterId.empty()) {
      record.mClusterId = "R";
    }
    if (record.mClusterIp.empty()) {
      record.mClusterIp = "10.9.0.2";
    }
    req.SearchMsg = record;
    send(req);
  }
  void write(std::uint32_t transId, const std::string& bytes, std::uint64_t fetchId = 0) {
    WriteReq req;
    req.WriterMsg = CWriterMsg(FileWrite, transId);
    req.WriterMsg.mFetchId = fetchId != 0 ? fetchId : transId;
    req.WriterMsg.setWriteData(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<std::int32_t>(bytes.size()));
    send(req);
  }
  void end(std::uint32_t transId, WriterAction action = FileClose, std::uint64_t fetchId = 0) {
    WriteReq req;
    req.WriterMsg = CWriterMsg(action, transId);
    req.WriterMsg.mFetchId = fetchId != 0 ? fetchId : transId;
    send(req);
  }
  std::string path(const std::string& name) const { return (folder / name).string(); }
  // What the folder holds, by name (temporary files included).
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  qtftp::test::TempRoot root;
  fs::path folder;
  SdlProcessId client;
};

TEST_F(WriterTest, StaticFileReplacesAPlantedLinkWithoutWritingThroughIt) {
  const fs::path victim = root.path() / "victim";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, folder / "app.loads");
  open(1, path("app.loads"), true);
  write(1, std::string(16384, 'a'));
  write(1, "tail");
  end(1);
  ASSERT_TRUE(Gateway::waitFor<SearchRsp>(1));
  const CSearchMsg answer = Gateway::all<SearchRsp>()[0].mSearchMsg;
  EXPECT_EQ(answer.mResult, FileFound);
  EXPECT_TRUE(answer.mIsStaticFile);
  EXPECT_EQ(answer.mTransId, 1u);
  // The name the route map keys the answer by, and the cluster and server that had the file.
  EXPECT_EQ(answer.mFilename, "firmware/name");
  EXPECT_EQ(answer.mClusterId, "R");
  EXPECT_EQ(answer.mClusterIp, "10.9.0.2");
  EXPECT_EQ(answer.mDynFileName, path("app.loads"));
  EXPECT_EQ(fileText(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(folder / "app.loads"));
  EXPECT_EQ(fileText(folder / "app.loads"), std::string(16384, 'a') + "tail");
  EXPECT_EQ(listing(), std::vector<std::string>{"app.loads"});
  EXPECT_TRUE(ServeAnswers::instance().all().empty());
}

TEST_F(WriterTest, ServedFileIsAnsweredThroughTheCallbackOnce) {
  // An authorised HTTP request's serve: the answer goes back to the HTTP side by its protocol,
  // with its authorisation, whatever the defaults of a record are.
  CSearchMsg record("KXP001122334455.cnf.xml", 77, HTTPREQUEST);
  record.mDynFileName = path("KXP001122334455.cnf.xml.77");
  record.isAuthReq = true;
  record.mClusterId = "cluster-b";
  record.mClusterIp = "10.9.0.7";
  openRecord(record);
  write(77, std::string(16384, 'x'));
  write(77, std::string(100, 'y'));
  end(77);
  ASSERT_TRUE(runtime_test::waitUntil([] { return !ServeAnswers::instance().all().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto answers = ServeAnswers::instance().all();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, 2);
  const CSearchReq& answer = answers[0].second;
  EXPECT_EQ(answer.mResult, FileFound);
  EXPECT_EQ(answer.mTransId, 77u);
  EXPECT_EQ(answer.mProtocolType, HTTPREQUEST);
  EXPECT_TRUE(answer.isAuthReq);
  EXPECT_FALSE(answer.mIsStaticFile);
  EXPECT_EQ(answer.mFilename, "KXP001122334455.cnf.xml");
  EXPECT_EQ(answer.mClusterId, "cluster-b");
  EXPECT_EQ(answer.mClusterIp, "10.9.0.7");
  EXPECT_EQ(answer.mDynFileName, path("KXP001122334455.cnf.xml.77"));
  EXPECT_EQ(fs::file_size(folder / "KXP001122334455.cnf.xml.77"), 16484u);
  EXPECT_TRUE(Gateway::all<SearchRsp>().empty());
}

// One transaction as the client ends it: FileClose (the client found the file; the writer's
// answer is the only one, a failure when its own file could not be written) or Write_Error (the
// exchange broke off and the client has answered; the writer only removes what it wrote).
struct EndCase {
  const char* name;
  bool isStatic;
  bool folderGone;  // the file cannot be opened: every step after FileOpen fails too
  WriterAction last;
  const char* answered;  // the writer's one answer, as "<search|serve> <result>"; "" for none
};

std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.name; }

class WriterEndTest : public WriterTest, public testing::WithParamInterface<EndCase> {};

TEST_P(WriterEndTest, TheClientsLastStepDecidesTheOneAnswer) {
  const EndCase& c = GetParam();
  if (c.folderGone) {
    fs::remove_all(folder);
  }
  const std::string target = path(c.isStatic ? "app.loads" : "KXP.cnf.xml.5");
  open(5, target, c.isStatic);
  write(5, std::string(16384, 'p'));
  write(5, "partial");
  end(5, c.last);
  std::vector<std::string> answers;
  const auto collect = [&] {
    answers.clear();
    for (const SearchRsp& rsp : Gateway::all<SearchRsp>()) {
      answers.push_back("search " + std::to_string(rsp.mSearchMsg.mResult) + " " +
                        std::to_string(rsp.mSearchMsg.mTransId));
    }
    for (const auto& [type, rsp] : ServeAnswers::instance().all()) {
      answers.push_back("serve " + std::to_string(rsp.mResult) + " " +
                        std::to_string(rsp.mTransId));
    }
    return !answers.empty();
  };
  if (*c.answered != '\0') {
    ASSERT_TRUE(runtime_test::waitUntil(collect));
  }
  // Only a closed, written file is kept; nothing partly written stays behind. A broken-off fetch
  // gets no answer to wait for: what it wrote is removed on the writer's thread (bounded wait).
  const bool kept = c.last == FileClose && !c.folderGone;
  const std::vector<std::string> left =
      kept ? std::vector<std::string>{fs::path(target).filename().string()}
           : std::vector<std::string>{};
  if (!c.folderGone) {
    runtime_test::waitUntil([&] { return listing() == left; });
    EXPECT_EQ(listing(), left);
  }
  EXPECT_EQ(fs::exists(target), kept);
  // Time for a second answer, or for the one a broken-off fetch must not get.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  collect();
  EXPECT_EQ(answers, *c.answered == '\0'
                         ? std::vector<std::string>{}
                         : std::vector<std::string>{std::string(c.answered) + " 5"});
}

// Results: FileNotFound 1, Busy 3, FileFound 15.
INSTANTIATE_TEST_SUITE_P(
    Ends, WriterEndTest,
    testing::Values(EndCase{"StaticClosed", true, false, FileClose, "search 15"},
                    EndCase{"StaticBrokenOff", true, false, Write_Error, ""},
                    EndCase{"StaticNotWrittenThenClosed", true, true, FileClose, "search 1"},
                    EndCase{"StaticNotWrittenThenBrokenOff", true, true, Write_Error, ""},
                    EndCase{"ServeClosed", false, false, FileClose, "serve 15"},
                    EndCase{"ServeBrokenOff", false, false, Write_Error, ""},
                    EndCase{"ServeNotWrittenThenClosed", false, true, FileClose, "serve 3"},
                    EndCase{"ServeNotWrittenThenBrokenOff", false, true, Write_Error, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A request whose fetch broke off is asked again at another address under the same transaction
// id: the second fetch has a number of its own and goes to the writer with the fewest fetches,
// and the end of the first (its partial file removed) touches nothing of the second, which is
// kept whole and answered once.
TEST_F(WriterTest, AFetchAskedAgainUnderTheSameIdIsWrittenApartFromTheOneThatBrokeOff) {
  const auto partSize = [&](std::uint64_t fetchId) {
    std::error_code missing;
    const auto size =
        fs::file_size(folder / (".app.loads." + std::to_string(fetchId) + ".part"), missing);
    return missing ? -1 : static_cast<int>(size);
  };
  open(5, path("app.loads"), true, 51);
  write(5, "half", 51);
  ASSERT_TRUE(runtime_test::waitUntil([&] { return partSize(51) == 4; }));
  open(5, path("app.loads"), true, 52);
  write(5, "whole", 52);
  ASSERT_TRUE(runtime_test::waitUntil([&] { return partSize(52) == 5; }));
  end(5, Write_Error, 51);
  ASSERT_TRUE(runtime_test::waitUntil([&] { return partSize(51) == -1; }));
  EXPECT_EQ(partSize(52), 5);
  end(5, FileClose, 52);
  ASSERT_TRUE(Gateway::waitFor<SearchRsp>(1));
  EXPECT_EQ(Gateway::all<SearchRsp>()[0].mSearchMsg.mResult, FileFound);
  EXPECT_EQ(Gateway::all<SearchRsp>()[0].mSearchMsg.mTransId, 5u);
  EXPECT_EQ(fileText(folder / "app.loads"), "whole");
  EXPECT_EQ(listing(), std::vector<std::string>{"app.loads"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Gateway::all<SearchRsp>().size(), 1u);
}

// The writer a new fetch goes to: the first, in process-id order (the order of creation), of
// those with the fewest fetches open. Each row opens and closes static fetches in turn ("o3"
// opens fetch 3, "c2" closes fetch 2 and waits until its writer has reported it) and gives, for
// fetches 1, 2, ... in order, the writer that took it: its place among the five.
struct ChoiceCase {
  const char* name;
  std::vector<std::string> steps;
  std::vector<int> writers;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c) { return out << c.name; }

class WriterChoiceTest : public WriterTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(WriterChoiceTest, ANewFetchGoesToTheFirstOfTheLeastLoadedWriters) {
  const ChoiceCase& c = GetParam();
  const auto name = [](std::uint32_t t) { return "f" + std::to_string(t) + ".loads"; };
  std::set<std::uint32_t> opened;
  std::size_t closed = 0;
  // The signals each process takes, traced as it takes them.
  SdlService::mTraceFlag = 1;
  SdlService::mTraceTypeFlags = 0xFFFFFFFFu;
  const auto reportsTaken = [&] {
    std::size_t taken = 0;
    for (const auto& line : log->lines()) {
      taken += line.type == SdlSystemLog::SdlSig && line.signal == "WriterRsp" ? 1 : 0;
    }
    return taken;
  };
  const auto close = [&](std::uint32_t t) {
    end(t);
    opened.erase(t);
    ASSERT_TRUE(Gateway::waitFor<SearchRsp>(++closed));
    // The writer reports the fetch complete to the manager right after its answer: the next
    // fetch is opened once the manager has taken that report.
    ASSERT_TRUE(runtime_test::waitUntil([&] { return reportsTaken() >= closed; }));
  };
  for (const std::string& step : c.steps) {
    const auto t = static_cast<std::uint32_t>(std::stoul(step.substr(1)));
    if (step[0] == 'o') {
      open(t, path(name(t)), true);
      opened.insert(t);
    } else {
      ASSERT_NO_FATAL_FAILURE(close(t));
    }
  }
  for (const std::uint32_t t : std::set<std::uint32_t>(opened)) {
    ASSERT_NO_FATAL_FAILURE(close(t));
  }
  // Each fetch's writer, by the sender of its answer.
  std::map<std::uint32_t, SdlProcessId> byFetch;
  std::set<SdlProcessId> writers;
  for (const SearchRsp& rsp : Gateway::all<SearchRsp>()) {
    byFetch[rsp.mSearchMsg.mTransId] = rsp.mSenderPid;
    writers.insert(rsp.mSenderPid);
  }
  ASSERT_EQ(writers.size(), static_cast<std::size_t>(WriterMgr::kWriterCount));
  std::vector<int> places;
  for (const auto& [t, writer] : byFetch) {
    places.push_back(static_cast<int>(std::distance(writers.begin(), writers.find(writer))));
  }
  EXPECT_EQ(places, c.writers);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, WriterChoiceTest,
    testing::Values(
        // All five idle: in creation order; all busy with one: the first again.
        ChoiceCase{"FiveInCreationOrderThenTheFirstAgain",
                   {"o1", "o2", "o3", "o4", "o5", "o6"},
                   {0, 1, 2, 3, 4, 0}},
        // Loads 1 0 0 1 1: the second and third hold the fewest; the second wins.
        ChoiceCase{"TheFirstOfTwoLeastLoadedWins",
                   {"o1", "o2", "o3", "o4", "o5", "c3", "c2", "o6"},
                   {0, 1, 2, 3, 4, 1}},
        // Loads 2 1 1 0 1: the fourth, later than writers with more, holds the fewest.
        ChoiceCase{"ALaterWriterWithFewerWins",
                   {"o1", "o2", "o3", "o4", "o5", "o6", "c4", "o7"},
                   {0, 1, 2, 3, 4, 0, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriterTest, NamesOutsideTheFolderAreRefusedAndAnsweredNotFound) {
  const std::vector<std::string> paths = {
      path(".."),
      path("."),
      path(""),
      (root.path() / "elsewhere").string(),
      path("sub/x"),
      "relative.loads",
      path("a\\..\\..\\b"),
  };
  std::uint32_t transId = 100;
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    open(++transId, p, true);
    write(transId, "bytes");
    end(transId);
    ASSERT_TRUE(Gateway::waitFor<SearchRsp>(transId - 100));
    // A static file that could not be stored is not found here, never found.
    EXPECT_EQ(Gateway::all<SearchRsp>().back().mSearchMsg.mResult, FileNotFound);
  }
  EXPECT_TRUE(listing().empty());
  EXPECT_FALSE(fs::exists(root.path() / "elsewhere"));
  // The later pieces of a refused transaction made no answer of their own.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Gateway::all<SearchRsp>().size(), paths.size());
}

TEST_F(WriterTest, FailedStaticWriteIsNotFound) {
  fs::remove_all(folder);
  open(7, path("app.loads"), true);
  write(7, "bytes");
  end(7);
  ASSERT_TRUE(Gateway::waitFor<SearchRsp>(1));
  EXPECT_EQ(Gateway::all<SearchRsp>()[0].mSearchMsg.mResult, FileNotFound);
}

TEST_F(WriterTest, PiecesOfUnknownTransactionsAreDropped) {
  qtftp::test::TraceCapture trace;
  write(42, "stray");
  end(42);
  // Each is dropped by the manager, which says so; nothing reaches a writer.
  EXPECT_TRUE(runtime_test::waitUntil([&] {
    return trace.count("WriterMgr: request [1] for unknown transaction [42] dropped") == 1 &&
           trace.count("WriterMgr: request [2] for unknown transaction [42] dropped") == 1;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time for an answer too many
  EXPECT_TRUE(Gateway::all<SearchRsp>().empty());
  EXPECT_TRUE(ServeAnswers::instance().all().empty());
  EXPECT_TRUE(listing().empty());
}

TEST_F(WriterTest, InterleavedTransactionsKeepTheirOwnPieces) {
  // More transactions than writers, written in rounds: each file gets only its own pieces, in
  // order, whichever writer took it.
  constexpr std::uint32_t kTransactions = WriterMgr::kWriterCount + 2;
  for (std::uint32_t t = 1; t <= kTransactions; ++t) {
    open(t, path("file" + std::to_string(t) + ".cnf.xml." + std::to_string(t)), false);
  }
  for (int round = 0; round < 3; ++round) {
    for (std::uint32_t t = 1; t <= kTransactions; ++t) {
      write(t, std::to_string(t) + ":" + std::to_string(round) + ";");
    }
  }
  for (std::uint32_t t = 1; t <= kTransactions; ++t) {
    end(t);
  }
  ASSERT_TRUE(runtime_test::waitUntil(
      [&] { return ServeAnswers::instance().all().size() == kTransactions; }));
  for (std::uint32_t t = 1; t <= kTransactions; ++t) {
    const std::string s = std::to_string(t);
    EXPECT_EQ(fileText(folder / ("file" + s + ".cnf.xml." + s)), s + ":0;" + s + ":1;" + s + ":2;");
  }
}

}  // namespace
