// Request assembly and parsing, the file request to the router, and the answers of the router's
// responses, for the connections of one connection process.
#include "http/HTTPConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "http/http_header_data.h"
#include "net/OpenedFile.h"
#include "net/SdlNetworkServiceSigs.h"
#include "platform/AsciiCase.h"
#include "platform/PlatformPath.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "servicecore/FileSignals.h"
#include "servicecore/PerfMonCache.h"
#include "servicecore/RARAClusterSigs.h"
#include "servicecore/RequestTokenMap.h"
#include "servicecore/RequestedNameValidator.h"
#include "servicecore/ServiceUtilities.h"

// Registers the process type once, with its name and its object size.
SdlProcessType HTTPConnection::myType =
    SdlProcessControl::createProcessType("HTTPConnection", sizeof(HTTPConnection));
SdlStateMachine<HTTPConnection> HTTPConnection::FSM{myType.name(), myType.number(), 113};
SdlState HTTPConnection::wait{"wait"};
// Shared by every connection process; nextTransactionId draws request ids from it.
std::atomic<std::uint32_t> HTTPConnection::transactionCounter{0};
// Set under tableLock in the constructor, so the shared state-machine table is built only once.
bool HTTPConnection::mInitialized = false;

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_SERVE | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr const char* kHeartBeat = "HEART_BEAT";
// Fetched copies live here. releaseCopy only ever unlinks paths that contain this folder.
constexpr const char* kFetchedFolder = "/usr/local/vx/tftp/tftpcache";
// The router process: file requests and track start/stop requests are sent to this name.
constexpr const char* kRouterName = "ServeFile";
// Port of the redirect target that answerByFile builds from offClusterIp.
constexpr const char* kRedirectPort = "6971";
// A signed file keeps its envelope's length, big-endian, in bytes 8 and 9 of its first 20.
constexpr long kEnvelopePrefix = 20;
constexpr int kEnvelopeLengthAt = 8;

// The file an answer names, opened once before its header is made: the length the header gives
// and the bytes sent are this one file's, whatever is put at the path meanwhile. The static-file
// process that found it hands it over opened, with its length; any other file is opened here. A
// file that cannot be opened (or is no regular file) keeps the router's length, and its send
// fails with the open's error.
struct AnswerFile {
  // Shared with the SdlSendfileReq, so the descriptor the header was measured from is the one that
  // is sent.
  SharedOpenedFile opened;
  // The header's length: from the static-file process, from fstat here, or the router's length
  // when opening fails.
  std::int64_t length = 0;
};

// A file handed over opened is used as it is, with the length given with it, and nothing is opened
// again.
AnswerFile openAnswerFile(const FileResponseInfo& info) {
  if (info.openedFile) {
    return AnswerFile{info.openedFile, info.fileContentLength};
  }
  // O_NONBLOCK: a FIFO in the file's place cannot hang the connection process.
  int fd = openServingFile(info.fileName.c_str(), O_RDONLY | O_NONBLOCK);
  // Saved at once: the later fstat and close could overwrite errno.
  int error = errno;
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    // A path that opens but is no regular file (a directory or a FIFO, for example) gets EINVAL as
    // its error.
    error = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    fd = -1;
  }
  AnswerFile file{std::make_shared<const OpenedFile>(fd, error), info.fileContentLength};
  if (fd >= 0) {
    // The opened file's own size replaces the router's length, so the header always matches the
    // bytes that sendfile will read.
    file.length = static_cast<std::int64_t>(st.st_size);
  } else {
    tracef(kError, "File [%s] of the answer cannot be opened, errno[%d]", info.fileName.c_str(),
           error);
  }
  return file;
}

// A copy fetched for this one answer from another cluster (a stored static copy is kept).
bool isFetchedForTheAnswer(const FileResponseInfo& info) {
  // Only these copies are removed after the answer. A stored static copy is never unlinked here.
  return info.isFileFromProxy && !info.isStatic;
}

std::string brief(const SdlProcessId& pid) {
  std::string text;
  pid.printBrief(text);
  return text;
}

// docs/design.md §7: "X-SSL" headers come only from the local TLS front end; the peer's address is
// compared as an address (127.0.0.0/8, ::1, or an IPv4-mapped loopback), never as text.
bool isLoopbackPeer(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) {
    return false;
  }
  if (IN6_IS_ADDR_LOOPBACK(&v6)) {
    return true;
  }
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// Where the head of the first request in `bytes` ends (after its empty line), or npos.
std::size_t endOfHead(const std::string& bytes) {
  // Both the CRLF and the bare-LF ends are searched, and npos is the largest value, so min picks
  // the earlier end that was found.
  const std::size_t crlf = bytes.find("\r\n\r\n");
  const std::size_t lf = bytes.find("\n\n");
  const std::size_t a = crlf == std::string::npos ? crlf : crlf + 4;
  const std::size_t b = lf == std::string::npos ? lf : lf + 2;
  // For example, "GET /a HTTP/1.1\r\n\r\nGET /b" gives 19: the head is the first 19 bytes, and
  // "GET /b" stays for the next head.
  return std::min(a, b);
}

// The request as traced: without the bearer token of an "Authorization" line.
void traceRequest(const std::string& request) {
  // The search is made on a lower-cased copy so any spelling of the header matches. When the
  // header is present, the lower-cased text is what gets traced.
  const std::string lower = platform::asciiLower(request);
  const std::size_t at = lower.find("authorization:");
  const int size = static_cast<int>(request.size());
  if (at == std::string::npos) {
    tracef(kDetail, "Printing the HTTPRequest : msgBuffer size [%d] --: %s", size, request.c_str());
    return;
  }
  const std::size_t lineEnd = lower.find("\r\n", at);
  if (lineEnd == std::string::npos) {
    // With no CRLF after the header, only the text before "authorization:" is traced, so no part
    // of the token is printed.
    tracef(kDetail,
           "Token format not as expected, Printing HTTPRequest : msgBuffer size including oAuth "
           "token[%d] --: %s",
           size, lower.substr(0, at).c_str());
    return;
  }
  // The cut runs from "authorization:" up to the CRLF and keeps the CRLF. The size printed is
  // still that of the whole request.
  tracef(kDetail, "Printing the HTTPRequest : msgBuffer size including oAuth token[%d] --: %s",
         size, (lower.substr(0, at) + lower.substr(lineEnd)).c_str());
}

// The body held in memory: the built copy, else the shared cache content (docs/design.md §7).
struct MemoryBody {
  const char* data = nullptr;
  std::size_t size = 0;
};

MemoryBody memoryBody(const FileResponseInfo& info) {
  // A built copy, when it has bytes, takes precedence over the shared cache content.
  if (info.cnfData.mLen > 0) {
    return {info.cnfData.mBuffer, static_cast<std::size_t>(info.cnfData.mLen)};
  }
  // Shared cache content counts only with a positive length; otherwise the body is empty and only
  // the header is sent.
  if (info.fileBuffer && info.fileContentLength > 0) {
    return {reinterpret_cast<const char*>(info.fileBuffer.get()),
            static_cast<std::size_t>(info.fileContentLength)};
  }
  return {};
}

}  // namespace

HTTPConnection::HTTPConnection(const SdlProcessId& parent, bool throttle)
    : SdlThreadedProcess(myType, parent, false, nullptr, nullptr, CodeYellowTypeNone),
      isThrottle(throttle) {
  // Every request crosses this thread twice; yielding after each signal hands the processor to
  // other work between the two halves and only adds latency on a busy host.
  noThrYield = true;
  // The state-machine table is shared by all connection processes, so only the first constructor
  // builds it, and it does so under the lock.
  static std::mutex tableLock;
  std::scoped_lock guard(tableLock);
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

// Creation is serialised. A state-machine error is logged and gives an empty SdlProcessId, which
// the caller receives instead of a process.
SdlProcessId HTTPConnection::create(const SdlProcessId& parent, bool isThrottle) {
  static std::mutex creationLock;
  std::scoped_lock guard(creationLock);
  try {
    auto* process = new HTTPConnection(parent, isThrottle);
    return process->startProcess();
  } catch (const SdlExceptionStateMachine& e) {
    SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    return SdlProcessId();
  }
}

// Two increments when the counter wraps, so a request id is never 0.
std::uint32_t HTTPConnection::nextTransactionId() {
  std::uint32_t id = ++transactionCounter;
  if (id == 0) {
    id = ++transactionCounter;
  }
  return id;
}

void HTTPConnection::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&HTTPConnection::StartTransition, 1);
  FSM.state(wait);
  // Every signal of the wait state goes to its handler. Read and reassociate responses are taken
  // and dropped.
  const std::pair<SdlSignalId, void (HTTPConnection::*)(SdlSignal&)> rows[] = {
      {SdlReassociateInd::myType.id, &HTTPConnection::wait_SdlReassociateInd},
      {SdlDataInd::myType.id, &HTTPConnection::wait_SdlDataInd},
      {FileResponse::myType.id, &HTTPConnection::wait_FileResponse},
      {SdlSendfileRsp::myType.id, &HTTPConnection::wait_SdlSendfileRsp},
      {SdlSendfileErrRsp::myType.id, &HTTPConnection::wait_SdlSendfileErrRsp},
      {HTTPReadTimer::myType.id, &HTTPConnection::wait_HTTPReadTimer},
      {SdlCloseInd::myType.id, &HTTPConnection::wait_SdlCloseInd},
      {SdlCloseRsp::myType.id, &HTTPConnection::wait_SdlCloseRsp},
      {SdlReadRsp::myType.id, &HTTPConnection::consumeSignal},
      {SdlReassociateRsp::myType.id, &HTTPConnection::consumeSignal},
  };
  for (const auto& [id, handler] : rows) {
    FSM.input(id);
    FSM.transition(handler, 1);
  }
  // The star state matches in any state, so StopServiceReq is handled whatever the process is
  // doing.
  FSM.state(SdlState::star);
  FSM.input(StopServiceReq::myType.id);
  FSM.transition(&HTTPConnection::star_StopServiceReq, 1);
  FSM.definitionDone();
}

void HTTPConnection::StartTransition(SdlSignal&) { nextState(wait); }

// --- taking over a connection

void HTTPConnection::wait_SdlReassociateInd(SdlSignal& signal) {
  SDIScope scope("HTTPConnection::wait_SdlReassociateInd", SDI_TFTP_SERVE);
  auto& ind = static_cast<SdlReassociateInd&>(signal);
  client_conn_details conn;
  conn.connectionPID = ind.mSenderPid;
  // A peer with no address text gets an empty address, which isLoopbackPeer never accepts.
  conn.peerAddress = ind.peerIPAddress.mLen > 0 ? ind.peerIPAddress.text() : "";
  tracef(kDetail, "Received ReassociateIndication from %s", conn.peerAddress.c_str());
  SdlReassociateAck ack;
  ack.appCorr = 0;
  ack.mModifyAppCorr = false;
  // The ack goes out before the first read, and the read timer is armed before the connection is
  // listed.
  output(ack, conn.connectionPID);
  PerfMonCache::add(PERF_HTTP_REQUESTS, 1, true);
  SdlReadReq read;
  read.appReadCorr = 0;
  // Up to 1023 bytes per read, and a partial read is accepted, so a head may come in several
  // SdlDataInd signals.
  read.numBytes = 1023;
  read.allowPartialRead = true;
  output(read, conn.connectionPID);
  startReadTimer(conn.connectionPID);
  conn.starttime = std::time(nullptr);
  // Only a listed connection is served. Data, close and sendfile answers from unlisted senders are
  // traced and ignored.
  activeConnectionMap[conn.connectionPID] = conn;
}

// --- requests

void HTTPConnection::wait_SdlDataInd(SdlSignal& signal) {
  SDIScope scope("HTTPConnection::wait_SdlDataInd", SDI_TFTP_SERVE);
  auto& ind = static_cast<SdlDataInd&>(signal);
  const SdlProcessId& sender = ind.mSenderPid;
  tracef(kDetail, "SdlDataInd recived from TcpPID-%s", brief(sender).c_str());
  auto found = activeConnectionMap.find(sender);
  if (found == activeConnectionMap.end()) {
    tracef(kError, "TcpConnectionPID not found in active Connections : %s", brief(sender).c_str());
    return;
  }
  client_conn_details& conn = found->second;
  // The idle timer is stopped for every read. It is restarted either by the answer or by
  // awaitRestOfHead.
  stopReadTimer(sender);
  if (ind.sdlDataBuffer.mLen <= 0) {
    tracef(kDetail, "Empty request from client. Closing the connection.");
    closeConnection(sender);
    return;
  }
  // A request may arrive in several reads: its head is assembled up to the empty line.
  const auto now = std::chrono::steady_clock::now();
  // The deadline of a head counts from the read that brought its first byte, not from the last
  // read.
  if (conn.partialRequest.empty()) {
    conn.headStarted = now;
  }
  conn.partialRequest.append(ind.sdlDataBuffer.mBuffer, ind.sdlDataBuffer.mLen);
  bool dispatched = false;
  // A read may hold several pipelined heads, so the loop serves each complete head in turn until
  // only a partial head or nothing is left.
  while (!conn.partialRequest.empty()) {
    std::size_t headEnd = endOfHead(conn.partialRequest);
    // A head whose end has not arrived is measured by what has been buffered. A complete head is
    // measured by where its empty line ends.
    const bool tooLong = headEnd == std::string::npos ? conn.partialRequest.size() > kMaxRequestHead
                                                      : headEnd > kMaxRequestHead;
    if (tooLong) {
      tracef(kSignificant, "Request head over %zu bytes. Closing the connection.", kMaxRequestHead);
      http_header_data answer;
      answer.createHeadTooLargeResponse();
      write(sender, answer.message);
      closeConnection(sender);
      conn.partialRequest.clear();
      return;
    }
    if (headEnd == std::string::npos) {
      // A normal process waits for the rest of the head.
      if (!isThrottle) {
        break;
      }
      // A throttle process answers what has arrived: its 503 needs no more than the request
      // line, and a throttled client is answered at once, however slowly its head comes.
      headEnd = conn.partialRequest.size();
    }
    std::string request = conn.partialRequest.substr(0, headEnd);
    // The served head is removed before handleRequest runs, so a close inside it leaves no stale
    // bytes behind.
    conn.partialRequest.erase(0, headEnd);
    // What is left of this read starts the next head.
    conn.headStarted = now;
    // The head is cut at its first NUL byte. With no NUL, find returns npos and min keeps the
    // whole head.
    request.resize(std::min(request.size(), request.find('\0')));
    dispatched = true;
    // False means the connection is being closed, so nothing else in the buffer is served.
    if (!handleRequest(conn, request)) {
      return;
    }
  }
  // A request in progress restarts the idle watch with its answer.
  if (!dispatched && !conn.bPersistent) {
    awaitRestOfHead(conn, now);
  }
}

void HTTPConnection::awaitRestOfHead(client_conn_details& conn,
                                     std::chrono::steady_clock::time_point now) {
  const std::int64_t elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - conn.headStarted).count();
  if (elapsed >= std::int64_t{kHeadDeadlineMs}) {
    tracef(kSignificant,
           "Request head not complete %u ms after its first byte. Closing the connection.",
           kHeadDeadlineMs);
    conn.partialRequest.clear();
    closeConnection(conn.connectionPID);
    return;
  }
  startReadTimer(conn.connectionPID, kHeadDeadlineMs - static_cast<unsigned>(elapsed));
}

bool HTTPConnection::handleRequest(client_conn_details& conn, const std::string& request) {
  if (isThrottle) {
    return answerThrottled(conn, request);
  }
  traceRequest(request);
  http_header_data parsed;
  parsed.parseMessage(request);
  tracef(kDetail, "Proxy Request- %d , %s", parsed.connection, parsed.filename.c_str());
  // A heartbeat with keep-alive turns the connection into a persistent proxy connection and tells
  // the parent. No file is asked for, and no idle timer is ever started for it again.
  if (parsed.filename == kHeartBeat && parsed.connection == KEEP_ALIVE) {
    tracef(kDetail, "Proxy Request HEARTBEAT- %d", parsed.connection);
    PersistentConnectionInd persistent;
    output(persistent, mkParent);
    conn.clientType = PROXY_CLIENT;
    conn.bPersistent = true;
    return true;
  }
  // docs/design.md §7: every requested name passes the one validator.
  if (parsed.filename.size() > kMaxFileNameLength || !isSafeRequestedName(parsed.filename)) {
    tracef(kSignificant, "Invalid File[%s] Request[%d]", parsed.filename.c_str(), parsed.command);
    // A persistent connection stays open and gets no answer for the bad name; any other connection
    // is closed.
    if (conn.bPersistent) {
      return true;
    }
    tracef(kDetail, "Not a persistent connection - Closing the connection");
    closeConnection(conn.connectionPID);
    return false;
  }
  // Headers that only the local TLS front end may set are accepted only from a loopback peer. From
  // any other peer the request gets 401 and the connection is closed.
  if (parsed.hasXSSLHeaders && !isLoopbackPeer(conn.peerAddress)) {
    tracef(kError,
           "Request from client contains X-SSL headers, but did not come from HA-Proxy, it is "
           "likely spoofed. Dropping!");
    parsed.createErrorResponse(HTTP_UNAUTHORIZED, false);
    write(conn.connectionPID, parsed.message);
    closeConnection(conn.connectionPID);
    return false;
  }
  sendFileRequest(conn, parsed);
  return true;
}

// Every request on a throttle process gets a busy answer and is counted as overflow, without its
// name being checked. Only a persistent connection stays open.
bool HTTPConnection::answerThrottled(client_conn_details& conn, const std::string& request) {
  http_header_data parsed;
  parsed.parseMessage(request);
  tracef(kDetail,
         "Connection object created in throttle state... Send Busy response for the file = %s",
         parsed.filename.c_str());
  parsed.createErrorResponse(HTTP_BUSY, false);
  write(conn.connectionPID, parsed.message);
  PerfMonCache::add(PERF_HTTP_REQUESTS_OVERFLOW, 1, true);
  if (conn.bPersistent) {
    tracef(kDetail, "persistent connection - connection cannot be closed");
    return true;
  }
  tracef(kDetail, "Not a persistent connection");
  closeConnection(conn.connectionPID);
  return false;
}

void HTTPConnection::sendFileRequest(client_conn_details& conn, const http_header_data& parsed) {
  tracef(kDetail, "Decode successful - Filename is : %s", parsed.filename.c_str());
  FileRequest request;
  FileRequestInfo& info = request.fileRequestInfo;
  info.fileName = parsed.filename;
  info.clientIP = conn.peerAddress;
  info.requestId = nextTransactionId();
  info.senderPID = mkProcessId;
  info.requestType = HTTP;
  info.SSLInfo = parsed.sslInfo;
  info.isProxyReq = parsed.proxyreq != 0;
  info.forceProxySearch = parsed.forceProxySearch;
  info.tokenPresent = parsed.tokenPresent;
  info.isAuthReq = parsed.isAuthReq;
  info.staticFileRange = parsed.fileRange;
  // The token is parked under the request id before the request is sent, so the router side can
  // find it. wait_FileResponse removes it when the answer comes.
  if (parsed.tokenPresent) {
    requestToTokenMap().insertToMap(info.requestId, parsed.tokenData);
  }
  output(request, SdlProcessId(kRouterName));
  // Keyed by request id: the answer finds its connection, whether it was a HEAD request, and the
  // range that was asked for.
  inprogressConnectionMap[info.requestId] =
      pending_request{conn.connectionPID, parsed.command == HTTP_HEAD, parsed.fileRange};
  tracef(kDetail, "File request signal sent to ServeFile process");
}

// --- answers

void HTTPConnection::wait_FileResponse(SdlSignal& signal) {
  SDIScope scope("HTTPConnection::wait_FileResponse", SDI_TFTP_SERVE);
  const FileResponseInfo& info = static_cast<FileResponse&>(signal).fileResponseInfo;
  // The token is removed first, whatever becomes of the answer, so no parked token outlives its
  // request.
  requestToTokenMap().eraseFromMap(info.requestId);
  tracef(kDetail, "Removed Request ID [%u] from map", info.requestId);
  // An answer no connection takes any more (the client hung up while its file was fetched)
  // leaves no fetched copy behind.
  auto pendingAt = inprogressConnectionMap.find(info.requestId);
  // An unknown id, or a connection that is gone, still has its fetched copy released through
  // dropCopyOf.
  if (pendingAt == inprogressConnectionMap.end()) {
    tracef(kError, "Transaction ID not found - [%u]", info.requestId);
    dropCopyOf(info);
    return;
  }
  const pending_request pending = pendingAt->second;
  inprogressConnectionMap.erase(pendingAt);
  auto found = activeConnectionMap.find(pending.connectionPID);
  if (found == activeConnectionMap.end()) {
    tracef(kError, "client TcpPID not found, may be it is closed - %s",
           brief(pending.connectionPID).c_str());
    dropCopyOf(info);
    return;
  }
  client_conn_details& conn = found->second;
  const SdlProcessId pid = conn.connectionPID;
  // answerFound handles dropping the copy itself. Every other status releases the copy before the
  // error answer.
  if (info.fileStatus == FILE_FOUND) {
    tracef(kDetail, "Requested file FOUND... Sending file Response");
    answerFound(conn, pending, info);
    return;
  }
  dropCopyOf(info);
  http_header_data answer;
  answer.content_length = info.fileContentLength;
  switch (info.fileStatus) {
    // Not found and unauthorised keep the connection open for the next request. Busy and forbidden
    // close it after the answer.
    case FILE_NOT_FOUND:
      tracef(kDetail, "Requested file NOT FOUND or File Contents EMPTY... Sending error response");
      answer.createErrorResponse(HTTP_NOTFOUND, false);
      write(pid, answer.message);
      PerfMonCache::add(PERF_HTTP_REQUESTS_NOT_FOUND, 1, true);
      break;
    case FILE_BUSY:
      tracef(kDetail,
             "HTTPConnection::wait_FileResponse - Requested file is Busy... Sending 503 "
             "response");
      answer.createErrorResponse(HTTP_BUSY, false);
      write(pid, answer.message);
      closeConnection(pid);
      break;
    case UN_AUTH:
      tracef(kDetail, "UnAuthorized, sending 401 response");
      // The token flag is passed to the 401 builder, so the answer depends on whether the client
      // sent a bearer token.
      answer.createErrorResponse(HTTP_UNAUTHORIZED, info.tokenPresent);
      write(pid, answer.message);
      break;
    case ACCESS_FORBIDDEN:
      tracef(kDetail, "Access forbidden, sending 403 response");
      answer.createErrorResponse(HTTP_FORBIDDEN, false);
      write(pid, answer.message);
      closeConnection(pid);
      break;
    default:
      tracef(kDetail, "HTTPConnection::wait_FileResponse - Closing the Connection");
      closeConnection(pid);
      break;
  }
  resumeIdleWatch(conn);
}

void HTTPConnection::answerFound(client_conn_details& conn, const pending_request& pending,
                                 const FileResponseInfo& info) {
  // Static files and fetched copies are sent from disk by sendfile. Anything else is a body held
  // in memory.
  const bool byFile = info.isStatic || info.isFileFromProxy;
  // A range is ignored (the whole file is the answer) where it would cut into an envelope that
  // is stripped on the way out.
  const bool rangeApplies =
      info.staticFileRange.isRangeHeaderPresent() && !(info.isStatic && info.isSkipEnvelope);
  if (rangeApplies) {
    answerRange(conn, pending, info);
    return;
  }
  if (byFile) {
    if (info.isStatic) {
      PerfMonCache::add(PERF_HTTP_REQUESTS_SERVED_FROM_DISK, 1, true);
    }
    answerByFile(conn, pending, info);
    return;
  }
  const MemoryBody body = memoryBody(info);
  http_header_data answer;
  answer.content_length = static_cast<std::int64_t>(body.size);
  answer.createResponse(false);
  // Offset 0 with the body's size: the whole body, or just the header for a HEAD request.
  answerFromMemory(conn, pending, info, answer.message, 0, body.size);
}

void HTTPConnection::answerRange(client_conn_details& conn, const pending_request& pending,
                                 const FileResponseInfo& info) {
  const bool byFile = info.isStatic || info.isFileFromProxy;
  const AnswerFile file =
      byFile ? openAnswerFile(info) : AnswerFile{nullptr, info.fileContentLength};
  const std::int64_t length = file.length;
  FileRange range = pending.asked;
  // The asked range is clamped to the real length before the header is made, so the Content-Range
  // always matches the bytes sent.
  range.fitToLength(length);
  http_header_data answer;
  answer.content_length = length;
  // Fitted, a range that the file cannot satisfy has form -4 and no bytes.
  if (range.getIsValidRange() == -4) {
    answer.createInvalidRangeResponse();
    write(conn.connectionPID, answer.message);
    closeConnection(conn.connectionPID);
    // The copy is released, because after this answer the connection is closed.
    dropCopyOf(info);
    return;
  }
  const std::int64_t start = range.getStartRange();
  const std::int64_t end = range.getEndRange();
  const std::size_t count = range.getRangeBytes();
  answer.createPartialContentResponse(start, end, static_cast<std::int64_t>(count));
  if (!byFile) {
    // The range is taken from the memory body, starting at `start` and taking `count` bytes, in
    // answerFromMemory.
    answerFromMemory(conn, pending, info, answer.message, static_cast<std::size_t>(start), count);
    return;
  }
  // A HEAD request gets the 206 header alone, and the copy is released because no transfer will
  // use it.
  if (pending.isHead) {
    write(conn.connectionPID, answer.message);
    dropCopyOf(info);
    resumeIdleWatch(conn);
    return;
  }
  // The fitted bounds are rebuilt as the range that is sent, and sendfile reads them from the same
  // opened file.
  FileRange sent(true, start, end, count, range.getIsValidRange());
  SdlSendfileReq send(answer.message.data(), static_cast<int>(answer.message.size()),
                      info.fileName.c_str(), sent, 0);
  send.mOpenedFile = file.opened;
  sendByFile(conn, info, send);
}

void HTTPConnection::answerFromMemory(client_conn_details& conn, const pending_request& pending,
                                      const FileResponseInfo& info, const std::string& header,
                                      std::size_t from, std::size_t count) {
  std::string bytes = header;
  const MemoryBody body = memoryBody(info);
  // The start is checked against the body's size and the count is clamped. For example, a 100-byte
  // body asked from 90 for 20 bytes gives 10 bytes. HEAD, or a start past the end, gives the
  // header alone.
  if (!pending.isHead && body.data != nullptr && from < body.size) {
    bytes.append(body.data + from, std::min(count, body.size - from));
  }
  write(conn.connectionPID, bytes);
  PerfMonCache::add(PERF_HTTP_REQUESTS_PROCESSED, 1, true);
  resumeIdleWatch(conn);
}

void HTTPConnection::answerByFile(client_conn_details& conn, const pending_request& pending,
                                  const FileResponseInfo& info) {
  // A redirect names no file of its own.
  const AnswerFile file = info.isAuthReq && !(info.isStatic && info.isSkipEnvelope)
                              ? AnswerFile{nullptr, info.fileContentLength}
                              : openAnswerFile(info);
  const std::int64_t length = file.length;
  // The whole file as a range. An empty file gives the bounds 0 to 0 with a count of 0.
  FileRange whole(false, 0, length > 0 ? length - 1 : 0, static_cast<std::size_t>(length), 0);
  off_t offset = 0;
  http_header_data answer;
  answer.content_length = length;
  if (info.isStatic && info.isSkipEnvelope) {
    unsigned char prefix[kEnvelopePrefix] = {};
    const int fd = file.opened->fd();
    // The prefix starts out zeroed, so a short read leaves zeros and gives an envelope of 0. Only
    // a failed read or a missing descriptor is refused.
    const bool read = fd >= 0 && ::pread(fd, prefix, kEnvelopePrefix, 0) >= 0;
    // For example, bytes 0x01 and 0x2C give 300. For a 1000-byte file the body is then 700 bytes,
    // sent from offset 300 to byte 999.
    const int envelope = (prefix[kEnvelopeLengthAt] << 8) | prefix[kEnvelopeLengthAt + 1];
    // An envelope longer than the file cannot be stripped, so the connection is closed without any
    // answer.
    if (!read || envelope > length) {
      tracef(kError, "Failed to Write contents of file [%s] into buffer", info.fileName.c_str());
      closeConnection(conn.connectionPID);
      return;
    }
    tracef(kDetail, "File contents put into buffer pointed by p and p[8] = %d, p[9] = %d",
           prefix[kEnvelopeLengthAt], prefix[kEnvelopeLengthAt + 1]);
    answer.content_length = length - envelope;
    answer.createResponse(true);
    tracef(kDetail, "Content Length = %lld, Offset = %d",
           static_cast<long long>(answer.content_length), envelope);
    whole = FileRange(false, envelope, length - 1, static_cast<std::size_t>(length - envelope), 0);
    offset = envelope;
  } else if (info.isAuthReq) {
    // The token-authenticated client is sent to the other cluster: the redirect is the whole
    // answer, and the fetched copy is no longer needed.
    std::string path;
    const std::string folder = platform::platformPath(kFetchedFolder);
    // The redirect path is the name after the fetched folder, with its last dot suffix removed,
    // and only when the name ends in a digit. For example, "…/tftpcache/SEP1.cnf.xml.42" gives
    // "/SEP1.cnf.xml". Any other name gives an empty path.
    if (info.fileName.rfind(folder, 0) == 0) {
      path = info.fileName.substr(folder.size());
      if (!path.empty() && std::isdigit(static_cast<unsigned char>(path.back())) != 0) {
        const std::size_t dot = path.rfind('.');
        path = dot == std::string::npos ? "" : path.substr(0, dot);
      } else {
        path.clear();
      }
    }
    answer.createRedirectResponse(HTTP_TEMPORARY_REDIRECT, info.offClusterIp + ":" + kRedirectPort,
                                  path);
    write(conn.connectionPID, answer.message);
    dropCopyOf(info);
    resumeIdleWatch(conn);
    return;
  } else {
    answer.createResponse(info.isStatic);
    tracef(kDetail,
           "Skip envelope is false or this is not a static file request, serving file [%s]",
           info.fileName.c_str());
  }
  if (pending.isHead || answer.content_length <= 0) {
    // The header alone: HEAD, or an empty file answered 404.
    write(conn.connectionPID, answer.message);
    dropCopyOf(info);
    resumeIdleWatch(conn);
    return;
  }
  SdlSendfileReq send(answer.message.data(), static_cast<int>(answer.message.size()),
                      info.fileName.c_str(), whole, offset);
  send.mOpenedFile = file.opened;
  // A large transfer is tracked by the router under the client address plus the file name. The
  // correlation value marks the send, so stopTracking ends the tracking when the transfer is done.
  if (length > kTrackedBytes) {
    send.appSendCorr = kTrackedSendCorr;
    send.mClientIPAddress = info.clientIP;
    tracef(kDetail, "Sending Start Track request");
    StartTrackReq track(info.clientIP + info.fileName, conn.connectionPID);
    output(track, SdlProcessId(kRouterName));
  } else {
    tracef(kDetail, "Did not send Start Track request Range bytes[%lld]",
           static_cast<long long>(info.fileContentLength));
  }
  sendByFile(conn, info, send);
}

void HTTPConnection::sendByFile(client_conn_details& conn, const FileResponseInfo& info,
                                SdlSendfileReq& send) {
  // A fetched copy is listed on its connection before its transfer starts, so releaseCopy will not
  // unlink it while it is being sent.
  if (isFetchedForTheAnswer(info)) {
    conn.copiesInFlight.push_back(info.fileName);
  }
  output(send, conn.connectionPID);
}

// --- transfers

void HTTPConnection::dropCopyOf(const FileResponseInfo& info) {
  if (isFetchedForTheAnswer(info)) {
    releaseCopy(info.fileName);
  }
}

void HTTPConnection::releaseCopy(const std::string& path) {
  // Only paths in the fetched folder are ever unlinked. A static file passed here is left alone.
  if (path.find(kFetchedFolder) == std::string::npos) {
    return;
  }
  // Each copy is named for the one request it was fetched for; still, a copy that a listed
  // connection is sending stays until that connection is done with it.
  for (const auto& [pid, conn] : activeConnectionMap) {
    if (std::find(conn.copiesInFlight.begin(), conn.copiesInFlight.end(), path) !=
        conn.copiesInFlight.end()) {
      tracef(kDetail, "File [%s] is still sent to %s", path.c_str(), brief(pid).c_str());
      return;
    }
  }
  tracef(kDetail, "Removing file [%s] from tftpcache", path.c_str());
  if (::unlink(path.c_str()) == 0) {
    return;
  }
  if (errno == ENOENT) {
    // Its connection's close came first and removed it.
    tracef(kDetail, "File [%s] already removed", path.c_str());
  } else {
    tracef(kError, "Error removing file [%s]", path.c_str());
  }
}

client_conn_details* HTTPConnection::endSendfile(const SdlProcessId& connection,
                                                 const std::string& path) {
  // The copy is released in any case; the connection's entry, when there is one, is returned so
  // the caller can resume or close it.
  auto found = activeConnectionMap.find(connection);
  if (found == activeConnectionMap.end()) {
    // The connection left the list before its transfer ended: the copy is done with all the same.
    releaseCopy(path);
    return nullptr;
  }
  std::vector<std::string>& held = found->second.copiesInFlight;
  auto copy = std::find(held.begin(), held.end(), path);
  // The release happens only when this connection listed the path. A static file's transfer
  // removes nothing.
  if (copy != held.end()) {
    held.erase(copy);
    releaseCopy(path);
  }
  return &found->second;
}

bool HTTPConnection::forgetConnection(std::map<SdlProcessId, client_conn_details>::iterator at) {
  const bool persistent = at->second.bPersistent;
  // The list is moved out before the erase, so the scan in releaseCopy no longer counts this
  // connection as sending.
  const std::vector<std::string> held = std::move(at->second.copiesInFlight);
  activeConnectionMap.erase(at);
  // However the connection ended, no answer of its transfers will come any more.
  for (const std::string& path : held) {
    releaseCopy(path);
  }
  // The persistent flag is returned, because the entry is gone once the parent has to be told.
  return persistent;
}

void HTTPConnection::stopTracking(unsigned appSendCorr, const std::string& clientIP,
                                  const std::string& path) {
  // Only sends marked in answerByFile were tracked, so only those send a stop.
  if (appSendCorr != kTrackedSendCorr) {
    return;
  }
  tracef(kDetail, "Sending Stop Track request");
  StopTrackReq stop(clientIP + path);
  output(stop, SdlProcessId(kRouterName));
}

void HTTPConnection::wait_SdlSendfileRsp(SdlSignal& signal) {
  SDIScope scope("HTTPConnection::wait_SdlSendfileRsp", SDI_TFTP_SERVE);
  auto& rsp = static_cast<SdlSendfileRsp&>(signal);
  const std::string path = rsp.mFilePath.mLen > 0 ? rsp.mFilePath.text() : "";
  client_conn_details* conn = endSendfile(rsp.mSenderPid, path);
  if (conn == nullptr) {
    tracef(kError, "TcpPID not found in active Connections List - %s",
           brief(rsp.mSenderPid).c_str());
    return;
  }
  // The key matches the start of tracking, since info.clientIP was taken from the connection's
  // peer address.
  stopTracking(rsp.appSendCorr, rsp.mClientIPAddress, path);
  // After a completed transfer a non-persistent connection gets its idle timer again, ready for
  // its next request.
  resumeIdleWatch(*conn);
}

void HTTPConnection::wait_SdlSendfileErrRsp(SdlSignal& signal) {
  SDIScope scope("HTTPConnection::wait_SdlSendfileErrRsp", SDI_TFTP_SERVE);
  auto& rsp = static_cast<SdlSendfileErrRsp&>(signal);
  const std::string path = rsp.mFilePath.mLen > 0 ? rsp.mFilePath.text() : "";
  tracef(kError, "Sendfile of [%s] failed, errno[%d]", path.c_str(), static_cast<int>(rsp.mErrno));
  client_conn_details* conn = endSendfile(rsp.mSenderPid, path);
  if (conn == nullptr) {
    return;
  }
  // The header may be out already: the connection cannot carry a further answer.
  stopTracking(rsp.appSendCorr, conn->peerAddress, path);
  stopReadTimer(rsp.mSenderPid);
  closeConnection(rsp.mSenderPid);
}

// --- idle watch and closing

void HTTPConnection::wait_HTTPReadTimer(SdlSignal& signal) {
  const SdlProcessId connection = static_cast<HTTPReadTimer&>(signal).tcpPID;
  tracef(kDetail, "Received a HTTPReadRequest Timeout signal... Closing connection : %s",
         brief(connection).c_str());
  // A timer that fires after the connection was forgotten does nothing.
  if (activeConnectionMap.count(connection) != 0) {
    closeConnection(connection);
  } else {
    tracef(kDetail, "TCPConnectionPID : %s not found in active connections",
           brief(connection).c_str());
  }
}

void HTTPConnection::wait_SdlCloseInd(SdlSignal& signal) {
  SDIScope scope("HTTPConnection::wait_SdlCloseInd", SDI_TFTP_SERVE);
  const SdlProcessId sender = signal.mSenderPid;
  auto found = activeConnectionMap.find(sender);
  if (found == activeConnectionMap.end()) {
    tracef(kError, "TcpConnectionPID not found in active Connections : %s", brief(sender).c_str());
    return;
  }
  tracef(kDetail, "Recieved CloseInd from TcpConnectionPID-%s", brief(sender).c_str());
  // The entry is removed before the ack and the report, and any copies it was still sending are
  // released.
  const bool persistent = forgetConnection(found);
  stopReadTimer(sender);
  SdlCloseAck ack;
  output(ack, sender);
  reportFinished(persistent);
}

void HTTPConnection::wait_SdlCloseRsp(SdlSignal& signal) {
  const SdlProcessId sender = signal.mSenderPid;
  tracef(kDetail, "Recieved CloseRsp from TcpConnectionPID-%s", brief(sender).c_str());
  // A close response from an unlisted sender is still reported to the parent, counted as a
  // non-persistent client.
  bool persistent = false;
  auto found = activeConnectionMap.find(sender);
  if (found != activeConnectionMap.end()) {
    persistent = forgetConnection(found);
    stopReadTimer(sender);
  }
  reportFinished(persistent);
}

void HTTPConnection::reportFinished(bool persistent) {
  UpdateReqCount count;
  count.connectionInfo.protocol = HTTP;
  count.connectionInfo.isIncrement = false;
  count.connectionInfo.isThrottleResponse = isThrottle;
  // The parent counts persistent proxy connections apart from other clients, so the type given
  // here decides which count drops.
  count.connectionInfo.clientType = persistent ? PROXY_CLIENT : UNINITIALIZED_CLIENT;
  output(count, mkParent);
}

void HTTPConnection::star_StopServiceReq(SdlSignal&) {
  tracef(kDetail, "Sending StopServiceRsp signal to parent");
  // The process ends before its connections do: no end of their transfers will reach it.
  while (!activeConnectionMap.empty()) {
    // Each entry is forgotten in turn, which releases every fetched copy that was still listed
    // before the process stops.
    forgetConnection(activeConnectionMap.begin());
  }
  StopServiceRsp rsp;
  output(rsp, mkParent);
  stopProcess();
}

// --- helpers

void HTTPConnection::write(const SdlProcessId& connection, const std::string& bytes) {
  SdlWriteReq req(bytes.data(), static_cast<int>(bytes.size()));
  output(req, connection);
}

void HTTPConnection::closeConnection(const SdlProcessId& connection) {
  SdlCloseReq close;
  output(close, connection);
}

void HTTPConnection::startReadTimer(const SdlProcessId& connection, unsigned delayMs) {
  HTTPReadTimer timer(connection);
  startTimer(timer, delayMs);
}

void HTTPConnection::stopReadTimer(const SdlProcessId& connection) {
  HTTPReadTimer timer(connection);
  stopTimer(timer);
}

void HTTPConnection::resumeIdleWatch(const client_conn_details& conn) {
  // Persistent connections never get an idle timer, so only the peer closing, or an error, ends
  // them.
  if (!conn.bPersistent) {
    startReadTimer(conn.connectionPID);
  }
}
