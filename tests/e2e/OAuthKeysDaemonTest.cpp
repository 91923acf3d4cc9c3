// The daemon with the cluster's OAuth mode on loads the token keys from its database after the
// first full build, through the user-authentication library's own data source; neither key
// reaches its traces.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/DaemonHarness.h"
#include "support/StoredSecret.h"

namespace {

using qtftp::test::DaemonHarness;
using qtftp::test::DaemonOptions;

// The output of `command` (openssl here), written to `file` under the root.
std::string made(const std::string& command, const std::filesystem::path& file) {
  EXPECT_EQ(std::system((command + " > " + file.string() + " 2>/dev/null").c_str()), 0);
  return DaemonHarness::readAll(file);
}

TEST(OAuthKeysDaemonTest, KeysLoadAfterTheFirstBuildWhenTheClusterAsksForOAuth) {
  DaemonHarness harness;
  DaemonOptions options;
  options.sql.push_back(
      "UPDATE processconfigdefaults SET paramvalue = '1' WHERE paramname = "
      "'ClusterSIPOAuthMode'");
  if (const std::string failed = harness.prepare(options); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  // The platform's credential key, given to the service account below.
  qtftp::test::writeCredentialKeyFile();
  const auto tmp = harness.root() / "tmp";
  const std::string pem =
      made("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048", tmp / "sig.pem");
  const std::string secret = made("openssl rand -base64 32", tmp / "dec.txt");
  ASSERT_FALSE(pem.empty());
  const std::string insert =
      "INSERT INTO authzkeys (pkid, keyid, keyvalue, tkpurpose) VALUES ('k1', 'c1:dec', '" +
      qtftp::test::storedForm(secret.substr(0, secret.find('\n'))) + "', 1), ('k2', 'c1:sig', '" +
      qtftp::test::storedForm(pem) + "', 2);";
  const auto db = harness.root() / "usr/local/vx/db/qtftp.db";
  ASSERT_EQ(std::system(("sqlite3 " + db.string() + " \"" + insert + "\"").c_str()), 0);
  ASSERT_EQ(std::system(("chown -R qtftp:qtftp " + harness.root().string()).c_str()), 0);
  std::filesystem::remove(tmp / "sig.pem");

  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.waitFor("CServiceModule::loadAuthzKeys()", std::chrono::seconds(60)))
      << harness.collect();
  ASSERT_TRUE(harness.waitFor("ZEZ TokenDecryptor lib- loadKeys: End")) << harness.collect();
  const std::string traces = harness.collect();
  EXPECT_NE(traces.find("lib- loadKeys: size =2"), std::string::npos);
  EXPECT_NE(traces.find("lib- printKeys: \tkid     :c1:sig"), std::string::npos);
  EXPECT_NE(traces.find("lib- printKeys: \tkid     :c1:dec"), std::string::npos);
  EXPECT_EQ(traces.find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(traces.find(secret.substr(0, 16)), std::string::npos);
}

}  // namespace
