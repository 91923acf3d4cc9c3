// The HTTP exchange of one cluster client with a peer cluster's file server (TCP 6970): the
// request texts (heartbeat, version query, search, serve) and the read state of one answer,
// which finds the header, classifies its status, counts the body against the announced
// Content-length and says what to read next. No runtime calls: the client process feeds it the
// bytes of each SdlReadRsp and acts on what it reports. One object per connection, used only on
// the router thread.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/SdlProcessId.h"
#include "servicecore/ServiceSignalPayloads.h"

class SdlProcessBase;

class HttpMsg {
 public:
  // The request text buffer: the text and its NUL must fit.
  static constexpr std::size_t kRequestBufferSize = 8192;
  // The header buffer: a header is read into it across as many reads as it takes.
  static constexpr std::size_t kMsgBufSize = 10240;
  static constexpr int kFirstReadBytes = 512;
  static constexpr int kPieceBytes = 16384;
  // The largest body accepted from a peer: the file cache serves no larger file (it refuses
  // files over INT_MAX bytes), and a writer message counts its bytes in 32 bits.
  static constexpr std::int64_t kMaxContentLength = INT_MAX;
  // The largest version text accepted: it travels in signals and is only a few characters.
  static constexpr std::int64_t kMaxVersionLength = 256;

  HttpMsg(SdlProcessBase* parent, const SdlProcessId& tcpPID);
  virtual ~HttpMsg();
  HttpMsg(const HttpMsg&) = delete;
  HttpMsg& operator=(const HttpMsg&) = delete;

  // Formats the request into buffer (at most size - 1 bytes, the last byte always NUL) and
  // returns the formatted length; -1 when the text does not fit.
  static int getHTTPGETQuery(char* buffer, std::size_t size, const char* name,
                             std::uint32_t messageId);
  static int getHTTPHEADQuery(char* buffer, std::size_t size, const char* name,
                              std::uint32_t messageId);

  // The status of a parsed answer header as the outcome of a request.
  [[nodiscard]] static IntraClusterResult decodeHTTPResult(int status);
  // Whether the header's first line, as the header parser reads it (its first run of characters
  // other than CR and LF, its first word up to a blank), is a status line: one that starts with
  // "HTTP/1.1" or "HTTP/1.0", in any letter case. The parser gives any other first line its
  // default status ("404 Not Found").
  [[nodiscard]] static bool startsWithStatusLine(std::string_view header);

  // What one received piece of an answer brought, in the order the client acts on it.
  struct Progress {
    bool headerComplete = false;               // the header was completed by this piece
    IntraClusterResult result = ic_Searching;  // once the header is in
    std::string_view body;                     // body bytes of this piece (valid until next call)
    bool complete = false;                     // the answer is complete
    // The answer breaks the exchange (header too long, no status line, Content-length out of
    // bounds, more bytes than announced): the connection is no longer in step and must be closed.
    bool failed = false;
    const char* failure = "";  // why, for the trace
    // Failed because the header's first line is no status line: these bytes are no answer to
    // the request (most likely the rest of an earlier one), which is still to be answered.
    bool noStatusLine = false;
    // When neither complete nor failed: the next read.
    int nextReadBytes = 0;
    bool nextPartialRead = false;
  };

  // Starts a new answer: the first read is kFirstReadBytes, partial. bodyLimit bounds the
  // Content-length accepted (kMaxContentLength, or kMaxVersionLength for the version query).
  void startAnswer(std::int64_t bodyLimit = kMaxContentLength);
  // Takes the bytes of one read.
  [[nodiscard]] Progress receive(const char* data, std::size_t count);

  [[nodiscard]] bool headerReceived() const { return bRecvHdr; }
  [[nodiscard]] std::int64_t contentLength() const { return mContentLength; }
  [[nodiscard]] std::size_t received() const { return msgOffset; }

  SdlProcessBase* parent;
  SdlProcessId tcpPID;
  bool bRecvHdr = false;
  std::unique_ptr<char[]> hdrBuf;
  std::size_t hdrSize = 0;
  bool persistInProgress = false;

 private:
  Progress decodeHttpHdr(const char* data, std::size_t count);
  Progress decodeHttpContent(const char* data, std::size_t count);
  // The completion check after a piece: complete, failed or the next read.
  void processReceivedHttpMsg(Progress& progress);
  void reset();

  std::unique_ptr<char[]> msgBuf;  // kMsgBufSize + 1, the header being read
  std::size_t msgOffset = 0;       // bytes of the current answer so far, header included
  std::int64_t mContentLength = 0;
  std::int64_t mBodyLimit = kMaxContentLength;
  IntraClusterResult mResult = ic_Searching;
};
