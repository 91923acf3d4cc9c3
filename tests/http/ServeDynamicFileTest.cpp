// The dynamic-file builder in the runtime: how a requested name is classified and looked up
// (trust lists, "caconfig.json", soft-client and headset files, "Version.txt", signed forms), the
// answer's status, name, content and copied flags, one answer per request.
#include "http/ServeDynamicFile.h"

#include <gtest/gtest.h>

#include <string>

#include "BuilderHarness.h"
#include "servicecore/ClusterServices.h"

namespace http_test {
namespace {

// The channel decides isSSL and the port below: PLAIN has no TLS and port 0, the others use ports
// 6971 and 6972.
enum Channel { PLAIN, TLS_6971, TLS_6972 };

struct NameCase {
  const char* label;
  std::string name;
  Channel channel;
  FileStatus status;
  std::string body;
  // The request sets isProxyReq, forceProxySearch, isAuthReq and tokenPresent, so each bit tells
  // which of them the answer keeps.
  unsigned flags;  // copied from a request that sets all four
};

const std::string kParlexId = "0123456789abcdef0123456789abcdef0123";
// Most misses keep the proxy, force and auth flags; kProxyForce is the same set without auth.
constexpr unsigned kMissFlags = kCopyProxyReq | kCopyForceProxySearch | kCopyAuthReq;
constexpr unsigned kProxyForce = kCopyProxyReq | kCopyForceProxySearch;

// Builds a signed form: a header of headerLength bytes filled with 'E', whose bytes 8 and 9 hold
// that length high byte first, followed by the body. For example, envelope(12, "content") has byte
// 8 equal to 0 and byte 9 equal to 12, and the name without .sgn is served as content.
std::string envelope(int headerLength, const std::string& body) {
  std::string file(static_cast<std::size_t>(headerLength), 'E');
  file[8] = static_cast<char>(headerLength >> 8);
  file[9] = static_cast<char>(headerLength & 0xff);
  return file + body;
}

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

// Each row gives a requested name and channel, with the status, body and flags the builder must
// return for it.
const NameCase kNames[] = {
    {"ItlOverTlsIsExtended", "itlfile.tlv", TLS_6971, FILE_FOUND, "itlext", 0},
    {"ItlOverHttpAsAsked", "itlfile.tlv", PLAIN, FILE_FOUND, "itl", 0},
    {"CtlOfKnownDevice", "CTLKXPAABBCCDDEEFF.tlv", PLAIN, FILE_FOUND, "ctl", 0},
    {"CtlOfUnknownDevice", "CTLKXP112233445566.tlv", PLAIN, FILE_NOT_FOUND, "", kMissFlags},
    {"CtlWithoutTlv", "CTLKXPAABBCCDDEEFF", PLAIN, FILE_NOT_FOUND, "", kMissFlags},
    {"CtlOfKnownDeviceInSmallLetters", "ctlkxpaabbccddeeff.tlv", PLAIN, FILE_FOUND, "ctl", 0},
    {"CtlWithCapitalTlvIsItsOwnName", "CTLKXPAABBCCDDEEFF.TLV", PLAIN, FILE_NOT_FOUND, "",
     kMissFlags},
    {"CapfInSmallLettersIsNoCapfName", "ctlcapf0a000001.tlv", PLAIN, FILE_NOT_FOUND, "",
     kMissFlags},
    {"ItlOfKnownDeviceOverTls", "ITLKXPAABBCCDDEEFF.tlv", TLS_6971, FILE_FOUND, "itlext", 0},
    {"ItlOfKnownDeviceOverHttp", "itlkxpaabbccddeeff.tlv", PLAIN, FILE_FOUND, "itl", 0},
    {"ItlExtOfKnownDevice", "ITLEXTKXPAABBCCDDEEFF.tlv", PLAIN, FILE_FOUND, "itlext", 0},
    {"ItlOfUnknownDeviceOverTlsGetsExt", "ITLKXP000000000000.tlv", TLS_6971, FILE_FOUND,
     "unknown-ext", 0},
    {"CapfOfActiveNode", "CTLCAPF0A000001.tlv", PLAIN, FILE_FOUND, "ctl", 0},
    {"CapfOfOtherNode", "CTLCAPF0A000002.tlv", PLAIN, FILE_NOT_FOUND, "", kMissFlags},
    {"CaConfigOverHttpUnauthorised", "caconfig.json", PLAIN, UN_AUTH, "", 0},
    {"CaConfigOverTls", "CAConfig.json", TLS_6971, FILE_FOUND, "ca", 0},
    {"CaConfigSignedOverHttp", "caconfig.json.sgn", PLAIN, FILE_FOUND, "ca-sgn", 0},
    {"SoftClientOn6971Unauthorised", "PLX_" + kParlexId + ".cnf.xml", TLS_6971, UN_AUTH, "", 0},
    {"SoftClientOverHttpUnauthorised", "PLX_" + kParlexId + ".cnf.xml", PLAIN, UN_AUTH, "", 0},
    {"SoftClientOn6972Built", "PLX_" + kParlexId + ".cnf.xml", TLS_6972, FILE_FOUND,
     "<parlex detail-1/>", kCopyProxyReq},
    {"SoftClientWithoutProfile", "PLX_" + std::string(36, 'f') + ".cnf.xml", TLS_6972,
     FILE_NOT_FOUND, "", kProxyForce},
    {"SoftClientLowerPrefixIsNotSoftClient", "plx_" + kParlexId + ".cnf.xml", TLS_6972,
     FILE_NOT_FOUND, "", kMissFlags},
    {"HeadsetOfUser", "headset/config/user/alice", PLAIN, FILE_FOUND, "{alice}", kCopyProxyReq},
    {"HeadsetWithoutUser", "headset/config/user/", PLAIN, FILE_FOUND, "{}", kCopyProxyReq},
    {"HeadsetBelowOtherFolder", "x/headset/config/user/alice", PLAIN, FILE_NOT_FOUND, "",
     kProxyForce},
    {"VersionText", "Version.txt", PLAIN, FILE_FOUND, "12.5.1.1000-1", 0},
    {"SignedFormWithoutEnvelope", "OnlySigned.txt", PLAIN, FILE_FOUND, "content", 0},
    {"EnvelopeLongerThanFileServedWhole", "Odd.txt", PLAIN, FILE_FOUND,
     std::string("\0\0\0\0\0\0\0\0\0\xff", 10), 0},
    {"UnsafeNameRefused", "../etc/passwd", PLAIN, FILE_NOT_FOUND, "", 0},
};

// Fills the fakes with cached files, one known device, a CAPF address, a version text and a
// profile before the harness's own SetUp runs.
class NameClassification : public BuilderTest, public testing::WithParamInterface<NameCase> {
 protected:
  void SetUp() override {
    fakes.cacheWholeFile("CTLFile.tlv", "ctl");
    fakes.cacheFile("ITLFile.tlv", "itl");
    fakes.cacheFile("ITLEXTFile.tlv", "itlext");
    fakes.cacheFile("ITLEXTKXP000000000000.tlv", "unknown-ext");
    fakes.cacheFile("caconfig.json", "ca");
    fakes.cacheFile("caconfig.json.sgn", "ca-sgn");
    fakes.cacheFile("OnlySigned.txt.sgn", envelope(12, "content"));
    // Read as an envelope, bytes 8 and 9 give 0 and 0xff, a header of 255 bytes in a 10-byte file,
    // so the whole file is served as it is.
    fakes.cacheFile("Odd.txt.sgn", std::string("\0\0\0\0\0\0\0\0\0\xff", 10));
    // Only the lower-case device key exists, yet both the upper- and lower-case CTL names of that
    // device are found.
    fakes.devices->byName = {{"kxpaabbccddeeff", FakeDevice{"pk-1"}}};
    // CTLCAPF0A000001 has the same hex digits as this value and is found; CTLCAPF0A000002 is not.
    fakes.cluster->capfIp = 0x0A000001;
    fakes.cluster->version = "12.5.1.1000-1";
    fakes.profiles->details = {{kParlexId, "detail-1"}};
    BuilderTest::SetUp();
  }
};

TEST_P(NameClassification, AnswersAsTheNameAsks) {
  const NameCase& c = GetParam();
  FileRequestInfo info;
  info.fileName = c.name;
  info.requestType = HTTP;
  info.SSLInfo.isSSL = c.channel != PLAIN;
  info.SSLInfo.sslPortNumber = c.channel == TLS_6971 ? 6971 : c.channel == TLS_6972 ? 6972 : 0;
  // All four flags are set so that flagsOf shows which ones the answer copies.
  info.isProxyReq = info.forceProxySearch = info.isAuthReq = info.tokenPresent = true;

  const FileResponseInfo r = ask(info);
  EXPECT_EQ(r.fileStatus, c.status);
  // The answer keeps the name exactly as requested, including the case it was asked in.
  EXPECT_EQ(r.fileName, c.name);
  EXPECT_EQ(content(r), c.body);
  // The length matches the body size, which is zero for every miss and unauthorised answer.
  EXPECT_EQ(r.fileContentLength, static_cast<std::int32_t>(c.body.size()));
  EXPECT_EQ(flagsOf(r), c.flags);
  // Every answer is tied to the last request the harness sent and to the sender that sent it.
  EXPECT_EQ(r.requestId, lastRequestId);
  EXPECT_EQ(r.senderPID, info.senderPID);
  EXPECT_FALSE(r.isStatic);
  EXPECT_FALSE(r.isDBDown);
}

INSTANTIATE_TEST_SUITE_P(Names, NameClassification, testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(BuilderTest, ClusterTrustListsWaitForEveryRemoteVersion) {
  fakes.cacheFile("ITLFile.tlv", "itl");
  // While the remote cluster has not answered its version, the cluster trust list is refused as
  // not found with proxy and force flags but no auth.
  clusterMgrState().setVersionAnswered("remote", false);
  FileRequestInfo info;
  info.fileName = "ITLFile.tlv";
  info.requestType = HTTP;
  info.isProxyReq = info.forceProxySearch = info.isAuthReq = true;
  FileResponseInfo refused = ask(info);
  EXPECT_EQ(refused.fileStatus, FILE_NOT_FOUND);
  EXPECT_EQ(flagsOf(refused), kProxyForce);

  clusterMgrState().setVersionAnswered("remote", true);
  EXPECT_EQ(content(ask(info)), "itl");
}

TEST_F(BuilderTest, CachedContentOutlivesTheCacheEntry) {
  fakes.cacheFile("shared.cnf.xml", "<device/>");
  FileRequestInfo info;
  info.fileName = "shared.cnf.xml";
  const FileResponseInfo r = ask(info);
  // The cache is refreshed after the answer is built, and the answer's content must still read
  // back the same.
  fakes.cache.RefreshConfigFileCache();
  EXPECT_EQ(content(r), "<device/>");
}

TEST_F(BuilderTest, VersionTextIsCutAtItsLimit) {
  constexpr std::size_t kLimit = ServeDynamicFile::kVersionInfoSize;
  for (const std::size_t length : {kLimit, kLimit + 1, std::size_t{300}}) {
    SCOPED_TRACE(length);
    // The last character differs: a text cut short of it, or kept past the limit, shows.
    fakes.cluster->version = std::string(length - 1, 'v') + "w";
    FileRequestInfo info;
    info.fileName = "Version.txt";
    const FileResponseInfo r = ask(info);
    const std::string expected = fakes.cluster->version.substr(0, kLimit);
    EXPECT_EQ(r.fileContentLength, static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(content(r), expected);
  }
}

// The answer goes to "ServeFile" (absent here, so the runtime reports it as undeliverable).
TEST_F(BuilderTest, StopsOnStopServiceReqAndAnswersServeFile) {
  // Polls the log until the runtime reports the given signal sent to a destination containing to,
  // with the message that no such process exists.
  auto reported = [&](const char* signal, const char* to) {
    return runtime_test::waitUntil([&] {
      for (const auto& line : log->lines()) {
        if (line.signal == signal && line.text.find(to) != std::string::npos &&
            line.body.find("Destination process does not exist") != std::string::npos) {
          return true;
        }
      }
      return false;
    });
  };
  StopServiceReq stop;
  router->output(stop, builderId, kNormalPriority);
  EXPECT_TRUE(reported("StopServiceRsp", "ServeFile("));
  // The answer leaves before the builder's reader thread has stopped: wait until the router has
  // deleted the builder, so that no reader still runs while the test process exits.
  EXPECT_TRUE(runtime_test::waitUntil([] {
    return ServeDynamicFile::myType.sdlProcessTypeData->processInstanceCount.load() == 0;
  }));
}

}  // namespace
}  // namespace http_test
