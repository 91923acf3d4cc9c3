// OAuth token validation against keys read from a real SQLite database through the library's
// read connection: keys are made per run and stored enciphered with the platform utility,
// tokens minted with cjose. Covers the result codes, the claims, the key forms and ids, the
// reloads, and that neither a key nor a token reaches the trace.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../imdb/SqlShell.h"
#include "../service/TraceCapture.h"
#include "AuthFixture.h"
#include "auth/SSOTokenDecryptor.h"
#include "auth/SSOUtils.h"
#include "auth/SSOkeySet.h"
#include "support/TempRoot.h"
#include "support/TokenMint.h"

namespace qtftp::test {
namespace {

constexpr const char* kDecKid = "c1:dec";
constexpr const char* kSigKid = "c1:sig";
constexpr const char* kKeyRule = "----------------------------------";

std::string claimsText(long long exp, const std::string& extra = "") {
  return tokenClaims("KXP001122334455", exp, extra);
}

class TokenValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeKeyFile();
    m_sql = std::make_unique<SqlShell>(m_root.path(),
                                       QTFTP_BINARY_DIR "/generated/imdb/schema_sqlite.sql");
    writeImsHive({{"readdsn", m_sql->dsn()}});
    m_signer.reset(m_rsa.signingJwk());
  }

  void storeKey(const std::string& pkid, const std::string& kid, const std::string& clear,
                int purpose) {
    m_sql->run("INSERT INTO authzkeys (pkid, keyid, keyvalue, tkpurpose) VALUES ('" + pkid +
               "', '" + kid + "', '" + storedForm(clear) + "', " + std::to_string(purpose) + ");");
  }
  void storeBothKeys() {
    storeKey("k1", kDecKid, base64(m_secret), 1);
    storeKey("k2", kSigKid, m_rsa.privatePem(), 2);
  }
  std::string token(const std::string& claims) const {
    return signedToken(m_signer.get(), kSigKid, m_secret, kDecKid, claims);
  }
  std::string validToken() const { return token(claimsText(std::time(nullptr) + 3600)); }

  // Installed first: validators keep the trace object they find when they are made.
  TraceCapture capture;
  TempRoot m_root;
  std::unique_ptr<SqlShell> m_sql;
  RsaKey m_rsa;
  JwkPtr m_signer;
  std::vector<unsigned char> m_secret = randomKey();
};

TEST_F(TokenValidationTest, ResultCodesOfTokensOfEveryShape) {
  storeBothKeys();
  const long long later = std::time(nullptr) + 3600;
  RsaKey stranger;
  const JwkPtr strangerJwk(stranger.signingJwk());
  const std::string inner = innerToken(m_secret, kDecKid, claimsText(later));
  const std::string valid = validToken();
  std::string tampered = valid;
  tampered[tampered.size() - 5] = tampered[tampered.size() - 5] == 'A' ? 'B' : 'A';
  const std::string headerOf = valid.substr(0, valid.find('.'));
  const auto withHeader = [&valid, &headerOf](const std::string& header) {
    return base64Url(header) + valid.substr(headerOf.size());
  };
  struct Case {
    const char* name;
    std::string token;
    int result;
  };
  const Case cases[] = {
      {"valid", valid, 13},
      {"expired: exp is now", token(claimsText(std::time(nullptr))), 9},
      {"exp as a real number",
       token("{\"exp\":" + std::to_string(later) +
             ".5,\"sub\":\"s\",\"ctyp\":\"t\",\"ccid\":\"c\",\"iss\":\"i\",\"scopes\":[]}"),
       6},
      {"iss missing",
       token("{\"exp\":" + std::to_string(later) +
             ",\"sub\":\"s\",\"ctyp\":\"t\",\"ccid\":\"c\",\"scopes\":[]}"),
       6},
      {"a scope that is a number", token(claimsText(later, ",\"scopes\":[\"x\",1,\"y\"]")), 6},
      {"claims in blanks, text after them", token(" \n" + claimsText(later) + "\r\n trailing"), 13},
      {"outer kid not loaded",
       outerToken(m_signer.get(), "RS256", "c1:other", privatePayload(inner)), 10},
      {"outer kid names the decryption key",
       outerToken(m_signer.get(), "RS256", kDecKid, privatePayload(inner)), 10},
      {"outer alg RS384", outerToken(m_signer.get(), "RS384", kSigKid, privatePayload(inner)), 10},
      {"outer alg HS256", withHeader("{\"alg\":\"HS256\",\"kid\":\"c1:sig\"}"), 10},
      {"outer alg none", withHeader("{\"alg\":\"none\",\"kid\":\"c1:sig\"}"), 10},
      {"outer kid missing", withHeader("{\"alg\":\"RS256\"}"), 5},
      {"signature tampered", tampered, 3},
      {"signed by another key",
       outerToken(strangerJwk.get(), "RS256", kSigKid, privatePayload(inner)), 3},
      {"payload without private", outerToken(m_signer.get(), "RS256", kSigKid, "{\"x\":\"y\"}"), 6},
      {"inner token encrypted with another key",
       outerToken(m_signer.get(), "RS256", kSigKid,
                  privatePayload(innerToken(randomKey(), kDecKid, claimsText(later)))),
       8},
      {"inner kid names the verification key",
       outerToken(m_signer.get(), "RS256", kSigKid,
                  privatePayload(innerToken(m_secret, kSigKid, claimsText(later)))),
       10},
      {"not a token at all", "garbage", 6},
  };
  SSOTokenDecryptor decryptor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SSOTokenInfo info;
    EXPECT_EQ(decryptor.token_Validate(c.token.c_str(), info), c.result);
    EXPECT_EQ(info.tokenInfoset, c.result == 13 || c.result == 9);
  }
}

TEST_F(TokenValidationTest, ClaimsOfAValidAndAnExpiredToken) {
  storeBothKeys();
  SSOTokenDecryptor decryptor;
  SSOTokenInfo info;
  ASSERT_EQ(decryptor.token_Validate(validToken().c_str(), info), 13);
  EXPECT_EQ(info.user, "KXP001122334455");
  EXPECT_EQ(info.tokenType, "access");
  EXPECT_EQ(info.clientID, "client1");
  EXPECT_EQ(info.scopes, (std::vector<std::string>{"a", "b"}));
  EXPECT_GT(info.expiresIn, 3500);
  EXPECT_LE(info.expiresIn, 3600);

  ASSERT_EQ(decryptor.token_Validate(token(claimsText(std::time(nullptr) - 10)).c_str(), info), 9);
  EXPECT_EQ(info.expiresIn, 0);
  EXPECT_EQ(info.user, "KXP001122334455");

  // A scope list cut at its first non-string keeps the scopes before it.
  const long long later = std::time(nullptr) + 3600;
  ASSERT_EQ(decryptor.token_Validate(
                token(claimsText(later, ",\"scopes\":[\"x\",2,\"y\"]")).c_str(), info),
            6);
  EXPECT_EQ(info.scopes, (std::vector<std::string>{"x"}));
  EXPECT_FALSE(info.tokenInfoset);

  ASSERT_EQ(decryptor.token_Validate(token(claimsText(later, ",\"scopes\":[]")).c_str(), info), 13);

  // No token at all leaves the record reset.
  ASSERT_EQ(decryptor.token_Validate(nullptr, info), 2);
  EXPECT_FALSE(info.tokenInfoset);
  EXPECT_TRUE(info.user.empty());
  EXPECT_TRUE(info.scopes.empty());
  EXPECT_EQ(info.expiresIn, 0);
}

// The distance to a far expiry does not fit 32 bits; its low bits (0 for 2^32) would read as
// expired, the held value does not.
TEST_F(TokenValidationTest, AnExpiryBeyondThe32BitRangeIsStillInTheFuture) {
  storeBothKeys();
  SSOTokenDecryptor decryptor;
  SSOTokenInfo info;
  const long long far = static_cast<long long>(std::time(nullptr)) + (1LL << 32);
  EXPECT_EQ(decryptor.token_Validate(token(claimsText(far)).c_str(), info), 13);
  EXPECT_EQ(info.expiresIn, INT_MAX);
}

// With no usable keys stored, every validation reads the table again: keys stored afterwards
// serve the next validation without an explicit reload.
TEST_F(TokenValidationTest, WithoutKeysEveryValidationReadsTheTableAgain) {
  SSOTokenDecryptor decryptor;
  SSOTokenInfo info;
  const std::string valid = validToken();
  EXPECT_EQ(decryptor.token_Validate(valid.c_str(), info), 12);
  EXPECT_FALSE(capture.contains("ERROR - We should always have a pair of keys"));  // 0 is even
  storeKey("k1", kDecKid, base64(m_secret), 1);
  storeKey("k2", kSigKid, m_rsa.privatePem(), 2);
  storeKey("k3", "c1:spare", base64(randomKey()), 1);
  EXPECT_EQ(decryptor.token_Validate(valid.c_str(), info), 12);  // three rows: not a pair
  EXPECT_TRUE(capture.contains("ERROR - We should always have a pair of keys"));
  m_sql->run("DELETE FROM authzkeys WHERE pkid = 'k3';");
  EXPECT_EQ(decryptor.token_Validate(valid.c_str(), info), 13);
  EXPECT_EQ(decryptor.keyCount(), 2U);
}

// A failed read never leaves keys of an earlier load in place.
TEST_F(TokenValidationTest, AFailedLoadLeavesAnEmptySet) {
  storeBothKeys();
  SSOTokenDecryptor decryptor;
  decryptor.loadKeys();
  ASSERT_EQ(decryptor.keyCount(), 2U);
  m_sql->run("DROP TABLE authzkeys;");
  decryptor.loadKeys();
  EXPECT_EQ(decryptor.keyCount(), 0U);
  EXPECT_TRUE(capture.contains("SQl exception getting AuthzKeys"));
  EXPECT_TRUE(capture.contains("no key loaded"));
  SSOTokenInfo info;
  EXPECT_EQ(decryptor.token_Validate(validToken().c_str(), info), 12);
}

TEST_F(TokenValidationTest, ALoadTracesEveryKeyInKidOrder) {
  storeKey("k1", kSigKid, m_rsa.privatePem(), 2);
  storeKey("k2", kDecKid, base64(m_secret), 1);
  SSOTokenDecryptor decryptor;
  decryptor.loadKeys();
  const std::string prefix = "ZEZ TokenDecryptor lib- printKeys: ";
  const std::vector<std::string> expected = {"--- Key Store Start --",
                                             "\tkid     :c1:dec",
                                             "\tkeyType :1",
                                             "\tkeyKTY  :3",
                                             kKeyRule,
                                             "\tkid     :c1:sig",
                                             "\tkeyType :2",
                                             "\tkeyKTY  :1",
                                             kKeyRule,
                                             "--- Key Store End --"};
  std::vector<std::string> printed;
  for (const std::string& line : capture.lines()) {
    if (line.rfind(prefix, 0) == 0) {
      printed.push_back(line.substr(prefix.size()));
    }
  }
  EXPECT_EQ(printed, expected);
}

TEST_F(TokenValidationTest, StoredKeyIdsAndForms) {
  // Local ids without ':' are refused; the later of two rows with one kid wins; padded and
  // unpadded base64 load the same key; a row of another purpose is ignored.
  const std::vector<unsigned char> other = randomKey();
  std::string padded = base64(std::vector<unsigned char>(m_secret.begin(), m_secret.end() - 1));
  ASSERT_EQ(padded.back(), '=');
  storeKey("a1", "nocolon", base64(m_secret), 1);
  storeKey("a2", kSigKid, m_rsa.privatePem(), 2);
  storeKey("a3", kDecKid, base64(other), 1);
  storeKey("a4", kDecKid, base64(m_secret), 1);
  storeKey("a5", "c1:padded", padded, 1);
  storeKey("a6", "c1:odd", "whatever", 7);
  SSOTokenDecryptor decryptor;
  decryptor.loadKeys();
  EXPECT_TRUE(capture.contains("Either Key ID is empty of Key is Empty"));
  EXPECT_EQ(decryptor.keyCount(), 3U);  // c1:dec, c1:padded, c1:sig
  SSOTokenInfo info;
  EXPECT_EQ(decryptor.token_Validate(validToken().c_str(), info), 13);
  // A padded base64 text and the same text without its padding give the same key.
  SSOkeySet keys;
  keys.addDecryptionKey(storedForm(padded), "c1:p", "");
  keys.addDecryptionKey(storedForm(padded.substr(0, padded.find('='))), "c1:u", "");
  cjose_err err{};
  ASSERT_NE(keys.getKeygivenKeyID("c1:p").key, nullptr);
  EXPECT_EQ(cjose_jwk_get_keysize(keys.getKeygivenKeyID("c1:p").key, &err),
            cjose_jwk_get_keysize(keys.getKeygivenKeyID("c1:u").key, &err));
  // Line feeds are taken out of a key id.
  ASSERT_TRUE(keys.addDecryptionKey(storedForm(padded), "c1:line\nfeed\n", ""));
  EXPECT_EQ(keys.getKeygivenKeyID("c1:linefeed").kid, "c1:linefeed");
  EXPECT_EQ(keys.getKeygivenKeyID("nope").keyType, -1);
  EXPECT_EQ(keys.getKeygivenKeyID("nope").key, nullptr);
}

// The encryptor key is the decryption key that comes last in kid order, whatever order the keys
// were added in; a verification key that sorts after it is passed over.
TEST_F(TokenValidationTest, TheEncryptorKeyIsTheLastDecryptionKeyInKidOrder) {
  SSOkeySet keys;
  EXPECT_EQ(keys.getEncryptorKey().keyType, -1);
  ASSERT_TRUE(keys.addDecryptionKey(storedForm(base64(randomKey())), "c1:m", ""));
  ASSERT_TRUE(keys.addVerificationKey(storedForm(m_rsa.privatePem()), "c1:z", ""));
  ASSERT_TRUE(keys.addDecryptionKey(storedForm(base64(randomKey())), "c1:a", ""));
  ASSERT_TRUE(keys.addDecryptionKey(storedForm(base64(randomKey())), "c1:k", ""));
  struct Step {
    const char* removed;  // before the lookup; "" for none
    const char* kid;      // of the encryptor key; "" for the empty key
  };
  const Step steps[] = {{"", "c1:m"}, {"c1:m", "c1:k"}, {"c1:k", "c1:a"}, {"c1:a", ""}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.removed);
    keys.removeKey(s.removed);
    const SSOKey key = keys.getEncryptorKey();
    EXPECT_EQ(key.kid, s.kid);
    EXPECT_EQ(key.keyType, *s.kid == '\0' ? -1 : 1);
    EXPECT_EQ(key.key, keys.getKeygivenKeyID(s.kid).key);
  }
  EXPECT_EQ(keys.size(), 1U);  // the verification key alone
}

TEST_F(TokenValidationTest, RemoteClusterKeysAreReadWithTheClusterFlag) {
  RsaKey remote;
  const JwkPtr remoteSigner(remote.signingJwk());
  const std::vector<unsigned char> remoteSecret = randomKey();
  m_sql->run(
      "CREATE TABLE remoteclusterkeyinfo (pkid TEXT, remoteclusterid TEXT, decryptionkeyid TEXT,"
      " decryptionkeyvalue TEXT, verificationkeyid TEXT, verificationkeyvalue TEXT);"
      "INSERT INTO remoteclusterkeyinfo VALUES ('r1', 'east', 'd1', '" +
      storedForm(base64(remoteSecret)) + "', 'v1', '" + remote.publicBody() + "');");
  storeBothKeys();
  const long long later = std::time(nullptr) + 3600;
  const std::string remoteToken =
      signedToken(remoteSigner.get(), "east:v1", remoteSecret, "east:d1", claimsText(later));
  SSOTokenInfo info;
  SSOTokenDecryptor local;
  EXPECT_EQ(local.token_Validate(remoteToken.c_str(), info), 10);
  SSOTokenDecryptor withRemote(true);
  EXPECT_EQ(withRemote.token_Validate(remoteToken.c_str(), info), 13);
  EXPECT_EQ(withRemote.token_Validate(validToken().c_str(), info), 13);
  EXPECT_EQ(withRemote.keyCount(), 4U);
}

TEST(TokenKeyTextTest, FinalKidBase64UrlAndPublicKeyArmour) {
  EXPECT_EQ(SSOkeySet::getFinalKID("c:k", "x"), "c:k");
  EXPECT_EQ(SSOkeySet::getFinalKID("k", "x"), "x:k");
  EXPECT_EQ(SSOkeySet::getFinalKID("k", ""), "");
  EXPECT_EQ(SSOkeySet::convertTobase64URL("a+b/c=="), "a-b_c");
  EXPECT_EQ(SSOkeySet::convertTobase64URL("=="), "");
  const std::string body(128, 'A');
  EXPECT_EQ(SSOkeySet::getFormatedPublicKey(body),
            "-----BEGIN PUBLIC KEY-----\n" + std::string(64, 'A') + "\n" + std::string(64, 'A') +
                "\n\n-----END PUBLIC KEY-----\n");
  EXPECT_EQ(SSOkeySet::getFormatedPublicKey("abc"),
            "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----\n");
}

// Validations on several threads while the keys are reloaded again and again: no validation
// sees a half-loaded set.
TEST_F(TokenValidationTest, ValidationsDuringReloadsAlwaysSeeAWholeSet) {
  storeBothKeys();
  SSOTokenDecryptor decryptor;
  decryptor.loadKeys();
  const std::string valid = validToken();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> validators;
  for (int t = 0; t < 4; ++t) {
    validators.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        SSOTokenInfo info;
        if (decryptor.token_Validate(valid.c_str(), info) != 13) {
          ++wrong;
        }
      }
    });
  }
  std::thread reloader([&] {
    while (!stop) {
      decryptor.loadKeys();
    }
  });
  for (std::thread& t : validators) {
    t.join();
  }
  stop = true;
  reloader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(TokenValidationTest, NeitherKeysNorTokensReachTheTrace) {
  storeBothKeys();
  SSOTokenDecryptor decryptor;
  const std::string valid = validToken();
  SSOTokenInfo info;
  ASSERT_EQ(decryptor.token_Validate(valid.c_str(), info), 13);
  ASSERT_EQ(decryptor.token_Validate((valid + "x").c_str(), info), 3);
  EXPECT_TRUE(capture.contains("ZEZ TokenDecryptor lib- result: token_Validate result =13"));
  EXPECT_TRUE(capture.contains("user=KXP001122334455, scope=[a b ]"));
  const std::string segments[] = {valid.substr(0, 40), valid.substr(valid.size() - 40),
                                  base64(m_secret).substr(0, 20)};
  for (const std::string& line : capture.lines()) {
    for (const std::string& secret : segments) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
    EXPECT_EQ(line.find("client1\",\"iss"), std::string::npos) << line;
  }
}

// A trace whose lines are kept whole, however long: the helper's own cut shows.
class WholeLineTrace : public SDIBase {
 public:
  WholeLineTrace() : SDIBase(nullptr, 0) {}
  int tracef(SDI_SystemBitType, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    std::string line(static_cast<std::size_t>(std::vsnprintf(nullptr, 0, format, args)), '\0');
    std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    va_end(args);
    lines.push_back(line);
    return 1;
  }
  using SDIBase::tracef;
  std::vector<std::string> lines;
};

// The text of a trace line is cut at 4999 characters: one of 4999 is traced whole, the next
// character is left out.
TEST(SSOUtilsTest, TraceTextIsCutAt4999Characters) {
  WholeLineTrace trace;
  const std::string at4999 = std::string(4998, 't') + "X";
  SSOUtils::traceHandler(&trace, 0, "bound", "%s", at4999.c_str());
  SSOUtils::traceHandler(&trace, 0, "bound", "%sY", at4999.c_str());
  SSOUtils::traceHandler(nullptr, 0, "bound", "%s", "no trace, no line");
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"ZEZ TokenDecryptor lib- bound: " + at4999,
                                                   "ZEZ TokenDecryptor lib- bound: " + at4999}));
}

}  // namespace
}  // namespace qtftp::test
