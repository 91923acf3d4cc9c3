// Parsing of requests (and of the status line of answers) and the exact header bytes of every
// answer. Nothing here refuses a message: what is not recognised keeps its default, and the
// connection process decides.
#include "http/http_header_data.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "http/string_tok_iterator.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"

namespace {

// The trace mask for the redirect Location trace.
constexpr SDI_SystemBitType kServeDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
// The one folder target that may end in '/' and still name something; see nameOfTarget.
const char kHeadsetFolder[] = "headset/config/user/";
const char kAbsoluteForm[] = "http://";

// Compares the whole string, so "X-SSL" does not match "X-SSL-Port".
bool equalsIgnoringCase(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// strtol in base 10, as every numeric header is read (no digits: 0).
std::int32_t decimal(const std::string& value) {
  // A value split at ':' keeps its leading space; strtol skips it, so " 300" reads as 300.
  return static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10));
}

bool endsWith(const std::string& text, char c) { return !text.empty() && text.back() == c; }

// The file name a request target names.
std::string nameOfTarget(const std::string& target) {
  // A target with "../" anywhere, or one ending in '/', names nothing. The exception is a target
  // whose text after the first '/' is exactly the headset folder: "/headset/config/user/" gives
  // that folder and "/x/../y" gives "".
  if (target.find("../") != std::string::npos || endsWith(target, '/')) {
    const std::string::size_type slash = target.find('/');
    const bool headset = slash != std::string::npos && target.substr(slash + 1) == kHeadsetFolder;
    return headset ? kHeadsetFolder : "";
  }
  if (target.rfind(kAbsoluteForm, 0) == 0) {
    // Absolute form: the path after the authority names the file.
    const std::string::size_type path = target.find('/', sizeof kAbsoluteForm - 1);
    return path == std::string::npos ? "" : target.substr(path + 1);
  }
  if (!target.empty() && target.front() == '/') {
    return target.substr(1);
  }
  return target;
}

// Inner spaces go too: "Bearer abc" becomes "Bearerabc".
std::string withoutWhiteSpace(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) {
      out.push_back(c);
    }
  }
  return out;
}

using HeaderAction = void (*)(http_header_data&, const std::string&);

struct HeaderRule {
  const char* name;
  HeaderAction apply;
};

void readAuthorization(http_header_data& r, const std::string& value) {
  r.tokenData = withoutWhiteSpace(value);
  // Without a "Bearer" prefix, tokenData still holds the squeezed value and tokenPresent keeps
  // whatever it held before.
  if (r.tokenData.size() >= 6 && strncasecmp(r.tokenData.c_str(), "Bearer", 6) == 0) {
    r.tokenData = r.tokenData.substr(6);
    r.tokenPresent = true;
  }
}

void readRange(http_header_data& r, const std::string& value) {
  // The header is marked present before its text is checked. " bytes=0-99" hands "0-99" to
  // validateHeader.
  r.fileRange.setRangeHeaderPresent(true);
  string_tok_iterator word(value, "=");
  ++word;
  r.fileRange.validateHeader(*word);
}

void readContentType(http_header_data& r, const std::string& value) { r.content_type = value; }
// Named so parseHeaderLine can recognise the Content-type rule by comparing function pointers.
constexpr HeaderAction kContentTypeRule = readContentType;

// In the order names are tried; the first match acts.
// clang-format off
const HeaderRule kHeaderRules[] = {
    {"Message-ID", [](http_header_data& r, const std::string& v) { r.session_id = v; }},
    {"Keep-Alive", [](http_header_data& r, const std::string& v) { r.keep_alive = decimal(v); }},
    {"Connection", [](http_header_data& r, const std::string& v) {
       // The value keeps the space after the colon, so "Connection: Keep-Alive" is kept alive,
       // while "Connection:Keep-Alive" and any other value close.
       r.connection = equalsIgnoringCase(v, " Keep-Alive") ? KEEP_ALIVE : CLOSE; }},
    {"Proxy-Connection", [](http_header_data& r, const std::string& v) {
       r.connection = equalsIgnoringCase(v, " Keep-Alive") ? KEEP_ALIVE : CLOSE; }},
    {"Content-length", [](http_header_data& r, const std::string& v) {
       r.content_length = std::strtoll(v.c_str(), nullptr, 10); }},
    {"ProxyReq", [](http_header_data& r, const std::string& v) { r.proxyreq = decimal(v); }},
    {"Content-type", kContentTypeRule},
    {"X-NorvaVEXA-Force-Search", [](http_header_data& r, const std::string&) { r.forceProxySearch = true; }},
    {"Authorization", readAuthorization},
    {"X-SSL-Client-CN", [](http_header_data& r, const std::string& v) {
       // The first character dropped is the space after the colon.
       r.sslInfo.clientCN = v.empty() ? v : v.substr(1); r.hasXSSLHeaders = true; }},
    {"X-SSL-Client-Verify", [](http_header_data& r, const std::string& v) {
       r.sslInfo.sslVerifyCode = decimal(v); r.hasXSSLHeaders = true; }},
    {"X-SSL-Client-Used", [](http_header_data& r, const std::string& v) {
       // Only the exact text " 1" counts as true; "1" without the space is false.
       r.sslInfo.isClientCertPresent = v == " 1"; r.hasXSSLHeaders = true; }},
    {"X-SSL-Port", [](http_header_data& r, const std::string& v) {
       r.sslInfo.sslPortNumber = decimal(v); r.hasXSSLHeaders = true; }},
    {"X-SSL", [](http_header_data& r, const std::string& v) {
       r.sslInfo.isSSL = v == " 1"; r.hasXSSLHeaders = true; }},
    {"Range", readRange},
};
// clang-format on

}  // namespace

void http_header_data::setAuthReq(bool val) {
  SDIScope scope("http_header_data::setAuthReq", SDI_TFTP_SERVE);
  isAuthReq = val;
}

// Only these six fields are reset. The token, SSL fields, session id and auth flag keep values
// from an earlier message parsed into the same object.
void http_header_data::parseMessage(std::string text) {
  SDIScope scope("http_header_data::parseMessage", SDI_TFTP_SERVE);
  filename.clear();
  command = HTTP_UNKNOWN;
  connection = CLOSE;
  keep_alive = 0;
  status = HTTP_NOTFOUND;
  content_length = 0;

  const string_tok_iterator endOfLines;
  string_tok_iterator line(std::move(text), "\r\n");
  if (line == endOfLines) {
    return;
  }
  parseRequestLine(*line);
  // Empty lines vanish between separators, so a body would be read as header lines too.
  for (++line; line != endOfLines; ++line) {
    const bool goOn = parseHeaderLine(*line);
    // Checked after every line, so the Authorization and X-SSL-Port headers may come in either
    // order. Once set, the auth flag is not cleared here.
    if (tokenPresent && sslInfo.sslPortNumber == kAuthTlsPort) {
      setAuthReq(true);
    }
    if (!goOn) {
      break;
    }
  }
}

// "GET /a.cfg HTTP/1.1" gives HTTP_GET, filename "a.cfg" and version "HTTP/1.1". Any other first
// word except a status line leaves command HTTP_UNKNOWN.
void http_header_data::parseRequestLine(const std::string& line) {
  const string_tok_iterator endOfWords;
  string_tok_iterator word(line, " ");
  if (word == endOfWords) {
    return;
  }
  const std::string first = *word;
  if (equalsIgnoringCase(first, "GET") || equalsIgnoringCase(first, "HEAD")) {
    command = equalsIgnoringCase(first, "GET") ? HTTP_GET : HTTP_HEAD;
    ++word;
    filename = word != endOfWords ? nameOfTarget(*word) : "";
    if (word != endOfWords) {
      ++word;
    }
    version = word != endOfWords ? *word : "";
    return;
  }
  if (equalsIgnoringCase(first, "HTTP/1.1") || equalsIgnoringCase(first, "HTTP/1.0")) {
    ++word;
    // For "HTTP/1.1 200 OK", the rest of the line after the version is compared with the status
    // table texts; anything unmatched is HTTP_ERROR. The version of a status line is not stored.
    const std::string text = word.get_remaining_str();
    if (equalsIgnoringCase(text, status_msgs[HTTP_SUCCESS])) {
      status = HTTP_SUCCESS;
    } else if (equalsIgnoringCase(text, status_msgs[HTTP_BUSY])) {
      status = HTTP_BUSY;
    } else if (equalsIgnoringCase(text, status_msgs[HTTP_NOTFOUND])) {
      status = HTTP_NOTFOUND;
    } else {
      status = HTTP_ERROR;
    }
  }
}

bool http_header_data::parseHeaderLine(const std::string& line) {
  string_tok_iterator word(line, ":");
  const std::string name = *word;
  ++word;
  const std::string value = *word;
  // Rules are tried in table order and the first whole-name match acts; unknown names are ignored
  // and parsing goes on.
  for (const HeaderRule& rule : kHeaderRules) {
    if (equalsIgnoringCase(name, rule.name)) {
      rule.apply(*this, value);
      // A HEAD request's header ends at its "Content-type" line.
      return !(command == HTTP_HEAD && rule.apply == kContentTypeRule);
    }
  }
  return true;
}

// Answers echo the version read from the request line.
std::string http_header_data::statusLine(const char* text) const { return version + " " + text; }

std::string http_header_data::messageIdPiece() const {
  return session_id.empty() ? std::string() : "\r\nMessage-ID: " + session_id;
}

void http_header_data::createResponse(bool isStatic) {
  SDIScope scope("http_header_data::createResponse", SDI_TFTP_SERVE);
  // A zero or negative length is answered 404.
  if (content_length <= 0) {
    createErrorResponse(HTTP_NOTFOUND, false);
    return;
  }
  const std::string length = "\r\nContent-length: " + std::to_string(content_length) + "\r\n";
  message = statusLine(status_msgs[HTTP_SUCCESS]) + messageIdPiece();
  if (!isStatic) {
    message += length + CacheControl + ContentType;
  } else if (content_length <= kLargeFileBytes) {
    message += length + ContentType;
  } else {
    message += std::string("\r\n") + AcceptRanges + length + ContentType;
  }
}

void http_header_data::createErrorResponse(int ecode, bool isTokenPresent) {
  // A code outside the table, or one whose text is empty, is answered with the 404 text.
  // WWW-Authenticate is added only to a 401 when a token was present.
  const bool known = ecode >= 0 && ecode < status_msgs_size && *status_msgs[ecode] != '\0';
  message = statusLine(known ? status_msgs[ecode] : status_msgs[HTTP_NOTFOUND]) + messageIdPiece();
  if (ecode == HTTP_UNAUTHORIZED && isTokenPresent) {
    message += "\r\nWWW-Authenticate: Bearer";
  }
  message += std::string("\r\nContent-length: 0\r\n") + ContentType;
}

void http_header_data::createInvalidRangeResponse() {
  message = statusLine(status_msgs[HTTP_RANGENOTSATISFIABLE]) + messageIdPiece() +
            "\r\nContent-Range: bytes */" + std::to_string(content_length) + "\r\n\r\n";
}

void http_header_data::createPartialContentResponse(std::int64_t startRange, std::int64_t endRange,
                                                    std::int64_t rangeBytes) {
  // start 0, end 99, rangeBytes 100 and content_length 5000 give "Content-Length: 100" and
  // "Content-Range: bytes 0-99/5000".
  message = statusLine(status_msgs[HTTP_PARTIALCONTENT]) + messageIdPiece() + "\r\n" +
            AcceptRanges + "\r\nContent-Length: " + std::to_string(rangeBytes) +
            "\r\nContent-Range: bytes " + std::to_string(startRange) + "-" +
            std::to_string(endRange) + "/" + std::to_string(content_length) + "\r\n\r\n";
}

void http_header_data::createRedirectResponse(int ecode, const std::string& host,
                                              const std::string& filePath) {
  // An index outside the table would read past it: such a code answers 404.
  const bool known = ecode >= 0 && ecode < status_msgs_size;
  const std::string location = "https://" + host + filePath;
  tracef(kServeDetail, "Location Header is %s", location.c_str());
  message = statusLine(known ? status_msgs[ecode] : status_msgs[HTTP_NOTFOUND]) +
            "\r\nLocation: " + location + messageIdPiece() + "\r\nContent-length: 0\r\n" +
            ContentType;
}

void http_header_data::createHeadTooLargeResponse() {
  message = statusLine("431 Request Header Fields Too Large") + messageIdPiece() +
            "\r\nContent-length: 0\r\n" + ContentType;
}

void http_header_data::createRequest(const char* name) {
  // Builds only the request line from the stored version; a null name leaves the target empty.
  message = std::string("GET ") + (name != nullptr ? name : "") + " " + version;
}
