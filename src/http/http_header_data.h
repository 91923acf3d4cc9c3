// One HTTP message of the file server on TCP 6970: the request parser (parseMessage) and the
// builders of every response header the server writes, byte for byte (createResponse and its
// sisters), with the status table and constant header texts. The HTTP connection processes
// parse each request into a fresh record and build each answer in one; the off-cluster client
// parses answers' status lines with it. A record belongs to one thread; the tables are constant.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "net/FileRange.h"
#include "servicecore/ServiceSignalPayloads.h"

enum HTTP_COMMAND { HTTP_UNKNOWN = 0, HTTP_GET = 1, HTTP_HEAD = 2 };
enum HTTP_CONNECTION { CLOSE = 0, KEEP_ALIVE = 1 };
enum HTTP_STATES {
  HTTP_SUCCESS = 0,
  HTTP_NOTFOUND = 1,
  HTTP_ERROR = 2,
  HTTP_BUSY = 3,
  HTTP_FAIL = 4,
  HTTP_UNAUTHORIZED = 5,
  HTTP_FORBIDDEN = 6,
  HTTP_TEMPORARY_REDIRECT = 7,
  HTTP_RANGENOTSATISFIABLE = 8,
  HTTP_PARTIALCONTENT = 9,
};

// Status texts by HTTP_STATES; an empty text has no answer of its own.
inline constexpr int status_msgs_size = 10;
inline constexpr std::array<const char*, status_msgs_size> status_msgs = {
    "200 OK",
    "404 Not Found",
    "",
    "503 Service Unavailable",
    "",
    "401 Unauthorized",
    "403 Forbidden",
    "307 Temporary Redirect",
    "416 Range Not Satisfiable",
    "206 Partial Content",
};
// Ends the header with the empty line.
inline constexpr const char* ContentType = "Content-type: */*\r\n\r\n";
inline constexpr const char* CacheControl = "Cache-Control: no-store\r\n";
// No line end of its own.
inline constexpr const char* AcceptRanges = "Accept-Ranges: bytes";

class http_header_data {
 public:
  // Files above this size are advertised with "Accept-Ranges" and tracked while sent.
  static constexpr std::int64_t kLargeFileBytes = 104857600;
  // The TLS port on which a bearer token marks a request as token-authenticated.
  static constexpr std::int32_t kAuthTlsPort = 6971;

  http_header_data() = default;
  explicit http_header_data(const char* msg) : message(msg != nullptr ? msg : "") {}

  void parseMessage(std::string text);
  void parseMessage() { parseMessage(message); }

  // Each builder replaces `message` with a complete header (status line to the empty line).
  void createResponse(bool isStatic);
  void createErrorResponse(int ecode, bool isTokenPresent);
  void createInvalidRangeResponse();
  void createPartialContentResponse(std::int64_t startRange, std::int64_t endRange,
                                    std::int64_t rangeBytes);
  void createRedirectResponse(int ecode, const std::string& host, const std::string& filePath);
  // "431 Request Header Fields Too Large": the answer to a request head that outgrew the limit.
  void createHeadTooLargeResponse();
  void createRequest(const char* name);

  HTTP_X_SSL_INFO getXSSLInfo() const { return sslInfo; }
  std::string getFilename() const { return filename; }
  void setFilelen(std::int64_t filelen) { content_length = filelen; }
  void setAuthReq(bool val);

  std::string message;
  // 64 bits: files of 2 GiB and more are served.
  std::int64_t content_length = 0;
  std::string filename;
  std::string version = "HTTP/1.1";
  HTTP_COMMAND command = HTTP_UNKNOWN;
  HTTP_CONNECTION connection = CLOSE;
  std::int32_t keep_alive = 0;
  std::string content_type;
  HTTP_STATES status = HTTP_NOTFOUND;
  std::string session_id;
  std::int32_t proxyreq = 0;
  HTTP_X_SSL_INFO sslInfo;
  bool forceProxySearch = false;
  std::string tokenData;
  bool tokenPresent = false;
  bool isAuthReq = false;
  FileRange fileRange;
  // Any "X-SSL" family header was read (docs/design.md §7: they count only from a loopback peer).
  bool hasXSSLHeaders = false;

 private:
  void parseRequestLine(const std::string& line);
  // false when the header ends the parse (Content-type of a HEAD request).
  bool parseHeaderLine(const std::string& line);
  std::string statusLine(const char* text) const;
  std::string messageIdPiece() const;
};
