// The TLS family against real peers: openssl s_client against a TLS listener (server role, with
// and without client certificates, accepted and refused), openssl s_server as the peer of a TLS
// connector (client role, client certificate from the store, host-name check, a failed
// handshake reported), plain-text data both ways; and the context and certificate store alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "NetFixture.h"
#include "TestPki.h"
#include "net/SdlNetworkService.h"
#include "net/SdlSSLContext.h"
#include "net/SdlSSLTCPCerts.h"
#include "net/SdlTCPCertReadReq.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace net_test {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// --- the context and the store on their own

TEST(SdlSSLContextTest, MinimumVersionsGiveTheirFloorsAndASecondModeIsRefused) {
  struct Case {
    unsigned minimum;
    int floor;
  } cases[] = {{0, TLS1_VERSION}, {1, TLS1_1_VERSION}, {2, TLS1_2_VERSION}, {3, TLS1_VERSION}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minimum);
    SdlSSLContext context;
    ASSERT_EQ(context.set_mode(1, c.minimum), 0);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context.context()), c.floor);
    EXPECT_EQ(context.set_mode(1, 2), -1);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context.context()), c.floor);
    EXPECT_EQ(context.get_mode(), 1);
    EXPECT_NE(SSL_CTX_get_options(context.context()) & SSL_OP_NO_RENEGOTIATION, 0u);
  }
  SdlSSLContext fresh;
  EXPECT_EQ(fresh.get_mode(), -1);
  ASSERT_NE(fresh.context(), nullptr);
  EXPECT_EQ(fresh.get_mode(), 1);
}

TEST(SdlSSLContextTest, VerifyFlagsAndDepth) {
  SdlSSLContext strict;
  strict.set_verify_peer(1, 0, 0);
  EXPECT_EQ(SSL_CTX_get_verify_mode(strict.context()), 3);
  const int defaultDepth = SSL_CTX_get_verify_depth(strict.context());
  SdlSSLContext once;
  once.set_verify_peer(0, 1, 4);
  EXPECT_EQ(once.default_verify_mode(), 5);
  EXPECT_EQ(SSL_CTX_get_verify_depth(once.context()), 5);
  EXPECT_EQ(SSL_CTX_get_verify_depth(strict.context()), defaultDepth);
  EXPECT_EQ(once.ecdh_params("some.pem", SSL_FILETYPE_PEM), -1);
  EXPECT_EQ(once.ecdh_params(nullptr, 0), 0);
}

class SdlSSLPkiTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pki.make(root.path() / "pki")); }
  qtftp::test::TempRoot root;
  TestPki pki;
};

TEST_F(SdlSSLPkiTest, TrustedAuthoritiesCountAndAFolderAloneAdvertisesNoClientAuthorities) {
  SdlSSLContext context;
  EXPECT_EQ(context.load_trusted_ca(nullptr, pki.path("cafolder").c_str()), 0);
  EXPECT_EQ(context.have_trusted_ca(), 1);
  EXPECT_LE(sk_X509_NAME_num(SSL_CTX_get_client_CA_list(context.context())), 0);
  EXPECT_EQ(context.load_trusted_ca(pki.path("ca.pem").c_str(), nullptr), 0);
  EXPECT_EQ(context.have_trusted_ca(), 2);
  EXPECT_EQ(sk_X509_NAME_num(SSL_CTX_get_client_CA_list(context.context())), 1);
  EXPECT_EQ(context.load_trusted_ca(pki.path("missing.pem").c_str(), nullptr), -1);
}

TEST_F(SdlSSLPkiTest, TheStoreKeepsOnePairPerKeyTypeAndRefusesWhatItCannotRead) {
  SdlSSLTCPCerts* store = SdlSSLTCPCerts::GetInstance();
  EXPECT_EQ(store->readCertAndKey(pki.path("client.der").c_str(), pki.path("client.key").c_str()),
            1);
  X509* rsa = store->getRSACert();
  ASSERT_NE(rsa, nullptr);
  EXPECT_EQ(store->getECDSACert(), nullptr);
  EXPECT_EQ(
      store->readCertAndKey(pki.path("ecclient.der").c_str(), pki.path("ecclient.key").c_str()), 1);
  EXPECT_EQ(store->getRSACert(), rsa);
  EXPECT_NE(store->getECDSACert(), nullptr);
  // A PEM certificate is not DER; an encrypted key has no pass phrase here.
  EXPECT_EQ(store->readCertAndKey(pki.path("client.pem").c_str(), pki.path("client.key").c_str()),
            0);
  EXPECT_EQ(
      store->readCertAndKey(pki.path("server.der").c_str(), pki.path("server.enc.key").c_str()), 0);
  EXPECT_EQ(store->readCertAndKey(nullptr, pki.path("client.key").c_str()), 0);
  EXPECT_EQ(store->getRSACert(), rsa);
  store->setRSACertPath(std::string(120, 'x').c_str());
  EXPECT_STREQ(store->getRSACertPath(), "");
}

// --- the runtime's TLS processes against openssl

class SdlSSLTest : public NetTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki.make(root.path() / "pki"));
    NetTest::SetUp();
    // The TLS family's application trace lines (errors and details).
    SdlService::mTraceTypeFlags = SdlService::mTraceTypeFlags | 0x800;
  }
  // A TLS listener on 127.0.0.1 for the owner; its port, or 0.
  unsigned listen(bool verifyPeer, const char* keyFile = "server.key", const char* phrase = "") {
    SdlListenReq req;
    req.listenAddress.setBuffer("127.0.0.1");
    req.appCorr = 4;
    SdlNetworkServiceSigs::pushCertKey(req.mCerts, req.mKeys, pki.path("server.der").c_str(),
                                       pki.path(keyFile).c_str());
    req.privateKeyPhrase.setBuffer(phrase);
    req.rootCACertPath.setBuffer(pki.path("ca.pem").c_str());
    req.mVerifyPeer = verifyPeer;
    req.mMinTlsVersion = 2;
    owner->send(req, sslService());
    auto rsp = owner->waitFor<SdlListenRsp>();
    return rsp ? rsp->port : 0;
  }
  // openssl s_client sending `line` and printing what it receives into `out` (-quiet keeps
  // the session open after its input ends).
  std::unique_ptr<qtftp::test::ChildProcess> client(unsigned port, const std::string& line,
                                                    const std::string& options,
                                                    const std::string& out) {
    const std::string in = (root.path() / "client.in").string();
    std::ofstream(in) << line;
    const std::string command =
        "exec openssl s_client -quiet -connect 127.0.0.1:" + std::to_string(port) + " " + options +
        " < '" + in + "' > '" + out + "' 2>&1";
    return std::make_unique<qtftp::test::ChildProcess>(
        std::vector<std::string>{"sh", "-c", command});
  }
  std::string text(const SdlDataBuffer& buffer) {
    return buffer.mLen > 0 ? std::string(buffer.mBuffer, buffer.mLen) : "";
  }
  // Acknowledges the connection of `ind`, reads `bytes` bytes from it, answers `reply`.
  std::string exchange(const SdlConnectionInd& ind, int bytes, const std::string& reply) {
    SdlConnectionAck ack;
    owner->send(ack, ind.mSenderPid);
    SdlReadReq read;
    read.numBytes = bytes;
    owner->send(read, ind.mSenderPid);
    auto got = owner->waitFor<SdlReadRsp>();
    SdlWriteReq write(reply.data(), static_cast<int>(reply.size()));
    owner->send(write, ind.mSenderPid);
    return got ? text(got->sdlDataBuffer) : "";
  }

  qtftp::test::TempRoot root;
  TestPki pki;
};

TEST_F(SdlSSLTest, ServerRoleExchangesDataWithSClient) {
  const unsigned port = listen(false);
  ASSERT_NE(port, 0u);
  const std::string out = (root.path() / "client.out").string();
  auto peer = client(port, "hello", "-CAfile " + pki.path("ca.pem"), out);
  auto ind = owner->waitFor<SdlConnectionInd>();
  ASSERT_TRUE(ind);
  EXPECT_FALSE(ind->sslInfo.cipher.empty());
  EXPECT_TRUE(ind->sslInfo.x509Name.empty());
  EXPECT_EQ(ind->listenPort, port);
  EXPECT_EQ(exchange(*ind, 5, "world"), "hello");
  EXPECT_TRUE(
      qtftp::test::waitUntil([&] { return readAll(out).find("world") != std::string::npos; }));
}

TEST_F(SdlSSLTest, AFileRangeGoesThroughTheSessionInChunksAfterItsHeader) {
  std::string contents(100000, '\0');
  for (size_t i = 0; i < contents.size(); ++i) {
    contents[i] = static_cast<char>('a' + (i * 7) % 26);
  }
  const std::string path = (root.path() / "file.txt").string();
  std::ofstream(path, std::ios::binary) << contents;
  const unsigned port = listen(false);
  ASSERT_NE(port, 0u);
  const std::string out = (root.path() / "client.out").string();
  auto peer = client(port, "", "-CAfile " + pki.path("ca.pem"), out);
  auto ind = owner->waitFor<SdlConnectionInd>();
  ASSERT_TRUE(ind);
  SdlConnectionAck ack;
  owner->send(ack, ind->mSenderPid);
  FileRange range;
  range.mStartRange = 1000;
  range.mRangeBytes = 70000;  // three chunks, the last one short
  const std::string header = "HEADER\n";
  SdlSendfileReq req(header.data(), static_cast<int>(header.size()), path.c_str(), range, 0);
  req.appSendCorr = 8;
  owner->send(req, ind->mSenderPid);
  auto done = owner->waitFor<SdlSendfileRsp>();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->appSendCorr, 8u);
  const std::string expected = header + contents.substr(1000, 70000);
  EXPECT_TRUE(
      qtftp::test::waitUntil([&] { return readAll(out).find(expected) != std::string::npos; }));
}

TEST_F(SdlSSLTest, ASilentServerFailsTheHandshakeWhenItsTimeLimitRunsOut) {
  // A listening socket that never accepts: the TCP connect completes, no TLS ever answers.
  const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  SdlNetworkService::mTLSHandshakeTimeout = 300;
  SdlConnectReq req;
  req.peerAddress.setBuffer("127.0.0.1");
  req.peerPort = ntohs(address.sin_port);
  req.appCorr = 31;
  req.mProtocol = 6;
  req.certificateFolderPath.setBuffer(pki.path("cafolder").c_str());
  owner->send(req, sslService());
  auto err = owner->waitFor<SdlConnectErrRsp>();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->appCorr, 31u);
  EXPECT_FALSE(owner->received<SdlConnectRsp>());
  SdlNetworkService::mTLSHandshakeTimeout = 0;
  close(silent);
}

TEST_F(SdlSSLTest, AnEncryptedServerKeyIsReadWithThePassPhraseOfItsRequest) {
  EXPECT_NE(listen(false, "server.enc.key", "sesame"), 0u);
  EXPECT_EQ(listen(false, "server.enc.key", "wrong"), 0u);
  EXPECT_TRUE(owner->waitFor<SdlListenErrRsp>());
}

struct ClientCertCase {
  const char* name;
  const char* cert;  // "" = none
  bool accepted;
  const char* refusal;  // trace text expected when refused
};

std::ostream& operator<<(std::ostream& out, const ClientCertCase& c) { return out << c.name; }

class SdlSSLClientCertTest : public SdlSSLTest,
                             public testing::WithParamInterface<ClientCertCase> {};

TEST_P(SdlSSLClientCertTest, ClientCertificatesAreAcceptedOrRefused) {
  const ClientCertCase& c = GetParam();
  const unsigned port = listen(true);
  ASSERT_NE(port, 0u);
  std::string options = "-CAfile " + pki.path("ca.pem");
  if (c.cert[0] != '\0') {
    options += " -cert " + pki.path(std::string(c.cert) + ".pem") + " -key " +
               pki.path(std::string(c.cert) + ".key");
  }
  const std::string out = (root.path() / "client.out").string();
  auto peer = client(port, "hi", options, out);
  if (c.accepted) {
    auto ind = owner->waitFor<SdlConnectionInd>();
    ASSERT_TRUE(ind);
    EXPECT_NE(ind->sslInfo.x509Name.find(std::string("CN=") + c.cert), std::string::npos)
        << ind->sslInfo.x509Name;
    EXPECT_NE(ind->sslInfo.x509Cert.get(), nullptr);
    EXPECT_EQ(exchange(*ind, 2, "ok"), "hi");
  } else {
    EXPECT_TRUE(log->waitFor(c.refusal));
    EXPECT_FALSE(owner->waitFor<SdlConnectionInd>(std::chrono::milliseconds(500)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Certs, SdlSSLClientCertTest,
    testing::Values(
        ClientCertCase{"ClientAuthUsage", "client", true, ""},
        // Certificates made before the client-authentication usage existed are let through.
        ClientCertCase{"OtherUsageOnly", "email", true, ""},
        ClientCertCase{"NoCertificate", "", false,
                       "Client doese not have certificate or Client certificate not trusted"},
        ClientCertCase{"Untrusted", "stranger", false, "Certificate verification failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The client role needs a fixed port for s_server: a private network.
class SdlSSLClientTest : public SdlSSLTest {
 protected:
  void SetUp() override {
    const std::string failed = qtftp::test::PrivateNetwork::enter();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    SdlSSLTest::SetUp();
  }
  std::unique_ptr<qtftp::test::ChildProcess> server(const std::string& options) {
    serverOut = (root.path() / "server.out").string();
    // Its input is a FIFO it holds open itself: it never sees the end of its input.
    const std::string fifo = (root.path() / "server.in").string();
    mkfifo(fifo.c_str(), 0600);
    const std::string command = "exec openssl s_server -accept 127.0.0.1:4433 -naccept 1 " +
                                std::string("-cert ") + pki.path("server.pem") + " -key " +
                                pki.path("server.key") + " " + options + " 0<> '" + fifo + "' > '" +
                                serverOut + "' 2>&1";
    auto child =
        std::make_unique<qtftp::test::ChildProcess>(std::vector<std::string>{"sh", "-c", command});
    qtftp::test::waitUntil([&] { return readAll(serverOut).find("ACCEPT") != std::string::npos; });
    return child;
  }
  void loadClientCerts() {
    SdlTCPCertReadReq req;
    std::strcpy(req.RSACertPath, pki.path("client.der").c_str());
    std::strcpy(req.RSAKeyPath, pki.path("client.key").c_str());
    std::strcpy(req.ECDSACertPath, pki.path("ecclient.der").c_str());
    std::strcpy(req.ECDSAKeyPath, pki.path("ecclient.key").c_str());
    owner->send(req, sslService());
    qtftp::test::waitUntil([] { return SdlSSLTCPCerts::GetInstance()->getECDSACert() != nullptr; });
  }
  void connect(const char* hostName, const char* folder = "cafolder") {
    SdlConnectReq req;
    req.peerAddress.setBuffer("127.0.0.1");
    req.peerPort = 4433;
    req.appCorr = 12;
    req.mProtocol = 6;
    req.certificateFolderPath.setBuffer(pki.path(folder).c_str());
    req.peerHostname.setBuffer(hostName);
    SdlNetworkServiceSigs::pushCertKey(req.mCerts, req.mKeys, "client", "client");
    owner->send(req, sslService());
  }
  std::string serverOut;
};

TEST_F(SdlSSLClientTest, ClientRolePresentsTheStoredCertificateAndExchangesData) {
  loadClientCerts();
  auto peer = server("-Verify 1 -CAfile " + pki.path("ca.pem"));
  connect("localhost");
  auto rsp = owner->waitFor<SdlConnectRsp>();
  ASSERT_TRUE(rsp);
  EXPECT_EQ(rsp->appCorr, 12u);
  EXPECT_NE(rsp->sslInfo.x509Name.find("CN=localhost"), std::string::npos);
  const std::string ping = "ping-over-tls\n";
  SdlWriteReq write(ping.data(), static_cast<int>(ping.size()));
  owner->send(write, rsp->mSenderPid);
  EXPECT_TRUE(qtftp::test::waitUntil(
      [&] { return readAll(serverOut).find("ping-over-tls") != std::string::npos; }));
  EXPECT_NE(readAll(serverOut).find("CN = client"), std::string::npos) << readAll(serverOut);
}

TEST_F(SdlSSLClientTest, EcdsaOnlyServersGetTheEcdsaClientCertificate) {
  loadClientCerts();
  auto peer = server("-Verify 1 -CAfile " + pki.path("ca.pem") +
                     " -client_sigalgs ECDSA+SHA256:ECDSA+SHA384");
  connect("localhost");
  auto rsp = owner->waitFor<SdlConnectRsp>();
  ASSERT_TRUE(rsp);
  EXPECT_TRUE(qtftp::test::waitUntil([&] {
    return readAll(serverOut).find("CN = ecclient") != std::string::npos;
  })) << readAll(serverOut);
}

struct FailureCase {
  const char* name;
  const char* hostName;
  const char* folder;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class SdlSSLHandshakeFailureTest : public SdlSSLClientTest,
                                   public testing::WithParamInterface<FailureCase> {};

TEST_P(SdlSSLHandshakeFailureTest, AFailedHandshakeIsReportedToTheOwner) {
  std::filesystem::create_directories(root.path() / "pki" / "empty");
  auto peer = server("");
  connect(GetParam().hostName, GetParam().folder);
  auto err = owner->waitFor<SdlConnectErrRsp>();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->appCorr, 12u);
  EXPECT_NE(err->mSSLError, 0);
  EXPECT_FALSE(owner->received<SdlConnectRsp>());
  EXPECT_TRUE(log->waitFor("HandleSSLError"));
}

INSTANTIATE_TEST_SUITE_P(Failures, SdlSSLHandshakeFailureTest,
                         testing::Values(FailureCase{"WrongHostName", "elsewhere", "cafolder"},
                                         FailureCase{"UntrustedServer", "localhost", "empty"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace net_test
