// The writer manager and its writers, driven as the cluster clients drive them: a static file
// and a served file stored beneath the fetch folder, a pre-planted link never written through,
// names that would leave the folder refused, failed writes answered as failures once the client
// ends the transaction, a transaction the client broke off cleared away without an answer, and
// the pieces of interleaved transactions kept apart.
#include "cluster/WriterMgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "cluster/ClusterClient.h"
#include "cluster/FetchTestSupport.h"
#include "http/SinkProcess.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlRouter.h"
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
  void open(std::uint32_t transId, const std::string& path, bool isStatic) {
    WriteReq req;
    req.WriterMsg = CWriterMsg(FileOpen, transId, path);
    req.SearchMsg = CSearchMsg("firmware/name", transId, TFTPREQUEST);
    req.SearchMsg.mResult = FileFound;
    req.SearchMsg.mDynFileName = path;
    req.SearchMsg.mIsStaticFile = isStatic;
    req.SearchMsg.mClusterIp = "10.9.0.2";
    send(req);
  }
  void write(std::uint32_t transId, const std::string& bytes) {
    WriteReq req;
    req.WriterMsg = CWriterMsg(FileWrite, transId);
    req.WriterMsg.setWriteData(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<std::int32_t>(bytes.size()));
    send(req);
  }
  void end(std::uint32_t transId, WriterAction action = FileClose) {
    WriteReq req;
    req.WriterMsg = CWriterMsg(action, transId);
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
  EXPECT_EQ(answer.mDynFileName, path("app.loads"));
  EXPECT_EQ(fileText(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(folder / "app.loads"));
  EXPECT_EQ(fileText(folder / "app.loads"), std::string(16384, 'a') + "tail");
  EXPECT_EQ(listing(), std::vector<std::string>{"app.loads"});
  EXPECT_TRUE(ServeAnswers::instance().all().empty());
}

TEST_F(WriterTest, ServedFileIsAnsweredThroughTheCallbackOnce) {
  open(77, path("KXP001122334455.cnf.xml.77"), false);
  write(77, std::string(16384, 'x'));
  write(77, std::string(100, 'y'));
  end(77);
  ASSERT_TRUE(runtime_test::waitUntil([] { return !ServeAnswers::instance().all().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto answers = ServeAnswers::instance().all();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, 2);
  EXPECT_EQ(answers[0].second.mResult, FileFound);
  EXPECT_EQ(answers[0].second.mClusterIp, "10.9.0.2");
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
  // Time for a second answer, or for the one a broken-off fetch must not get.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  collect();
  EXPECT_EQ(answers, *c.answered == '\0'
                         ? std::vector<std::string>{}
                         : std::vector<std::string>{std::string(c.answered) + " 5"});
  // Only a closed, written file is kept; nothing partly written stays behind.
  const bool kept = c.last == FileClose && !c.folderGone;
  EXPECT_EQ(fs::exists(target), kept);
  if (!c.folderGone) {
    EXPECT_EQ(listing(), kept ? std::vector<std::string>{fs::path(target).filename().string()}
                              : std::vector<std::string>{});
  }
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

// A request whose fetch broke off is asked again at another address under the same id: its
// second fetch stays with the writer of the first, also when the first is reported complete
// after the second has begun, so the second one's pieces and its end still reach it.
TEST_F(WriterTest, AFetchAskedAgainUnderTheSameIdKeepsItsWriter) {
  const fs::path part = folder / ".app.loads.5.part";
  const auto partSize = [&] {
    std::error_code missing;
    const auto size = fs::file_size(part, missing);
    return missing ? -1 : static_cast<int>(size);
  };
  open(5, path("app.loads"), true);
  write(5, "half");
  ASSERT_TRUE(runtime_test::waitUntil([&] { return partSize() == 4; }));
  end(5, Write_Error);
  open(5, path("app.loads"), true);
  // An empty file again: the writer has ended the first fetch, and reported it, before it
  // opened the second.
  ASSERT_TRUE(runtime_test::waitUntil([&] { return partSize() == 0; }));
  write(5, "whole");
  end(5);
  ASSERT_TRUE(Gateway::waitFor<SearchRsp>(1));
  EXPECT_EQ(Gateway::all<SearchRsp>()[0].mSearchMsg.mResult, FileFound);
  EXPECT_EQ(fileText(folder / "app.loads"), "whole");
  EXPECT_EQ(listing(), std::vector<std::string>{"app.loads"});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Gateway::all<SearchRsp>().size(), 1u);
}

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
  write(42, "stray");
  end(42);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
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
