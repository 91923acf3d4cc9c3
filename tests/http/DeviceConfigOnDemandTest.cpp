// Device configuration on demand through a builder in the runtime: each refusal, each rule of
// the full-configuration grant and of the HTTPS rules, and the answer from the build buffers, as
// rows of one table; the default file and its database failure.
#include "http/DeviceConfigOnDemand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BuilderHarness.h"

namespace http_test {
namespace {

// Lower case because FakeDevices keys byName by lower-case name and lowers every name it looks up,
// so the upper-case names of kSgn and kEnc reach the same phone.
constexpr const char* kPhone = "kxpaabbccddeeff";
// A row with this value requires that no device build runs; the test then checks the builder's
// build count is still 0.
constexpr int kNoBuild = -1;

// One table row: the device facts fed to the fakes, the request fields fed to FileRequestInfo, and
// the expected answer. The defaults are the full grant: a model that is not limited, OAuth on, TLS
// on 6971, and the phone's own valid token. Each row changes only what differs.
struct DeviceCase {
  const char* label;
  std::string name;
  // The device.
  int model = 621;
  bool sipOAuth = true;
  std::string curve = "NULL";
  bool activation = false;
  bool encrypts = true;
  int clusterMode = 1;
  // The request.
  bool tls = true;
  int port = 6971;
  bool tokenPresent = true;
  // FakeTokens takes the part after "good-" as the user, here the phone's name in upper case.
  // "TokenOfAnotherUser" parks a token for the second device instead and expects ACCESS_FORBIDDEN.
  std::string token = "good-KXPAABBCCDDEEFF";  // parked under the request id; "" none
  bool clientCert = false;
  int verifyCode = 21;
  std::string clientCN;
  // The answer.
  FileStatus status = FILE_FOUND;
  std::string body;
  unsigned flags = 0;
  int full = kNoBuild;  // serveFullConfig the build got, or kNoBuild
};

// Lets gtest print a failing parameter by its label rather than as raw struct bytes.
void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.label; }

DeviceCase row(const char* label, std::string name) {
  DeviceCase c;
  c.label = label;
  c.name = std::move(name);
  return c;
}
// Takes the row by value, applies the lambda's edits and returns the copy. The lambdas chain their
// assignments with the comma operator.
template <class F>
DeviceCase with(DeviceCase c, F change) {
  change(c);
  return c;
}

const std::string kXml = std::string(kPhone) + ".cnf.xml";
const std::string kSgn = "KXPAABBCCDDEEFF.cnf.xml.sgn";
const std::string kEnc = "KXPAABBCCDDEEFF.cnf.xml.enc.sgn";

const DeviceCase kDevices[] = {
    with(row("TokenOfTheDeviceGrantsFullConfig", kXml),
         [](auto& c) { c.body = "<xml full/>", c.full = 1; }),
    with(row("ClusterModeZeroConsultsNoToken", kXml),
         [](auto& c) { c.clusterMode = 0, c.token = "", c.body = "<xml/>", c.full = 0; }),
    with(row("DeviceWithoutOAuth", kXml),
         [](auto& c) { c.sipOAuth = false, c.body = "<xml/>", c.full = 0; }),
    with(row("LimitedModel", kXml), [](auto& c) { c.model = 575, c.body = "<xml/>", c.full = 0; }),
    with(row("NotOverTls", kXml),
         [](auto& c) { c.tls = false, c.port = 0, c.body = "<xml/>", c.full = 0; }),
    with(row("NoBearerToken", kXml),
         [](auto& c) { c.tokenPresent = false, c.body = "<xml/>", c.full = 0; }),
    with(row("TokenNotParkedForRequest", kXml),
         [](auto& c) { c.token = "", c.status = UN_AUTH, c.flags = kCopyTokenPresent; }),
    with(row("TokenNotValid", kXml),
         [](auto& c) { c.token = "forged", c.status = UN_AUTH, c.flags = kCopyTokenPresent; }),
    with(row("TokenOfAnotherUser", kXml),
         [](auto& c) { c.token = "good-kxp000000000000", c.status = ACCESS_FORBIDDEN; }),
    with(row("InvalidTypeOfExistingDevice", "KXPAABBCCDDEEFF"),
         [](auto& c) { c.status = FILE_NOT_FOUND, c.flags = kCopyProxyReq; }),
    with(row("ActivationIdPending", kXml),
         [](auto& c) { c.activation = true, c.status = FILE_NOT_FOUND, c.flags = kCopyProxyReq; }),
    with(row("SipTextThroughRewrite", "SIPAABBCCDDEEFF.cnf"),
         [](auto& c) { c.tls = false, c.port = 0, c.body = "cnf-text", c.full = 0; }),
    with(row("SignedOn6971WithTrustedCertificate", kSgn),
         [](auto& c) {
           // The signed file with no token is allowed only by a client certificate with verify
           // code 0 whose CN holds the device name, even with a prefix and suffix around it. The
           // next two rows change just the CN (another device) or the verify code (21) and expect
           // UN_AUTH.
           c.token = "", c.tokenPresent = false, c.clientCert = true, c.verifyCode = 0;
           c.clientCN = "CN=KXPAABBCCDDEEFF-LSC", c.body = "SIGNED", c.full = 0;
         }),
    with(row("SignedOn6971CertificateOfOtherDevice", kSgn),
         [](auto& c) {
           c.token = "", c.tokenPresent = false, c.clientCert = true, c.verifyCode = 0;
           c.clientCN = "KXP000000000000", c.status = UN_AUTH;
         }),
    with(row("SignedOn6971UnverifiedCertificate", kSgn),
         [](auto& c) {
           c.token = "", c.tokenPresent = false, c.clientCert = true, c.verifyCode = 21;
           c.clientCN = "KXPAABBCCDDEEFF", c.status = UN_AUTH;
         }),
    with(row("SignedOn6971WithoutCertificate", kSgn),
         [](auto& c) { c.token = "", c.tokenPresent = false, c.status = UN_AUTH; }),
    with(row("SignedOn6971WithGrantNeedsNoCertificate", kSgn),
         [](auto& c) { c.body = "SIGNED", c.full = 1; }),
    with(row("EncryptedOverHttpWithEcKey", kEnc),
         [](auto& c) { c.tls = false, c.port = 0, c.curve = "secp256r1", c.status = UN_AUTH; }),
    with(row("EncryptedOverHttpWithoutEcKey", kEnc),
         [](auto& c) { c.tls = false, c.port = 0, c.body = "ENCSGN", c.full = 0; }),
    with(row("EncryptedButNotEncryptedByBuilder", kEnc),
         [](auto& c) { c.tls = false, c.port = 0, c.encrypts = false, c.body = "", c.full = 0; }),
    with(row("DefaultFile", "XMLDEFAULT.cnf.xml"), [](auto& c) { c.body = "<default/>"; }),
    with(row("DefaultFileSigned", "xmldefault.cnf.xml.sgn"), [](auto& c) { c.body = "DEFSGN"; }),
    with(row("DefaultFileEncryptedHasOnlySigned", "XMLDefault.cnf.xml.enc.sgn"),
         [](auto& c) { c.body = ""; }),
};

// SetUp fills the fakes before BuilderTest::SetUp starts the runtime and creates the builder,
// because the builder threads read the fakes from the first request on.
class DeviceConfig : public BuilderTest, public testing::WithParamInterface<DeviceCase> {
 protected:
  void SetUp() override {
    const DeviceCase& c = GetParam();
    // FakeDevice fields in order: pkid, tkclass, model, activation, sipOAuth, curve, encrypts. The
    // second device keeps the defaults and exists only as the owner of the other user's token.
    FakeDevice phone{"pk-phone", 1, c.model, c.activation, c.sipOAuth, c.curve, c.encrypts};
    fakes.devices->byName = {{kPhone, phone}, {"kxp000000000000", FakeDevice{"pk-other"}}};
    fakes.devices->oauthMode = c.clusterMode;
    BuilderTest::SetUp();
  }
};

TEST_P(DeviceConfig, AnswersByTheRules) {
  const DeviceCase& c = GetParam();
  FileRequestInfo info;
  info.fileName = c.name;
  info.requestType = HTTP;
  info.SSLInfo.isSSL = c.tls;
  info.SSLInfo.sslPortNumber = c.port;
  info.SSLInfo.isClientCertPresent = c.clientCert;
  info.SSLInfo.sslVerifyCode = c.verifyCode;
  info.SSLInfo.clientCN = c.clientCN;
  info.tokenPresent = c.tokenPresent;
  // All three copy flags go out set, so flagsOf shows which ones the answer carries back; an
  // expected value of 0 means none are copied.
  info.isProxyReq = info.forceProxySearch = info.isAuthReq = true;
  // Parked under lastRequestId + 1 because ask() increments lastRequestId before sending; the
  // first request of a test gets id 1.
  if (!c.token.empty()) {
    fakes.tokenMap.insertToMap(lastRequestId + 1, c.token);
  }

  const FileResponseInfo r = ask(info);
  EXPECT_EQ(r.fileStatus, c.status);
  EXPECT_EQ(r.fileName, c.name);
  EXPECT_EQ(content(r), c.body);
  // The length must match the expected body exactly, so a refusal carries length 0.
  EXPECT_EQ(r.fileContentLength, static_cast<std::int32_t>(c.body.size()));
  EXPECT_EQ(flagsOf(r), c.flags);
  EXPECT_FALSE(r.isDBDown);
  // Default files go through BuildDefaultXML, which never counts a build, so their rows expect 0
  // builds just like refusals. A row that builds must build exactly once, with the expected full
  // flag and the request's port (0 when not over TLS).
  if (c.full == kNoBuild) {
    EXPECT_EQ(fakes.builder->builds.load(), 0);
  } else if (c.name.find("xmldefault") == std::string::npos &&
             c.name.find("XMLD") == std::string::npos) {
    EXPECT_EQ(fakes.builder->builds.load(), 1);
    EXPECT_EQ(fakes.builder->lastFull.load(), c.full == 1);
    EXPECT_EQ(fakes.builder->lastPort.load(), c.port);
  }
}

// Each instantiated test is named by its row's label.
INSTANTIATE_TEST_SUITE_P(Devices, DeviceConfig, testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.label); });

// The limited models, each between neighbours that are not: with the device's own valid token a
// limited model is still built without the full configuration, its neighbours with it.
std::vector<DeviceCase> modelRows() {
  // Each limited model sits between its neighbours one below and one above, so only the exact
  // number is limited.
  static const struct {
    int model;
    const char* label;
    bool limited;
  } kModels[] = {
      {502, "Model502", false}, {503, "LimitedModel503", true}, {504, "Model504", false},
      {561, "Model561", false}, {562, "LimitedModel562", true}, {563, "Model563", false},
      {574, "Model574", false}, {575, "LimitedModel575", true}, {576, "Model576", false},
      {651, "Model651", false}, {652, "LimitedModel652", true}, {653, "Model653", false},
  };
  std::vector<DeviceCase> rows;
  for (const auto& m : kModels) {
    // m is captured by reference, which holds only because with() runs the lambda before the loop
    // moves on.
    rows.push_back(with(row(m.label, kXml), [&m](auto& c) {
      c.model = m.model;
      c.body = m.limited ? "<xml/>" : "<xml full/>";
      c.full = m.limited ? 0 : 1;
    }));
  }
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Models, DeviceConfig, testing::ValuesIn(modelRows()),
                         [](const auto& info) { return std::string(info.param.label); });

// databaseDown makes BuildDefaultXML throw SQLException. The answer is FILE_NOT_FOUND with
// isDBDown set, and of the two flags sent only the proxy flag comes back.
TEST_F(BuilderTest, DefaultFileWithDatabaseDownIsReportedForTheRouter) {
  fakes.builder->databaseDown = true;
  FileRequestInfo info;
  info.fileName = "XMLDefault.cnf.xml";
  info.isProxyReq = info.forceProxySearch = true;
  const FileResponseInfo r = ask(info);
  EXPECT_EQ(r.fileStatus, FILE_NOT_FOUND);
  EXPECT_TRUE(r.isDBDown);
  EXPECT_EQ(flagsOf(r), kCopyProxyReq);
}

// byName is left empty, so no device owns the name. The file comes from the cache through
// fileBuffer, and the builder is never called.
TEST_F(BuilderTest, NameThatNoDeviceOwnsGoesToTheCommonLookup) {
  fakes.cacheFile("KXP111111111111.cnf.xml", "<cached/>");
  FileRequestInfo info;
  info.fileName = "KXP111111111111.cnf.xml";
  const FileResponseInfo r = ask(info);
  EXPECT_EQ(r.fileStatus, FILE_FOUND);
  EXPECT_EQ(content(r), "<cached/>");
  EXPECT_FALSE(r.fileBuffer == nullptr);
  EXPECT_EQ(fakes.builder->builds.load(), 0);
}

// The router counts on one answer per request, and the build lock is free for the next build.
TEST_F(BuilderTest, BuilderFailureIsAnsweredAndReleasesTheBuildLock) {
  // throwOnBuild is cleared by the throw itself, so only the first build fails. The retry then
  // builds "<xml/>" because the default FakeDevice has OAuth off.
  fakes.devices->byName = {{kPhone, FakeDevice{"pk-phone"}}};
  fakes.builder->throwOnBuild = true;
  FileRequestInfo info;
  info.fileName = kXml;
  EXPECT_EQ(ask(info).fileStatus, FILE_NOT_FOUND);
  const FileResponseInfo again = ask(info);
  EXPECT_EQ(again.fileStatus, FILE_FOUND);
  EXPECT_EQ(content(again), "<xml/>");
}

// A file held back only by a pending group rebuild is answered busy, so the phone asks again
// rather than taking the default file; once the rebuild is done the same request gets its file.
TEST_F(BuilderTest, PendingGroupRebuildIsAnsweredBusy) {
  fakes.devices->byName = {{kPhone, FakeDevice{"pk-phone"}}};
  // While set, BuildDevices returns false with both lengths zeroed.
  fakes.builder->groupChangePending = true;
  FileRequestInfo info;
  info.fileName = kXml;
  info.isProxyReq = true;
  EXPECT_EQ(ask(info).fileStatus, FILE_BUSY);
  fakes.builder->groupChangePending = false;
  EXPECT_EQ(ask(info).fileStatus, FILE_FOUND);
}

// The reduced-file mark belongs to the answer of the build that served it, never to another
// request's answer.
TEST_F(BuilderTest, ReducedFileMarkTravelsWithItsOwnAnswer) {
  fakes.devices->byName = {{kPhone, FakeDevice{"pk-phone"}}};
  FileRequestInfo info;
  info.fileName = kXml;
  // The build copies miniServed into the answer's mark, so flipping it between the two requests
  // separates their answers.
  fakes.builder->miniServed = true;
  const FileResponseInfo reduced = ask(info);
  fakes.builder->miniServed = false;
  const FileResponseInfo full = ask(info);
  EXPECT_TRUE(reduced.isMiniConfigServed);
  EXPECT_FALSE(full.isMiniConfigServed);
}

// Calls the static check directly, with no runtime. SSLInfo is aggregate-initialised as TLS on,
// client certificate present, port 6971, verify code 0, and the CN. A name whose device part is
// empty must not match "CN=anything", even though that CN contains the empty string.
TEST(HttpsRules, EmptyDevicePartMatchesNoCertificate) {
  FileRequestInfo info;
  info.fileName = ".cnf.xml.sgn";
  info.requestType = HTTP;
  info.SSLInfo = {true, true, 6971, 0, "CN=anything"};
  EXPECT_FALSE(ServeDynamicFile::authorizedForHTTPSConfig(info, "NULL", false));
  info.fileName = "anything.cnf.xml.sgn";
  EXPECT_TRUE(ServeDynamicFile::authorizedForHTTPSConfig(info, "NULL", false));
}

}  // namespace
}  // namespace http_test
