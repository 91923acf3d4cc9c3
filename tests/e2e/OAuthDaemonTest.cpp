// A phone whose security profile asks for OAuth, served by the running daemon behind its HTTPS
// front end: curl with a valid bearer token gets the phone's full file, without one the reduced
// file, and a token that is not valid (expired, for another phone, signed by a key the cluster
// does not hold, not a token at all) gets 401 with the bearer challenge or 403. The token keys
// are made per run and stored enciphered through the platform utility; a key changed with the
// database's own program while the daemon runs takes effect. No token reaches the traces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DaemonHarness.h"
#include "e2e/DeviceRows.h"
#include "support/HttpsFront.h"
#include "support/StoredSecret.h"
#include "support/TokenMint.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;
using qtftp::test::HttpsFront;
using qtftp::test::phoneRow;

constexpr const char* kPhone = "KXP00A1B2C3D4E5";
constexpr const char* kOtherPhone = "KXP00F5E4D3C2B1";
constexpr const char* kDecKid = "c1:dec";
constexpr const char* kSigKid = "c1:sig";
// The phone model's SIP OAuth feature in the product-supports-feature table.
constexpr int kFeatureSipOAuth = 175;
// How the full and the reduced file say which they are.
constexpr const char* kFullMark = "<fullConfig>true</fullConfig>";
constexpr const char* kReducedMark = "<fullConfig>False</fullConfig>";
constexpr const char* kChallenge = "WWW-Authenticate: Bearer";

// The cluster's OAuth mode on, a security profile that asks for OAuth, the phone model's OAuth
// feature and two phones with that profile.
std::vector<std::string> oauthRows() {
  return {
      "UPDATE processconfigdefaults SET paramvalue = '1' WHERE paramname = "
      "'ClusterSIPOAuthMode'",
      "INSERT INTO securityprofile (pkid, name, sipoauthflag, tkmodel, tkdeviceprotocol) VALUES "
      "('e2e-oauth-profile', 'e2e OAuth profile', 1, 36, 11)",
      "INSERT INTO productsupportsfeature (enum, tkproduct, tkmodel, tkdeviceprotocol, "
      "tksupportsfeature, param) VALUES (1, 36, 36, 11, " +
          std::to_string(kFeatureSipOAuth) + ", '')",
      phoneRow("e2e-oauth-1", kPhone, "e2e OAuth phone", 11, "e2e-oauth-profile"),
      phoneRow("e2e-oauth-2", kOtherPhone, "e2e OAuth phone", 11, "e2e-oauth-profile"),
  };
}

// One run's token keys: a signing key pair and a symmetric key, minted into tokens.
struct TokenKeys {
  qtftp::test::RsaKey rsa;
  qtftp::test::JwkPtr signer{rsa.signingJwk()};
  std::vector<unsigned char> secret = qtftp::test::randomKey();

  std::string token(const std::string& subject, long long exp) const {
    return qtftp::test::signedToken(signer.get(), kSigKid, secret, kDecKid,
                                    qtftp::test::tokenClaims(subject, exp));
  }
  std::string tokenFor(const std::string& subject) const {
    return token(subject, std::time(nullptr) + 3600);
  }
};

struct Answer {
  int status = 0;  // 0 when curl got no answer
  std::string headers;
  std::string body;
};

// curl for `url` through `front`'s CA with `token` as bearer token (none when empty), its
// answer in files under `folder`; retried (bounded) while the daemon gives no answer or answers
// busy.
Answer curlFetch(const HttpsFront& front, const std::filesystem::path& folder,
                 const std::string& url, const std::string& token) {
  const auto body = folder / "oauth-body";
  const auto headers = folder / "oauth-headers";
  const std::string command =
      "curl -s --max-time 10 --cacert " + HttpsFront::quoted(front.caFile()) + " -D " +
      HttpsFront::quoted(headers) + " -o " + HttpsFront::quoted(body) + " -w '%{http_code}' " +
      (token.empty() ? "" : "-H 'Authorization: Bearer " + token + "' ") + "'" + url + "'";
  Answer answer;
  for (int attempt = 0; attempt < 30; ++attempt) {
    std::filesystem::remove(body);
    std::string out;
    HttpsFront::run(command, &out);
    answer.status = std::atoi(out.c_str());
    answer.headers = DaemonHarness::readAll(headers);
    answer.body = DaemonHarness::readAll(body);
    if (answer.status != 0 && answer.status != 503) {
      break;
    }
    std::this_thread::sleep_for(1s);
  }
  return answer;
}

class OAuthDaemonTest : public ::testing::Test {
 protected:
  // Prepares the daemon's database (SQLite, or PostgreSQL) with the OAuth rows and the keys of
  // `keys`, starts the front end and the daemon, and waits until the keys are loaded; "" or
  // what failed to prepare (the test is skipped then).
  std::string startDaemon(bool postgres) {
    qtftp::test::DaemonOptions options;
    options.postgres = postgres;
    options.sql = oauthRows();
    if (std::string failed = harness.prepare(options); !failed.empty()) {
      return failed;
    }
    qtftp::test::writeCredentialKeyFile();
    EXPECT_TRUE(harness.runSql(
        "INSERT INTO authzkeys (pkid, keyid, keyvalue, tkpurpose) VALUES ('k1', '" +
        std::string(kDecKid) + "', '" + qtftp::test::storedForm(qtftp::test::base64(keys.secret)) +
        "', 1), ('k2', '" + kSigKid + "', '" + signingKeyStoredForm(keys) + "', 2);"));
    EXPECT_EQ(std::system(("chown -R qtftp:qtftp " + harness.root().string()).c_str()), 0);
    front = std::make_unique<HttpsFront>(harness.root() / "tmp/https-front");
    EXPECT_EQ(front->start("tftp-node1"), "");
    EXPECT_TRUE(harness.start());
    EXPECT_TRUE(harness.waitFor("ZEZ TokenDecryptor lib- loadKeys: End", 120s))
        << harness.collect();
    return "";
  }

  static std::string signingKeyStoredForm(const TokenKeys& from) {
    return qtftp::test::storedForm(from.rsa.privatePem());
  }

  Answer fetch(const std::string& url, const std::string& token = "") const {
    return curlFetch(*front, harness.root() / "tmp", url, token);
  }

  static std::string overTls(const std::string& phone) {
    return "https://tftp-node1:6972/" + phone + ".cnf.xml";
  }

  DaemonHarness harness;
  std::unique_ptr<HttpsFront> front;
  TokenKeys keys;
};

TEST_F(OAuthDaemonTest, OnlyAValidTokenForThePhoneGetsItsFullFile) {
  if (const std::string failed = startDaemon(false); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  ASSERT_FALSE(HasFailure()) << harness.collect();
  const TokenKeys stranger;
  enum class Expect { Full, Reduced, Challenge, Forbidden };
  struct Case {
    const char* name;
    std::string url;
    std::string token;
    Expect expect;
  };
  const Case cases[] = {
      // The token's subject is the name as the database holds it, in upper case.
      {"valid token over TLS", overTls(kPhone), keys.tokenFor(kPhone), Expect::Full},
      {"valid token on the mutual-TLS port without a client certificate",
       "https://tftp-node1:6971/" + std::string(kPhone) + ".cnf.xml", keys.tokenFor(kPhone),
       Expect::Full},
      {"no token over TLS", overTls(kPhone), "", Expect::Reduced},
      {"valid token over plain HTTP", std::string("http://10.9.0.1:6970/") + kPhone + ".cnf.xml",
       keys.tokenFor(kPhone), Expect::Reduced},
      {"token of another phone", overTls(kPhone), keys.tokenFor(kOtherPhone), Expect::Forbidden},
      {"expired token", overTls(kPhone), keys.token(kPhone, std::time(nullptr) - 5),
       Expect::Challenge},
      {"token signed by a key the cluster does not hold", overTls(kPhone),
       stranger.tokenFor(kPhone), Expect::Challenge},
      {"not a token", overTls(kPhone), "not.a.token", Expect::Challenge},
      // "Authorization: Bearer" and blanks: a bearer token announced, none given.
      {"bearer without a token", overTls(kPhone), " ", Expect::Challenge},
  };
  std::vector<std::string> sent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.push_back(c.token);
    const Answer answer = fetch(c.url, c.token);
    switch (c.expect) {
      case Expect::Full:
      case Expect::Reduced:
        ASSERT_EQ(answer.status, 200) << answer.headers << harness.collect();
        EXPECT_NE(answer.body.find("{e2e-oauth-1}"), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find(c.expect == Expect::Full ? kFullMark : kReducedMark),
                  std::string::npos)
            << answer.body;
        break;
      case Expect::Challenge:
        EXPECT_EQ(answer.status, 401) << answer.headers;
        EXPECT_NE(answer.headers.find(kChallenge), std::string::npos) << answer.headers;
        EXPECT_EQ(answer.body.find("<device"), std::string::npos);
        break;
      case Expect::Forbidden:
        EXPECT_EQ(answer.status, 403) << answer.headers;
        EXPECT_EQ(answer.headers.find(kChallenge), std::string::npos) << answer.headers;
        EXPECT_EQ(answer.body.find("<device"), std::string::npos);
        break;
    }
  }
  // The other phone's own token gets its full file.
  const Answer other = fetch(overTls(kOtherPhone), keys.tokenFor(kOtherPhone));
  EXPECT_EQ(other.status, 200);
  EXPECT_NE(other.body.find("{e2e-oauth-2}"), std::string::npos) << other.body;
  EXPECT_NE(other.body.find(kFullMark), std::string::npos) << other.body;

  const std::string traces = harness.collect();
  for (const std::string& token : sent) {
    if (token.size() > 40) {
      // The signature part is the token's last 40 characters.
      EXPECT_EQ(traces.find(token.substr(token.size() - 40)), std::string::npos);
    }
  }
}

TEST_F(OAuthDaemonTest, ASigningKeyChangedWithPsqlTakesEffectWhileRunning) {
  if (const std::string failed = startDaemon(true); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  ASSERT_FALSE(HasFailure()) << harness.collect();
  const std::string oldToken = keys.tokenFor(kPhone);
  ASSERT_EQ(fetch(overTls(kPhone), oldToken).status, 200) << harness.collect();

  // A new signing key under the same id; the symmetric key stays.
  TokenKeys renewed;
  renewed.secret = keys.secret;
  ASSERT_TRUE(harness.runSql("UPDATE authzkeys SET keyvalue = '" + signingKeyStoredForm(renewed) +
                             "' WHERE pkid = 'k2';"));
  const std::string newToken = renewed.tokenFor(kPhone);
  Answer answer;
  for (int attempt = 0; attempt < 60; ++attempt) {
    answer = fetch(overTls(kPhone), newToken);
    if (answer.status == 200) {
      break;
    }
    std::this_thread::sleep_for(1s);
  }
  ASSERT_EQ(answer.status, 200) << answer.headers << harness.collect();
  EXPECT_NE(answer.body.find(kFullMark), std::string::npos) << answer.body;

  const Answer refused = fetch(overTls(kPhone), oldToken);
  EXPECT_EQ(refused.status, 401) << refused.headers;
  EXPECT_NE(refused.headers.find(kChallenge), std::string::npos) << refused.headers;
}

}  // namespace
