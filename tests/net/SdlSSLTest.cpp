// The TLS family against real peers: openssl s_client and a TLS client of the test's own
// (TlsPeer: the protocol version and security level it offers, one record per write, its end of
// the session) against a TLS listener (server role: client certificates accepted and refused,
// protocol floors and security levels, what a listen that cannot be set up answers, what the
// indication carries, partial reads, the session's end, the data rate and the rate guard),
// openssl s_server and the runtime's own listener as the peer of a TLS connector (client role:
// client certificate from the store, host-name check, protocol floors and ciphers, failed
// handshakes and set-ups answered with their request); plain-text data both ways; and the context
// and certificate store alone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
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
#include "RawPeer.h"
#include "TestPki.h"
#include "TlsPeer.h"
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
  // The request of a TLS listener on 127.0.0.1 for the owner: the server's pair and the CA file,
  // TLS 1.2 at least.
  SdlListenReq listenRequest(bool verifyPeer, const char* keyFile = "server.key") {
    SdlListenReq req;
    req.listenAddress.setBuffer("127.0.0.1");
    req.appCorr = 4;
    SdlNetworkServiceSigs::pushCertKey(req.mCerts, req.mKeys, pki.path("server.der").c_str(),
                                       pki.path(keyFile).c_str());
    req.rootCACertPath.setBuffer(pki.path("ca.pem").c_str());
    req.mVerifyPeer = verifyPeer;
    req.mMinTlsVersion = 2;
    return req;
  }
  // Listens with `req`; the port, or 0.
  unsigned listen(SdlListenReq req) {
    owner->send(req, sslService());
    auto rsp = owner->waitFor<SdlListenRsp>();
    return rsp ? rsp->port : 0;
  }
  // `peer` connected from 127.0.0.2 to a listener of `req` and taken, acknowledged with
  // correlation 13; its indication, or null.
  std::unique_ptr<SdlConnectionInd> takePeer(TlsPeer& peer, SdlListenReq req) {
    const unsigned port = listen(req);
    if (port == 0 || !peer.connect("127.0.0.1", port, {}, "127.0.0.2")) {
      return nullptr;
    }
    auto ind = owner->waitFor<SdlConnectionInd>();
    if (ind) {
      SdlConnectionAck ack;
      ack.appCorr = 13;
      owner->send(ack, ind->mSenderPid);
    }
    return ind;
  }
  // A TLS connect request (see connectRequest) checking the server by the CA folder and the
  // name "localhost".
  SdlConnectReq tlsConnectRequest(const char* address, unsigned port, unsigned corr,
                                  const char* from = "", unsigned localPort = 0) {
    SdlConnectReq req = connectRequest(address, port, corr, from, localPort);
    req.certificateFolderPath.setBuffer(pki.path("cafolder").c_str());
    req.peerHostname.setBuffer("localhost");
    return req;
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
  // Acknowledges the connection of `ind`, reads `bytes` bytes from it, answers `reply`.
  std::string exchange(const SdlConnectionInd& ind, int bytes, const std::string& reply) {
    SdlConnectionAck ack;
    owner->send(ack, ind.mSenderPid);
    read(owner, ind.mSenderPid, bytes);
    auto got = owner->waitFor<SdlReadRsp>();
    write(owner, ind.mSenderPid, reply);
    return got ? text(got->sdlDataBuffer) : "";
  }

  qtftp::test::TempRoot root;
  TestPki pki;
};

TEST_F(SdlSSLTest, ServerRoleExchangesDataWithSClient) {
  const unsigned port = listen(listenRequest(false));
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
  const unsigned port = listen(listenRequest(false));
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

// A connect whose TLS session never starts is answered with its own request's addresses, port and
// correlation: one whose client context cannot be made (no folder of authorities to check the
// server by), and one whose server never answers the handshake within its time limit.
struct EarlyConnectFailureCase {
  const char* name;
  const char* folder;   // the request's folder of authorities in the test's keys, "" for none
  int handshakeMillis;  // the handshake's time limit, 0 for none
  const char* traced;   // the failure's net-error line, "" for none
};

void PrintTo(const EarlyConnectFailureCase& c, std::ostream* os) { *os << c.name; }

class SdlSSLEarlyConnectFailureTest : public SdlSSLTest,
                                      public testing::WithParamInterface<EarlyConnectFailureCase> {
};

TEST_P(SdlSSLEarlyConnectFailureTest, AConnectWhoseSessionNeverStartsIsAnsweredWithItsRequest) {
  const EarlyConnectFailureCase& c = GetParam();
  // A listening socket that never accepts: the TCP connect completes, no TLS ever answers.
  RawListener silent;
  const unsigned port = silent.port();
  ASSERT_NE(port, 0u);
  SdlNetworkService::mTLSHandshakeTimeout = c.handshakeMillis;
  SdlConnectReq req = connectRequest("127.0.0.1", port, 31, "127.0.0.2");
  req.certificateFolderPath.setBuffer(c.folder[0] != '\0' ? pki.path(c.folder).c_str() : "");
  owner->send(req, sslService());
  auto err = owner->waitFor<SdlConnectErrRsp>();
  SdlNetworkService::mTLSHandshakeTimeout = 0;
  ASSERT_TRUE(err);
  EXPECT_EQ(describe(*err), "peer 127.0.0.1 port " + std::to_string(port) +
                                " local 127.0.0.2 corr 31 family 2 errno 0 TLS error 0");
  EXPECT_EQ(err->mPeerCert.get(), nullptr);
  EXPECT_FALSE(owner->received<SdlConnectRsp>());
  if (c.traced[0] != '\0') {
    EXPECT_EQ(log->find(c.traced).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, SdlSSLEarlyConnectFailureTest,
                         testing::Values(EarlyConnectFailureCase{"NoFolderOfAuthorities", "", 0,
                                                                 "Invalid certificate store path."},
                                         EarlyConnectFailureCase{
                                             "ASilentServerPastTheHandshakeLimit", "cafolder", 300,
                                             ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlSSLTest, AnEncryptedServerKeyIsReadWithThePassPhraseOfItsRequest) {
  // Each listen tells by its correlation which phrase it was given.
  for (const auto& [phrase, corr] : {std::pair{"sesame", 5u}, std::pair{"wrong", 6u}}) {
    SdlListenReq req = listenRequest(false, "server.enc.key");
    req.privateKeyPhrase.setBuffer(phrase);
    req.appCorr = corr;
    owner->send(req, sslService());
  }
  auto listening = owner->waitFor<SdlListenRsp>();
  ASSERT_TRUE(listening);
  EXPECT_EQ(listening->appCorr, 5u);
  auto failed = owner->waitFor<SdlListenErrRsp>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->appCorr, 6u);
}

// A listen the listener cannot set up is answered as failed with its request's own address,
// port and correlation, and the listener's lines say why; a listener that does not verify its
// peers listens without the authorities it could not load.
struct ListenSetUpCase {
  const char* name;
  void (*alter)(SdlListenReq& req, const TestPki& pki);
  bool listens;
  std::vector<std::string> errors;  // the listener's net-error lines; "{pki}" is the keys' folder
};

void PrintTo(const ListenSetUpCase& c, std::ostream* os) { *os << c.name; }

class SdlSSLListenSetUpTest : public SdlSSLTest,
                              public testing::WithParamInterface<ListenSetUpCase> {};

TEST_P(SdlSSLListenSetUpTest, AListenIsAnsweredFailedWhenItsContextCannotBeSetUp) {
  const ListenSetUpCase& c = GetParam();
  const unsigned port = unusedPort();
  ASSERT_NE(port, 0u);
  SdlListenReq req = listenRequest(true);
  req.listenPort = port;
  req.appCorr = 41;
  c.alter(req, pki);
  const std::size_t mark = log->lines().size();
  owner->send(req, sslService());
  const std::string answered = "127.0.0.1 port " + std::to_string(port) + " corr 41 family 2";
  SdlProcessId listener;
  if (c.listens) {
    auto rsp = owner->waitFor<SdlListenRsp>();
    ASSERT_TRUE(rsp);
    EXPECT_EQ(describe(*rsp), answered);
    listener = rsp->mSenderPid;
  } else {
    auto failed = owner->waitFor<SdlListenErrRsp>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(describe(*failed), answered + " errno 0");
    listener = failed->mSenderPid;
  }
  EXPECT_FALSE(owner->received<SdlListenRsp>() || owner->received<SdlListenErrRsp>());
  std::vector<std::string> errors;
  for (std::string line : c.errors) {
    if (const size_t at = line.find("{pki}"); at != std::string::npos) {
      line.replace(at, 5, pki.path(""));
    }
    errors.push_back(line);
  }
  EXPECT_EQ(netErrorsFrom(mark, errors.size() + 1, listener), errors);
}

const char kDefaultCiphers[] = "No cipher string supplied -- using default cipher list.";

INSTANTIATE_TEST_SUITE_P(
    Requests, SdlSSLListenSetUpTest,
    testing::Values(
        ListenSetUpCase{"NoCertificate",
                        [](SdlListenReq& req, const TestPki&) {
                          req.mCerts.clear();
                          req.mKeys.clear();
                        },
                        false,
                        {"Invalid certificate or key filename"}},
        ListenSetUpCase{"TheKeyOfAnotherCertificate",
                        [](SdlListenReq& req, const TestPki& pki) {
                          req.mCerts.clear();
                          req.mKeys.clear();
                          SdlNetworkServiceSigs::pushCertKey(req.mCerts, req.mKeys,
                                                             pki.path("server.der").c_str(),
                                                             pki.path("client.key").c_str());
                        },
                        false,
                        {"SdlSSLTCPListener::InitContext certificate/key error. Check "
                         "certificate/key pair."}},
        ListenSetUpCase{
            "AnUnknownCipher",
            [](SdlListenReq& req, const TestPki&) { req.cipherStr.setBuffer("NO-SUCH-CIPHER"); },
            false,
            {"SdlSSLTCPListener::InitContext Setting Cipher failed"}},
        ListenSetUpCase{"VerifyingWithoutItsAuthorities",
                        [](SdlListenReq& req, const TestPki& pki) {
                          req.rootCACertPath.setBuffer(pki.path("missing.pem").c_str());
                        },
                        false,
                        {kDefaultCiphers,
                         "SdlSSLTCPListener::InitContext SSL_CTX_load_verify_locations failed"}},
        ListenSetUpCase{
            "NotVerifyingWithoutItsAuthorities",
            [](SdlListenReq& req, const TestPki& pki) {
              req.rootCACertPath.setBuffer(pki.path("missing.pem").c_str());
              req.mVerifyPeer = false;
            },
            true,
            {kDefaultCiphers, "SdlSSLTCPListener::InitContext SSL_CTX_load_verify_locations failed",
             "Peer verification disabled per request"}},
        ListenSetUpCase{"AnUnreadableRevocationList",
                        [](SdlListenReq& req, const TestPki& pki) {
                          req.rootCACRLFilePath.setBuffer(pki.path("missing.crl").c_str());
                        },
                        false,
                        {kDefaultCiphers, "Error while opening  CRL file:{pki}missing.crl\n",
                         "Loading Certificate Revocation list failed"}},
        ListenSetUpCase{"AnUnreadableVerifierFile",
                        [](SdlListenReq& req, const TestPki& pki) {
                          req.srpVerifierFilePath.setBuffer(pki.path("missing.srpv").c_str());
                        },
                        false,
                        {kDefaultCiphers, "SRP VBASE allocation failed"}}),
    [](const auto& info) { return std::string(info.param.name); });

class SdlSSLFamilyTest : public SdlSSLTest, public testing::WithParamInterface<FamilyCase> {
 protected:
  // A listener of `req` on the family's address; its answer, or null.
  std::unique_ptr<SdlListenRsp> listenOnFamily(SdlListenReq req) {
    req.listenAddress.setBuffer(GetParam().address);
    owner->send(req, sslService());
    return owner->waitFor<SdlListenRsp>();
  }
};

// Everything an accepted client's indication carries: both ends' addresses and ports, the
// listener, its correlation and family, and the session's cipher.
TEST_P(SdlSSLFamilyTest, TheIndicationOfAnAcceptedClientCarriesBothEndsAndTheSession) {
  const FamilyCase& c = GetParam();
  auto listening = listenOnFamily(listenRequest(false));
  ASSERT_TRUE(listening);
  EXPECT_EQ(describe(*listening), listenAnswer(c, listening->port, 4));
  TlsPeer peer;
  ASSERT_TRUE(peer.connect(c.address, listening->port, {}, c.from));
  auto ind = owner->waitFor<SdlConnectionInd>();
  ASSERT_TRUE(ind);
  EXPECT_EQ(describe(*ind), indicationAnswer(c, peer.socket().localPort(), *listening, 4));
  EXPECT_EQ(ind->sslInfo.cipher, peer.cipher());
  EXPECT_EQ(ind->sslInfo.x509Name, "");
  EXPECT_EQ(ind->sslInfo.x509Cert.get(), nullptr);
}

// Everything the answer of a connect carries: both ends' addresses and ports (the local ones
// those of the request), its correlation and family, and the server's certificate and cipher.
TEST_P(SdlSSLFamilyTest, TheAnswerOfAConnectCarriesBothEndsAndTheSession) {
  const FamilyCase& c = GetParam();
  auto listening = listenOnFamily(listenRequest(false));
  ASSERT_TRUE(listening);
  const unsigned localPort = unusedPort();
  ASSERT_NE(localPort, 0u);
  SdlConnectReq req = tlsConnectRequest(c.address, listening->port, 12, c.from, localPort);
  owner->send(req, sslService());
  auto rsp = owner->waitFor<SdlConnectRsp>();
  ASSERT_TRUE(rsp);
  EXPECT_EQ(describe(*rsp), connectAnswer(c, listening->port, localPort, 12));
  EXPECT_EQ(rsp->sslInfo.x509Name, "/CN=localhost");
  EXPECT_NE(rsp->sslInfo.x509Cert.get(), nullptr);
  EXPECT_EQ(rsp->sslInfo.cipher, "TLS_AES_256_GCM_SHA384");
}

// Once a client's connection has ended its place under its listener's rate guard is given
// back: with one connection a minute allowed, the client's next connection is taken.
TEST_P(SdlSSLFamilyTest, AClientsPlaceUnderTheRateGuardIsGivenBackWhenItsConnectionEnds) {
  const FamilyCase& c = GetParam();
  SdlNetworkService::mDoSFlag = true;
  SdlListenReq req = listenRequest(false);
  req.mDoSInterval = 60000;
  req.mDoSConnsAllowed = 1;
  auto listening = listenOnFamily(req);
  ASSERT_TRUE(listening);
  TlsPeer first;
  ASSERT_TRUE(first.connect(c.address, listening->port, {}, c.from));
  auto ind = owner->waitFor<SdlConnectionInd>();
  ASSERT_TRUE(ind);
  SdlConnectionAck ack;
  owner->send(ack, ind->mSenderPid);
  SdlCloseReq close;
  owner->send(close, ind->mSenderPid);
  ASSERT_TRUE(owner->waitFor<SdlCloseRsp>());
  ASSERT_TRUE(runtime_test::waitUntil(
      [&] { return SdlProcessControl::getProcessInstance(ind->mSenderPid) == nullptr; }));
  TlsPeer next;
  EXPECT_TRUE(next.connect(c.address, listening->port, {}, c.from));
  EXPECT_TRUE(owner->waitFor<SdlConnectionInd>());
  EXPECT_FALSE(owner->received<SdlDoSInd>());
  SdlNetworkService::mDoSFlag = false;
}

INSTANTIATE_TEST_SUITE_P(Families, SdlSSLFamilyTest, testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// The data rate of a listen request reaches the TLS connections it accepts: plain text past it
// closes the connection, and the owner is told by the guard with the connection's correlation.
TEST_F(SdlSSLTest, TheListenRequestsDataRateClosesAFloodingClient) {
  SdlNetworkService::mDoSFlag = true;
  SdlListenReq req = listenRequest(false);
  req.mDataRateInterval = 60000;
  req.mDataRateAllowed = 8;
  TlsPeer peer;
  auto ind = takePeer(peer, req);
  ASSERT_TRUE(ind);
  auto dos =
      flood(owner, ind->mSenderPid, [&](const std::string& chunk) { return peer.write(chunk); });
  SdlNetworkService::mDoSFlag = false;
  ASSERT_TRUE(dos) << "no data-rate refusal";
  EXPECT_EQ(dos->appCorr, 13u);
  EXPECT_STREQ(dos->peerIPAddress.text(), "127.0.0.2");
  EXPECT_TRUE(peer.socket().waitClosed());
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] { return SdlProcessControl::getProcessInstance(ind->mSenderPid) == nullptr; }));
  EXPECT_FALSE(owner->received<SdlCloseInd>());
}

// A TLS connection whose request names a socket protocol nobody registered closes once its
// handshake is done and it starts, accepted or connected (here to a listener of the test's own):
// its owner is told with the connection's correlation.
class SdlSSLUnknownProtocolTest : public SdlSSLTest, public testing::WithParamInterface<bool> {};

TEST_P(SdlSSLUnknownProtocolTest, AConnectionWithAnUnknownProtocolClosesOnceItStarts) {
  SdlListenReq listening = listenRequest(false);
  TlsPeer peer;
  SdlProcessId connection;
  unsigned corr = 13;
  if (GetParam()) {
    const unsigned port = listen(listening);
    ASSERT_NE(port, 0u);
    corr = 12;
    SdlConnectReq req = tlsConnectRequest("127.0.0.1", port, corr);
    req.protocolName.setBuffer("NoSuchProtocol");
    owner->send(req, sslService());
    auto connected = owner->waitFor<SdlConnectRsp>();
    ASSERT_TRUE(connected);
    connection = connected->mSenderPid;
  } else {
    listening.protocolName.setBuffer("NoSuchProtocol");
    auto ind = takePeer(peer, listening);
    ASSERT_TRUE(ind);
    connection = ind->mSenderPid;
  }
  auto closed = owner->waitFor<SdlCloseInd>();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->appCorr, corr);
  EXPECT_EQ(closed->mErrno, 0);
  SdlCloseAck ack;
  owner->send(ack, connection);
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] { return SdlProcessControl::getProcessInstance(connection) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Sides, SdlSSLUnknownProtocolTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Connected" : "Accepted"; });

const char kLevelZero[] = "DEFAULT:@SECLEVEL=0";

// A listener takes a client at the lowest protocol version its request asks for and above, where
// the security level lets that version through: below TLS 1.2 only level 0 does, on both ends,
// which the listen request's cipher string or its authenticated mode gives the listener.
struct VersionCase {
  const char* name;
  unsigned floor;  // the listen request's minimum version
  const char* ciphers;
  bool authenticatedMode;
  int version;          // the one the client offers, at security level 0
  const char* cipher;   // the session's when the listener takes the client
  const char* refusal;  // the reason the listener traces, "" when it takes the client
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class SdlSSLVersionTest : public SdlSSLTest, public testing::WithParamInterface<VersionCase> {};

TEST_P(SdlSSLVersionTest, AClientIsTakenAtTheVersionsAndSecurityLevelOfTheListenRequest) {
  const VersionCase& c = GetParam();
  SdlListenReq req = listenRequest(false);
  req.mMinTlsVersion = c.floor;
  req.cipherStr.setBuffer(c.ciphers);
  req.allowAuthenticatedMode = c.authenticatedMode;
  const unsigned port = listen(req);
  ASSERT_NE(port, 0u);
  TlsPeer peer;
  const bool connected = peer.connect("127.0.0.1", port, {c.version, 0});
  if (c.refusal[0] == '\0') {
    ASSERT_TRUE(connected);
    EXPECT_EQ(peer.version(), c.version);
    EXPECT_EQ(peer.cipher(), c.cipher);
    auto ind = owner->waitFor<SdlConnectionInd>();
    ASSERT_TRUE(ind);
    EXPECT_EQ(ind->sslInfo.cipher, c.cipher);
    return;
  }
  EXPECT_FALSE(connected);
  // The listener's connection closes only once it has dealt with its indication: on any port but
  // the secure SIP one the owner never hears of the client.
  EXPECT_TRUE(peer.socket().waitClosed());
  EXPECT_FALSE(owner->received<SdlConnectionInd>());
  EXPECT_FALSE(owner->received<SdlConnectionErrInd>());
  std::string traced;
  for (const auto& line : log->find("HandleSSLError")) {
    traced += line.body + "\n";
  }
  EXPECT_EQ(log->find("HandleSSLError - TLS protocol error(ssl reason code=" +
                      std::string(c.refusal) + " [")
                .size(),
            1u)
      << traced;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, SdlSSLVersionTest,
    testing::Values(VersionCase{"Tls11BelowAFloorOf12", 2, kLevelZero, false, TLS1_1_VERSION, "",
                                "unsupported protocol"},
                    VersionCase{"Tls12AtAFloorOf12", 2, kLevelZero, false, TLS1_2_VERSION,
                                "ECDHE-RSA-AES256-GCM-SHA384", ""},
                    VersionCase{"Tls12WithTheCipherOfTheRequest", 2, "ECDHE-RSA-AES128-SHA256",
                                false, TLS1_2_VERSION, "ECDHE-RSA-AES128-SHA256", ""},
                    VersionCase{"Tls11AtAFloorOf11", 1, kLevelZero, false, TLS1_1_VERSION,
                                "ECDHE-RSA-AES256-SHA", ""},
                    VersionCase{"Tls10BelowAFloorOf11", 1, kLevelZero, false, TLS1_VERSION, "",
                                "unsupported protocol"},
                    VersionCase{"Tls10WithoutAFloor", 0, kLevelZero, false, TLS1_VERSION,
                                "ECDHE-RSA-AES256-SHA", ""},
                    VersionCase{"Tls11InAuthenticatedMode", 1, "", true, TLS1_1_VERSION,
                                "ECDHE-RSA-AES256-SHA", ""},
                    VersionCase{"Tls11AtTheDefaultLevel", 1, "", false, TLS1_1_VERSION, "",
                                "no suitable signature algorithm"}),
    [](const auto& info) { return std::string(info.param.name); });

// A read asked with part of its block allowed is answered with what has come, up to the end of
// a record; one without waits for its whole block, across records.
struct TlsReadCase {
  const char* name;
  std::vector<std::string> records;  // what the client sends, one record each
  struct Read {
    int bytes;
    bool partial;
    const char* answer;
  };
  std::vector<Read> reads;
};

void PrintTo(const TlsReadCase& c, std::ostream* os) { *os << c.name; }

class SdlSSLReadTest : public SdlSSLTest, public testing::WithParamInterface<TlsReadCase> {};

TEST_P(SdlSSLReadTest, AReadIsAnsweredWithWhatCameWhenPartOfItsBlockIsAllowed) {
  TlsPeer peer;
  auto ind = takePeer(peer, listenRequest(false));
  ASSERT_TRUE(ind);
  for (const std::string& record : GetParam().records) {
    ASSERT_TRUE(peer.write(record));
  }
  unsigned corr = 20;
  for (const TlsReadCase::Read& r : GetParam().reads) {
    SCOPED_TRACE(r.answer);
    read(owner, ind->mSenderPid, r.bytes, ++corr, r.partial);
    auto got = owner->waitFor<SdlReadRsp>();
    ASSERT_TRUE(got);
    EXPECT_EQ(text(got->sdlDataBuffer), r.answer);
    EXPECT_EQ(got->appReadCorr, corr);
    EXPECT_EQ(got->appCorr, 13u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, SdlSSLReadTest,
    testing::Values(TlsReadCase{"PartOfABlock", {"hello"}, {{16, true, "hello"}}},
                    TlsReadCase{"TheRestOfARecordThenTheNext",
                                {"hello", "world"},
                                {{3, true, "hel"}, {16, true, "lo"}, {16, true, "world"}}},
                    TlsReadCase{"WholeBlocksAcrossRecords",
                                {"hello", "world"},
                                {{8, false, "hellowor"}, {2, false, "ld"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// However the client ends the session while a read waits, the owner is told with the
// connection's correlation and the error the end gave; its acknowledgement ends the connection.
struct TlsEndCase {
  const char* name;
  void (*end)(TlsPeer& peer);
  int error;
};

void PrintTo(const TlsEndCase& c, std::ostream* os) { *os << c.name; }

class SdlSSLEndTest : public SdlSSLTest, public testing::WithParamInterface<TlsEndCase> {};

TEST_P(SdlSSLEndTest, TheClientsEndReachesTheOwnerWithItsErrorNumber) {
  TlsPeer peer;
  auto ind = takePeer(peer, listenRequest(false));
  ASSERT_TRUE(ind);
  const std::size_t reads = log->find("Async Read Initiated").size();
  read(owner, ind->mSenderPid, 4);
  ASSERT_TRUE(
      runtime_test::waitUntil([&] { return log->find("Async Read Initiated").size() > reads; }));
  GetParam().end(peer);
  auto closed = owner->waitFor<SdlCloseInd>();
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->appCorr, 13u);
  EXPECT_EQ(closed->mErrno, GetParam().error);
  EXPECT_FALSE(owner->received<SdlReadRsp>());
  SdlCloseAck ack;
  owner->send(ack, ind->mSenderPid);
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] { return SdlProcessControl::getProcessInstance(ind->mSenderPid) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SdlSSLEndTest,
    testing::Values(TlsEndCase{"CloseAlertWithTheConnectionKept",
                               [](TlsPeer& peer) { peer.closeNotify(); }, 0},
                    // Its own end only: a close with the session's ticket unread would be a reset.
                    TlsEndCase{"ConnectionEndedWithoutTheAlert",
                               [](TlsPeer& peer) { ::shutdown(peer.socket().fd(), SHUT_WR); }, 0},
                    TlsEndCase{"Reset", [](TlsPeer& peer) { peer.socket().reset(); }, ECONNRESET}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClientCertCase {
  const char* name;
  const char* cert;  // "" = none
  bool accepted;
  const char* refusal;    // trace text expected when refused
  bool byFolder = false;  // the listener's authorities in a hashed folder alone, no file
};

std::ostream& operator<<(std::ostream& out, const ClientCertCase& c) { return out << c.name; }

class SdlSSLClientCertTest : public SdlSSLTest,
                             public testing::WithParamInterface<ClientCertCase> {};

TEST_P(SdlSSLClientCertTest, ClientCertificatesAreAcceptedOrRefused) {
  const ClientCertCase& c = GetParam();
  SdlListenReq req = listenRequest(true);
  if (c.byFolder) {
    req.rootCACertPath = SdlStringBuffer();
    req.certificateFolderPath.setBuffer(pki.path("cafolder").c_str());
  }
  const unsigned port = listen(req);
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
        ClientCertCase{"Untrusted", "stranger", false, "Certificate verification failed"},
        ClientCertCase{"TrustedByTheFolderOfAuthorities", "client", true, "", true},
        ClientCertCase{"UntrustedByTheFolderOfAuthorities", "stranger", false,
                       "Certificate verification failed", true}),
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
  // Connects to s_server from 127.0.0.2 at `localPort`, with `alter` making the request its own.
  void connect(const char* hostName, const char* folder = "cafolder",
               void (*alter)(SdlConnectReq&) = nullptr) {
    SdlConnectReq req = connectRequest("127.0.0.1", 4433, 12, "127.0.0.2", localPort);
    req.certificateFolderPath.setBuffer(pki.path(folder).c_str());
    req.peerHostname.setBuffer(hostName);
    SdlNetworkServiceSigs::pushCertKey(req.mCerts, req.mKeys, "client", "client");
    if (alter != nullptr) {
      alter(req);
    }
    owner->send(req, sslService());
  }
  std::string serverOut;
  const unsigned localPort = unusedPort();
};

TEST_F(SdlSSLClientTest, ClientRolePresentsTheStoredCertificateAndExchangesData) {
  loadClientCerts();
  auto peer = server("-Verify 1 -CAfile " + pki.path("ca.pem"));
  connect("localhost");
  auto rsp = owner->waitFor<SdlConnectRsp>();
  ASSERT_TRUE(rsp);
  EXPECT_EQ(describe(*rsp), "peer 127.0.0.1 port 4433 local 127.0.0.2 port " +
                                std::to_string(localPort) + " corr 12 family 2");
  EXPECT_EQ(rsp->sslInfo.x509Name, "/CN=localhost");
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

// A client whose handshake fails on the secure SIP port (5061) is reported to the listener's
// owner with its address and port, the port and the library's error.
TEST_F(SdlSSLClientTest, AFailedHandshakeOnTheSecureSipPortIsReportedToTheOwner) {
  SdlListenReq req = listenRequest(false);
  req.listenPort = 5061;
  req.cipherStr.setBuffer(kLevelZero);
  ASSERT_EQ(listen(req), 5061u);
  TlsPeer peer;
  EXPECT_FALSE(peer.connect("127.0.0.1", 5061, {TLS1_1_VERSION, 0}, "127.0.0.2"));
  auto err = owner->waitFor<SdlConnectionErrInd>();
  ASSERT_TRUE(err);
  EXPECT_EQ(std::string(err->peerIPAddress.text()) + " port " + std::to_string(err->peerPort) +
                " listen port " + std::to_string(err->listenPort) + " TLS error " +
                std::to_string(err->mSSLError),
            "127.0.0.2 port " + std::to_string(peer.socket().localPort()) +
                " listen port 5061 TLS error " +
                std::to_string(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_UNSUPPORTED_PROTOCOL)));
  EXPECT_TRUE(peer.socket().waitClosed());
  EXPECT_FALSE(owner->received<SdlConnectionInd>());
}

// The answer carries the request's addresses, port and correlation, the library's error, and the
// certificate the server showed once it was verified (a certificate that fails its check is not
// kept by the library).
struct FailureCase {
  const char* name;
  const char* serverOptions;
  const char* hostName;
  const char* folder;
  int reason;                 // of the library's error
  const char* serverSubject;  // of the certificate the answer carries, "" for none
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

class SdlSSLHandshakeFailureTest : public SdlSSLClientTest,
                                   public testing::WithParamInterface<FailureCase> {};

TEST_P(SdlSSLHandshakeFailureTest, AFailedHandshakeIsReportedToTheOwner) {
  const FailureCase& c = GetParam();
  std::filesystem::create_directories(root.path() / "pki" / "empty");
  auto peer = server(std::string(c.serverOptions) + " -CAfile " + pki.path("ca.pem"));
  connect(c.hostName, c.folder);
  auto err = owner->waitFor<SdlConnectErrRsp>();
  ASSERT_TRUE(err);
  EXPECT_EQ(describe(*err),
            "peer 127.0.0.1 port 4433 local 127.0.0.2 corr 12 family 2 errno 0 TLS error " +
                std::to_string(ERR_PACK(ERR_LIB_SSL, 0, c.reason)));
  std::string subject;
  if (X509* cert = err->mPeerCert.get()) {
    char name[256] = "";
    X509_NAME_oneline(X509_get_subject_name(cert), name, sizeof name);
    subject = name;
  }
  EXPECT_EQ(subject, c.serverSubject);
  EXPECT_FALSE(owner->received<SdlConnectRsp>());
  EXPECT_TRUE(log->waitFor("HandleSSLError"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SdlSSLHandshakeFailureTest,
    testing::Values(FailureCase{"WrongHostName", "", "elsewhere", "cafolder",
                                SSL_R_CERTIFICATE_VERIFY_FAILED, ""},
                    FailureCase{"UntrustedServer", "", "localhost", "empty",
                                SSL_R_CERTIFICATE_VERIFY_FAILED, ""},
                    // TLS 1.2: the server's refusal comes within the client's handshake.
                    FailureCase{"NoClientCertificateForAServerThatAsks", "-tls1_2 -Verify 1",
                                "localhost", "cafolder", SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE,
                                "/CN=localhost"}),
    [](const auto& info) { return std::string(info.param.name); });

// A connector takes a server at the lowest protocol version its request asks for and above,
// where its security level lets that version through (the request's cipher string or its
// authenticated mode gives it level 0), and offers only the ciphers its request names.
struct ClientVersionCase {
  const char* name;
  const char* serverOptions;
  void (*alter)(SdlConnectReq& req);
  const char* cipher;  // the session's, "" when the handshake fails
  int refusal;         // the reason of the library's error a failure carries
};

void PrintTo(const ClientVersionCase& c, std::ostream* os) { *os << c.name; }

class SdlSSLClientVersionTest : public SdlSSLClientTest,
                                public testing::WithParamInterface<ClientVersionCase> {};

TEST_P(SdlSSLClientVersionTest, AServerIsTakenAtTheVersionsAndCiphersOfTheConnectRequest) {
  const ClientVersionCase& c = GetParam();
  auto peer = server(c.serverOptions);
  connect("localhost", "cafolder", c.alter);
  if (c.cipher[0] != '\0') {
    auto rsp = owner->waitFor<SdlConnectRsp>();
    ASSERT_TRUE(rsp);
    EXPECT_EQ(rsp->sslInfo.cipher, c.cipher);
    return;
  }
  auto err = owner->waitFor<SdlConnectErrRsp>();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->mSSLError, static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, c.refusal)));
  EXPECT_FALSE(owner->received<SdlConnectRsp>());
}

const char kTls11Server[] = "-tls1_1 -cipher DEFAULT:@SECLEVEL=0";

INSTANTIATE_TEST_SUITE_P(
    Versions, SdlSSLClientVersionTest,
    testing::Values(ClientVersionCase{"Tls11BelowAFloorOf12", kTls11Server,
                                      [](SdlConnectReq& req) {
                                        req.mMinTlsVersion = 2;
                                        req.cipherStr.setBuffer(kLevelZero);
                                      },
                                      "", SSL_R_TLSV1_ALERT_PROTOCOL_VERSION},
                    ClientVersionCase{"Tls11AtAFloorOf11", kTls11Server,
                                      [](SdlConnectReq& req) {
                                        req.mMinTlsVersion = 1;
                                        req.cipherStr.setBuffer(kLevelZero);
                                      },
                                      "ECDHE-RSA-AES256-SHA", 0},
                    ClientVersionCase{"Tls11InAuthenticatedMode", kTls11Server,
                                      [](SdlConnectReq& req) {
                                        req.mMinTlsVersion = 1;
                                        req.allowAuthenticatedMode = true;
                                      },
                                      "ECDHE-RSA-AES256-SHA", 0},
                    ClientVersionCase{"Tls11AtTheDefaultLevel", kTls11Server,
                                      [](SdlConnectReq& req) { req.mMinTlsVersion = 1; }, "",
                                      SSL_R_LEGACY_SIGALG_DISALLOWED_OR_UNSUPPORTED},
                    ClientVersionCase{"TheCipherOfTheRequest", "-tls1_2",
                                      [](SdlConnectReq& req) {
                                        req.cipherStr.setBuffer("ECDHE-RSA-AES128-SHA256");
                                      },
                                      "ECDHE-RSA-AES128-SHA256", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace net_test
