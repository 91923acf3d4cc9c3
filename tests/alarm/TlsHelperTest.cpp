// The remote syslog's checks after a TLS handshake: the certificate-monitor settings, the
// trust store rebuilt from ".pem" files, the CA walk of common-criteria mode, and OCSP answers
// from a real responder (openssl ocsp) in a private network namespace, where only an answer
// whose signature verifies counts.
#include "platform/tls/TlsHelper.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <poll.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "alarm/RemoteSyslogSupport.h"
#include "platform/tls/CommonCriteriaMode.h"

namespace {

using namespace qtftp::test;

constexpr const char* kResponderUrl = "http://127.0.0.1:8888/";

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;

CertPtr loadCert(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    return nullptr;
  }
  CertPtr cert(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return cert;
}

class TlsHelperTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string failed = PrivateNetwork::enter();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_TRUE(m_pki.ok);
    m_ctx.reset(SSL_CTX_new(TLS_client_method()));
    setCommonCriteriaMode(false);
  }

  // Writes certMonitorConfig.xml with OCSPEnabled and, when given, OCSPUri.
  void settings(const std::string& enabled, const std::string& uri = "") {
    const auto dir = m_root.makeDir("/usr/local/platform/conf");
    std::ofstream(dir / "certMonitorConfig.xml")
        << "<CertificateMonitor><OCSPEnabled><ParamValue>" << enabled
        << "</ParamValue></OCSPEnabled><OCSPUri><ParamValue>" << uri
        << "</ParamValue></OCSPUri></CertificateMonitor>";
  }

  // The context's store after tlsHelperInit, with the CA added when OCSP did not rebuild it.
  X509_STORE* storeWithCa() {
    tlsHelperInit(m_ctx.get(), nullptr, m_trust.c_str());
    X509_STORE* store = SSL_CTX_get_cert_store(m_ctx.get());
    if (getDoOnlineOCSP() == 0) {
      X509_STORE_add_cert(store, loadCert(m_pki.path("ca.pem")).get());
    }
    return store;
  }

  int verify(const std::string& certName) {
    X509_STORE* store = storeWithCa();
    return extendedVerifyCerts(store, loadCert(m_pki.path(certName + ".pem")).get(), nullptr, 0,
                               nullptr);
  }

  // verify() against a running responder. A query waits only 30 ms at a time for the
  // responder, which a loaded machine can miss: such a query (it reports the failed query) is
  // asked again, at most five times. Returns the result and what the checks printed.
  std::pair<int, std::string> verifyAnswered(const std::string& certName) {
    std::pair<int, std::string> outcome;
    for (int attempt = 0; attempt < 5; ++attempt) {
      testing::internal::CaptureStdout();
      outcome.first = verify(certName);
      outcome.second = testing::internal::GetCapturedStdout();
      if (outcome.second.find("Error querying OCSP responder") == std::string::npos) {
        break;
      }
    }
    return outcome;
  }

  // Runs an OCSP responder signing with <signer>.pem that knows `cert` as "V" or "R".
  std::unique_ptr<ChildProcess> responder(const std::string& cert, char status,
                                          const std::string& signer = "ca") {
    const std::string index = m_pki.path("index.txt");
    const bool ok =
        run("cd " + m_root.path().string() + "/pki && serial=$(openssl x509 -noout -serial -in " +
            cert + ".pem | cut -d= -f2) && printf '" + status + "\\t301231235959Z\\t" +
            (status == 'R' ? "240101000000Z" : "") +
            "\\t%s\\tunknown\\t/CN=x\\n' $serial > index.txt && touch index.txt.attr");
    EXPECT_TRUE(ok);
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"openssl", "ocsp", "-index", index, "-port", "8888", "-rsigner",
                                 m_pki.path(signer + ".pem"), "-rkey", m_pki.path(signer + ".key"),
                                 "-CA", m_pki.path("ca.pem"), "-ignore_err"},
        (m_root.path() / "ocsp.log").string());
    EXPECT_TRUE(waitUntil([] { return listening(8888, false); }));
    return process;
  }

  TempRoot m_root;
  TestPki m_pki{m_root, m_root.path() / "pki"};
  std::string m_trust = m_root.makeDir(SysLogAlarmMonitor::kTrustFolder).string() + "/";
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_ctx{nullptr, SSL_CTX_free};
};

TEST_F(TlsHelperTest, WithoutSettingsOutsideCommonCriteriaEverythingIsAccepted) {
  ASSERT_TRUE(m_pki.server("plain", "syslog.test"));
  tlsHelperInit(m_ctx.get(), nullptr, m_trust.c_str());
  EXPECT_EQ(getOcspConfigData(), 0);
  EXPECT_EQ(extendedVerifyCerts(SSL_CTX_get_cert_store(m_ctx.get()), nullptr, nullptr, 0, nullptr),
            1);
}

TEST_F(TlsHelperTest, SettingsAreReadExactly) {
  struct Case {
    const char* enabled;
    int ocsp;
  };
  for (const Case& c : {Case{"No", 0}, Case{"no", 1}, Case{"Yes", 1}}) {
    SCOPED_TRACE(c.enabled);
    settings(c.enabled);
    tlsHelperInit(m_ctx.get(), nullptr, m_trust.c_str());
    EXPECT_EQ(getDoOnlineOCSP(), c.ocsp);
    EXPECT_EQ(getStapleRespCheck(), 0);
  }
  const auto dir = m_root.makeDir("/usr/local/platform/conf");
  std::ofstream(dir / "certMonitorConfig.xml") << "<Other/>";
  EXPECT_EQ(getOcspConfigData(), 0);
}

TEST_F(TlsHelperTest, TheRebuiltStoreHoldsOnlyPemFiles) {
  ASSERT_TRUE(m_pki.server("a", "a.test") && m_pki.server("b", "b.test"));
  run("cp " + m_pki.path("a.pem") + " " + m_trust + "a.crt && cp " + m_pki.path("b.pem") + " " +
      m_trust + "b.pem.bak");
  settings("Yes");
  tlsHelperInit(m_ctx.get(), nullptr, m_trust.c_str());
  // ca.pem only (the hashed link and the other names are not read).
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(m_ctx.get()))), 1);
}

TEST_F(TlsHelperTest, CommonCriteriaModeWalksTheAuthorities) {
  ASSERT_TRUE(m_pki.server("good", "syslog.test"));
  // An issuer whose basic constraints deny it is a CA.
  ASSERT_TRUE(run("cd " + m_root.path().string() +
                  "/pki && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                  "-nodes -keyout notca.key -out notca.pem -subj /CN=NotCA -days 2 -addext "
                  "basicConstraints=critical,CA:FALSE >/dev/null 2>&1"));
  ASSERT_TRUE(m_pki.server("underling", "syslog.test", "", "notca"));
  setCommonCriteriaMode(true);
  EXPECT_EQ(verify("good"), 1);
  X509_STORE* store = storeWithCa();
  X509_STORE_add_cert(store, loadCert(m_pki.path("notca.pem")).get());
  testing::internal::CaptureStdout();
  EXPECT_EQ(
      extendedVerifyCerts(store, loadCert(m_pki.path("underling.pem")).get(), nullptr, 0, nullptr),
      0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("BS CA NULL"), std::string::npos);
  // An issuer that is not in the store at all.
  setCommonCriteriaMode(false);
  ASSERT_TRUE(m_pki.server("orphan", "x.test", "", "notca"));
  EXPECT_EQ(verify("orphan"), 1);
  setCommonCriteriaMode(true);
  EXPECT_EQ(verify("orphan"), 0);
}

TEST_F(TlsHelperTest, OcspAnswersDecide) {
  ASSERT_TRUE(m_pki.server("aia", "syslog.test",
                           "authorityInfoAccess=OCSP;URI:" + std::string(kResponderUrl) + "\\n"));
  ASSERT_TRUE(m_pki.server("noaia", "syslog.test"));
  settings("Yes");
  EXPECT_EQ(verify("noaia"), 1);  // no responder to ask: good
  {
    auto server = responder("aia", 'V');
    EXPECT_EQ(verifyAnswered("aia").first, 1);
  }
  {
    auto server = responder("aia", 'R');
    EXPECT_EQ(verifyAnswered("aia").first, 0);
    setCommonCriteriaMode(true);
    EXPECT_EQ(verifyAnswered("aia").first, 0);
  }
  setCommonCriteriaMode(false);
  // No responder listening: unknown, accepted outside common-criteria mode only.
  EXPECT_EQ(verify("aia"), 1);
  setCommonCriteriaMode(true);
  EXPECT_EQ(verify("aia"), 0);
}

TEST_F(TlsHelperTest, ConfiguredResponderAndHttpsUrls) {
  ASSERT_TRUE(m_pki.server("noaia", "syslog.test"));
  settings("Yes", kResponderUrl);
  {
    auto server = responder("noaia", 'R');
    EXPECT_EQ(verifyAnswered("noaia").first,
              0);  // the configured responder replaces the certificate's
  }
  settings("Yes", "https://127.0.0.1:8888/");
  EXPECT_EQ(verify("noaia"), 1);
  setCommonCriteriaMode(true);
  EXPECT_EQ(verify("noaia"), 0);
}

TEST_F(TlsHelperTest, AnAnswerSignedByAStrangerIsNotTaken) {
  ASSERT_TRUE(m_pki.server("noaia", "syslog.test"));
  ASSERT_TRUE(run("cd " + m_root.path().string() +
                  "/pki && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                  "-nodes -keyout forger.key -out forger.pem -subj /CN=Forger -days 2 "
                  ">/dev/null 2>&1"));
  settings("Yes", kResponderUrl);
  auto server = responder("noaia", 'R', "forger");
  // "Revoked", but from nobody the store trusts: the status stays unknown, which outside
  // common-criteria mode accepts.
  const auto [result, printed] = verifyAnswered("noaia");
  EXPECT_EQ(result, 1);
  EXPECT_NE(printed.find("OCSP response verification failed"), std::string::npos) << printed;
}

}  // namespace

namespace {

using namespace qtftp::test;

// A TLS server of the test's own on a loopback port, stapling through cert_status_cb.
class StaplingServer {
 public:
  StaplingServer(const std::string& cert, const std::string& key, OCSPStapleData* data) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(m_ctx, cert.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(m_ctx, key.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_set_tlsext_status_cb(m_ctx, cert_status_cb);
    SSL_CTX_set_tlsext_status_arg(m_ctx, data);
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(m_listen, 1);
    socklen_t size = sizeof(address);
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      pollfd ready{m_listen, POLLIN, 0};
      if (::poll(&ready, 1, 10000) != 1) {
        return;  // no client came
      }
      const int fd = ::accept(m_listen, nullptr, nullptr);
      const timeval limit{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
      SSL* ssl = SSL_new(m_ctx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      ::close(fd);
    });
  }
  ~StaplingServer() {
    m_thread.join();
    ::close(m_listen);
    SSL_CTX_free(m_ctx);
  }

  int port = 0;

 private:
  SSL_CTX* m_ctx = nullptr;
  int m_listen = -1;
  std::thread m_thread;
};

TEST(TlsHelperStaplingTest, AServerStaplesItsStoredResponse) {
  TempRoot root;
  TestPki pki(root, root.path() / "pki");
  ASSERT_TRUE(pki.ok && pki.server("good", "syslog.test"));
  const std::string dir = (root.path() / "pki").string();
  const auto stored = root.makeDir(kOcspFilePath);
  // An OCSP answer for the certificate, made offline, stored under its serial number.
  ASSERT_TRUE(run("cd " + dir +
                  " && serial=$(openssl x509 -noout -serial -in good.pem | cut "
                  "-d= -f2) && printf 'V\\t301231235959Z\\t\\t%s\\tunknown\\t/CN=x\\n' $serial "
                  "> index.txt && openssl ocsp -issuer ca.pem -cert good.pem -reqout req.der "
                  ">/dev/null 2>&1 && openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key "
                  "-CA ca.pem -reqin req.der -respout " +
                  stored.string() +
                  "/$serial.ocsp "
                  ">/dev/null 2>&1"));
  auto data = std::make_unique<OCSPStapleData>();
  StaplingServer server(pki.path("good.pem"), pki.path("good.key"), data.get());
  const std::string output = (root.path() / "client.txt").string();
  run("echo | timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(server.port) +
      " -status > " + output + " 2>&1");
  EXPECT_NE(readAll(output).find("OCSP Response Status: successful"), std::string::npos)
      << readAll(output);
  EXPECT_EQ(data->ocspECFileReadOnce, 1);
  EXPECT_LT(elapsedMinutes(data.get()), 1.0);
}

}  // namespace
