// The HTTP connection process over real loopback sockets: a raw client sends requests, a fake
// router answers them, and the exact answer bytes come back (from memory, by sendfile, ranges,
// HEAD, redirects, errors; a file's length, range and bytes from one open of it, whatever length
// the router saw and whatever is put at the path after the open), with the connection kept or
// closed as each answer says. Also the assembly of split requests, the head limit, the idle
// close, heartbeats, the throttle answer, the loopback rule of "X-SSL" headers, bearer tokens, a
// failed sendfile and a file that cannot be opened, reported with its open's error.
#include "http/HTTPConnection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeClusterView.h"
#include "HttpTestProcesses.h"
#include "http/ServeFile.h"
#include "http/ServeStaticFile.h"
#include "http/TFTPTCPProtocol.h"
#include "net/NetFixture.h"
#include "net/OpenedFile.h"
#include "net/RawPeer.h"
#include "net/SdlNetworkService.h"
#include "platform/PlatformPath.h"
#include "runtime/SdlProcessControl.h"
#include "service/TraceCapture.h"
#include "servicecore/PerfMonCache.h"
#include "servicecore/RequestTokenMap.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"
#include "tftp/TFTPCache.h"

namespace http_test {
namespace {

using net_test::RawPeer;
using namespace std::chrono_literals;

FileResponseInfo notFound() { return FileResponseInfo(); }

FileResponseInfo withStatus(FileStatus status) {
  FileResponseInfo info;
  info.fileStatus = status;
  return info;
}

FileResponseInfo inMemory(const std::string& content) {
  FileResponseInfo info;
  info.fileStatus = FILE_FOUND;
  info.fileContentLength = static_cast<std::int64_t>(content.size());
  info.cnfData.modifyDataBlock(static_cast<int>(content.size()), content.data());
  return info;
}

// A file found on disk, of `length` bytes whether or not it is there.
FileResponseInfo staticFile(const std::string& path, std::int64_t length) {
  FileResponseInfo info;
  info.fileStatus = FILE_FOUND;
  info.isStatic = true;
  info.fileName = path;
  info.fileContentLength = length;
  return info;
}

// A copy fetched from another cluster, sent from its file.
FileResponseInfo fetchedCopy(const std::string& path, std::int64_t length) {
  FileResponseInfo info = staticFile(path, length);
  info.isStatic = false;
  info.isFileFromProxy = true;
  return info;
}

FileResponseInfo onDisk(const std::string& path, const FileRequestInfo& request) {
  FileResponseInfo info =
      staticFile(path, static_cast<std::int64_t>(std::filesystem::file_size(path)));
  // Fitted as the router does: the byte count is clipped to the file, the end is not.
  info.staticFileRange = request.staticFileRange;
  FileRange& range = info.staticFileRange;
  if (range.isRangeHeaderPresent() && range.getIsValidRange() != -4) {
    if (range.getIsValidRange() == -2) {
      range.setEndRange(info.fileContentLength - 1);
    }
    const off_t end = std::min<off_t>(range.getEndRange(), info.fileContentLength - 1);
    range.setRangeBytes(end >= range.getStartRange() ? end - range.getStartRange() + 1 : 0);
  }
  return info;
}

// Puts a new file with `content` at `path` in place of what is there (renamed over it), as a
// file is installed while it is served.
void replaceFile(const std::string& path, const std::string& content) {
  const std::string next = path + ".next";
  std::ofstream(next, std::ios::binary) << content;
  std::filesystem::rename(next, path);
}

// A file of 10 bytes found and opened by the static-file process, then replaced at its path by
// one of 20 bytes before the answer reaches the connection.
FileResponseInfo openedThenReplaced(const std::string& path, const FileRequestInfo& request) {
  replaceFile(path, "0123456789");
  FileResponseInfo info = staticFile(path, 10);
  info.openedFile = std::make_shared<const OpenedFile>(::open(path.c_str(), O_RDONLY), 0);
  replaceFile(path, "abcdefghijklmnopqrst");
  info.staticFileRange = request.staticFileRange;
  setRangeRequest(info);
  return info;
}

// The router saw the file `length` bytes long and fitted the range to that.
FileResponseInfo routerSaw(const std::string& path, std::int64_t length,
                           const FileRequestInfo& request) {
  FileResponseInfo info = staticFile(path, length);
  info.staticFileRange = request.staticFileRange;
  setRangeRequest(info);
  return info;
}

class HTTPConnectionTest : public net_test::NetTest {
 protected:
  void SetUp() override { startAll(false, "127.0.0.1"); }

  void startAll(bool throttle, const char* address) {
    NetTest::SetUp();
    SdlNetworkService::addProtocolFactory(&tftpTCPProtocolFactory);
    router = FakeRouter::create();
    parent = FakeParent::create();
    connection = HTTPConnection::create(parent->processId(), throttle);
    SdlListenReq req;
    req.listenAddress.setBuffer(address);
    req.protocolName.setBuffer("TFTPTCPProtocol");
    owner->send(req, tcpService());
    auto rsp = owner->waitFor<SdlListenRsp>();
    ASSERT_TRUE(rsp);
    port = rsp->port;
    listenAddress = address;
    std::ofstream(file) << "0123456789";
  }
  // Connects `peer` and hands its connection to the connection process.
  void connect(RawPeer& peer) {
    ASSERT_TRUE(peer.connect(listenAddress, port));
    auto ind = owner->waitFor<SdlConnectionInd>();
    ASSERT_TRUE(ind);
    SdlConnectionAck ack;
    owner->send(ack, ind->mSenderPid);
    SdlReassociateReq hand;
    hand.newHandlePID = connection;
    owner->send(hand, ind->mSenderPid);
    tcpConnection = ind->mSenderPid;
  }
  static void respond(RouterTag::Responder responder) {
    RouterTag::responder() = std::move(responder);
  }

  qtftp::test::TempRoot root;
  const std::string file = (root.path() / "a.txt").string();
  FakeRouter* router = nullptr;
  FakeParent* parent = nullptr;
  SdlProcessId connection;
  SdlProcessId tcpConnection;  // the network side of the latest connection
  std::string listenAddress;
  unsigned port = 0;
};

// The counters of connections taken over and of answers, by counter.
std::map<PerfMonIndex, unsigned long> answerCounts() {
  std::map<PerfMonIndex, unsigned long> counts;
  for (PerfMonIndex counter :
       {PERF_HTTP_REQUESTS, PERF_HTTP_REQUESTS_NOT_FOUND, PERF_HTTP_REQUESTS_SERVED_FROM_DISK,
        PERF_HTTP_REQUESTS_PROCESSED, PERF_HTTP_REQUESTS_OVERFLOW}) {
    counts[counter] = PerfMonCache::present(counter);
  }
  return counts;
}

// Waits (bounded) for the counters to reach `expected`: a counter may be added to just after
// the answer has been written.
void expectCounts(const std::map<PerfMonIndex, unsigned long>& expected) {
  static_cast<void>(runtime_test::waitUntil([&] { return answerCounts() == expected; }, kSoon));
  EXPECT_EQ(answerCounts(), expected);
}

struct AnswerCase {
  const char* name;
  std::string request;
  std::function<FileResponseInfo(const FileRequestInfo&)> answer;
  std::string bytes;
  bool closes;
  std::optional<PerfMonIndex> counted = std::nullopt;  // the answer counter it adds 1 to
};

// A request for /a.txt whose head, its empty line included, is `size` bytes long.
std::string headOf(std::size_t size) {
  const std::string start = "GET /a.txt HTTP/1.1\r\nX-Pad: ";
  return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n";
}

TEST_F(HTTPConnectionTest, AnswersHaveExactBytesAndKeepOrCloseTheConnection) {
  const std::string path = file;
  const std::string replaced = (root.path() / "b.txt").string();
  const AnswerCase cases[] = {
      {"built file from memory", "GET /KXP1.cnf.xml HTTP/1.1\r\nHost: x\r\n\r\n",
       [](const FileRequestInfo&) { return inMemory("hello"); },
       "HTTP/1.1 200 OK\r\nContent-length: 5\r\nCache-Control: no-store\r\n"
       "Content-type: */*\r\n\r\nhello",
       false, PERF_HTTP_REQUESTS_PROCESSED},
      {"head of a built file has no body", "HEAD /KXP1.cnf.xml HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) { return inMemory("hello"); },
       "HTTP/1.1 200 OK\r\nContent-length: 5\r\nCache-Control: no-store\r\n"
       "Content-type: */*\r\n\r\n",
       false, PERF_HTTP_REQUESTS_PROCESSED},
      {"static file by sendfile", "GET /a.txt HTTP/1.0\r\nMessage-ID: 9\r\n\r\n",
       [path](const FileRequestInfo& r) { return onDisk(path, r); },
       "HTTP/1.1 200 OK\r\nContent-length: 10\r\nContent-type: */*\r\n\r\n0123456789", false,
       PERF_HTTP_REQUESTS_SERVED_FROM_DISK},
      // The router saw another version of the file (shorter, longer) before this one was put
      // in its place: the answer is the file the connection opened, its length and its bytes.
      {"static file the router saw shorter", "GET /a.txt HTTP/1.1\r\n\r\n",
       [path](const FileRequestInfo&) { return staticFile(path, 4); },
       "HTTP/1.1 200 OK\r\nContent-length: 10\r\nContent-type: */*\r\n\r\n0123456789", false,
       PERF_HTTP_REQUESTS_SERVED_FROM_DISK},
      {"static file the router saw longer", "GET /a.txt HTTP/1.1\r\n\r\n",
       [path](const FileRequestInfo&) { return staticFile(path, 25); },
       "HTTP/1.1 200 OK\r\nContent-length: 10\r\nContent-type: */*\r\n\r\n0123456789", false,
       PERF_HTTP_REQUESTS_SERVED_FROM_DISK},
      {"range of a static file the router saw shorter",
       "GET /a.txt HTTP/1.1\r\nRange: bytes=2-5\r\n\r\n",
       [path](const FileRequestInfo& r) {
         FileResponseInfo info = staticFile(path, 4);
         info.staticFileRange = r.staticFileRange;
         info.staticFileRange.setRangeBytes(2);
         return info;
       },
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 4\r\n"
       "Content-Range: bytes 2-5/10\r\n\r\n2345",
       false},
      // Suffix and open ranges are worked out from the file opened, not from the router's length.
      {"suffix range of a static file the router saw longer",
       "GET /a.txt HTTP/1.1\r\nRange: bytes=-4\r\n\r\n",
       [path](const FileRequestInfo& r) { return routerSaw(path, 25, r); },
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 4\r\n"
       "Content-Range: bytes 6-9/10\r\n\r\n6789",
       false},
      {"open range of a static file the router saw shorter",
       "GET /a.txt HTTP/1.1\r\nRange: bytes=1-\r\n\r\n",
       [path](const FileRequestInfo& r) { return routerSaw(path, 4, r); },
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 9\r\n"
       "Content-Range: bytes 1-9/10\r\n\r\n123456789",
       false},
      {"range from the end of a file that shrank after routing",
       "GET /a.txt HTTP/1.1\r\nRange: bytes=10-\r\n\r\n",
       [path](const FileRequestInfo& r) { return routerSaw(path, 25, r); },
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n\r\n", true},
      // Opened by the static-file process and replaced at its path since: the header and the
      // bytes are the opened file's, never the path's.
      {"static file opened by the router and replaced before the send",
       "GET /b.txt HTTP/1.1\r\n\r\n",
       [replaced](const FileRequestInfo& r) { return openedThenReplaced(replaced, r); },
       "HTTP/1.1 200 OK\r\nContent-length: 10\r\nContent-type: */*\r\n\r\n0123456789", false,
       PERF_HTTP_REQUESTS_SERVED_FROM_DISK},
      {"suffix range of a file opened by the router and replaced before the send",
       "GET /b.txt HTTP/1.1\r\nRange: bytes=-3\r\n\r\n",
       [replaced](const FileRequestInfo& r) { return openedThenReplaced(replaced, r); },
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 3\r\n"
       "Content-Range: bytes 7-9/10\r\n\r\n789",
       false},
      {"file fetched from another cluster by sendfile", "GET /a.txt HTTP/1.1\r\n\r\n",
       [path](const FileRequestInfo&) { return fetchedCopy(path, 10); },
       "HTTP/1.1 200 OK\r\nContent-length: 10\r\nCache-Control: no-store\r\n"
       "Content-type: */*\r\n\r\n0123456789",
       false},
      {"head of a static file has no body", "HEAD /a.txt HTTP/1.1\r\n\r\n",
       [path](const FileRequestInfo& r) { return onDisk(path, r); },
       "HTTP/1.1 200 OK\r\nContent-length: 10\r\nContent-type: */*\r\n\r\n", false,
       PERF_HTTP_REQUESTS_SERVED_FROM_DISK},
      {"head ended by bare line feeds", "GET /none HTTP/1.1\nHost: x\n\n",
       [](const FileRequestInfo&) { return notFound(); }, kNotFound, false,
       PERF_HTTP_REQUESTS_NOT_FOUND},
      {"not found", "GET /none HTTP/1.1\r\n\r\n", [](const FileRequestInfo&) { return notFound(); },
       kNotFound, false, PERF_HTTP_REQUESTS_NOT_FOUND},
      {"small file range is honoured", "GET /a.txt HTTP/1.1\r\nRange: bytes=2-5\r\n\r\n",
       [path](const FileRequestInfo& r) { return onDisk(path, r); },
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 4\r\n"
       "Content-Range: bytes 2-5/10\r\n\r\n2345",
       false},
      {"range end past the file", "GET /a.txt HTTP/1.1\r\nRange: bytes=7-5000\r\n\r\n",
       [path](const FileRequestInfo& r) { return onDisk(path, r); },
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 3\r\n"
       "Content-Range: bytes 7-9/10\r\n\r\n789",
       false},
      {"range of a built file", "GET /b.cnf HTTP/1.1\r\nRange: bytes=1-2\r\n\r\n",
       [](const FileRequestInfo& r) {
         FileResponseInfo info = inMemory("hello");
         info.staticFileRange = r.staticFileRange;
         info.staticFileRange.setRangeBytes(2);
         return info;
       },
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 2\r\n"
       "Content-Range: bytes 1-2/5\r\n\r\nel",
       false, PERF_HTTP_REQUESTS_PROCESSED},
      {"range from the last byte", "GET /a.txt HTTP/1.1\r\nRange: bytes=9-\r\n\r\n",
       [path](const FileRequestInfo& r) { return onDisk(path, r); },
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 1\r\n"
       "Content-Range: bytes 9-9/10\r\n\r\n9",
       false},
      {"range beyond the file", "GET /a.txt HTTP/1.1\r\nRange: bytes=10-20\r\n\r\n",
       [path](const FileRequestInfo& r) { return onDisk(path, r); },
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */10\r\n\r\n", true},
      {"busy", "GET /a HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) { return withStatus(FILE_BUSY); },
       "HTTP/1.1 503 Service Unavailable\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n", true},
      {"unauthorised with a token", "GET /a HTTP/1.1\r\nAuthorization: Bearer t\r\n\r\n",
       [](const FileRequestInfo&) { return withStatus(UN_AUTH); },
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\nContent-length: 0\r\n"
       "Content-type: */*\r\n\r\n",
       false},
      {"unauthorised without a token", "GET /a HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) { return withStatus(UN_AUTH); },
       "HTTP/1.1 401 Unauthorized\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n", false},
      {"forbidden", "GET /a HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) { return withStatus(ACCESS_FORBIDDEN); },
       "HTTP/1.1 403 Forbidden\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n", true},
      {"close without answer", "GET /a HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) { return withStatus(CLOSE_CONNECTION); }, "", true},
      {"invalid name gets no answer", "GET /../etc/passwd HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) { return notFound(); }, "", true},
      {"absolute name gets no answer", "GET //etc/passwd HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) { return notFound(); }, "", true},
      {"cached file from its shared buffer", "GET /c.xml HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) {
         auto bytes = std::make_shared<const std::array<unsigned char, 4>>(
             std::array<unsigned char, 4>{'c', 'a', 'c', 'h'});
         FileResponseInfo info;
         info.fileStatus = FILE_FOUND;
         info.fileContentLength = 4;
         info.fileBuffer = FileResponseInfo::SharedContent(bytes, bytes->data());
         return info;
       },
       "HTTP/1.1 200 OK\r\nContent-length: 4\r\nCache-Control: no-store\r\n"
       "Content-type: */*\r\n\r\ncach",
       false, PERF_HTTP_REQUESTS_PROCESSED},
      {"name of 254 characters is asked of the router",
       "GET /" + std::string(254, 'n') + " HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo& r) {
         return r.fileName.size() == 254 ? notFound() : inMemory("");
       },
       kNotFound, false, PERF_HTTP_REQUESTS_NOT_FOUND},
      {"name of 255 characters gets no answer",
       "GET /" + std::string(255, 'n') + " HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) { return notFound(); }, "", true},
      {"head of the limit's length is asked of the router", headOf(HTTPConnection::kMaxRequestHead),
       [path](const FileRequestInfo& r) { return onDisk(path, r); },
       "HTTP/1.1 200 OK\r\nContent-length: 10\r\nContent-type: */*\r\n\r\n0123456789", false,
       PERF_HTTP_REQUESTS_SERVED_FROM_DISK},
      {"head one byte over the limit is answered 431", headOf(HTTPConnection::kMaxRequestHead + 1),
       [path](const FileRequestInfo& r) { return onDisk(path, r); },
       "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-length: 0\r\n"
       "Content-type: */*\r\n\r\n",
       true},
      {"other method gets no answer", "POST /a HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo&) { return notFound(); }, "", true},
      {"heartbeat without keep-alive is asked of the router", "GET HEART_BEAT HTTP/1.1\r\n\r\n",
       [](const FileRequestInfo& r) { return inMemory(r.fileName); },
       "HTTP/1.1 200 OK\r\nContent-length: 10\r\nCache-Control: no-store\r\n"
       "Content-type: */*\r\n\r\nHEART_BEAT",
       false, PERF_HTTP_REQUESTS_PROCESSED},
      {"heartbeat asking to close is closed",
       "GET HEART_BEAT HTTP/1.1\r\nConnection: close\r\n\r\n",
       [](const FileRequestInfo&) { return withStatus(CLOSE_CONNECTION); }, "", true},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    respond([&c](const FileRequestInfo& r) {
      return r.fileName == "again" ? notFound() : c.answer(r);
    });
    std::map<PerfMonIndex, unsigned long> counts = answerCounts();
    ++counts[PERF_HTTP_REQUESTS];
    if (c.counted) {
      ++counts[*c.counted];
    }
    RawPeer peer;
    connect(peer);
    ASSERT_TRUE(peer.write(c.request));
    EXPECT_EQ(peer.read(c.bytes.size()), c.bytes);
    if (c.closes) {
      EXPECT_TRUE(peer.waitClosed(kSoon));
    } else {
      // The connection is kept: the next request on it is answered at once after the first.
      ASSERT_TRUE(peer.write("GET /again HTTP/1.1\r\n\r\n"));
      EXPECT_EQ(peer.read(kNotFound.size()), kNotFound);
      ++counts[PERF_HTTP_REQUESTS_NOT_FOUND];
    }
    expectCounts(counts);
  }
}

TEST_F(HTTPConnectionTest, RequestSplitAcrossReadsIsAssembledAndPipelinedOnesAreSeparated) {
  qtftp::test::TraceCapture trace;
  respond([](const FileRequestInfo& r) { return inMemory(r.fileName); });
  RawPeer peer;
  connect(peer);
  // Each piece is written once the connection has taken the one before.
  const auto taken = [&](std::size_t pieces) {
    return runtime_test::waitUntil([&] { return trace.count("SdlDataInd recived") == pieces; },
                                   kSoon);
  };
  ASSERT_TRUE(peer.write("GET /split.cnf HT"));
  ASSERT_TRUE(taken(1));
  ASSERT_TRUE(peer.write("TP/1.1\r\nHost: x\r\n"));
  ASSERT_TRUE(taken(2));
  ASSERT_TRUE(peer.write("\r\nGET /b HTTP/1.1\r\n\r\n"));
  const std::string first =
      "HTTP/1.1 200 OK\r\nContent-length: 9\r\nCache-Control: no-store\r\n"
      "Content-type: */*\r\n\r\nsplit.cnf";
  const std::string second =
      "HTTP/1.1 200 OK\r\nContent-length: 1\r\nCache-Control: no-store\r\n"
      "Content-type: */*\r\n\r\nb";
  EXPECT_EQ(peer.read(first.size() + second.size()), first + second);
  ASSERT_TRUE(router->waitForCount<FileRequest>(2));
  EXPECT_EQ(router->all<FileRequest>()[0]->fileRequestInfo.fileName, "split.cnf");
}

TEST_F(HTTPConnectionTest, OverLongHeadIsAnswered431AndClosed) {
  RawPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.write("GET /a HTTP/1.1\r\nX-Long: " +
                         std::string(HTTPConnection::kMaxRequestHead, 'x')));
  const std::string answer =
      "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-length: 0\r\n"
      "Content-type: */*\r\n\r\n";
  EXPECT_EQ(peer.read(answer.size()), answer);
  EXPECT_TRUE(peer.waitClosed(kSoon));
  EXPECT_TRUE(router->all<FileRequest>().empty());
}

TEST_F(HTTPConnectionTest, HeadThatTricklesInIsClosedAtItsDeadlineFromTheFirstByte) {
  RawPeer peer;
  connect(peer);
  const std::string head = "GET /slow HTTP/1.1\r\nX-Pad: " + std::string(100, 'a');
  const auto begin = std::chrono::steady_clock::now();
  bool closed = false;
  // A byte every quarter second, for up to 15 seconds: the idle watch alone would never end the
  // connection.
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    closed = !peer.write(head.substr(i, 1)) || peer.waitClosed(250ms) ||
             std::chrono::steady_clock::now() - begin > 15s;
  }
  EXPECT_TRUE(peer.waitClosed(kSoon));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 4s);
  ASSERT_TRUE(parent->waitForCount<UpdateReqCount>(1));
  EXPECT_TRUE(router->all<FileRequest>().empty());
}

TEST_F(HTTPConnectionTest, IdleConnectionClosesAfterFiveSecondsAndIsCounted) {
  // Taken before the connection exists: its idle watch starts later, so the close comes five
  // seconds after this at the earliest, however the threads are scheduled.
  const auto begin = std::chrono::steady_clock::now();
  RawPeer peer;
  connect(peer);
  EXPECT_TRUE(peer.waitClosed(kSoon));
  EXPECT_GE(std::chrono::steady_clock::now() - begin, 4s);
  ASSERT_TRUE(parent->waitForCount<UpdateReqCount>(1));
  const ConnectionInfo info = parent->all<UpdateReqCount>()[0]->connectionInfo;
  EXPECT_EQ(info.protocol, HTTP);
  EXPECT_FALSE(info.isThrottleResponse);
  EXPECT_EQ(info.clientType, UNINITIALIZED_CLIENT);
}

TEST_F(HTTPConnectionTest, HeartbeatGetsNoAnswerAndKeepsTheConnectionPastTheIdleTime) {
  respond([](const FileRequestInfo& r) { return inMemory(r.fileName); });
  RawPeer peer;
  connect(peer);
  ASSERT_TRUE(
      peer.write("GET HEART_BEAT HTTP/1.1\r\nProxyReq: 1\r\nConnection: keep-alive\r\n\r\n"));
  ASSERT_TRUE(parent->waitForCount<PersistentConnectionInd>(1));
  EXPECT_FALSE(peer.waitClosed(6s));
  // A request without a name gets no answer, and the persistent connection stays.
  ASSERT_TRUE(peer.write("POST /c HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(peer.write("GET /c HTTP/1.1\r\nProxyReq: 1\r\n\r\n"));
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-length: 1\r\nCache-Control: no-store\r\n"
      "Content-type: */*\r\n\r\nc";
  EXPECT_EQ(peer.read(answer.size()), answer);
  ASSERT_TRUE(router->waitForCount<FileRequest>(1));
  EXPECT_TRUE(router->all<FileRequest>()[0]->fileRequestInfo.isProxyReq);
  // Nor does an answer start the idle watch.
  EXPECT_FALSE(peer.waitClosed(6s));
  peer.close();
  ASSERT_TRUE(parent->waitForCount<UpdateReqCount>(1));
  EXPECT_EQ(parent->all<UpdateReqCount>()[0]->connectionInfo.clientType, PROXY_CLIENT);
  // The client's close is acknowledged: the network side of the connection ends.
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] { return SdlProcessControl::getProcessInstance(tcpConnection) == nullptr; }));
}

TEST_F(HTTPConnectionTest, ABusyAnswerClosesAPersistentConnectionWhichIsReportedAsAProxy) {
  respond([](const FileRequestInfo&) { return withStatus(FILE_BUSY); });
  RawPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.write("GET HEART_BEAT HTTP/1.1\r\nConnection: keep-alive\r\n\r\n"));
  ASSERT_TRUE(parent->waitForCount<PersistentConnectionInd>(1));
  ASSERT_TRUE(peer.write("GET /a HTTP/1.1\r\n\r\n"));
  const std::string answer =
      "HTTP/1.1 503 Service Unavailable\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n";
  EXPECT_EQ(peer.read(answer.size()), answer);
  EXPECT_TRUE(peer.waitClosed(kSoon));
  ASSERT_TRUE(parent->waitForCount<UpdateReqCount>(1));
  EXPECT_EQ(parent->all<UpdateReqCount>()[0]->connectionInfo.clientType, PROXY_CLIENT);
}

TEST_F(HTTPConnectionTest, BearerTokenIsParkedUnderTheRequestIdUntilTheAnswer) {
  qtftp::test::TraceCapture trace;
  std::string parked;
  std::uint32_t id = 0;
  respond([&](const FileRequestInfo& r) {
    id = r.requestId;
    parked = requestToTokenMap().getFromMap(r.requestId);
    return notFound();
  });
  RawPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.write("GET /a HTTP/1.1\r\nAuthorization: Bearer abc.def\r\n\r\n"));
  EXPECT_EQ(peer.read(kNotFound.size()), kNotFound);
  EXPECT_EQ(parked, "abc.def");
  EXPECT_NE(id, 0u);
  EXPECT_EQ(requestToTokenMap().getFromMap(id), "");
  // The request is traced without its token.
  EXPECT_EQ(trace.count("msgBuffer size including oAuth token["), 1u);
  EXPECT_EQ(trace.count("abc.def"), 0u);
}

TEST_F(HTTPConnectionTest, FailedSendfileClosesTheConnectionAndReportsIt) {
  const std::string missing = (root.path() / "gone.bin").string();
  // A small file, one of the tracking size, then one large enough to be tracked: its tracking
  // ends with the failure.
  const std::int64_t lengths[] = {100, HTTPConnection::kTrackedBytes,
                                  HTTPConnection::kTrackedBytes + 1};
  std::size_t finished = 0;
  for (const std::int64_t length : lengths) {
    SCOPED_TRACE(length);
    respond([missing, length](const FileRequestInfo&) { return staticFile(missing, length); });
    RawPeer peer;
    connect(peer);
    ASSERT_TRUE(peer.write("GET /gone.bin HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(peer.waitClosed(kSoon));
    EXPECT_TRUE(parent->waitForCount<UpdateReqCount>(++finished, kSoon));
  }
  ASSERT_TRUE(router->waitForCount<StopTrackReq>(1));
  ASSERT_EQ(router->all<StartTrackReq>().size(), 1u);
  EXPECT_EQ(router->all<StartTrackReq>()[0]->downloadID, "127.0.0.1" + missing);
  EXPECT_EQ(router->all<StopTrackReq>()[0]->downloadID, "127.0.0.1" + missing);
}

// A file the connection opens itself (the router handed it over unopened) and another put at the
// path after that open, at the trace line between the open and the send: the opened one is sent.
TEST_F(HTTPConnectionTest, AFileOpenedByTheConnectionIsSentWhateverIsPutAtThePathAfterTheOpen) {
  qtftp::test::TraceCapture trace;
  const std::string path = file;
  trace.onLine([path](const std::string& line) {
    if (line.find("serving file [" + path + "]") != std::string::npos) {
      replaceFile(path, "abcdefghijklmnopqrst");
    }
  });
  respond([path](const FileRequestInfo&) { return staticFile(path, 4); });
  RawPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.write("GET /a.txt HTTP/1.1\r\n\r\n"));
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-length: 10\r\nContent-type: */*\r\n\r\n0123456789";
  EXPECT_EQ(peer.read(answer.size()), answer);
  trace.onLine(nullptr);
  EXPECT_EQ(trace.count("serving file [" + path + "]"), 1u);
  EXPECT_EQ(std::filesystem::file_size(path), 20u);
}

// A file the connection cannot open, or finds to be no regular file, is answered as a missing one
// is: the header with the router's length, then the close. The open's own error is traced and is
// the failed send's.
TEST_F(HTTPConnectionTest, AFileThatCannotBeOpenedFailsItsSendWithTheOpensError) {
  const std::filesystem::path dir = root.path();
  std::filesystem::create_symlink(file, dir / "link.txt");
  std::filesystem::create_directory(dir / "folder.txt");
  ASSERT_EQ(::mkfifo((dir / "fifo.txt").c_str(), 0644), 0);
  const struct {
    const char* name;
    int error;
  } cases[] = {
      {"gone.txt", ENOENT}, {"link.txt", ELOOP}, {"folder.txt", EINVAL}, {"fifo.txt", EINVAL}};
  const std::string header = "HTTP/1.1 200 OK\r\nContent-length: 10\r\nContent-type: */*\r\n\r\n";
  std::size_t finished = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::TraceCapture trace;
    const std::string path = (dir / c.name).string();
    respond([path](const FileRequestInfo&) { return staticFile(path, 10); });
    RawPeer peer;
    connect(peer);
    ASSERT_TRUE(peer.write(std::string("GET /") + c.name + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(peer.read(header.size()), header);
    EXPECT_TRUE(peer.waitClosed(kSoon));
    EXPECT_TRUE(parent->waitForCount<UpdateReqCount>(++finished, kSoon));
    const std::string error = "errno[" + std::to_string(c.error) + "]";
    EXPECT_EQ(trace.count("File [" + path + "] of the answer cannot be opened, " + error), 1u);
    EXPECT_EQ(trace.count("Sendfile of [" + path + "] failed, " + error), 1u);
  }
}

// Sent whole, its header alone for HEAD, refused for a range beyond it, or answered with an
// error: either way the copy is done with.
TEST_F(HTTPConnectionTest, AFetchedCopyIsDeletedOnceItHasBeenSent) {
  const std::filesystem::path folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
  const std::string copy = (folder / "KXP3.cnf.xml.5").string();
  respond([copy](const FileRequestInfo& r) {
    FileResponseInfo info = fetchedCopy(copy, 7);
    info.staticFileRange = r.staticFileRange;
    if (r.fileName == "KXP3.cnf.xml.gone") {
      info.fileStatus = FILE_NOT_FOUND;
    }
    return info;
  });
  const struct {
    const char* name;
    std::string request;
    std::string answer;
  } cases[] = {
      {"whole", "GET /KXP3.cnf.xml HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-length: 7\r\nCache-Control: no-store\r\n"
       "Content-type: */*\r\n\r\nfetched"},
      {"head of it", "HEAD /KXP3.cnf.xml HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-length: 7\r\nCache-Control: no-store\r\n"
       "Content-type: */*\r\n\r\n"},
      {"range beyond it", "GET /KXP3.cnf.xml HTTP/1.1\r\nRange: bytes=7-9\r\n\r\n",
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */7\r\n\r\n"},
      {"answered not found", "GET /KXP3.cnf.xml.gone HTTP/1.1\r\n\r\n", kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(copy) << "fetched";
    RawPeer peer;
    connect(peer);
    ASSERT_TRUE(peer.write(c.request));
    EXPECT_EQ(peer.read(c.answer.size()), c.answer);
    EXPECT_TRUE(runtime_test::waitUntil([&] { return !std::filesystem::exists(copy); }));
  }
}

// The answer of a request whose file was fetched for it comes after the client hung up, or
// names no request of this process: the copy it brought is removed; a stored static copy is
// not the answer's own and stays. Answers reach the connection process in order, so the copy
// that stays is seen after a later answer's copy is gone.
TEST_F(HTTPConnectionTest, AFetchedCopyNoConnectionTakesIsRemovedWhenItsAnswerComes) {
  const std::filesystem::path folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
  const std::filesystem::path stored = root.makeDir("/common/log/remote") / "KXP6.loads";
  struct Case {
    const char* name;
    std::filesystem::path copy;
    bool knownRequest;  // the answer carries the request's id
  };
  const Case cases[] = {
      {"stored, the client gone", stored, true},
      {"fetched, the client gone", folder / "KXP4.cnf.xml.5", true},
      {"fetched, no such request", folder / "KXP5.cnf.xml.6", false},
  };
  std::size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(c.copy) << "fetched";
    RawPeer peer;
    connect(peer);
    ASSERT_TRUE(peer.write("GET /" + c.copy.filename().string() + " HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(router->waitForCount<FileRequest>(++requests));
    const FileRequestInfo request = router->all<FileRequest>().back()->fileRequestInfo;
    // The client hangs up while its file is fetched.
    peer.close();
    ASSERT_TRUE(parent->waitForCount<UpdateReqCount>(requests));
    FileResponseInfo info = fetchedCopy(c.copy.string(), 7);
    info.requestId = c.knownRequest ? request.requestId : request.requestId + 1000;
    info.senderPID = request.senderPID;
    FileResponse response(info);
    owner->send(response, connection);
    if (c.copy != stored) {
      EXPECT_TRUE(runtime_test::waitUntil([&] { return !std::filesystem::exists(c.copy); }));
    }
  }
  EXPECT_TRUE(std::filesystem::exists(stored));
}

// Large enough that loopback socket buffers cannot take it whole: its transfer is still under
// way when the client goes (sparse, so it costs no disk).
constexpr std::uintmax_t kInFlightBytes = 64u << 20;

// A connection that ends while the fetched copies it was sent are still going out: the client
// resets after a few bytes of the body or right after its request (the socket then reports the
// close alone, never the end of the transfer), or a later answer on the connection closes it.
// Every fetched copy it held is gone once the close has been dealt with (the finished connection
// reported); a static file sent the same way stays.
TEST_F(HTTPConnectionTest, AConnectionThatEndsMidTransferLeavesNoFetchedCopy) {
  const std::filesystem::path folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
  const std::string staticBig = (root.path() / "Ring-big.raw").string();
  respond([&](const FileRequestInfo& r) {
    if (r.fileName == "forbidden") {
      return withStatus(ACCESS_FORBIDDEN);
    }
    if (r.fileName == "Ring-big.raw") {
      return staticFile(staticBig, static_cast<std::int64_t>(kInFlightBytes));
    }
    // Fetched for the request, named as fetched copies are: the name and the request's id.
    const auto copy = folder / (r.fileName + "." + std::to_string(r.requestId));
    std::ofstream(copy).close();
    std::filesystem::resize_file(copy, kInFlightBytes);
    return fetchedCopy(copy.string(), static_cast<std::int64_t>(kInFlightBytes));
  });
  const std::string header =
      "HTTP/1.1 200 OK\r\nContent-length: " + std::to_string(kInFlightBytes) +
      "\r\nCache-Control: no-store\r\nContent-type: */*\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> names;  // requested on one connection at once
    bool readsFirst;                 // the client reads the header and some of the body
    bool resets;                     // else a later answer closes the connection
  };
  const Case cases[] = {
      {"reset mid-transfer", {"KXP1.cnf.xml"}, true, true},
      {"reset right after the request", {"KXP2.cnf.xml"}, false, true},
      {"reset with a second copy queued behind", {"KXP3.cnf.xml", "KXP4.cnf.xml"}, true, true},
      {"closed by a later answer", {"KXP5.cnf.xml", "forbidden"}, false, false},
      {"static file reset right after the request", {"Ring-big.raw"}, false, true},
  };
  std::size_t finished = 0;
  std::size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(staticBig).close();
    std::filesystem::resize_file(staticBig, kInFlightBytes);
    RawPeer peer;
    connect(peer);
    std::string requestBytes;
    for (const std::string& name : c.names) {
      requestBytes += "GET /" + name + " HTTP/1.1\r\n\r\n";
    }
    ASSERT_TRUE(peer.write(requestBytes));
    requests += c.names.size();
    // The router has answered each request before it kept it.
    ASSERT_TRUE(router->waitForCount<FileRequest>(requests));
    if (c.readsFirst) {
      EXPECT_EQ(peer.read(header.size()), header);
      EXPECT_EQ(peer.read(65536), std::string(65536, '\0'));
    }
    if (c.resets) {
      peer.reset();
    } else {
      EXPECT_TRUE(peer.waitClosed(kSoon));
    }
    // The close is dealt with in the handler that reports the finished connection.
    ASSERT_TRUE(parent->waitForCount<UpdateReqCount>(++finished, kSoon));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(std::filesystem::exists(staticBig), true);
    // The next row starts from an empty folder, whatever this one left.
    for (const std::string& name : left) {
      std::filesystem::remove(folder / name);
    }
  }
}

// The end of a transfer reported after its connection left the list (sent or failed) removes
// the fetched copy it names; a file outside the fetch folder stays, and so does a copy that a
// listed connection is still sending, until that connection ends. The reports come from the
// test's own process, which is no listed connection; reports reach the connection process in
// order, so what stays is seen once the copies removed after it are gone.
TEST_F(HTTPConnectionTest, ATransferEndReportedAfterItsConnectionLeftRemovesItsCopy) {
  const std::filesystem::path folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
  const std::filesystem::path held = folder / "KXP9.cnf.xml.90";
  respond([held](const FileRequestInfo&) {
    return fetchedCopy(held.string(), static_cast<std::int64_t>(kInFlightBytes));
  });
  std::ofstream(held).close();
  std::filesystem::resize_file(held, kInFlightBytes);
  RawPeer sending;
  connect(sending);
  ASSERT_TRUE(sending.write("GET /KXP9.cnf.xml HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(sending.read(100).size(), 100u);

  struct Case {
    const char* name;
    std::filesystem::path file;
    bool failed;  // reported as a failed transfer
    bool removed;
  };
  const Case cases[] = {
      {"a file outside the fetch folder", root.path() / "KXP7.cnf.xml.71", false, false},
      {"a copy a listed connection still sends", held, false, false},
      {"a copy whose transfer ended", folder / "KXP7.cnf.xml.72", false, true},
      {"a copy whose transfer failed", folder / "KXP8.cnf.xml.73", true, true},
  };
  for (const Case& c : cases) {
    if (c.file != held) {
      std::ofstream(c.file) << "fetched";
    }
    if (c.failed) {
      SdlSendfileErrRsp rsp;
      rsp.mFilePath.setBuffer(c.file.c_str());
      owner->send(rsp, connection);
    } else {
      SdlSendfileRsp rsp;
      rsp.mFilePath.setBuffer(c.file.c_str());
      owner->send(rsp, connection);
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.removed) {
      EXPECT_TRUE(runtime_test::waitUntil([&] { return !std::filesystem::exists(c.file); }, kSoon));
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(c.file), !c.removed);
  }
  sending.reset();
  ASSERT_TRUE(parent->waitForCount<UpdateReqCount>(1, kSoon));
  EXPECT_FALSE(std::filesystem::exists(held));
}

TEST_F(HTTPConnectionTest, RedirectToAnotherClusterIsTheWholeAnswerAndDropsTheFetchedCopy) {
  const std::filesystem::path folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
  const std::filesystem::path elsewhere = root.makeDir("/usr/local/vx/tftp/fetched-elsewhere");
  struct Case {
    const char* name;
    std::string file;
    std::string location;
    bool dropped;
  };
  const Case cases[] = {
      {"a fetched copy loses its suffix", (folder / "KXP1.cnf.xml.sgn.17").string(),
       "https://10.1.1.1:6971/KXP1.cnf.xml.sgn", true},
      {"a copy whose name ends in no digit", (folder / "KXP1.cnf.xml.sgn").string(),
       "https://10.1.1.1:6971", true},
      {"a file outside the cache folder", (elsewhere / "KXP2.cnf.xml.sgn.17").string(),
       "https://10.1.1.1:6971", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(c.file) << "fetched";
    respond([&c](const FileRequestInfo&) {
      FileResponseInfo info = fetchedCopy(c.file, 7);
      info.isAuthReq = true;
      info.offClusterIp = "10.1.1.1";
      return info;
    });
    RawPeer peer;
    connect(peer);
    ASSERT_TRUE(peer.write("GET /KXP1.cnf.xml.sgn HTTP/1.1\r\n\r\n"));
    const std::string answer = "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + c.location +
                               "\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n";
    EXPECT_EQ(peer.read(answer.size(), kSoon), answer);
    EXPECT_EQ(peer.read(1, 1s), "") << "nothing follows the answer";
    EXPECT_EQ(std::filesystem::exists(c.file), !c.dropped);
  }
}

TEST_F(HTTPConnectionTest, LargeTransferIsTrackedFromItsStartToItsEnd) {
  const std::string big = (root.path() / "big.bin").string();
  std::ofstream(big).close();
  const auto size = static_cast<size_t>(HTTPConnection::kTrackedBytes + 100);
  std::filesystem::resize_file(big, size);
  respond([big](const FileRequestInfo& r) { return onDisk(big, r); });
  RawPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.write("GET /big.bin HTTP/1.1\r\n\r\n"));
  const std::string header =
      "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-length: " + std::to_string(size) +
      "\r\nContent-type: */*\r\n\r\n";
  EXPECT_EQ(peer.read(header.size()), header);
  EXPECT_EQ(peer.read(size, 60s).size(), size);
  ASSERT_TRUE(router->waitForCount<StopTrackReq>(1));
  const auto started = router->all<StartTrackReq>();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0]->downloadID, "127.0.0.1" + big);
  EXPECT_EQ(router->all<StopTrackReq>()[0]->downloadID, "127.0.0.1" + big);
}

// "Accept-Ranges" is advertised only for a static file of more than 104857600 bytes: sparse
// files of exactly that size and of one byte more, found in a real TFTP folder by the static-file
// serving and sent whole, their last bytes included.
TEST_F(HTTPConnectionTest, AcceptRangesOnlyForStaticFilesAboveTheLargeFileSize) {
  const std::filesystem::path folder = root.makeDir("/usr/local/vx/tftp");
  struct Case {
    const char* name;
    std::int64_t size;
    std::string header;
    bool tracked;
  };
  const Case cases[] = {
      {"Ring-at.raw", 104857600,
       "HTTP/1.1 200 OK\r\nContent-length: 104857600\r\nContent-type: */*\r\n\r\n", false},
      {"Ring-above.raw", 104857601,
       "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-length: 104857601\r\n"
       "Content-type: */*\r\n\r\n",
       true},
  };
  const std::string tail = "end!";
  std::size_t tracked = 0;
  for (const Case& c : cases) {
    std::ofstream(folder / c.name).close();
    std::filesystem::resize_file(folder / c.name, static_cast<std::uintmax_t>(c.size));
    std::fstream file(folder / c.name, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(c.size - static_cast<std::int64_t>(tail.size()));
    file << tail;
  }
  tftp::TFTPCache cache;
  cache.build_filelist(folder.c_str());
  ServeStaticFile::Sources sources;
  sources.cache = &cache;
  sources.cluster = std::make_shared<FakeClusterView>();
  respond([sources](const FileRequestInfo& r) {
    return ServeStaticFile::processFileRequest(r, sources);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    connect(peer);
    ASSERT_TRUE(peer.write("GET /" + std::string(c.name) + " HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(peer.read(c.header.size()), c.header);
    const std::string body = peer.read(static_cast<std::size_t>(c.size), 60s);
    ASSERT_EQ(body.size(), static_cast<std::size_t>(c.size));
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    // Only a transfer above the large file size is tracked.
    tracked += c.tracked ? 1 : 0;
    ASSERT_TRUE(router->waitForCount<StopTrackReq>(tracked));
    EXPECT_EQ(router->all<StartTrackReq>().size(), tracked);
  }
}

TEST_F(HTTPConnectionTest, SignedFileServedWithoutEnvelopeStartsAfterIt) {
  // Bytes 8 and 9 give the envelope's length (16); the content follows it.
  std::string signedFile(16, 'E');
  signedFile[8] = 0;
  signedFile[9] = 16;
  signedFile += "content!!!";
  const std::string path = (root.path() / "a.tlv").string();
  std::ofstream(path, std::ios::binary) << signedFile;
  // Answered as the router does, also once the file is gone.
  respond([path, length = static_cast<std::int64_t>(signedFile.size())](const FileRequestInfo&) {
    FileResponseInfo info = staticFile(path, length);
    info.isSkipEnvelope = true;
    return info;
  });
  RawPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.write("GET /a.tlv HTTP/1.1\r\n\r\n"));
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-length: 10\r\nContent-type: */*\r\n\r\ncontent!!!";
  EXPECT_EQ(peer.read(answer.size()), answer);
  // A signed file that cannot be opened: nothing is sent and the connection is closed.
  std::filesystem::remove(path);
  RawPeer late;
  connect(late);
  ASSERT_TRUE(late.write("GET /a.tlv HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(late.read(1, kSoon), "");
  EXPECT_TRUE(late.waitClosed(kSoon));
}

// The process stops while a fetched copy is going out: the copy goes with it, though the
// connection is left open.
TEST_F(HTTPConnectionTest, StopAnswersTheParentAndEndsTheProcess) {
  const std::filesystem::path folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
  const std::filesystem::path copy = folder / "KXP6.cnf.xml.60";
  std::ofstream(copy).close();
  std::filesystem::resize_file(copy, kInFlightBytes);
  respond([copy](const FileRequestInfo&) {
    return fetchedCopy(copy.string(), static_cast<std::int64_t>(kInFlightBytes));
  });
  RawPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.write("GET /KXP6.cnf.xml HTTP/1.1\r\n\r\n"));
  EXPECT_EQ(peer.read(100).size(), 100u);
  StopServiceReq stop;
  parent->send(stop, connection);
  EXPECT_TRUE(parent->waitForCount<StopServiceRsp>(1));
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] { return SdlProcessControl::getProcessInstance(connection) == nullptr; }));
}

class ThrottleConnectionTest : public HTTPConnectionTest {
 protected:
  void SetUp() override { startAll(true, "127.0.0.1"); }
};

TEST_F(ThrottleConnectionTest, EveryRequestIsAnswered503WithItsVersionAndMessageIdThenClosed) {
  const std::string answer =
      "HTTP/1.0 503 Service Unavailable\r\nMessage-ID:  7\r\nContent-length: 0\r\n"
      "Content-type: */*\r\n\r\n";
  // An unfinished head is answered with what has arrived, well before its deadline.
  const std::string heads[] = {"GET /a HTTP/1.0\r\nMessage-ID: 7\r\n\r\n",
                               "GET /a HTTP/1.0\r\nMessage-ID: 7\r\nX-Pad: aaa"};
  size_t finished = 0;
  for (const std::string& head : heads) {
    SCOPED_TRACE(head);
    std::map<PerfMonIndex, unsigned long> counts = answerCounts();
    ++counts[PERF_HTTP_REQUESTS];
    ++counts[PERF_HTTP_REQUESTS_OVERFLOW];
    RawPeer peer;
    connect(peer);
    ASSERT_TRUE(peer.write(head));
    EXPECT_EQ(peer.read(answer.size(), kSoon), answer);
    EXPECT_TRUE(peer.waitClosed(kSoon));
    expectCounts(counts);
    ASSERT_TRUE(parent->waitForCount<UpdateReqCount>(++finished));
    EXPECT_TRUE(parent->all<UpdateReqCount>().back()->connectionInfo.isThrottleResponse);
  }
  EXPECT_TRUE(router->all<FileRequest>().empty());
}

// A peer address that is not loopback: 10.9.0.1 on the private namespace's loopback device.
class SpoofConnectionTest : public HTTPConnectionTest {
 protected:
  void SetUp() override {
    const std::string failed = qtftp::test::PrivateNetwork::enter();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    startAll(false, "10.9.0.1");
  }
};

TEST_F(SpoofConnectionTest, XSslHeadersFromANonLoopbackPeerGetTheSpoofAnswer) {
  const char* headers[] = {"X-SSL: 1", "X-SSL-Port: 6972", "X-SSL-Client-CN: KXP1"};
  for (const char* header : headers) {
    SCOPED_TRACE(header);
    RawPeer peer;
    connect(peer);
    ASSERT_TRUE(peer.write(std::string("GET /a HTTP/1.1\r\n") + header + "\r\n\r\n"));
    const std::string answer =
        "HTTP/1.1 401 Unauthorized\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n";
    EXPECT_EQ(peer.read(answer.size()), answer);
    EXPECT_TRUE(peer.waitClosed(kSoon));
  }
  EXPECT_TRUE(router->all<FileRequest>().empty());
}

TEST_F(HTTPConnectionTest, XSslHeadersFromLoopbackArePassedOn) {
  respond([](const FileRequestInfo&) { return notFound(); });
  RawPeer peer;
  connect(peer);
  ASSERT_TRUE(peer.write("GET /a HTTP/1.1\r\nX-SSL: 1\r\nX-SSL-Port: 6971\r\n\r\n"));
  EXPECT_EQ(peer.read(kNotFound.size()), kNotFound);
  ASSERT_TRUE(router->waitForCount<FileRequest>(1));
  const FileRequestInfo info = router->all<FileRequest>()[0]->fileRequestInfo;
  EXPECT_TRUE(info.SSLInfo.isSSL);
  EXPECT_EQ(info.SSLInfo.sslPortNumber, 6971);
  EXPECT_EQ(info.clientIP, "127.0.0.1");
  EXPECT_EQ(info.requestType, HTTP);
}

}  // namespace
}  // namespace http_test
