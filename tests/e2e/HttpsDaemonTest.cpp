// The daemon behind its HTTPS front end (nginx from scripts/https-front) in a private network
// namespace: curl fetches a file of the TFTP folder over TLS on 6971, with and without a client
// certificate, and on 6972; the daemon answers the requests that carry the front end's "X-SSL"
// headers from the loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"
#include "support/HttpsFront.h"

namespace {

using qtftp::test::DaemonHarness;
using qtftp::test::HttpsFront;

class HttpsDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string failed = harness.prepare(); !failed.empty()) {
      GTEST_SKIP() << failed;
    }
    const auto folder = harness.root() / "usr/local/vx/tftp";
    std::filesystem::create_directories(folder);
    content = DaemonHarness::writePatternFile(folder / "Ring1.raw", 3000);
    front = std::make_unique<HttpsFront>(harness.root() / "tmp/https-front");
    ASSERT_EQ(front->start("tftp-node1"), "");
    ASSERT_EQ(front->makeClientCert("phone", "/O=qtftp test/CN=KXP001122334455"), "");
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }
  // curl over TLS with `options`, retried (bounded) while the daemon still answers 503; what
  // it fetched, or "" when it never succeeded.
  std::string fetch(const std::string& url, const std::string& options = "") {
    const std::string out = (harness.root() / "tmp/fetched").string();
    for (int attempt = 0; attempt < 20; ++attempt) {
      const std::string command = "curl -sSf --max-time 5 --cacert " + front->caFile().string() +
                                  " " + options + " -o " + out + " '" + url + "'";
      if (HttpsFront::run(command) == 0) {
        return DaemonHarness::readAll(out);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return "";
  }

  DaemonHarness harness;
  std::unique_ptr<HttpsFront> front;
  std::string content;
};

TEST_F(HttpsDaemonTest, CurlFetchesThroughTheFrontEndOnBothPorts) {
  struct Case {
    const char* name;
    const char* url;
    bool clientCertificate;
  };
  const Case cases[] = {
      {"mutual port without certificate", "https://tftp-node1:6971/Ring1.raw", false},
      {"mutual port with certificate", "https://tftp-node1:6971/Ring1.raw", true},
      {"TLS port", "https://tftp-node1:6972/Ring1.raw", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string options = c.clientCertificate ? front->curlCertOptions("phone") : "";
    EXPECT_EQ(fetch(c.url, options), content) << harness.collect();
  }
}

}  // namespace
