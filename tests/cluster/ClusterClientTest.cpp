// The cluster client against a peer peer on real loopback sockets, with the real writer
// manager and writers storing what it fetches under a private root: heartbeat and version
// query, a static file and a served file stored, every kind of answer (404, 503, 401, a slow
// body, a header split over reads, a longer body than announced, a huge Content-length, a
// static file's body cut off by a stall or a close), stray bytes after an answer or while idle,
// a connection lost while idle and a request held for the new one, two fetches under one
// transaction id side by side, names that are never asked for, and a peer that is not there or
// does not answer a new connection.
#include "cluster/ClusterClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "cluster/FetchTestSupport.h"
#include "cluster/ScriptedPeer.h"
#include "cluster/WriterMgr.h"
#include "http/SinkProcess.h"
#include "net/NetFixture.h"
#include "runtime/SdlRouter.h"
#include "service/TraceCapture.h"
#include "servicecore/ClusterServices.h"
#include "support/TempRoot.h"

namespace {

namespace fs = std::filesystem;
using cluster_test::fileText;
using cluster_test::Gateway;
using cluster_test::ScriptedPeer;
using cluster_test::ServeAnswers;

struct ParentTag {
  static constexpr const char* kName = "TestCluster";
};
using Parent = http_test::SinkProcess<ParentTag>;

constexpr const char* kVersion = "9.1.2-3";

// The peer's usual behaviour: no answer to the heartbeat, the version, and `other` for the rest.
ScriptedPeer::Script peerScript(
    std::function<std::vector<ScriptedPeer::Step>(const std::string&)> other) {
  return [other](const std::string& name) -> std::vector<ScriptedPeer::Step> {
    if (name == "HEART_BEAT") {
      return {};
    }
    if (name == "Version.txt") {
      return ScriptedPeer::once(ScriptedPeer::answer("200 OK", kVersion));
    }
    return other(name);
  };
}

class ClusterClientTest : public net_test::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
    parent = Parent::create(owner->processId());
    Gateway::create(owner->processId());
    ASSERT_FALSE(WriterMgr::create(owner->processId(), &ServeAnswers::callback).isNull());
  }

  // A client of the peer peer, up and through its version query.
  void startClient(ScriptedPeer& peer, unsigned readMillis = 10000, unsigned hbMillis = 200) {
    ClusterClientOptions options;
    options.hbMillis = hbMillis;
    options.readReqMillis = readMillis;
    startClientWith(peer, options);
  }
  void startClientWith(ScriptedPeer& peer, ClusterClientOptions options) {
    options.peerPort = peer.port();
    client = ClusterClient::create(parent, "127.0.0.1", 1, options);
    ASSERT_FALSE(client.isNull());
    ASSERT_TRUE(Parent::waitFor<VersionRsp>(1));
  }
  void send(SdlSignal& signal) {
    SdlSignalTag tag;
    tag.tagId = 1;
    SdlService::sdlRouter->route(parent, client, tag, kNormalPriority, signal);
  }
  CSearchMsg search(const std::string& name, std::uint32_t transId, bool isStatic,
                    IntraClusterResult previous = ic_Searching) {
    SearchReq req;
    req.mSearchMsg = CSearchMsg(name.c_str(), transId, HTTPREQUEST);
    req.mSearchMsg.mIsStaticFile = isStatic;
    req.mSearchMsg.mIcResult = previous;
    req.mSearchMsg.mClusterId = "peer-1";
    const std::size_t before = Parent::all<SearchRsp>().size();
    send(req);
    EXPECT_TRUE(Parent::waitFor<SearchRsp>(before + 1));
    const auto answers = Parent::all<SearchRsp>();
    return answers.size() > before ? answers[before].mSearchMsg : CSearchMsg();
  }

  // The names in the fetch folder, sorted.
  [[nodiscard]] std::vector<std::string> storedNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The copy a writer stored for a static search of `name`, as its answer names it.
  static fs::path storedCopy(const std::string& name) {
    for (const SearchRsp& rsp : Gateway::all<SearchRsp>()) {
      if (rsp.mSearchMsg.mFilename == name) {
        return rsp.mSearchMsg.mDynFileName;
      }
    }
    return {};
  }

  qtftp::test::TempRoot root;
  fs::path folder;
  SdlProcessId parent;
  SdlProcessId client;
};

TEST_F(ClusterClientTest, HeartbeatThenPeerUpThenVersion) {
  ScriptedPeer peer(
      peerScript([](const std::string&) { return std::vector<ScriptedPeer::Step>{}; }));
  startClient(peer);
  const auto requests = peer.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0],
            "GET HEART_BEAT HTTP/1.1\r\nMessage-ID: 0\r\nKeep-Alive: -1\r\nProxyReq: 1\r\n"
            "Connection: keep-alive\r\n\r\n");
  EXPECT_EQ(peer.names()[1], "Version.txt");
  EXPECT_EQ(Parent::all<RemotePeerUp>().size(), 1u);
  const auto versions = Parent::all<VersionRsp>();
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_EQ(versions[0].VersionInfo.versionInfo, kVersion);
  EXPECT_TRUE(versions[0].ClusterId.clusterId.empty());
}

TEST_F(ClusterClientTest, OnlyAFoundVersionFileIsAVersion) {
  // The header first, the body after it: the body of a not-found answer is no version.
  ScriptedPeer peer([](const std::string& name) -> std::vector<ScriptedPeer::Step> {
    if (name == "HEART_BEAT") {
      return {};
    }
    const std::string answer = name == "Version.txt"
                                   ? ScriptedPeer::answer("404 Not Found", "no such file")
                                   : ScriptedPeer::answer("404 Not Found", "");
    const std::size_t head = answer.find("\r\n\r\n") + 4;
    return {{answer.substr(0, head), 0}, {answer.substr(head), 100}};
  });
  ClusterClientOptions options;
  options.peerPort = peer.port();
  options.hbMillis = 200;
  client = ClusterClient::create(parent, "127.0.0.1", 1, options);
  ASSERT_TRUE(Parent::waitFor<RemotePeerUp>(1));
  // A request waits for the version query to end, then goes out.
  EXPECT_EQ(search("a.cnf.xml", 1, false).mIcResult, ic_FileNotFound);
  EXPECT_TRUE(Parent::all<VersionRsp>().empty());
}

TEST_F(ClusterClientTest, StaticFileFoundIsStoredUnderItsNameAndFetchId) {
  const std::string body(40000, 'f');
  ScriptedPeer peer(peerScript([&](const std::string&) {
    const std::string answer = ScriptedPeer::answer("200 OK", body);
    // In three pieces, so that the body crosses several reads.
    return std::vector<ScriptedPeer::Step>{
        {answer.substr(0, 100), 0}, {answer.substr(100, 20000), 20}, {answer.substr(20100), 20}};
  }));
  startClient(peer);
  const CSearchMsg rsp = search("firmware/app.loads", 4711, true);
  EXPECT_EQ(rsp.mIcResult, ic_FileFound);
  EXPECT_EQ(rsp.mTransId, 4711u);
  EXPECT_TRUE(rsp.mIsStaticFile);
  ASSERT_TRUE(Gateway::waitFor<SearchRsp>(1));
  const CSearchMsg stored = Gateway::all<SearchRsp>()[0].mSearchMsg;
  EXPECT_EQ(stored.mResult, FileFound);
  EXPECT_TRUE(stored.mIsStaticFile);
  // The first fetch of the test's process: fetch id 1.
  EXPECT_EQ(stored.mDynFileName, (folder / "app.loads.1").string());
  EXPECT_EQ(fileText(folder / "app.loads.1"), body);
  EXPECT_EQ(peer.names().back(), "firmware/app.loads");
  // A serve carries the last search's transaction id as its message id, not its own.
  ServeReq serve;
  serve.mSearchMsg = CSearchMsg("other.cnf.xml", 77, TFTPREQUEST);
  send(serve);
  ASSERT_TRUE(Parent::waitFor<ServeRsp>(1));
  EXPECT_EQ(peer.names().back(), "other.cnf.xml");
  EXPECT_NE(peer.requests().back().find("Message-ID: 4711\r\n"), std::string::npos);
}

TEST_F(ClusterClientTest, ServedFileIsStoredWithTheTransactionIdAndAnsweredByTheWriter) {
  ScriptedPeer peer(peerScript([](const std::string&) {
    return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "<x/>"));
  }));
  startClient(peer);
  ServeReq req;
  req.mSearchMsg = CSearchMsg("KXP001122334455.cnf.xml", 77, HTTPREQUEST);
  req.mSearchMsg.isAuthReq = true;
  send(req);
  ASSERT_TRUE(Parent::waitFor<ServeRsp>(1));
  const CSearchMsg rsp = Parent::all<ServeRsp>()[0].mSearchMsg;
  EXPECT_EQ(rsp.mIcResult, ic_FileFound);
  EXPECT_EQ(rsp.mResult, FileFound);
  EXPECT_EQ(rsp.mClusterIp, "127.0.0.1");
  EXPECT_TRUE(rsp.isAuthReq);
  ASSERT_TRUE(runtime_test::waitUntil([] { return ServeAnswers::instance().all().size() == 1; }));
  const auto [type, answer] = ServeAnswers::instance().all()[0];
  EXPECT_EQ(type, 2);
  EXPECT_EQ(answer.mResult, FileFound);
  EXPECT_EQ(answer.mDynFileName, (folder / "KXP001122334455.cnf.xml.77").string());
  EXPECT_EQ(fileText(folder / "KXP001122334455.cnf.xml.77"), "<x/>");
}

// One search against a peer that answers as peer; the outcome, and that the client serves
// the next request afterwards (on the same or a new connection). A static file's body that
// breaks off is answered by the client alone: the writer removes what it had written and gives
// no answer of its own.
struct AnswerCase {
  const char* name;
  std::vector<ScriptedPeer::Step> steps;
  IntraClusterResult expected;
  bool closesConnection;
  bool isStatic = false;
  std::string refused = "";  // why the client refused the answer, as its error trace says
};

std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.name; }

class ClusterClientAnswerTest : public ClusterClientTest,
                                public testing::WithParamInterface<AnswerCase> {};

TEST_P(ClusterClientAnswerTest, OneAnswerThenTheClientGoesOn) {
  const AnswerCase& c = GetParam();
  ScriptedPeer peer(peerScript([&](const std::string& name) {
    if (name == "after.cnf.xml") {
      return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
    }
    return c.steps;
  }));
  qtftp::test::TraceCapture trace;
  // A short read time-out for the stalled body; the other cases answer long before it.
  startClient(peer, 1000);
  const CSearchMsg rsp = search("KXP001122334455.cnf.xml", 5, c.isStatic);
  EXPECT_EQ(trace.count("ClusterClient: answer from [127.0.0.1] refused: "),
            c.refused.empty() ? 0u : 1u);
  if (!c.refused.empty()) {
    EXPECT_EQ(trace.count("ClusterClient: answer from [127.0.0.1] refused: " + c.refused), 1u);
  }
  EXPECT_EQ(rsp.mIcResult, c.expected);
  EXPECT_EQ(Parent::all<SearchRsp>().size(), 1u);
  // The client serves the next request; after a broken exchange on a new connection, once it
  // is up again.
  if (c.closesConnection) {
    ASSERT_TRUE(Parent::waitFor<VersionRsp>(2));
  }
  const CSearchMsg next = search("after.cnf.xml", 6, false);
  EXPECT_EQ(next.mIcResult, ic_FileNotFound);
  EXPECT_EQ(peer.accepted(), c.closesConnection ? 2u : 1u);
  // A connection that broke is reported lost before the answer: the per-cluster process hands
  // the client nothing more until it is up again, whatever the answer.
  EXPECT_EQ(
      Parent::names(),
      c.closesConnection
          ? (std::vector<std::string>{"RemotePeerUp", "VersionRsp", "RemotePeerLost", "SearchRsp",
                                      "RemotePeerUp", "VersionRsp", "SearchRsp"})
          : (std::vector<std::string>{"RemotePeerUp", "VersionRsp", "SearchRsp", "SearchRsp"}));
  // Nothing stored, no partly written file left (a writer removes it on its own thread), and
  // no answer from a writer.
  EXPECT_TRUE(runtime_test::waitUntil([&] { return fs::is_empty(folder); }));
  EXPECT_TRUE(Gateway::all<SearchRsp>().empty());
  EXPECT_TRUE(ServeAnswers::instance().all().empty());
}

const std::string kFound = ScriptedPeer::answer("200 OK", "abcdef");

// "200 OK" with the body "abcdef" behind a header of `headerBytes` bytes, its blank line
// included.
std::string foundBehindAHeaderOf(std::size_t headerBytes) {
  const std::string start = "HTTP/1.1 200 OK\r\nContent-length: 6\r\nX-Pad: ";
  return start + std::string(headerBytes - start.size() - 4, 'p') + "\r\n\r\nabcdef";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ClusterClientAnswerTest,
    testing::Values(
        AnswerCase{"Found", ScriptedPeer::once(kFound), ic_FileFound, false},
        AnswerCase{"NotFound", ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", "gone")),
                   ic_FileNotFound, false},
        AnswerCase{"Busy", ScriptedPeer::once(ScriptedPeer::answer("503 Service Unavailable", "")),
                   ic_Busy, false},
        AnswerCase{"Unauthorized",
                   ScriptedPeer::once(ScriptedPeer::answer("401 Unauthorized", "no")), ic_Error,
                   false},
        AnswerCase{"HeaderSplitOverReads",
                   {{kFound.substr(0, 7), 0}, {kFound.substr(7, 12), 50}, {kFound.substr(19), 50}},
                   ic_FileFound,
                   false},
        AnswerCase{"SlowBody",
                   {{"HTTP/1.1 200 OK\r\nContent-length: 100\r\n\r\nonly a little", 0}},
                   ic_ReadTimeOut,
                   true},
        AnswerCase{"BodyLongerThanAnnounced",
                   ScriptedPeer::once("HTTP/1.1 200 OK\r\nContent-length: 2\r\n\r\nabcdef"),
                   ic_Error, true, false, "answer longer than its Content-length"},
        AnswerCase{"HugeContentLength",
                   ScriptedPeer::once("HTTP/1.1 200 OK\r\nContent-length: 99999999999\r\n\r\n"),
                   ic_Error, true, false, "Content-length out of bounds"},
        // The header buffer's size is the longest header taken; one byte more is refused.
        AnswerCase{"HeaderAtItsLimit",
                   ScriptedPeer::once(foundBehindAHeaderOf(HttpMsg::kMsgBufSize)), ic_FileFound,
                   false},
        AnswerCase{"HeaderOneByteTooLong",
                   ScriptedPeer::once(foundBehindAHeaderOf(HttpMsg::kMsgBufSize + 1)), ic_Error,
                   true, false, "answer header too long"},
        AnswerCase{"StaticBodyStalls", ScriptedPeer::cutOff(std::string(3000, 's'), false),
                   ic_ReadTimeOut, true, true},
        AnswerCase{"StaticBodyCutByClose", ScriptedPeer::cutOff(std::string(3000, 'c'), true),
                   ic_ConnectionClosed, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Two fetches under one transaction id, as an HTTP request and a TFTP request can hold it (each
// protocol counts its own, and a search record carries TFTPREQUEST whichever protocol asked),
// side by side on two clients whose peers dribble 40000 bytes each, 5000 at a time: every file
// is stored apart and whole, byte for byte, and every fetch is answered once by its writer.
// Also two static searches of names from two folders of the peer with one last component. Fetch
// ids count from 1 in each test's process.
struct SameIdFetch {
  bool serve;
  ProtocolType protocol;
  const char* name;
};

struct SameIdCase {
  const char* name;
  SameIdFetch fetches[2];            // the first from peer "a", the second from peer "b"
  std::vector<std::string> stored;   // the folder afterwards, each as "<file> <peer>"
  std::vector<std::string> answers;  // the writers' answers, sorted
};

std::ostream& operator<<(std::ostream& out, const SameIdCase& c) { return out << c.name; }

class ClusterClientSameIdTest : public ClusterClientTest,
                                public testing::WithParamInterface<SameIdCase> {
 protected:
  // 40000 bytes from each peer, its pieces tagged "a0".."a7" or "b0".."b7".
  static std::string body(char peer) { return ScriptedPeer::taggedPieces(peer, 8, 5000); }
  static ScriptedPeer::Script dribbling(char peer) {
    return peerScript(
        [peer](const std::string&) { return ScriptedPeer::dribble(body(peer), 5000, 30); });
  }
  static std::string described(const char* kind, const CSearchReq& r) {
    return std::string(kind) + " " + r.mFilename + " trans=" + std::to_string(r.mTransId) +
           " proto=" + std::to_string(r.mProtocolType) + " result=" + std::to_string(r.mResult) +
           " dyn=" + fs::path(r.mDynFileName).filename().string();
  }
};

TEST_P(ClusterClientSameIdTest, FetchesUnderOneIdAreStoredApartAndAnsweredOnceEach) {
  const SameIdCase& c = GetParam();
  ScriptedPeer peerA(dribbling('a'));
  ScriptedPeer peerB(dribbling('b'));
  SdlProcessId clients[2];
  ScriptedPeer* peers[2] = {&peerA, &peerB};
  for (int i = 0; i < 2; ++i) {
    ClusterClientOptions options;
    options.peerPort = peers[i]->port();
    options.hbMillis = 200;
    clients[i] = ClusterClient::create(parent, "127.0.0.1", 1, options);
    ASSERT_FALSE(clients[i].isNull());
    ASSERT_TRUE(Parent::waitFor<VersionRsp>(i + 1));
  }
  for (int i = 0; i < 2; ++i) {
    const SameIdFetch& f = c.fetches[i];
    const CSearchMsg record(f.name, 2, f.protocol);
    SdlSignalTag tag;
    tag.tagId = 1;
    if (f.serve) {
      ServeReq req;
      req.mSearchMsg = record;
      SdlService::sdlRouter->route(parent, clients[i], tag, kNormalPriority, req);
    } else {
      SearchReq req;
      req.mSearchMsg = record;
      req.mSearchMsg.mIsStaticFile = true;
      SdlService::sdlRouter->route(parent, clients[i], tag, kNormalPriority, req);
    }
    // The second fetch begins once the first has its file (and so its fetch id, 1), while the
    // first still has most of its body to come: the two run side by side, in a known order.
    if (i == 0) {
      ASSERT_TRUE(runtime_test::waitUntil([&] { return !fs::is_empty(folder); }));
    }
  }
  std::vector<std::string> answers;
  const auto collect = [&] {
    answers.clear();
    for (const SearchRsp& rsp : Gateway::all<SearchRsp>()) {
      answers.push_back(described("search", rsp.mSearchMsg));
    }
    for (const auto& [type, rsp] : ServeAnswers::instance().all()) {
      answers.push_back(described(type == 2 ? "serve" : "other", rsp));
    }
    std::sort(answers.begin(), answers.end());
    return answers.size() >= 2;
  };
  ASSERT_TRUE(runtime_test::waitUntil(collect)) << testing::PrintToString(answers);
  // Time for an answer too many.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  collect();
  EXPECT_EQ(answers, c.answers);
  // Both clients found their files and told their cluster so.
  EXPECT_EQ(Parent::all<SearchRsp>().size() + Parent::all<ServeRsp>().size(), 2u);
  std::vector<std::string> stored;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string text = fileText(entry.path());
    const std::string from = text == body('a') ? "a" : text == body('b') ? "b" : "neither";
    stored.push_back(entry.path().filename().string() + " " + from);
  }
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Fetches, ClusterClientSameIdTest,
    testing::Values(
        SameIdCase{"TwoStaticSearches",
                   {{false, TFTPREQUEST, "col-h.dat"}, {false, TFTPREQUEST, "col-t.dat"}},
                   {"col-h.dat.1 a", "col-t.dat.2 b"},
                   {"search col-h.dat trans=2 proto=0 result=15 dyn=col-h.dat.1",
                    "search col-t.dat trans=2 proto=0 result=15 dyn=col-t.dat.2"}},
        // Names from two folders of the peer share their last component: each copy is its own.
        SameIdCase{"TwoStaticSearchesOfOneLastComponent",
                   {{false, HTTPREQUEST, "a/x.dat"}, {false, TFTPREQUEST, "b/x.dat"}},
                   {"x.dat.1 a", "x.dat.2 b"},
                   {"search a/x.dat trans=2 proto=1 result=15 dyn=x.dat.1",
                    "search b/x.dat trans=2 proto=0 result=15 dyn=x.dat.2"}},
        SameIdCase{"AnHttpAndATftpServeOfOneName",
                   {{true, HTTPREQUEST, "KXP0011.cnf.xml"}, {true, TFTPREQUEST, "KXP0011.cnf.xml"}},
                   {"KXP0011.cnf.xml.2 a", "KXP0011.cnf.xml.tftp.2 b"},
                   {"serve KXP0011.cnf.xml trans=2 proto=0 result=15 dyn=KXP0011.cnf.xml.tftp.2",
                    "serve KXP0011.cnf.xml trans=2 proto=1 result=15 dyn=KXP0011.cnf.xml.2"}},
        SameIdCase{"AStaticSearchAndAServe",
                   {{false, TFTPREQUEST, "col-h.dat"}, {true, HTTPREQUEST, "col-t.cnf.xml"}},
                   {"col-h.dat.1 a", "col-t.cnf.xml.2 b"},
                   {"search col-h.dat trans=2 proto=0 result=15 dyn=col-h.dat.1",
                    "serve col-t.cnf.xml trans=2 proto=1 result=15 dyn=col-t.cnf.xml.2"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Stray bytes on a kept-alive connection: past an answer's announced end (in a later read than
// the body's end, while the client is idle, or with the body's end while the next request waits
// at the client), or ahead of the next request's answer. The connection is out of step, so the
// client closes it and comes up on a new one. The answer already given stands (its file is
// kept), and each later file is read from its own answer, never from the stray bytes: a
// request that finds them waiting, or takes them for its answer's start, is held and asked
// again on the new connection. The bodies are longer than a first read, so the stray bytes can
// never share a read with the body's end.
enum class Stray {
  InALaterPacket,       // sent by the peer right behind the answer, in a packet of their own
  WhileIdle,            // pushed once the answer is in and the client is idle
  WhileARequestWaits,   // with the body's end, while the next request waits at the client
  AfterTheNextRequest,  // as soon as the next request is in, ahead of its answer
};

struct ExtraBytesCase {
  const char* name;
  std::string extra;
  Stray when;
  std::vector<std::vector<std::string>> asked;  // the names asked on each connection
  std::string trace;                            // the client's out-of-step line
};

std::ostream& operator<<(std::ostream& out, const ExtraBytesCase& c) { return out << c.name; }

class ClusterClientExtraBytesTest : public ClusterClientTest,
                                    public testing::WithParamInterface<ExtraBytesCase> {
 protected:
  void ask(const std::string& name, std::uint32_t transId) {
    SearchReq req;
    req.mSearchMsg = CSearchMsg(name.c_str(), transId, HTTPREQUEST);
    req.mSearchMsg.mIsStaticFile = true;
    send(req);
  }
};

TEST_P(ClusterClientExtraBytesTest, StrayBytesCloseTheConnectionAndEachFileIsItsOwn) {
  const ExtraBytesCase& c = GetParam();
  qtftp::test::TraceCapture trace;
  const std::map<std::string, std::string> bodies = {{"firmware/a.loads", std::string(2000, 'a')},
                                                     {"firmware/b.loads", std::string(2500, 'b')},
                                                     {"firmware/c.loads", std::string(1500, 'c')}};
  int askedForB = 0;  // the peer's thread only
  ScriptedPeer peer(peerScript([&](const std::string& name) {
    std::vector<ScriptedPeer::Step> steps{{ScriptedPeer::answer("200 OK", bodies.at(name)), 0}};
    if (name == "firmware/a.loads" && c.when == Stray::InALaterPacket) {
      steps.push_back({c.extra, 50});
    }
    if (name == "firmware/a.loads" && c.when == Stray::WhileARequestWaits) {
      steps[0].bytes += c.extra;
      steps[0].gated = true;
    }
    if (name == "firmware/b.loads" && c.when == Stray::AfterTheNextRequest && askedForB++ == 0) {
      steps[0].pauseMillis = 50;
      steps.insert(steps.begin(), {c.extra, 0});
    }
    return steps;
  }));
  startClient(peer);
  if (c.when == Stray::WhileARequestWaits) {
    // The second search reaches the client while the first one's answer is held at the peer:
    // it waits there and is due to go out as soon as that answer has ended.
    ask("firmware/a.loads", 1);
    ASSERT_TRUE(runtime_test::waitUntil([&] { return peer.requests().size() == 3; }));
    ask("firmware/b.loads", 2);
    peer.openGate();
    ASSERT_TRUE(Parent::waitFor<SearchRsp>(2));
  } else {
    EXPECT_EQ(search("firmware/a.loads", 1, true).mIcResult, ic_FileFound);
    if (c.when == Stray::WhileIdle) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      peer.push(c.extra);
    }
    if (c.when != Stray::AfterTheNextRequest) {
      // Closed and up again before the next request: a second connection, announced and asked
      // for its version.
      EXPECT_TRUE(Parent::waitFor<VersionRsp>(2));
    }
    EXPECT_EQ(search("firmware/b.loads", 2, true).mIcResult, ic_FileFound);
  }
  EXPECT_EQ(search("firmware/c.loads", 3, true).mIcResult, ic_FileFound);
  EXPECT_EQ(peer.accepted(), 2u);
  EXPECT_EQ(Parent::all<VersionRsp>().size(), 2u);
  EXPECT_EQ(peer.namesByConnection(), c.asked);
  std::vector<std::string> answers;
  for (const SearchRsp& rsp : Parent::all<SearchRsp>()) {
    answers.push_back(rsp.mSearchMsg.mFilename + " " + std::to_string(rsp.mSearchMsg.mTransId) +
                      " " + ClusterRouteMap::IcResultString(rsp.mSearchMsg.mIcResult));
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"firmware/a.loads 1 ic_FileFound",
                                               "firmware/b.loads 2 ic_FileFound",
                                               "firmware/c.loads 3 ic_FileFound"}));
  ASSERT_TRUE(Gateway::waitFor<SearchRsp>(3));
  EXPECT_EQ(Gateway::all<SearchRsp>().size(), 3u);
  EXPECT_EQ(storedNames(), (std::vector<std::string>{"a.loads.1", "b.loads.2", "c.loads.3"}));
  for (const auto& [name, body] : bodies) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fileText(storedCopy(name)), body);
  }
  EXPECT_EQ(trace.count("out of step"), 1u);
  EXPECT_EQ(trace.count(c.trace), 1u);
}

const std::string kJunk = std::string(4000, 'j');
const std::string kWholeNotFound = "HTTP/1.1 404 Not Found\r\nContent-length: 0\r\n\r\n";
const std::string kWholeFound = ScriptedPeer::answer("200 OK", "stray");
const std::vector<std::vector<std::string>> kAskedOnceEach = {
    {"HEART_BEAT", "Version.txt", "firmware/a.loads"},
    {"HEART_BEAT", "Version.txt", "firmware/b.loads", "firmware/c.loads"}};
const std::vector<std::vector<std::string>> kBAskedAgain = {
    {"HEART_BEAT", "Version.txt", "firmware/a.loads", "firmware/b.loads"},
    {"HEART_BEAT", "Version.txt", "firmware/b.loads", "firmware/c.loads"}};
const std::string kOutOfStep = "ClusterClient: connection to [127.0.0.1] out of step: ";

INSTANTIATE_TEST_SUITE_P(
    ExtraBytes, ClusterClientExtraBytesTest,
    testing::Values(
        ExtraBytesCase{"JunkInALaterPacket", kJunk, Stray::InALaterPacket, kAskedOnceEach,
                       kOutOfStep + "512 bytes while idle"},
        ExtraBytesCase{"WholeAnswerInALaterPacket", kWholeNotFound, Stray::InALaterPacket,
                       kAskedOnceEach,
                       kOutOfStep + std::to_string(kWholeNotFound.size()) + " bytes while idle"},
        ExtraBytesCase{"JunkWhileIdle", kJunk, Stray::WhileIdle, kAskedOnceEach,
                       kOutOfStep + "512 bytes while idle"},
        ExtraBytesCase{"WholeAnswerWhileIdle", kWholeNotFound, Stray::WhileIdle, kAskedOnceEach,
                       kOutOfStep + std::to_string(kWholeNotFound.size()) + " bytes while idle"},
        ExtraBytesCase{
            "WholeNotFoundWhileARequestWaits", kWholeNotFound, Stray::WhileARequestWaits,
            kAskedOnceEach,
            kOutOfStep + std::to_string(kWholeNotFound.size()) + " bytes waiting before a request"},
        ExtraBytesCase{
            "WholeFoundWhileARequestWaits", kWholeFound, Stray::WhileARequestWaits, kAskedOnceEach,
            kOutOfStep + std::to_string(kWholeFound.size()) + " bytes waiting before a request"},
        ExtraBytesCase{"JunkAfterTheNextRequest", std::string(30, 'j'), Stray::AfterTheNextRequest,
                       kBAskedAgain, kOutOfStep + "answer without a status line"}),
    [](const auto& info) { return std::string(info.param.name); });

// A request is held for a new connection once: if that one fails before it can go out, or is
// out of step again, the request is answered with that failure, never held for ever. A new
// connection that cannot be made is reported unreachable, after the loss and the answer.
TEST_F(ClusterClientTest, AHeldRequestIsAnsweredWhenItsNewConnectionFails) {
  qtftp::test::TraceCapture trace;
  const std::string body(2000, 'a');
  const std::string wholeNotFound = ScriptedPeer::answer("404 Not Found", "");
  ScriptedPeer peer(peerScript([&](const std::string&) {
    std::vector<ScriptedPeer::Step> steps{
        {ScriptedPeer::answer("200 OK", body) + wholeNotFound, 0, false, true}};
    return steps;
  }));
  startClient(peer);
  SearchReq first;
  first.mSearchMsg = CSearchMsg("firmware/a.loads", 1, HTTPREQUEST);
  first.mSearchMsg.mIsStaticFile = true;
  send(first);
  ASSERT_TRUE(runtime_test::waitUntil([&] { return peer.requests().size() == 3; }));
  SearchReq second = first;
  second.mSearchMsg.mFilename = "firmware/b.loads";
  second.mSearchMsg.mTransId = 2;
  send(second);
  // The new connection the held search waits for is refused: with its one attempt used, the
  // search is answered as any request is while the peer cannot be reached.
  ASSERT_TRUE(peer.refuseNewConnections());
  peer.openGate();
  ASSERT_TRUE(Parent::waitFor<SearchRsp>(2));
  // The unreachable report follows the answer: every signal expected, then time for one too many.
  const std::vector<std::string> told = {"RemotePeerUp",   "VersionRsp", "SearchRsp",
                                         "RemotePeerLost", "SearchRsp",  "RemotePeerUnreachable"};
  runtime_test::waitUntil([&] { return Parent::names().size() >= told.size(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<std::string> answers;
  for (const SearchRsp& rsp : Parent::all<SearchRsp>()) {
    answers.push_back(rsp.mSearchMsg.mFilename + " " +
                      ClusterRouteMap::IcResultString(rsp.mSearchMsg.mIcResult));
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"firmware/a.loads ic_FileFound",
                                               "firmware/b.loads ic_ConnectErr"}));
  EXPECT_EQ(Parent::names(), told);
  EXPECT_EQ(
      peer.namesByConnection(),
      (std::vector<std::vector<std::string>>{{"HEART_BEAT", "Version.txt", "firmware/a.loads"}}));
  EXPECT_EQ(trace.count("out of step: " + std::to_string(wholeNotFound.size()) +
                        " bytes waiting before a request"),
            1u);
}

// A connect after a lost connection that is neither made nor refused (the peer's port is held by
// a listener whose queue is full, which drops the connect) gives up after its time, and the
// client is reported unreachable.
TEST_F(ClusterClientTest, ANewConnectionNeitherMadeNorRefusedIsReportedUnreachableInTime) {
  ScriptedPeer peer(
      peerScript([](const std::string&) { return std::vector<ScriptedPeer::Step>{}; }));
  ClusterClientOptions options;
  options.hbMillis = 200;
  options.reconnectMillis = 300;
  ASSERT_NO_FATAL_FAILURE(startClientWith(peer, options));
  ASSERT_TRUE(peer.refuseNewConnections());
  const int full = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(full, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(peer.port()));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(full, 0), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  peer.push("", true);
  EXPECT_TRUE(Parent::waitFor<RemotePeerUnreachable>(1));
  EXPECT_EQ(Parent::names(), (std::vector<std::string>{"RemotePeerUp", "VersionRsp",
                                                       "RemotePeerLost", "RemotePeerUnreachable"}));
  for (const int fd : fillers) {
    ::close(fd);
  }
  ::close(full);
}

TEST_F(ClusterClientTest, ARequestOutOfStepOnItsNewConnectionTooIsAnsweredAsAnError) {
  qtftp::test::TraceCapture trace;
  // Every answer for b comes behind stray bytes; c's answers are clean.
  ScriptedPeer peer(peerScript([](const std::string& name) {
    const std::string answer = ScriptedPeer::answer("200 OK", std::string(600, name[0]));
    return name == "b.loads"
               ? std::vector<ScriptedPeer::Step>{{std::string(30, 'j'), 0}, {answer, 50}}
               : ScriptedPeer::once(answer);
  }));
  startClient(peer);
  EXPECT_EQ(search("b.loads", 1, true).mIcResult, ic_Error);
  ASSERT_TRUE(Parent::waitFor<VersionRsp>(3));
  EXPECT_EQ(search("c.loads", 2, true).mIcResult, ic_FileFound);
  EXPECT_EQ(peer.namesByConnection(),
            (std::vector<std::vector<std::string>>{{"HEART_BEAT", "Version.txt", "b.loads"},
                                                   {"HEART_BEAT", "Version.txt", "b.loads"},
                                                   {"HEART_BEAT", "Version.txt", "c.loads"}}));
  EXPECT_EQ(trace.count("out of step: answer without a status line"), 2u);
  EXPECT_EQ(Parent::all<SearchRsp>().size(), 2u);
  // The writer keeps c's file and answers on its own thread.
  ASSERT_TRUE(Gateway::waitFor<SearchRsp>(1));
  EXPECT_EQ(Gateway::all<SearchRsp>().size(), 1u);
  EXPECT_EQ(storedCopy("c.loads"), folder / "c.loads.1");
  EXPECT_EQ(fileText(folder / "c.loads.1"), std::string(600, 'c'));
  EXPECT_EQ(storedNames(), std::vector<std::string>{"c.loads.1"});
}

// A connection that goes while the client is idle, closed by the peer or by the client for a
// stray byte: the client reports it lost at once and connects again. A request that reaches it
// meanwhile (handed over in the instant the connection went) is held and goes out on the new
// connection, never answered busy. A new connection the peer closes in its heartbeat wait is
// never reported up: the client makes another at once, and only a second such close in a row
// counts as a failed attempt (one allowed here), which answers the held request. A connection
// that comes up and serves ends the row: a close in the heartbeat wait after a later loss is
// again the first.
struct LostCase {
  const char* name;
  std::string pushed;  // on the idle connection
  bool close;          // the peer closes it after those bytes
  int losses;          // of an idle connection: the second once the request has been served
  std::vector<int> closedHeartbeats;  // the heartbeats (1 the first connection's) the peer
                                      // answers by closing the connection in their wait
  std::vector<std::string> signals;   // what the per-cluster process is told, in order
  std::string answer;                 // the request's
  std::vector<std::vector<std::string>> asked;  // the names asked on each connection
};

std::ostream& operator<<(std::ostream& out, const LostCase& c) { return out << c.name; }

class ClusterClientLostTest : public ClusterClientTest,
                              public testing::WithParamInterface<LostCase> {};

TEST_P(ClusterClientLostTest, ARequestThatComesWhileTheClientConnectsAgainIsHeldForIt) {
  const LostCase& c = GetParam();
  // The signals each process takes, in the order taken.
  SdlService::mTraceTypeFlags = 0xFFFFFFFFu;
  const ScriptedPeer::Script usual = peerScript(
      [](const std::string&) { return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "x")); });
  int heartbeats = 0;  // the peer's thread only
  ScriptedPeer peer([&](const std::string& name) -> std::vector<ScriptedPeer::Step> {
    if (name == "HEART_BEAT" &&
        std::count(c.closedHeartbeats.begin(), c.closedHeartbeats.end(), ++heartbeats) != 0) {
      return {{"", 100, true}};
    }
    return usual(name);
  });
  // A heartbeat time long enough for the request to come while the client is connecting.
  startClient(peer, 10000, 1000);
  peer.push(c.pushed, c.close);
  ASSERT_TRUE(Parent::waitFor<RemotePeerLost>(1));
  SearchReq req;
  req.mSearchMsg = CSearchMsg("a.cnf.xml", 1, HTTPREQUEST);
  send(req);
  ASSERT_TRUE(Parent::waitFor<SearchRsp>(1));
  if (c.losses == 2) {
    ASSERT_TRUE(Parent::waitFor<VersionRsp>(2));
    peer.push(c.pushed, c.close);
    ASSERT_TRUE(Parent::waitFor<RemotePeerLost>(2));
  }
  // Every signal the row expects, then time for one too many.
  runtime_test::waitUntil([&] { return Parent::names().size() >= c.signals.size(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Parent::names(), c.signals);
  const auto answers = Parent::all<SearchRsp>();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(ClusterRouteMap::IcResultString(answers[0].mSearchMsg.mIcResult), c.answer);
  EXPECT_EQ(peer.namesByConnection(), c.asked);
  // A connection the client closes for a stray byte is reported lost before the close is
  // confirmed, so that nothing is handed to the client meanwhile.
  if (!c.pushed.empty()) {
    const auto firstOf = [lines = log->lines()](const std::string& signal) {
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].signal == signal) {
          return i;
        }
      }
      return lines.size();
    };
    EXPECT_LT(firstOf("RemotePeerLost"), firstOf("SdlCloseRsp"));
  }
}

const std::vector<std::string> kUpAgain = {"RemotePeerUp", "VersionRsp", "RemotePeerLost",
                                           "RemotePeerUp", "VersionRsp", "SearchRsp"};
const std::vector<std::string> kUpOnly = {"HEART_BEAT", "Version.txt"};
const std::vector<std::string> kUpAndAsked = {"HEART_BEAT", "Version.txt", "a.cnf.xml"};

INSTANTIATE_TEST_SUITE_P(
    Losses, ClusterClientLostTest,
    testing::Values(
        LostCase{"PeerClosesIdleConnection",
                 "",
                 true,
                 1,
                 {},
                 kUpAgain,
                 "ic_FileFound",
                 {kUpOnly, kUpAndAsked}},
        LostCase{"StrayByteWhileIdle",
                 "j",
                 false,
                 1,
                 {},
                 kUpAgain,
                 "ic_FileFound",
                 {kUpOnly, kUpAndAsked}},
        LostCase{"NewConnectionClosedInItsHeartbeatWait",
                 "",
                 true,
                 1,
                 {2},
                 kUpAgain,
                 "ic_FileFound",
                 {kUpOnly, {"HEART_BEAT"}, kUpAndAsked}},
        LostCase{
            "TwoNewConnectionsClosedInTheirHeartbeatWait",
            "",
            true,
            1,
            {2, 3},
            {"RemotePeerUp", "VersionRsp", "RemotePeerLost", "SearchRsp", "RemotePeerUnreachable"},
            "ic_ConnectErr",
            {kUpOnly, {"HEART_BEAT"}, {"HEART_BEAT"}}},
        // Up and serving in between: the second close in a heartbeat wait is the first in a row.
        LostCase{"ClosedInTheHeartbeatWaitAfterEachOfTwoLosses",
                 "",
                 true,
                 2,
                 {2, 4},
                 {"RemotePeerUp", "VersionRsp", "RemotePeerLost", "RemotePeerUp", "VersionRsp",
                  "SearchRsp", "RemotePeerLost", "RemotePeerUp", "VersionRsp"},
                 "ic_FileFound",
                 {kUpOnly, {"HEART_BEAT"}, kUpAndAsked, {"HEART_BEAT"}, kUpOnly}}),
    [](const auto& info) { return std::string(info.param.name); });

// A request whose connection closes before any byte of its answer has come (the peer closed it
// as idle while the request was on its way) is sent once more on the client's new connection,
// with nothing said but the loss. A close on that second try, or one after part of an answer,
// answers the request with the close.
struct ClosedRequestCase {
  const char* name;
  std::vector<std::vector<ScriptedPeer::Step>> tries;  // the peer's answer to each try, in order
  std::string answer;
  std::vector<std::string> signals;  // what the per-cluster process is told, in order
  std::vector<std::vector<std::string>> asked;
};

std::ostream& operator<<(std::ostream& out, const ClosedRequestCase& c) { return out << c.name; }

class ClusterClientClosedRequestTest : public ClusterClientTest,
                                       public testing::WithParamInterface<ClosedRequestCase> {};

TEST_P(ClusterClientClosedRequestTest, ARequestClosedBeforeItsAnswerIsSentOnceMore) {
  const ClosedRequestCase& c = GetParam();
  std::size_t tries = 0;  // the peer's thread only
  ScriptedPeer peer(peerScript([&](const std::string&) {
    return tries < c.tries.size() ? c.tries[tries++]
                                  : ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
  }));
  startClient(peer);
  EXPECT_EQ(ClusterRouteMap::IcResultString(search("a.cnf.xml", 1, false).mIcResult), c.answer);
  // Every connection made through its version query, and time for a signal too many.
  ASSERT_TRUE(Parent::waitFor<VersionRsp>(c.asked.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Parent::names(), c.signals);
  EXPECT_EQ(peer.namesByConnection(), c.asked);
}

const ScriptedPeer::Step kCloseAtOnce{"", 0, true};

INSTANTIATE_TEST_SUITE_P(
    Closes, ClusterClientClosedRequestTest,
    testing::Values(ClosedRequestCase{"ClosedOnce",
                                      {{kCloseAtOnce},
                                       ScriptedPeer::once(ScriptedPeer::answer("200 OK", "x"))},
                                      "ic_FileFound",
                                      kUpAgain,
                                      {kUpAndAsked, kUpAndAsked}},
                    ClosedRequestCase{
                        "ClosedOnTheSecondTryToo",
                        {{kCloseAtOnce}, {kCloseAtOnce}},
                        "ic_ConnectionClosed",
                        {"RemotePeerUp", "VersionRsp", "RemotePeerLost", "RemotePeerUp",
                         "VersionRsp", "RemotePeerLost", "SearchRsp", "RemotePeerUp", "VersionRsp"},
                        {kUpAndAsked, kUpAndAsked, kUpOnly}},
                    ClosedRequestCase{"ClosedAfterPartOfTheAnswer",
                                      {{{"HTTP/1.1 200", 0, true}}},
                                      "ic_ConnectionClosed",
                                      {"RemotePeerUp", "VersionRsp", "RemotePeerLost", "SearchRsp",
                                       "RemotePeerUp", "VersionRsp"},
                                      {kUpAndAsked, kUpOnly}}),
    [](const auto& info) { return std::string(info.param.name); });

// A request is sent once more at most, but each request once: a serve closed before its answer
// goes out again after an earlier serve did, and so does a request held while the client
// connected again after an earlier request had been sent once more.
TEST_F(ClusterClientTest, EachRequestClosedBeforeItsAnswerIsSentOnceMore) {
  std::map<std::string, int> tries;  // the peer's thread only
  ScriptedPeer peer(peerScript([&](const std::string& name) {
    if (tries[name]++ == 0) {
      return std::vector<ScriptedPeer::Step>{kCloseAtOnce};
    }
    return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "<" + name + "/>"));
  }));
  // A heartbeat time long enough for the request to come while the client is connecting.
  startClient(peer, 10000, 1000);
  std::uint32_t transId = 70;
  for (const char* name : {"s1.cnf.xml", "s2.cnf.xml"}) {
    SCOPED_TRACE(name);
    ServeReq req;
    req.mSearchMsg = CSearchMsg(name, ++transId, HTTPREQUEST);
    send(req);
    ASSERT_TRUE(Parent::waitFor<ServeRsp>(transId - 70));
  }
  ASSERT_TRUE(Parent::waitFor<VersionRsp>(3));
  peer.push("", true);
  ASSERT_TRUE(Parent::waitFor<RemotePeerLost>(3));
  SearchReq held;
  held.mSearchMsg = CSearchMsg("h.cnf.xml", 80, HTTPREQUEST);
  send(held);
  ASSERT_TRUE(Parent::waitFor<SearchRsp>(1));
  std::vector<std::string> answers;
  for (const ServeRsp& rsp : Parent::all<ServeRsp>()) {
    answers.push_back(rsp.mSearchMsg.mFilename + " " +
                      ClusterRouteMap::IcResultString(rsp.mSearchMsg.mIcResult));
  }
  answers.push_back("h.cnf.xml " + ClusterRouteMap::IcResultString(
                                       Parent::all<SearchRsp>()[0].mSearchMsg.mIcResult));
  EXPECT_EQ(answers, (std::vector<std::string>{"s1.cnf.xml ic_FileFound", "s2.cnf.xml ic_FileFound",
                                               "h.cnf.xml ic_FileFound"}));
  EXPECT_EQ(peer.namesByConnection(), (std::vector<std::vector<std::string>>{
                                          {"HEART_BEAT", "Version.txt", "s1.cnf.xml"},
                                          {"HEART_BEAT", "Version.txt", "s1.cnf.xml", "s2.cnf.xml"},
                                          {"HEART_BEAT", "Version.txt", "s2.cnf.xml"},
                                          {"HEART_BEAT", "Version.txt", "h.cnf.xml"},
                                          {"HEART_BEAT", "Version.txt", "h.cnf.xml"}}));
}

// A peer gone for good is reported unreachable once: the retries (a minute apart, shortened
// here) that fail after it tell the per-cluster process nothing more.
TEST_F(ClusterClientTest, APeerGoneIsReportedUnreachableOnceWhateverItsRetries) {
  qtftp::test::TraceCapture trace;
  ScriptedPeer peer(
      peerScript([](const std::string&) { return std::vector<ScriptedPeer::Step>{}; }));
  ClusterClientOptions options;
  options.hbMillis = 200;
  options.retryConnectMillis = 100;
  ASSERT_NO_FATAL_FAILURE(startClientWith(peer, options));
  ASSERT_TRUE(peer.refuseNewConnections());
  peer.push("", true);
  ASSERT_TRUE(Parent::waitFor<RemotePeerUnreachable>(1));
  // Each retry is made once the one before has failed: with three more made, two have failed.
  const std::string attempt = "sending connect request to [127.0.0.1]";
  const std::size_t before = trace.count(attempt);
  ASSERT_TRUE(runtime_test::waitUntil([&] { return trace.count(attempt) >= before + 3; }));
  EXPECT_EQ(Parent::names(), (std::vector<std::string>{"RemotePeerUp", "VersionRsp",
                                                       "RemotePeerLost", "RemotePeerUnreachable"}));
}

// A server that answers the heartbeat is no peer cluster (a web server, say): each of its
// connections is closed and counted as a failed attempt, and never reported up, so that no
// answer of it is ever taken for another's.
TEST_F(ClusterClientTest, AServerThatAnswersTheHeartbeatIsNeverReportedUp) {
  qtftp::test::TraceCapture trace;
  ScriptedPeer peer([](const std::string&) {
    return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "<html>it works</html>"));
  });
  ClusterClientOptions options;
  options.peerPort = peer.port();
  options.hbMillis = 200;
  options.retryConnectMillis = 300;
  client = ClusterClient::create(parent, "127.0.0.1", 1, options);
  ASSERT_FALSE(client.isNull());
  ASSERT_TRUE(runtime_test::waitUntil([&] { return peer.accepted() >= 3; }));
  // Attempts used: a request is answered at once.
  EXPECT_EQ(search("a.cnf.xml", 1, false).mIcResult, ic_ConnectErr);
  // Connections follow one another: once the next one is made, the one made before the search
  // has had its heartbeat time and its outcome.
  const std::size_t made = peer.accepted();
  ASSERT_TRUE(runtime_test::waitUntil([&] { return peer.accepted() > made; }));
  EXPECT_EQ(Parent::names(), std::vector<std::string>{"SearchRsp"});
  const auto asked = peer.namesByConnection();
  ASSERT_GE(asked.size(), 3u);
  for (const auto& names : asked) {
    EXPECT_EQ(names, std::vector<std::string>{"HEART_BEAT"});
  }
  const std::string answerBytes =
      std::to_string(ScriptedPeer::answer("200 OK", "<html>it works</html>").size());
  EXPECT_GE(trace.count("ClusterClient: [127.0.0.1] is no peer cluster: " + answerBytes +
                        " bytes before the version query"),
            3u);
}

TEST_F(ClusterClientTest, TheAnswerKeepsTheWorseOfTwoResults) {
  ScriptedPeer peer(peerScript([](const std::string&) {
    return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
  }));
  startClient(peer);
  EXPECT_EQ(search("a.cnf.xml", 1, false, ic_Busy).mIcResult, ic_FileNotFound);
  EXPECT_EQ(search("a.cnf.xml", 2, false, ic_ReadTimeOut).mIcResult, ic_ReadTimeOut);
}

TEST_F(ClusterClientTest, UnsafeNamesAreNeverAskedForNorStored) {
  qtftp::test::TraceCapture trace;
  ScriptedPeer peer(peerScript(
      [](const std::string&) { return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "x")); }));
  startClient(peer);
  const std::size_t asked = peer.requests().size();
  for (const std::string& name : std::vector<std::string>{
           "../../etc/passwd", "/etc/passwd", "a\\..\\..\\b", std::string("x\r\nInjected: 1")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(search(name, 9, true).mIcResult, ic_FileNotFound);
    EXPECT_EQ(trace.count("ClusterClient: unsafe name [" + name + "] not searched"), 1u);
    ServeReq serve;
    serve.mSearchMsg = CSearchMsg(name.c_str(), 9, HTTPREQUEST);
    const std::size_t served = Parent::all<ServeRsp>().size();
    send(serve);
    ASSERT_TRUE(Parent::waitFor<ServeRsp>(served + 1));
    EXPECT_EQ(Parent::all<ServeRsp>().back().mSearchMsg.mIcResult, ic_FileNotFound);
    EXPECT_EQ(trace.count("ClusterClient: unsafe name [" + name + "] not served"), 1u);
  }
  // A name whose last component is no file name is asked for, but nothing is stored.
  EXPECT_EQ(search("firmware/.", 10, true).mIcResult, ic_FileNotFound);
  EXPECT_EQ(peer.requests().size(), asked + 1);
  EXPECT_EQ(Gateway::all<SearchRsp>().size(), 0u);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ClusterClientTest, ARequestTextFillsItsBufferAtMostAndOnePastIsNeverSent) {
  qtftp::test::TraceCapture trace;
  // Names whose GET text, with the message id 7, is one short of the buffer (room for its
  // NUL) and of the buffer's size.
  char frame[HttpMsg::kRequestBufferSize];
  const int frameBytes = HttpMsg::getHTTPGETQuery(frame, sizeof frame, "", 7);
  ASSERT_GT(frameBytes, 0);
  const auto nameFor = [&](std::size_t textBytes, char fill) {
    return std::string(textBytes - static_cast<std::size_t>(frameBytes), fill);
  };
  const std::string fits = nameFor(HttpMsg::kRequestBufferSize - 1, 'f');
  const std::string tooLong = nameFor(HttpMsg::kRequestBufferSize, 't');
  ScriptedPeer peer(peerScript([](const std::string&) {
    return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
  }));
  // A short read time-out: the text that does not fit is never sent, and only its read's timer
  // ends the request.
  startClient(peer, 500);
  EXPECT_EQ(search(fits, 7, false).mIcResult, ic_FileNotFound);
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].size(), HttpMsg::kRequestBufferSize - 1);
  EXPECT_EQ(requests[2], "GET " + fits + std::string(frame + 4, frameBytes - 4));
  EXPECT_EQ(search(tooLong, 7, false).mIcResult, ic_ReadTimeOut);
  EXPECT_EQ(trace.count("ClusterClient: request text does not fit"), 1u);
  // The read time-out closed the connection; nothing of the long name ever reached the peer.
  ASSERT_TRUE(Parent::waitFor<VersionRsp>(2));
  EXPECT_EQ(peer.namesByConnection(),
            (std::vector<std::vector<std::string>>{{"HEART_BEAT", "Version.txt", fits},
                                                   {"HEART_BEAT", "Version.txt"}}));
}

TEST_F(ClusterClientTest, NoPeerAnswersConnectErrorAtOnce) {
  qtftp::test::TraceCapture trace;
  // A port that refuses: the listener is closed again before the client connects.
  unsigned port = 0;
  {
    ScriptedPeer closed(
        peerScript([](const std::string&) { return std::vector<ScriptedPeer::Step>{}; }));
    port = closed.port();
  }
  // Each client makes its connect attempts in a row, as many as allowed and not one more; the
  // next is a minute away. A request that comes before the last refusal waits for it; after
  // it, the request is answered at once with the connect error. A client never up is never
  // reported lost nor unreachable.
  for (const int attempts : {1, 3}) {
    SCOPED_TRACE(attempts);
    const std::size_t before = trace.count("sending connect request to [127.0.0.1]");
    ClusterClientOptions options;
    options.peerPort = port;
    client = ClusterClient::create(parent, "127.0.0.1", attempts, options);
    ASSERT_FALSE(client.isNull());
    IntraClusterResult result = ic_Busy;
    for (int i = 0; i < 100 && result == ic_Busy; ++i) {
      result = search("KXP.cnf.xml", 3, false).mIcResult;
      if (result == ic_Busy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    EXPECT_EQ(result, ic_ConnectErr);
    EXPECT_EQ(trace.count("sending connect request to [127.0.0.1]") - before,
              static_cast<std::size_t>(attempts));
    EXPECT_EQ(trace.count("sending connect request to [127.0.0.1]. Attempt[" +
                          std::to_string(attempts - 1) + "]"),
              1u);
  }
  EXPECT_TRUE(Parent::all<RemotePeerUp>().empty());
  EXPECT_TRUE(Parent::all<RemotePeerLost>().empty());
  EXPECT_TRUE(Parent::all<RemotePeerUnreachable>().empty());
}

TEST_F(ClusterClientTest, StopWhileIdleClosesAndAnswersOnlyTheStop) {
  ScriptedPeer peer(
      peerScript([](const std::string&) { return std::vector<ScriptedPeer::Step>{}; }));
  startClient(peer);
  ClusterClientStopReq stop;
  send(stop);
  ASSERT_TRUE(Parent::waitFor<ClusterClientStopRsp>(1));
  EXPECT_TRUE(Parent::all<SearchRsp>().empty());
  EXPECT_TRUE(Parent::all<ServeRsp>().empty());
}

}  // namespace
