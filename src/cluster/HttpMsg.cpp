// The HTTP exchange with a peer cluster's file server.
#include "cluster/HttpMsg.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "http/http_header_data.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

constexpr auto kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr const char* kEndOfHeader = "\r\n\r\n";

int formatQuery(char* buffer, std::size_t size, const char* fmt, const char* name,
                std::uint32_t messageId) {
  if (buffer == nullptr || size == 0) {
    return -1;
  }
  const int length = std::snprintf(buffer, size, fmt, name, messageId);
  buffer[size - 1] = '\0';
  // A cut request would reach the peer as a different request: refuse it instead.
  if (length < 0 || static_cast<std::size_t>(length) >= size) {
    buffer[0] = '\0';
    return -1;
  }
  return length;
}

}  // namespace

HttpMsg::HttpMsg(SdlProcessBase* parentProcess, const SdlProcessId& connection)
    : parent(parentProcess), tcpPID(connection), msgBuf(new char[kMsgBufSize + 1]) {
  msgBuf[0] = '\0';
}

HttpMsg::~HttpMsg() = default;

int HttpMsg::getHTTPGETQuery(char* buffer, std::size_t size, const char* name,
                             std::uint32_t messageId) {
  static constexpr const char* fmt =
      "GET %s HTTP/1.1\r\nMessage-ID: %u\r\nKeep-Alive: -1\r\nProxyReq: 1\r\nConnection: "
      "keep-alive\r\n\r\n";
  return formatQuery(buffer, size, fmt, name, messageId);
}

int HttpMsg::getHTTPHEADQuery(char* buffer, std::size_t size, const char* name,
                              std::uint32_t messageId) {
  static constexpr const char* fmt =
      "HEAD %s HTTP/1.1\r\nMessage-ID: %u\r\nKeep-Alive: -1\r\nConnection: keep-alive\r\n\r\n";
  return formatQuery(buffer, size, fmt, name, messageId);
}

IntraClusterResult HttpMsg::decodeHTTPResult(int status) {
  switch (status) {
    case HTTP_SUCCESS:
      return ic_FileFound;
    case HTTP_NOTFOUND:
      return ic_FileNotFound;
    case HTTP_BUSY:
      return ic_Busy;
    case HTTP_FAIL:
      return ic_Fail;
    default:
      return ic_Error;
  }
}

bool HttpMsg::startsWithStatusLine(std::string_view header) {
  const std::size_t lineStart = header.find_first_not_of("\r\n");
  if (lineStart == std::string_view::npos) {
    return false;
  }
  const std::string_view line =
      header.substr(lineStart, header.find_first_of("\r\n", lineStart) - lineStart);
  const std::size_t wordStart = line.find_first_not_of(' ');
  if (wordStart == std::string_view::npos) {
    return false;
  }
  // Compared as the parser compares it.
  const std::string word(line.substr(wordStart, line.find(' ', wordStart) - wordStart));
  return strcasecmp(word.c_str(), "HTTP/1.1") == 0 || strcasecmp(word.c_str(), "HTTP/1.0") == 0;
}

void HttpMsg::startAnswer(std::int64_t bodyLimit) {
  reset();
  mBodyLimit = std::min(bodyLimit, kMaxContentLength);
}

void HttpMsg::reset() {
  bRecvHdr = false;
  hdrSize = 0;
  persistInProgress = false;
  msgOffset = 0;
  mContentLength = 0;
  mResult = ic_Searching;
  msgBuf[0] = '\0';
}

HttpMsg::Progress HttpMsg::receive(const char* data, std::size_t count) {
  return bRecvHdr ? decodeHttpContent(data, count) : decodeHttpHdr(data, count);
}

HttpMsg::Progress HttpMsg::decodeHttpHdr(const char* data, std::size_t count) {
  Progress progress;
  // A header may arrive over several reads: gather it until the blank line, within the buffer.
  if (count > kMsgBufSize - msgOffset) {
    progress.failed = true;
    progress.failure = "answer header too long";
    return progress;
  }
  std::memcpy(msgBuf.get() + msgOffset, data, count);
  // Search from a little before the new bytes: the blank line may straddle two reads.
  const std::size_t from = msgOffset >= 3 ? msgOffset - 3 : 0;
  msgOffset += count;
  msgBuf[msgOffset] = '\0';
  const std::string_view gathered(msgBuf.get(), msgOffset);
  const std::size_t end = gathered.find(kEndOfHeader, from);
  if (end == std::string_view::npos) {
    if (msgOffset >= kMsgBufSize) {
      progress.failed = true;
      progress.failure = "answer header too long";
      return progress;
    }
    progress.nextReadBytes =
        static_cast<int>(std::min<std::size_t>(kFirstReadBytes, kMsgBufSize - msgOffset));
    progress.nextPartialRead = true;
    return progress;
  }
  hdrSize = end + 4;
  hdrBuf.reset(new char[hdrSize]);
  std::memcpy(hdrBuf.get(), msgBuf.get(), hdrSize);
  if (!startsWithStatusLine(gathered.substr(0, hdrSize))) {
    // Not an answer's start: stray bytes ahead of it. Taken for "404 Not Found" they would keep
    // the file unfound for as long as the route map keeps a miss.
    progress.failed = true;
    progress.noStatusLine = true;
    progress.failure = "answer without a status line";
    return progress;
  }
  http_header_data header;
  header.parseMessage(std::string(hdrBuf.get(), hdrSize));
  mResult = decodeHTTPResult(header.status);
  mContentLength = header.content_length;
  if (mContentLength < 0 || mContentLength > mBodyLimit) {
    progress.failed = true;
    progress.failure = "Content-length out of bounds";
    return progress;
  }
  bRecvHdr = true;
  progress.headerComplete = true;
  progress.result = mResult;
  progress.body = gathered.substr(hdrSize);
  processReceivedHttpMsg(progress);
  return progress;
}

HttpMsg::Progress HttpMsg::decodeHttpContent(const char* data, std::size_t count) {
  Progress progress;
  msgOffset += count;
  progress.result = mResult;
  progress.body = std::string_view(data, count);
  processReceivedHttpMsg(progress);
  return progress;
}

void HttpMsg::processReceivedHttpMsg(Progress& progress) {
  const auto expected =
      static_cast<std::uint64_t>(hdrSize) + static_cast<std::uint64_t>(mContentLength);
  if (msgOffset > expected) {
    // More bytes than announced: the peer is out of step with what it said.
    progress.failed = true;
    progress.failure = "answer longer than its Content-length";
    return;
  }
  if (msgOffset == expected) {
    tracef(kDetail, "Full File has been received with size [%d]", static_cast<int>(msgOffset));
    progress.complete = true;
    progress.result = mResult;
    // The client still needs to know whether it kept the body (it closes the file): the flag
    // is its to clear.
    const bool persisting = persistInProgress;
    reset();
    persistInProgress = persisting;
    return;
  }
  progress.nextReadBytes =
      static_cast<int>(std::min<std::uint64_t>(expected - msgOffset, kPieceBytes));
  progress.nextPartialRead = false;
}
