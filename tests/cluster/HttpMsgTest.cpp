// The HTTP exchange with a peer's file server, without sockets: request texts (up to the
// buffer's bound), the status classes, the read sequence, and answers that break the exchange
// (split, long, oversized, without a status line).
#include "cluster/HttpMsg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Formats a GET into a buffer exactly as large as the one the request texts are bounded by; a
// negative length comes back as "<refused>", so tests compare refusals as text and never read what
// the buffer holds then.
std::string getQuery(const char* name, std::uint32_t id) {
  char buffer[HttpMsg::kRequestBufferSize];
  const int length = HttpMsg::getHTTPGETQuery(buffer, sizeof buffer, name, id);
  return length < 0 ? std::string("<refused>") : std::string(buffer, length);
}

// An answer fed in the given reads, up to the first that fails it; what the last one brought
// (its body view is gone with the read state: not to be looked at).
HttpMsg::Progress receiveAll(const std::vector<std::string>& reads, std::int64_t limit) {
  // A new HttpMsg for each call, so no read state carries over from an earlier case; only the
  // receiving side is exercised here.
  HttpMsg msg(nullptr, SdlProcessId());
  // The limit is the bound on the announced Content-length for this answer, which lets one case be
  // judged against the version-text bound and another against the largest served file.
  msg.startAnswer(limit);
  HttpMsg::Progress progress;
  for (const std::string& read : reads) {
    progress = msg.receive(read.data(), read.size());
    // Reads after the first failure are not fed, so the Progress returned is the failing one or,
    // if none fails, the last read's.
    if (progress.failed) {
      break;
    }
  }
  return progress;
}

TEST(HttpMsgTest, RequestTextsAreByteExact) {
  // GET carries a ProxyReq line that the HEAD text below lacks; the Message-ID is written as
  // decimal.
  EXPECT_EQ(getQuery("HEART_BEAT", 0),
            "GET HEART_BEAT HTTP/1.1\r\nMessage-ID: 0\r\nKeep-Alive: -1\r\nProxyReq: 1\r\n"
            "Connection: keep-alive\r\n\r\n");
  EXPECT_EQ(getQuery("Version.txt", 4711),
            "GET Version.txt HTTP/1.1\r\nMessage-ID: 4711\r\nKeep-Alive: -1\r\nProxyReq: 1\r\n"
            "Connection: keep-alive\r\n\r\n");
  char buffer[HttpMsg::kRequestBufferSize];
  // 4294967295 is the largest std::uint32_t and must appear as those ten digits, not as a negative
  // number.
  const int length = HttpMsg::getHTTPHEADQuery(buffer, sizeof buffer, "a/b.loads", 4294967295u);
  EXPECT_EQ(std::string(buffer, length),
            "HEAD a/b.loads HTTP/1.1\r\nMessage-ID: 4294967295\r\nKeep-Alive: -1\r\n"
            "Connection: keep-alive\r\n\r\n");
  // A text that does not fit is refused whole, never cut into another request.
  EXPECT_EQ(getQuery(std::string(HttpMsg::kRequestBufferSize, 'x').c_str(), 1), "<refused>");
}

TEST(HttpMsgTest, ARequestTextFitsTheBufferWithItsNulOrIsRefusedWhole) {
  using Format = int (*)(char*, std::size_t, const char*, std::uint32_t);
  struct Case {
    const char* what;
    Format format;
    std::size_t verbBytes;  // "GET " or "HEAD ": the name follows
    std::size_t textBytes;
    bool sent;
  };
  const std::size_t size = HttpMsg::kRequestBufferSize;
  const std::vector<Case> cases = {
      {"GET one short of the buffer", &HttpMsg::getHTTPGETQuery, 4, size - 2, true},
      {"GET filling it with its NUL", &HttpMsg::getHTTPGETQuery, 4, size - 1, true},
      {"GET of the buffer's size", &HttpMsg::getHTTPGETQuery, 4, size, false},
      {"GET one past it", &HttpMsg::getHTTPGETQuery, 4, size + 1, false},
      {"HEAD filling it with its NUL", &HttpMsg::getHTTPHEADQuery, 5, size - 1, true},
      {"HEAD of the buffer's size", &HttpMsg::getHTTPHEADQuery, 5, size, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> buffer(size, '?');
    // The text around an empty name, then a name that makes it textBytes long.
    const int frameBytes = c.format(buffer.data(), size, "", 4711);
    ASSERT_GT(frameBytes, 0);
    const std::string frame(buffer.data(), static_cast<std::size_t>(frameBytes));
    // The name is sized so the whole text is textBytes long: textBytes minus the frame's bytes.
    const std::string name(c.textBytes - frame.size(), 'n');
    // Refilled with '?' so the NUL checks below see only what this format call wrote.
    std::fill(buffer.begin(), buffer.end(), '?');
    const int length = c.format(buffer.data(), size, name.c_str(), 4711);
    // The last byte must be NUL in every case, even when the text stops two short of it and its
    // own terminator sits one byte earlier.
    EXPECT_EQ(buffer[size - 1], '\0');
    if (c.sent) {
      // A text of size - 1 bytes still fits, because its NUL takes the last byte; a text of size
      // bytes would need size + 1.
      ASSERT_EQ(length, static_cast<int>(c.textBytes));
      EXPECT_EQ(std::string(buffer.data(), c.textBytes),
                frame.substr(0, c.verbBytes) + name + frame.substr(c.verbBytes));
      EXPECT_EQ(buffer[c.textBytes], '\0');
    } else {
      // A refused text returns -1 and leaves an empty string at the start, so no cut request is
      // left in the buffer to be sent.
      EXPECT_EQ(length, -1);
      EXPECT_EQ(buffer[0], '\0');
    }
  }
}

TEST(HttpMsgTest, StatusLinesAreClassified) {
  struct Case {
    std::string head;
    IntraClusterResult result;
  };
  const std::vector<Case> cases = {
      {"HTTP/1.1 200 OK\r\n\r\n", ic_FileFound},
      {"HTTP/1.1 404 Not Found\r\n\r\n", ic_FileNotFound},
      {"HTTP/1.0 404 not found\r\n\r\n", ic_FileNotFound},
      {"HTTP/1.1 503 Service Unavailable\r\n\r\n", ic_Busy},
      {"HTTP/1.1 401 Unauthorized\r\n\r\n", ic_Error},
      // A status line as the header parser reads it: the version in any case, blank lines and
      // blanks ahead of it passed over, no status text at all.
      {"http/1.0 200 OK\r\n\r\n", ic_FileFound},
      {"\r\n  HTTP/1.1 503 Service Unavailable\r\n\r\n", ic_Busy},
      {"HTTP/1.1\r\n\r\n", ic_Error},
  };
  // Each head ends in a blank line with no Content-length, so one read completes the answer. A
  // status line without a code is still a status line: it gives ic_Error, not a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    HttpMsg msg(nullptr, SdlProcessId());
    msg.startAnswer();
    const HttpMsg::Progress progress = msg.receive(c.head.data(), c.head.size());
    EXPECT_FALSE(progress.failed);
    EXPECT_TRUE(progress.headerComplete);
    EXPECT_TRUE(progress.complete);  // no Content-length: complete with the header
    EXPECT_EQ(progress.result, c.result);
  }
}

TEST(HttpMsgTest, AHeaderWithoutAStatusLineIsOutOfStep) {
  // Stray bytes ahead of an answer, or no answer at all: never taken for "404 Not Found".
  const std::vector<std::string> heads = {
      "SPDY/9 200 OK\r\n\r\n",
      "HTTP/1.2 200 OK\r\nContent-length: 0\r\n\r\n",
      std::string(30, 'j') + "HTTP/1.1 404 Not Found\r\nContent-length: 0\r\n\r\n",
      "stray\r\nHTTP/1.1 200 OK\r\nContent-length: 5\r\n\r\nhello",
      "GET a.cnf.xml HTTP/1.1\r\n\r\n",
      "\r\n\r\n",
  };
  for (const std::string& head : heads) {
    SCOPED_TRACE(head);
    // A stray or unknown first line fails the exchange outright, even when a real status line
    // follows in the same read.
    HttpMsg msg(nullptr, SdlProcessId());
    msg.startAnswer();
    const HttpMsg::Progress progress = msg.receive(head.data(), head.size());
    EXPECT_TRUE(progress.failed);
    EXPECT_TRUE(progress.noStatusLine);
    EXPECT_STREQ(progress.failure, "answer without a status line");
    EXPECT_FALSE(progress.headerComplete);
    EXPECT_FALSE(progress.complete);
    // The result stays at ic_Searching, so nothing about the file is concluded from such an
    // answer.
    EXPECT_EQ(progress.result, ic_Searching);
  }
}

TEST(HttpMsgTest, BodyIsReadInAnnouncedPieces) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-length: 40000\r\n\r\n";
  const std::string first = head + std::string(300, 'a');
  HttpMsg msg(nullptr, SdlProcessId());
  msg.startAnswer();
  // The head and the first 300 body bytes arrive together, and the body view holds only those 300.
  HttpMsg::Progress progress = msg.receive(first.data(), first.size());
  ASSERT_TRUE(progress.headerComplete);
  EXPECT_EQ(progress.body.size(), 300u);
  std::vector<int> reads;
  std::size_t body = progress.body.size();
  // The cap of ten reads keeps the loop finite if the answer never completes.
  while (!progress.complete && !progress.failed && reads.size() < 10) {
    // Body reads are asked for whole, never as partial reads.
    EXPECT_FALSE(progress.nextPartialRead);
    reads.push_back(progress.nextReadBytes);
    const std::string piece(static_cast<std::size_t>(progress.nextReadBytes), 'b');
    progress = msg.receive(piece.data(), piece.size());
    body += progress.body.size();
  }
  // 40000 - 300 = 39700 bytes remain: two reads of 16384 make 32768, leaving 6932 for the last
  // read.
  EXPECT_EQ(reads, (std::vector<int>{16384, 16384, 6932}));
  EXPECT_TRUE(progress.complete);
  EXPECT_EQ(progress.result, ic_FileFound);
  EXPECT_EQ(body, 40000u);
}

TEST(HttpMsgTest, HeaderSplitOverReadsIsGathered) {
  const std::string answer = "HTTP/1.1 200 OK\r\nContent-length: 5\r\nMessage-ID: 9\r\n\r\nhello";
  // Every split point, the blank line's own bytes included.
  for (std::size_t split = 1; split < answer.size() - 5; ++split) {
    SCOPED_TRACE(split);
    HttpMsg msg(nullptr, SdlProcessId());
    msg.startAnswer();
    // Even when the split falls inside the closing blank line, the header is not yet taken; the
    // parser asks for a partial read of a positive size.
    HttpMsg::Progress progress = msg.receive(answer.data(), split);
    ASSERT_FALSE(progress.failed);
    ASSERT_FALSE(progress.headerComplete);
    EXPECT_TRUE(progress.nextPartialRead);
    EXPECT_GT(progress.nextReadBytes, 0);
    progress = msg.receive(answer.data() + split, answer.size() - split);
    EXPECT_TRUE(progress.headerComplete);
    EXPECT_TRUE(progress.complete);
    EXPECT_EQ(progress.body, "hello");
  }
}

TEST(HttpMsgTest, AnswersThatBreakTheExchangeFail) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::int64_t limit;
  };
  // The status line followed by a header line longer than the whole header buffer, with no blank
  // line to end it.
  const std::string longHead = "HTTP/1.1 200 OK\r\nX: " + std::string(HttpMsg::kMsgBufSize, 'x');
  const std::vector<Case> cases = {
      {"body longer than announced",
       {"HTTP/1.1 200 OK\r\nContent-length: 5\r\n\r\nhello, and more"},
       HttpMsg::kMaxContentLength},
      {"Content-length beyond the largest served file",
       {"HTTP/1.1 200 OK\r\nContent-length: 99999999999999\r\n\r\n"},
       HttpMsg::kMaxContentLength},
      {"Content-length that overflows",
       {"HTTP/1.1 200 OK\r\nContent-length: 999999999999999999999999\r\n\r\n"},
       HttpMsg::kMaxContentLength},
      {"negative Content-length",
       {"HTTP/1.1 200 OK\r\nContent-length: -4\r\n\r\n"},
       HttpMsg::kMaxContentLength},
      {"version text beyond its bound",
       {"HTTP/1.1 200 OK\r\nContent-length: 257\r\n\r\n"},
       HttpMsg::kMaxVersionLength},
      {"header that never ends",
       {longHead.substr(0, 5000), longHead.substr(5000, 5000), longHead.substr(10000)},
       HttpMsg::kMaxContentLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpMsg::Progress progress = receiveAll(c.reads, c.limit);
    EXPECT_TRUE(progress.failed);
    EXPECT_FALSE(progress.complete);
  }
}

TEST(HttpMsgTest, AnnouncedLengthsAndHeadersAreTakenUpToTheirBounds) {
  // Each bound at and one past it: the largest version text and body announced, and a header
  // that ends exactly at the end of its buffer or one byte later (in reads of 5000, 5000 and
  // the rest), or fills it without ending.
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::int64_t limit;
    bool taken;
    int nextRead;  // once taken: the body's first read
  };
  // Builds a header exactly bytes long: the fixed start, 'x' filler, then the given end. With
  // "\r\n\r\n" it ends at byte bytes; with "\r\n" alone it has not ended there.
  const auto headerOf = [](std::size_t bytes, const char* end) {
    const std::string start = "HTTP/1.1 200 OK\r\nContent-length: 1\r\nX: ";
    return start + std::string(bytes - start.size() - std::strlen(end), 'x') + end;
  };
  // Fed in reads of 5000, 5000 and the rest, so the header's end falls in the last read.
  const auto inThree = [](const std::string& header) {
    return std::vector<std::string>{header.substr(0, 5000), header.substr(5000, 5000),
                                    header.substr(10000)};
  };
  const std::size_t room = HttpMsg::kMsgBufSize;
  const std::vector<Case> cases = {
      {"version text at its bound",
       {"HTTP/1.1 200 OK\r\nContent-length: 256\r\n\r\n"},
       HttpMsg::kMaxVersionLength,
       true,
       256},
      {"version text one past it",
       {"HTTP/1.1 200 OK\r\nContent-length: 257\r\n\r\n"},
       HttpMsg::kMaxVersionLength,
       false,
       0},
      {"body at the largest served file",
       {"HTTP/1.1 200 OK\r\nContent-length: 2147483647\r\n\r\n"},
       HttpMsg::kMaxContentLength,
       true,
       16384},
      {"body one past it",
       {"HTTP/1.1 200 OK\r\nContent-length: 2147483648\r\n\r\n"},
       HttpMsg::kMaxContentLength,
       false,
       0},
      {"header filling its buffer", inThree(headerOf(room, "\r\n\r\n")), HttpMsg::kMaxContentLength,
       true, 1},
      {"header one past it", inThree(headerOf(room + 1, "\r\n\r\n")), HttpMsg::kMaxContentLength,
       false, 0},
      {"header filling its buffer without its end", inThree(headerOf(room, "\r\n")),
       HttpMsg::kMaxContentLength, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpMsg::Progress progress = receiveAll(c.reads, c.limit);
    EXPECT_EQ(progress.failed, !c.taken);
    EXPECT_EQ(progress.headerComplete, c.taken);
    // No case sends any body bytes, so even an accepted header leaves the answer incomplete.
    EXPECT_FALSE(progress.complete);
    EXPECT_EQ(progress.result, c.taken ? ic_FileFound : ic_Searching);
    // Once taken, the first read asked for is the whole body when it is short: 256 for the version
    // text, 1 for the header cases' Content-length of 1.
    EXPECT_EQ(progress.nextReadBytes, c.nextRead);
  }
}

TEST(HttpMsgTest, ReadStateIsFreshForTheNextAnswer) {
  HttpMsg msg(nullptr, SdlProcessId());
  msg.startAnswer();
  const std::string first = "HTTP/1.1 503 Service Unavailable\r\nContent-length: 0\r\n\r\n";
  HttpMsg::Progress progress = msg.receive(first.data(), first.size());
  EXPECT_TRUE(progress.complete);
  EXPECT_EQ(progress.result, ic_Busy);
  // After a complete answer the header is no longer marked as received, so the next answer is read
  // from its status line.
  EXPECT_FALSE(msg.headerReceived());
  // startAnswer is called again before the second answer; the 404 and its three-byte body are then
  // judged on their own, not as leftovers of the 503.
  msg.startAnswer();
  const std::string second = "HTTP/1.1 404 Not Found\r\nContent-length: 3\r\n\r\nabc";
  progress = msg.receive(second.data(), second.size());
  EXPECT_TRUE(progress.complete);
  EXPECT_EQ(progress.result, ic_FileNotFound);
}

}  // namespace
