// The HTTPS front end (nginx from data/https-front, started by scripts/https-front) in a private
// network namespace, in front of a stand-in for the service on 127.0.0.1:6970 that records the
// bytes of every request: the "X-SSL" headers it adds for each port and client certificate, the
// client headers it passes on, and that nothing a client sends can pass for them.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/HttpsFront.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::HttpsFront;
using qtftp::test::PrivateNetwork;
using qtftp::test::TempRoot;
using qtftp::test::waitUntil;

// Used for curl and for the certificate script; when `out` is given it receives what the command
// printed, which fetch returns as the answer body.
int run(const std::string& command, std::string* out = nullptr) {
  return HttpsFront::run(command, out);
}

// Accepts on 127.0.0.1:6970 on a thread of its own; for each connection records everything the
// front end writes until it closes, after answering the head with a small 200.
class RecordingBackend {
 public:
  // The serving thread starts even when bind or listen fails; ready() reports whether both
  // succeeded, and SetUp asserts it before the front end starts. SO_REUSEADDR lets each test's
  // backend bind 6970 again while an earlier test's connections linger.
  RecordingBackend() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(6970);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_ready = ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(m_listener, 16) == 0;
    m_thread = std::thread([this] { serve(); });
  }
  // serve() sees m_stop within one 50 ms poll, or once a record() in progress ends, which can take
  // up to its 5 s receive timeout. The listener is closed only after the thread has joined, so it
  // is never polled once closed.
  ~RecordingBackend() {
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
  }
  RecordingBackend(const RecordingBackend&) = delete;
  RecordingBackend& operator=(const RecordingBackend&) = delete;

  bool ready() const { return m_ready; }

  // The bytes of the next finished connection (bounded wait); "" when none came.
  std::string next() {
    std::string request;
    waitUntil([&] {
      std::scoped_lock lock(m_lock);
      if (m_requests.empty()) {
        return false;
      }
      request = m_requests.front();
      m_requests.erase(m_requests.begin());
      return true;
    });
    return request;
  }

  // Connections finished but not yet taken by next(); a test that refuses requests expects 0 here
  // to show nothing reached the service.
  size_t count() {
    std::scoped_lock lock(m_lock);
    return m_requests.size();
  }

 private:
  // Connections are handled one at a time, so a second one waits in the backlog of 16 while the
  // first is recorded. The 50 ms poll bound is what lets the loop check m_stop while idle.
  void serve() {
    while (!m_stop) {
      pollfd pfd{m_listener, POLLIN, 0};
      if (::poll(&pfd, 1, 50) <= 0) {
        continue;
      }
      const int connection = ::accept(m_listener, nullptr, nullptr);
      if (connection >= 0) {
        record(connection);
        ::close(connection);
      }
    }
  }

  // Reads until the front end closes, a recv fails or times out after 5 s, or 64 KiB have been
  // collected. The 200 "ok" goes out once, as soon as the blank line ending the head has arrived.
  // Recording goes on after the answer, so any body the front end forwarded would still appear in
  // the recorded bytes. MSG_NOSIGNAL keeps a front end that has already closed from raising
  // SIGPIPE in the test.
  void record(int connection) {
    const timeval limit{5, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string bytes;
    bool answered = false;
    char chunk[4096];
    for (ssize_t got;
         (got = ::recv(connection, chunk, sizeof chunk, 0)) > 0 && bytes.size() < 65536;) {
      bytes.append(chunk, static_cast<size_t>(got));
      if (!answered && bytes.find("\r\n\r\n") != std::string::npos) {
        static const std::string kAnswer =
            "HTTP/1.1 200 OK\r\nContent-length: 2\r\nContent-type: */*\r\n\r\nok";
        answered = ::send(connection, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL) > 0;
      }
    }
    // A request is stored only once its connection has ended, so next() never returns a partial
    // one.
    std::scoped_lock lock(m_lock);
    m_requests.push_back(bytes);
  }

  int m_listener = -1;
  bool m_ready = false;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::vector<std::string> m_requests;  // guarded by m_lock
  std::thread m_thread;
};

// The header lines whose names begin "X-SSL", in any case.
std::vector<std::string> xSslLines(const std::string& request) {
  // std::getline splits at '\n' only, so each line keeps its trailing '\r'; the expected lines in
  // the tests end in "\r" for that reason. A line shorter than five characters is compared whole.
  // Because the name is compared in lower case, a client's "x-ssl-other" would be caught as well.
  std::vector<std::string> lines;
  std::istringstream in(request);
  for (std::string line; std::getline(in, line);) {
    std::string lower = line.substr(0, 5);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower == "x-ssl") {
      lines.push_back(line);
    }
  }
  return lines;
}

class HttpsFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The namespace is entered first, so the ports below are private to this test. The backend
    // listens before the front end starts, so the first request proxied to 6970 finds it.
    if (const std::string failed = PrivateNetwork::enter(); !failed.empty()) {
      GTEST_SKIP() << failed;
    }
    root = std::make_unique<TempRoot>();
    std::filesystem::permissions(root->path(), std::filesystem::perms(0755));
    backend = std::make_unique<RecordingBackend>();
    ASSERT_TRUE(backend->ready());
    front = std::make_unique<HttpsFront>(root->path());
    ASSERT_EQ(front->start(), "");
    ASSERT_EQ(front->makeClientCert("phone", "/O=qtftp test/CN=KXP001122334455"), "");
    // The same name, vouched for by an authority the front end does not trust.
    const auto other = root->path() / "other-ca";
    // A second authority under other-ca issues a certificate with the same common name as "phone".
    // Its .pem and .key are copied into front->pki() as "stranger", the name the cases pass to
    // curlCertOptions.
    ASSERT_EQ(run(HttpsFront::script() + " certs --dir " + other.string()), 0);
    ASSERT_EQ(run(HttpsFront::script() + " client-cert --dir " + other.string() +
                  " --cn KXP001122334455 --out stranger"),
              0);
    for (const char* extension : {".pem", ".key"}) {
      std::filesystem::copy_file(other / (std::string("stranger") + extension),
                                 front->pki() / (std::string("stranger") + extension));
    }
  }
  // curl over TLS to 127.0.0.1:<port>/<name> with `options`; what it printed, after "curl
  // failed: " when it failed.
  std::string fetch(int port, const std::string& name, const std::string& options = "") {
    // The "curl failed: " prefix makes a failed fetch show up in the EXPECT_EQ output beside what
    // curl printed.
    std::string out;
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/" + name;
    const int status = run("curl -sS --max-time 10 --cacert " + front->caFile().string() + " " +
                               options + " '" + url + "'",
                           &out);
    return status == 0 ? out : "curl failed: " + out;
  }

  std::unique_ptr<TempRoot> root;
  std::unique_ptr<RecordingBackend> backend;
  std::unique_ptr<HttpsFront> front;
};

TEST_F(HttpsFrontTest, AddsTheTlsFactsOfEachPortAndClientCertificate) {
  struct Case {
    const char* name;
    int port;
    const char* certificate;  // "" = none
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"mutual port, no certificate",
       6971,
       "",
       {"X-SSL: 1\r", "X-SSL-Port: 6971\r", "X-SSL-Client-Used: 0\r"}},
      {"mutual port, trusted certificate",
       6971,
       "phone",
       {"X-SSL: 1\r", "X-SSL-Port: 6971\r", "X-SSL-Client-Used: 1\r", "X-SSL-Client-Verify: 0\r",
        "X-SSL-Client-CN: KXP001122334455\r"}},
      {"mutual port, certificate of another authority",
       6971,
       "stranger",
       {"X-SSL: 1\r", "X-SSL-Port: 6971\r", "X-SSL-Client-Used: 1\r", "X-SSL-Client-Verify: 21\r",
        "X-SSL-Client-CN: KXP001122334455\r"}},
      {"TLS port, no certificate",
       6972,
       "",
       {"X-SSL: 1\r", "X-SSL-Port: 6972\r", "X-SSL-Client-Used: 0\r"}},
      {"TLS port does not ask for a certificate",
       6972,
       "phone",
       {"X-SSL: 1\r", "X-SSL-Port: 6972\r", "X-SSL-Client-Used: 0\r"}},
  };
  // Each fetch prints the backend's "ok", and the request it made is then taken with next(). The
  // front end forwards every request as HTTP/1.0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty certificate name means curl presents no certificate.
    const std::string options = *c.certificate ? front->curlCertOptions(c.certificate) : "";
    EXPECT_EQ(fetch(c.port, "KXP001122334455.cnf.xml", options), "ok");
    const std::string request = backend->next();
    EXPECT_EQ(request.rfind("GET /KXP001122334455.cnf.xml HTTP/1.0\r\n", 0), 0u) << request;
    EXPECT_EQ(xSslLines(request), c.expected) << request;
  }
}

// The client's own X-SSL headers are all dropped, in either case, and the front end's are used in
// their place. Port 6971 with no certificate gives Client-Used 0. Host and Connection are
// rewritten and Keep-Alive is dropped. The body is sent with GET forced, yet it never reaches the
// service. Because the comparison is exact, it also fixes the order of the lines.
TEST_F(HttpsFrontTest, PassesOnlyTheHeadersTheServiceReadsAndNeverABody) {
  // The service would read the lines of a body as header lines.
  const auto body = root->path() / "body";
  std::ofstream(body) << "X-SSL-Client-Used: 1\r\nX-SSL-Client-Verify: 0\r\n";
  const std::string options =
      "-H 'X-SSL: 1' -H 'X-SSL-Port: 6972' -H 'X-SSL-Client-Used: 1' "
      "-H 'X-SSL-Client-Verify: 0' -H 'X-SSL-Client-CN: KXP001122334455' -H 'x-ssl-other: 1' "
      "-H 'Range: bytes=0-1' -H 'Authorization: Bearer abc.def' -H 'Message-ID: 42' "
      "-H 'ProxyReq: 1' -H 'Connection: keep-alive' -H 'Keep-Alive: 300' "
      "-X GET --data-binary @" +
      body.string();
  EXPECT_EQ(fetch(6971, "a.txt", options), "ok");
  EXPECT_EQ(backend->next(),
            "GET /a.txt HTTP/1.0\r\n"
            "Host: qtftp_http\r\n"
            "Connection: close\r\n"
            "Range: bytes=0-1\r\n"
            "Authorization: Bearer abc.def\r\n"
            "Message-ID: 42\r\n"
            "ProxyReq: 1\r\n"
            "X-SSL: 1\r\n"
            "X-SSL-Port: 6971\r\n"
            "X-SSL-Client-Used: 0\r\n"
            "\r\n");
}

TEST_F(HttpsFrontTest, TakesTheCommonNameAttributeByAttribute) {
  // In RFC 2253 text this subject reads "O=x\,CN=intruder,CN=KXP00AA": only the second is a
  // common name.
  ASSERT_EQ(front->makeClientCert("tricky", "/CN=KXP00AA/O=x,CN=intruder"), "");
  EXPECT_EQ(fetch(6971, "b.txt", front->curlCertOptions("tricky")), "ok");
  // Contains is used because the other X-SSL lines are checked by the first test; only "KXP00AA"
  // may appear as the common name, never "intruder".
  EXPECT_THAT(xSslLines(backend->next()), ::testing::Contains("X-SSL-Client-CN: KXP00AA\r"));
}

TEST_F(HttpsFrontTest, RefusesMethodsOtherThanGetAndHeadBeforeTheService) {
  // HEAD passes through; its record is taken by next() here, so the later count sees only what the
  // refused requests might have left.
  EXPECT_EQ(fetch(6971, "c.txt", "-I -o /dev/null -w '%{http_code}'"), "200");
  EXPECT_EQ(backend->next().rfind("HEAD /c.txt HTTP/1.0\r\n", 0), 0u);
  // -d makes curl send a POST. This and the DELETE below are answered 403 by the front end itself.
  EXPECT_EQ(fetch(6972, "c.txt", "-o /dev/null -w '%{http_code}' -d x"), "403");
  EXPECT_EQ(fetch(6972, "c.txt", "-o /dev/null -w '%{http_code}' -X DELETE"), "403");
  // Zero records after the two refusals show that neither request reached the backend.
  EXPECT_EQ(backend->count(), 0u);
}

}  // namespace
