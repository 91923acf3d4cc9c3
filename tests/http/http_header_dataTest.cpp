// The HTTP message record: request parsing (method, target, version, every header the server
// reads, the quirks of line and word splitting), status lines of answers, the exact bytes of
// every answer header, and the word tokenizer. Tables of cases; single-threaded.
#include "http/http_header_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "http/string_tok_iterator.h"

namespace {

// Parses one text into a fresh record and returns it by value, so each table case starts from the
// record's default fields and nothing carries over from the case before.
http_header_data parsed(const std::string& text) {
  http_header_data record;
  record.parseMessage(text);
  return record;
}

// One row of the request-line table: the raw text and the command, filename and version the parser
// must set; filename is expected without its leading slash, and empty where the target yields no
// name.
struct TargetCase {
  const char* request;
  HTTP_COMMAND command;
  const char* filename;
  const char* version;
};

// The rows show the target rules. Method and version match without case, and runs of blanks
// between words collapse. A missing version reads empty, and one leading slash is stripped, so
// "//a" keeps "/a". "/x/" gives an empty name while "/headset/config/user/" is kept whole, and a
// ".." segment empties the name. A query string stays in the name, and an absolute http URL loses
// scheme, host and port. An unknown method leaves the filename empty but still records the
// version.
TEST(http_header_dataTest, RequestLineGivesMethodNameAndVersion) {
  const TargetCase cases[] = {
      {"GET /a.txt HTTP/1.1\r\n\r\n", HTTP_GET, "a.txt", "HTTP/1.1"},
      {"get /a.txt HTTP/1.0\r\n", HTTP_GET, "a.txt", "HTTP/1.0"},
      {"Head /a.txt http/1.1\r\n", HTTP_HEAD, "a.txt", "http/1.1"},
      {"GET    /b   HTTP/1.1", HTTP_GET, "b", "HTTP/1.1"},
      {"GET /a.txt\r\n", HTTP_GET, "a.txt", ""},
      {"GET\r\n", HTTP_GET, "", ""},
      {"POST /a.txt HTTP/1.1\r\n", HTTP_UNKNOWN, "", "HTTP/1.1"},
      {"GET / HTTP/1.1", HTTP_GET, "", "HTTP/1.1"},
      {"GET /x/ HTTP/1.1", HTTP_GET, "", "HTTP/1.1"},
      {"GET /headset/config/user/ HTTP/1.1", HTTP_GET, "headset/config/user/", "HTTP/1.1"},
      {"GET /a/../b HTTP/1.1", HTTP_GET, "", "HTTP/1.1"},
      {"GET a.txt HTTP/1.1", HTTP_GET, "a.txt", "HTTP/1.1"},
      {"GET //a HTTP/1.1", HTTP_GET, "/a", "HTTP/1.1"},
      {"GET /KXP1.cnf.xml?x=1 HTTP/1.1", HTTP_GET, "KXP1.cnf.xml?x=1", "HTTP/1.1"},
      {"GET http://10.0.0.1:6970/dir/a.txt HTTP/1.1", HTTP_GET, "dir/a.txt", "HTTP/1.1"},
      {"GET http://10.0.0.1:6970 HTTP/1.1", HTTP_GET, "", "HTTP/1.1"},
  };
  // SCOPED_TRACE tags any failure with the request text, so a failing row of the table can be told
  // apart from the others.
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.request);
    const http_header_data r = parsed(c.request);
    EXPECT_EQ(r.command, c.command);
    EXPECT_EQ(r.filename, c.filename);
    EXPECT_EQ(r.version, c.version);
  }
}

// One header case: a label for the trace, the full request text, and a check run on the parsed
// record; the std::function lets each case look at different fields.
struct HeaderCase {
  const char* name;
  const char* text;
  std::function<void(const http_header_data&)> check;
};

// Header matching is exact about blanks: "Connection: keep-alive" with one blank after the colon
// is recognised, while no blank, two blanks or a blank before the colon leave the connection at
// CLOSE. Values kept as text keep their leading blank, as Message-ID and Content-type show.
TEST(http_header_dataTest, HeaderLinesSetTheirFields) {
  const HeaderCase cases[] = {
      {"keep-alive after one blank", "GET /a HTTP/1.1\r\nConnection: keep-alive\r\n",
       [](const http_header_data& r) { EXPECT_EQ(r.connection, KEEP_ALIVE); }},
      {"proxy connection", "GET /a HTTP/1.1\r\nproxy-connection: Keep-Alive\r\n",
       [](const http_header_data& r) { EXPECT_EQ(r.connection, KEEP_ALIVE); }},
      {"no blank", "GET /a HTTP/1.1\r\nConnection:keep-alive\r\n",
       [](const http_header_data& r) { EXPECT_EQ(r.connection, CLOSE); }},
      {"two blanks", "GET /a HTTP/1.1\r\nConnection:  keep-alive\r\n",
       [](const http_header_data& r) { EXPECT_EQ(r.connection, CLOSE); }},
      {"blank before colon", "GET /a HTTP/1.1\r\nConnection : keep-alive\r\n",
       [](const http_header_data& r) { EXPECT_EQ(r.connection, CLOSE); }},
      {"numbers", "GET /a HTTP/1.1\r\nKeep-Alive: 300\r\nContent-length: 12x\r\nProxyReq: 1\r\n",
       [](const http_header_data& r) {
         // Numeric headers are read from their leading digits: "12x" gives 12, so characters after
         // the number are ignored.
         EXPECT_EQ(r.keep_alive, 300);
         EXPECT_EQ(r.content_length, 12);
         EXPECT_EQ(r.proxyreq, 1);
       }},
      {"message id keeps its blank and is cut at a colon", "GET /a HTTP/1.1\r\nMessage-ID: 4:2\r\n",
       [](const http_header_data& r) { EXPECT_EQ(r.session_id, " 4"); }},
      {"force search", "GET /a HTTP/1.1\r\nX-NorvaVEXA-Force-Search: no\r\n",
       [](const http_header_data& r) { EXPECT_TRUE(r.forceProxySearch); }},
      {"bearer token", "GET /a HTTP/1.1\r\nAuthorization: Bearer abc.def\r\n",
       [](const http_header_data& r) {
         // The token is the text after the scheme word with every blank removed; "bearer" in lower
         // case also matches, as the next case turns "ab cd" into "abcd".
         EXPECT_TRUE(r.tokenPresent);
         EXPECT_EQ(r.tokenData, "abc.def");
       }},
      {"bearer with white space", "GET /a HTTP/1.1\r\nAuthorization: bearer  ab cd\r\n",
       [](const http_header_data& r) {
         EXPECT_TRUE(r.tokenPresent);
         EXPECT_EQ(r.tokenData, "abcd");
       }},
      {"bearer alone is an empty token", "GET /a HTTP/1.1\r\nAuthorization: Bearer \r\n",
       [](const http_header_data& r) {
         EXPECT_TRUE(r.tokenPresent);
         EXPECT_EQ(r.tokenData, "");
       }},
      {"five letters of bearer are no token", "GET /a HTTP/1.1\r\nAuthorization: Beare\r\n",
       [](const http_header_data& r) {
         // With only five letters of the scheme, or another scheme, tokenPresent stays false, yet
         // tokenData still holds the value with its blanks removed, e.g. "Basic xyz" becomes
         // "Basicxyz".
         EXPECT_FALSE(r.tokenPresent);
         EXPECT_EQ(r.tokenData, "Beare");
       }},
      {"basic is no token", "GET /a HTTP/1.1\r\nAuthorization: Basic xyz\r\n",
       [](const http_header_data& r) {
         EXPECT_FALSE(r.tokenPresent);
         EXPECT_EQ(r.tokenData, "Basicxyz");
       }},
      {"token then port 6971", "GET /a HTTP/1.1\r\nAuthorization: Bearer t\r\nX-SSL-Port: 6971\r\n",
       [](const http_header_data& r) { EXPECT_TRUE(r.isAuthReq); }},
      {"port 6971 then token", "GET /a HTTP/1.1\r\nX-SSL-Port: 6971\r\nAuthorization: Bearer t\r\n",
       [](const http_header_data& r) { EXPECT_TRUE(r.isAuthReq); }},
      {"port 6972 and token", "GET /a HTTP/1.1\r\nX-SSL-Port: 6972\r\nAuthorization: Bearer t\r\n",
       [](const http_header_data& r) { EXPECT_FALSE(r.isAuthReq); }},
      {"port 6971 without token", "GET /a HTTP/1.1\r\nX-SSL-Port: 6971\r\n",
       [](const http_header_data& r) {
         // isAuthReq needs both a Bearer token and X-SSL-Port 6971, in either order, as the two
         // cases above show; 6972 with a token, or 6971 alone, leave it false while the port
         // number is still stored.
         EXPECT_FALSE(r.isAuthReq);
         EXPECT_EQ(r.sslInfo.sslPortNumber, 6971);
       }},
      {"x-ssl blank one", "GET /a HTTP/1.1\r\nX-SSL: 1\r\n",
       [](const http_header_data& r) {
         // isSSL is set only by the "X-SSL: 1" form with one blank; without the blank the header
         // is still noted in hasXSSLHeaders.
         EXPECT_TRUE(r.sslInfo.isSSL);
         EXPECT_TRUE(r.hasXSSLHeaders);
       }},
      {"x-ssl without blank", "GET /a HTTP/1.1\r\nX-SSL:1\r\n",
       [](const http_header_data& r) {
         EXPECT_FALSE(r.sslInfo.isSSL);
         EXPECT_TRUE(r.hasXSSLHeaders);
       }},
      {"client certificate facts",
       "GET /a HTTP/1.1\r\nX-SSL-Client-Used: 1\r\nX-SSL-Client-Verify: 0\r\n"
       "X-SSL-Client-CN: KXP001122334455\r\n",
       [](const http_header_data& r) {
         EXPECT_TRUE(r.sslInfo.isClientCertPresent);
         EXPECT_EQ(r.sslInfo.sslVerifyCode, 0);
         EXPECT_EQ(r.sslInfo.clientCN, "KXP001122334455");
       }},
      {"no x-ssl header", "GET /a HTTP/1.1\r\nHost: x\r\n",
       [](const http_header_data& r) {
         // With no X-SSL header the verify code keeps its default of 21, which differs from the 0
         // set by an explicit X-SSL-Client-Verify: 0 above.
         EXPECT_FALSE(r.hasXSSLHeaders);
         EXPECT_EQ(r.sslInfo.sslVerifyCode, 21);
       }},
      {"closed range", "GET /a HTTP/1.1\r\nRange: bytes=0-499\r\n",
       [](const http_header_data& r) {
         EXPECT_TRUE(r.fileRange.isRangeHeaderPresent());
         EXPECT_EQ(r.fileRange.getStartRange(), 0);
         EXPECT_EQ(r.fileRange.getEndRange(), 499);
         // getIsValidRange gives 0 for the closed range here, -2 for an open one such as
         // "bytes=100-", and -4 when "bytes=" is missing, while isRangeHeaderPresent holds in each
         // case.
         EXPECT_EQ(r.fileRange.getIsValidRange(), 0);
       }},
      {"open range", "GET /a HTTP/1.1\r\nRange: bytes=100-\r\n",
       [](const http_header_data& r) {
         EXPECT_EQ(r.fileRange.getStartRange(), 100);
         EXPECT_EQ(r.fileRange.getIsValidRange(), -2);
       }},
      {"range without equals", "GET /a HTTP/1.1\r\nRange: 100-200\r\n",
       [](const http_header_data& r) {
         EXPECT_TRUE(r.fileRange.isRangeHeaderPresent());
         EXPECT_EQ(r.fileRange.getIsValidRange(), -4);
       }},
      {"head stops at content-type",
       "HEAD /a HTTP/1.1\r\nContent-type: x\r\nRange: bytes=1-2\r\nAuthorization: Bearer t\r\n",
       [](const http_header_data& r) {
         // For HEAD, header reading ends at Content-type, so the later Range and Authorization
         // lines are not seen; the GET case below reads past it.
         EXPECT_EQ(r.content_type, " x");
         EXPECT_FALSE(r.fileRange.isRangeHeaderPresent());
         EXPECT_FALSE(r.tokenPresent);
       }},
      {"get reads past content-type",
       "GET /a HTTP/1.1\r\nContent-type: x\r\nRange: bytes=1-2\r\nAuthorization: Bearer t\r\n",
       [](const http_header_data& r) {
         EXPECT_TRUE(r.fileRange.isRangeHeaderPresent());
         EXPECT_TRUE(r.tokenPresent);
       }},
      {"body lines read as headers", "GET /a HTTP/1.1\r\nHost: x\r\n\r\nX-SSL: 1\r\n",
       [](const http_header_data& r) { EXPECT_TRUE(r.sslInfo.isSSL); }},
      {"unknown first line still reads headers", "BREW /pot HTTP/1.1\r\nProxyReq: 1\r\n",
       [](const http_header_data& r) {
         // Neither a blank line (the case above) nor an unknown method on the first line stops
         // header reading.
         EXPECT_EQ(r.command, HTTP_UNKNOWN);
         EXPECT_EQ(r.proxyreq, 1);
       }},
  };
  // Each case parses its own text through parsed() and then runs its check on that record alone.
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(parsed(c.text));
  }
}

// The status code maps to HTTP_SUCCESS, HTTP_BUSY or HTTP_NOTFOUND, and other codes such as 418 to
// HTTP_ERROR; the protocol word matches without case, and a "SIP/2.0" line gives HTTP_NOTFOUND.
TEST(http_header_dataTest, StatusLinesOfAnswersSetTheStatus) {
  const std::pair<const char*, HTTP_STATES> cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-length: 5\r\n", HTTP_SUCCESS},
      {"http/1.0 200 ok\r\n", HTTP_SUCCESS},
      {"HTTP/1.1 503 Service Unavailable\r\n", HTTP_BUSY},
      {"HTTP/1.1 404 Not Found\r\n", HTTP_NOTFOUND},
      {"HTTP/1.1 418 I'm a teapot\r\n", HTTP_ERROR},
      {"SIP/2.0 200 OK\r\n", HTTP_NOTFOUND},
  };
  for (const auto& [text, status] : cases) {
    SCOPED_TRACE(text);
    const http_header_data r = parsed(text);
    EXPECT_EQ(r.status, status);
    // Every row, including the lower-case "http/1.0" and the SIP line, expects version "HTTP/1.1",
    // so an answer's version is not copied from its status line.
    EXPECT_EQ(r.version, "HTTP/1.1");
  }
  // Header lines after a status line are still read, as Content-length: 5 shows.
  EXPECT_EQ(parsed("HTTP/1.1 200 OK\r\nContent-length: 5\r\n").content_length, 5);
}

// One answer-building case: a label, a builder that sets fields and calls one create method, and
// the exact bytes expected in record.message.
struct BuildCase {
  const char* name;
  std::function<void(http_header_data&)> build;
  const char* bytes;
};

// The expected bytes fix header order and spacing. Error answers take their status from the code:
// 2 and 12 give 404, 5 gives 401. The second argument adds WWW-Authenticate: Bearer to the 401
// only; the busy case with true has no such line.
TEST(http_header_dataTest, AnswersHaveTheirExactBytes) {
  const BuildCase cases[] = {
      {"built file",
       [](http_header_data& r) {
         // createResponse(false) puts Cache-Control: no-store after the length, which
         // createResponse(true) leaves out.
         r.content_length = 512;
         r.createResponse(false);
       },
       "HTTP/1.1 200 OK\r\nContent-length: 512\r\nCache-Control: no-store\r\n"
       "Content-type: */*\r\n\r\n"},
      {"static file",
       [](http_header_data& r) {
         r.content_length = 9;
         r.createResponse(true);
       },
       "HTTP/1.1 200 OK\r\nContent-length: 9\r\nContent-type: */*\r\n\r\n"},
      {"large static file",
       [](http_header_data& r) {
         // At 104857601 bytes a static answer gains Accept-Ranges: bytes ahead of the length,
         // which the 9-byte case lacks; with content_length left at 0 the same call answers 404
         // Not Found.
         r.content_length = 104857601;
         r.createResponse(true);
       },
       "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-length: 104857601\r\n"
       "Content-type: */*\r\n\r\n"},
      {"empty file is not found", [](http_header_data& r) { r.createResponse(true); },
       "HTTP/1.1 404 Not Found\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n"},
      {"busy", [](http_header_data& r) { r.createErrorResponse(HTTP_BUSY, true); },
       "HTTP/1.1 503 Service Unavailable\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n"},
      {"code 2", [](http_header_data& r) { r.createErrorResponse(2, false); },
       "HTTP/1.1 404 Not Found\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n"},
      {"code 12", [](http_header_data& r) { r.createErrorResponse(12, false); },
       "HTTP/1.1 404 Not Found\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n"},
      {"401 without token", [](http_header_data& r) { r.createErrorResponse(5, false); },
       "HTTP/1.1 401 Unauthorized\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n"},
      {"401 with token", [](http_header_data& r) { r.createErrorResponse(5, true); },
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\nContent-length: 0\r\n"
       "Content-type: */*\r\n\r\n"},
      {"416",
       [](http_header_data& r) {
         r.content_length = 900;
         r.createInvalidRangeResponse();
       },
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */900\r\n\r\n"},
      {"206",
       [](http_header_data& r) {
         r.content_length = 1000;
         r.createPartialContentResponse(100, 199, 100);
       },
       "HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\nContent-Length: 100\r\n"
       "Content-Range: bytes 100-199/1000\r\n\r\n"},
      {"307", [](http_header_data& r) { r.createRedirectResponse(7, "10.1.1.1:6971", "/a.cnf"); },
       "HTTP/1.1 307 Temporary Redirect\r\nLocation: https://10.1.1.1:6971/a.cnf\r\n"
       "Content-length: 0\r\nContent-type: */*\r\n\r\n"},
      {"431", [](http_header_data& r) { r.createHeadTooLargeResponse(); },
       "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-length: 0\r\n"
       "Content-type: */*\r\n\r\n"},
      {"503 echoes version and message id",
       [](http_header_data& r) {
         // A parsed request feeds the answer: its version HTTP/1.0 leads the status line, and its
         // Message-ID text, which keeps its leading blank, is echoed after "Message-ID:", giving
         // two blanks.
         r.parseMessage("GET /a HTTP/1.0\r\nMessage-ID: 7\r\n\r\n");
         r.createErrorResponse(HTTP_BUSY, false);
       },
       "HTTP/1.0 503 Service Unavailable\r\nMessage-ID:  7\r\nContent-length: 0\r\n"
       "Content-type: */*\r\n\r\n"},
      {"no version gives a leading blank",
       [](http_header_data& r) {
         // With no version in the request the status line begins with an empty version, hence the
         // blank before 404.
         r.parseMessage("GET /a\r\n");
         r.createErrorResponse(HTTP_NOTFOUND, false);
       },
       " 404 Not Found\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n"},
      {"request", [](http_header_data& r) { r.createRequest("HEART_BEAT"); },
       "GET HEART_BEAT HTTP/1.1"},
  };
  // A new record per case, so fields parsed in one case cannot reach the next.
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    http_header_data record;
    c.build(record);
    EXPECT_EQ(record.message, c.bytes);
  }
}

// Any run of separator characters is skipped, leading and trailing ones included, so empty words
// never appear; a text made only of separators is equal to the default end iterator from the
// start.
TEST(http_header_dataTest, TokenizerCollapsesSeparatorRunsAndRunsOut) {
  std::vector<std::string> words;
  for (string_tok_iterator it("\r\nGET  /a\r\n\r\nHost: x\r\n", "\r\n"), end; it != end; ++it) {
    words.push_back(*it);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"GET  /a", "Host: x"}));
  EXPECT_TRUE(string_tok_iterator("\r\n\n\r", "\r\n") == string_tok_iterator());

  // Post-increment returns the iterator as it was; afterwards get_remaining_str gives "404 Not
  // Found" with the blank run skipped, and one more ++ makes the iterator equal the end iterator.
  string_tok_iterator it("HTTP/1.1   404 Not Found", " ");
  string_tok_iterator before = it++;
  EXPECT_EQ(*before, "HTTP/1.1");
  EXPECT_EQ(it.get_remaining_str(), "404 Not Found");
  ++it;
  EXPECT_TRUE(it == string_tok_iterator());
}

}  // namespace
