// A phone of the database gets its own configuration file from the running daemon: built on
// request over TFTP (curl tftp://) and HTTP (curl http://), well-formed, named for the phone and
// the same over both; a name no device owns is not found; the default device file is built; and a
// phone inserted with the database's own program while the daemon runs gets its file too.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"
#include "e2e/DeviceRows.h"
#include "xml/XmlLint.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;
using qtftp::test::phoneRow;

class DeviceFileDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::DaemonOptions options;
    options.sql = {phoneRow("e2e-phone-1", "KXP001122334455")};
    const std::string failed = harness.prepare(options);
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }
  std::string out(const std::string& name) const {
    return (harness.root() / "tmp" / name).string();
  }
  static int run(const std::string& command) {
    const int status = std::system(("timeout 30 " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Fetches url into `file`, retried (bounded) while the server starts or answers busy; the body,
  // or "" when no attempt succeeded.
  std::string fetch(const std::string& url, const std::string& file) {
    for (int attempt = 0; attempt < 60; ++attempt) {
      if (run("curl -sSf --max-time 10 -o " + out(file) + " " + url + " 2>/dev/null") == 0) {
        return DaemonHarness::readAll(out(file));
      }
      std::this_thread::sleep_for(1s);
    }
    return "";
  }
  // The last curl exit status for url (no retry).
  int status(const std::string& url) {
    return run("curl -sSf --max-time 10 -o /dev/null " + url + " 2>/dev/null");
  }

  DaemonHarness harness;
};

TEST_F(DeviceFileDaemonTest, APhoneGetsItsOwnFileOverTftpAndHttp) {
  const std::string overTftp = fetch("tftp://10.9.0.1/KXP001122334455.cnf.xml", "tftp.xml");
  ASSERT_FALSE(overTftp.empty()) << harness.collect();
  EXPECT_EQ(qtftp::test::deviceFileComplaint(overTftp), "");
  EXPECT_NE(overTftp.find("<device"), std::string::npos) << overTftp.substr(0, 400);
  EXPECT_NE(overTftp.find("{e2e-phone-1}"), std::string::npos) << overTftp.substr(0, 400);

  const std::string overHttp = fetch("http://10.9.0.1:6970/KXP001122334455.cnf.xml", "http.xml");
  EXPECT_EQ(overHttp, overTftp);

  // curl's TFTP client reports a server error as exit status 68 ("file not found").
  EXPECT_NE(status("tftp://10.9.0.1/KXP999999999999.cnf.xml"), 0);
  EXPECT_NE(status("http://10.9.0.1:6970/KXP999999999999.cnf.xml"), 0);
}

TEST_F(DeviceFileDaemonTest, TheDefaultDeviceFileIsBuiltOnRequest) {
  const std::string body = fetch("tftp://10.9.0.1/XMLDefault.cnf.xml", "default.xml");
  ASSERT_FALSE(body.empty()) << harness.collect();
  EXPECT_EQ(qtftp::test::xmllintComplaint(body), "");
}

TEST_F(DeviceFileDaemonTest, APhoneAddedWhileRunningGetsItsFile) {
  ASSERT_FALSE(fetch("tftp://10.9.0.1/KXP001122334455.cnf.xml", "first.xml").empty())
      << harness.collect();
  ASSERT_TRUE(harness.runSql(phoneRow("e2e-phone-2", "KXP00AABBCCDDEE") + ";"));
  const std::string body = fetch("http://10.9.0.1:6970/KXP00AABBCCDDEE.cnf.xml", "second.xml");
  ASSERT_FALSE(body.empty()) << harness.collect();
  EXPECT_EQ(qtftp::test::deviceFileComplaint(body), "");
  EXPECT_NE(body.find("{e2e-phone-2}"), std::string::npos) << body.substr(0, 400);
}

}  // namespace
