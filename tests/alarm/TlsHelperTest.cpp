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

// An HTTP responder on port 8888 that answers every POST with the DER file argv[1], after as
// many milliseconds as its path says ("/150").
constexpr const char* kDelayedResponder = R"(import http.server, sys, time
answer = open(sys.argv[1], 'rb').read()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers['Content-Length']))
        time.sleep(int(self.path.strip('/')) / 1000)
        self.send_response(200)
        self.send_header('Content-Type', 'application/ocsp-response')
        self.send_header('Content-Length', str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', 8888), Handler).serve_forever()
)";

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

template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using CtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;
void freeChain(STACK_OF(X509) * chain) { sk_X509_pop_free(chain, X509_free); }

// The client's end of a TLS handshake, run to its end over a BIO pair with a server presenting
// the chain in `chainFile` (its certificate first) with `keyFile`.
SslPtr handshake(SSL_CTX* client, const std::string& chainFile, const std::string& keyFile) {
  CtxPtr server(SSL_CTX_new(TLS_server_method()));
  SSL_CTX_use_certificate_chain_file(server.get(), chainFile.c_str());
  SSL_CTX_use_PrivateKey_file(server.get(), keyFile.c_str(), SSL_FILETYPE_PEM);
  SslPtr near(SSL_new(client));
  SslPtr far(SSL_new(server.get()));
  BIO* nearEnd = nullptr;
  BIO* farEnd = nullptr;
  BIO_new_bio_pair(&nearEnd, 0, &farEnd, 0);
  SSL_set_bio(near.get(), nearEnd, nearEnd);
  SSL_set_bio(far.get(), farEnd, farEnd);
  SSL_set_connect_state(near.get());
  SSL_set_accept_state(far.get());
  for (int round = 0; round < 10 && (SSL_is_init_finished(near.get()) == 0 ||
                                     SSL_is_init_finished(far.get()) == 0);
       ++round) {
    SSL_do_handshake(near.get());
    SSL_do_handshake(far.get());
  }
  return near;
}

// CA certificates <name>.pem (with <name>.key) made in the folder `pki` with the openssl
// program, and copied to the trust folder `trust` (rehashed) when trusted.
std::string keyAndRequest(const std::string& pki, const std::string& name) {
  return "cd " + pki + " && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 " +
         "-nodes -keyout " + name + ".key -out " + name + ".csr -subj /CN=" + name +
         " >/dev/null 2>&1";
}
std::string trustStep(const std::string& name, const std::string& trust) {
  return " && cp " + name + ".pem " + trust + " && openssl rehash " + trust + " >/dev/null 2>&1";
}
// An X.509 v1 root: no extensions, which chain verification still takes as a trust anchor.
bool rootWithoutConstraints(const std::string& pki, const std::string& name,
                            const std::string& trust) {
  return run(keyAndRequest(pki, name) + " && openssl x509 -req -in " + name + ".csr -signkey " +
             name + ".key -days 2 -out " + name + ".pem >/dev/null 2>&1" + trustStep(name, trust));
}
bool intermediateCa(const std::string& pki, const std::string& name, const std::string& trust,
                    bool trusted) {
  return run(keyAndRequest(pki, name) +
             " && printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=keyCertSign,cRLSign\\n' > " +
             name + ".ext && openssl x509 -req -in " + name +
             ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile " + name +
             ".ext -out " + name + ".pem >/dev/null 2>&1" +
             (trusted ? trustStep(name, trust) : ""));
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
    settingsFile("<OCSPEnabled><ParamValue>" + enabled + "</ParamValue></OCSPEnabled><OCSPUri>" +
                 "<ParamValue>" + uri + "</ParamValue></OCSPUri>");
  }
  // Writes certMonitorConfig.xml with `settings` as the elements below its root.
  void settingsFile(const std::string& settings) {
    const auto dir = m_root.makeDir("/usr/local/platform/conf");
    std::ofstream(dir / "certMonitorConfig.xml")
        << "<CertificateMonitor>" << settings << "</CertificateMonitor>";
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

  // Writes the responder's index.txt: `cert` as "V" or "R".
  bool responderIndex(const std::string& cert, char status) {
    return run("cd " + m_root.path().string() +
               "/pki && serial=$(openssl x509 -noout -serial -in " + cert +
               ".pem | cut -d= -f2) && printf '" + status + "\\t301231235959Z\\t" +
               (status == 'R' ? "240101000000Z" : "") +
               "\\t%s\\tunknown\\t/CN=x\\n' $serial > index.txt && touch index.txt.attr");
  }

  // Runs an OCSP responder signing with <signer>.pem that knows `cert` as "V" or "R".
  std::unique_ptr<ChildProcess> responder(const std::string& cert, char status,
                                          const std::string& signer = "ca") {
    const std::string index = m_pki.path("index.txt");
    EXPECT_TRUE(responderIndex(cert, status));
    auto process = std::make_unique<ChildProcess>(
        std::vector<std::string>{"openssl", "ocsp", "-index", index, "-port", "8888", "-rsigner",
                                 m_pki.path(signer + ".pem"), "-rkey", m_pki.path(signer + ".key"),
                                 "-CA", m_pki.path("ca.pem"), "-ignore_err"},
        (m_root.path() / "ocsp.log").string());
    EXPECT_TRUE(waitUntil([] { return listening(8888, false); }));
    return process;
  }

  // verifyCertsSyslog after a handshake with a server presenting <name>.pem (and the chain that
  // follows in it), the client verifying the chain against the trust folder and running
  // tlsHelperInit as the remote syslog does; with what the checks printed. A query that missed
  // the responder (it waits only 30 ms at a time) is asked again, at most five times.
  std::pair<int, std::string> syslogVerdict(const std::string& name) {
    std::pair<int, std::string> outcome{-1, ""};
    for (int attempt = 0; attempt < 5; ++attempt) {
      CtxPtr client(SSL_CTX_new(TLS_client_method()));
      SSL_CTX_load_verify_locations(client.get(), nullptr, m_trust.c_str());
      SSL_CTX_set_verify(client.get(), SSL_VERIFY_PEER, nullptr);
      SslPtr ssl = handshake(client.get(), m_pki.path(name + ".pem"), m_pki.path(name + ".key"));
      EXPECT_EQ(SSL_is_init_finished(ssl.get()), 1) << name;
      EXPECT_EQ(SSL_get_verify_result(ssl.get()), X509_V_OK) << name;
      tlsHelperInit(client.get(), nullptr, m_trust.c_str());
      testing::internal::CaptureStdout();
      outcome.first = verifyCertsSyslog(client.get(), ssl.get());
      outcome.second = testing::internal::GetCapturedStdout();
      if (outcome.second.find("Error querying OCSP responder") == std::string::npos) {
        break;
      }
    }
    return outcome;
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

// The settings persist from one read to the next: a row's file changes only what it sets.
TEST_F(TlsHelperTest, SettingsAreReadExactly) {
  struct Case {
    const char* name;
    const char* settings;
    int ocsp;
  };
  const Case cases[] = {
      {"No", "<OCSPEnabled><ParamValue>No</ParamValue></OCSPEnabled>", 0},
      {"no", "<OCSPEnabled><ParamValue>no</ParamValue></OCSPEnabled>", 1},
      {"Yes", "<OCSPEnabled><ParamValue>Yes</ParamValue></OCSPEnabled>", 1},
      {"an empty value does not count",
       "<OCSPEnabled><ParamValue>No</ParamValue><ParamValue></ParamValue></OCSPEnabled>", 0},
      {"the last value counts",
       "<OCSPEnabled><ParamValue>No</ParamValue><ParamValue>Yes</ParamValue></OCSPEnabled>", 1},
      {"an absent setting stays on", "<OCSPUri><ParamValue>http://x/</ParamValue></OCSPUri>", 1},
      {"only ParamValue elements count",
       "<OCSPEnabled><ParamValue>No</ParamValue><Value>Yes</Value></OCSPEnabled>", 0},
      {"an absent setting stays off", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settingsFile(c.settings);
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
  // Without settings, or with OCSP off, the context keeps its store.
  X509_STORE* const own = SSL_CTX_get_cert_store(m_ctx.get());
  tlsHelperInit(m_ctx.get(), nullptr, m_trust.c_str());
  EXPECT_EQ(SSL_CTX_get_cert_store(m_ctx.get()), own);
  settings("No");
  tlsHelperInit(m_ctx.get(), nullptr, m_trust.c_str());
  EXPECT_EQ(SSL_CTX_get_cert_store(m_ctx.get()), own);
  settings("Yes");
  tlsHelperInit(m_ctx.get(), nullptr, m_trust.c_str());
  EXPECT_NE(SSL_CTX_get_cert_store(m_ctx.get()), own);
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

// The issuer is the certificate of the store that issued the server's, not one that only bears
// its name; a walk that finds no issuer above a CA ends and rejects; without a certificate of its
// own the check takes the first of the chain.
TEST_F(TlsHelperTest, TheWalkTakesOnlyTheRealIssuerAndEndsWithoutOne) {
  const std::string pki = m_root.path().string() + "/pki";
  ASSERT_TRUE(m_pki.server("good", "syslog.test"));
  ASSERT_TRUE(intermediateCa(pki, "SubCA", m_trust, false) &&
              m_pki.server("inner", "syslog.test", "", "SubCA"));
  // A CA named as the real one (TestCA) with a key of its own.
  ASSERT_TRUE(run("cd " + pki +
                  " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                  "-keyout decoy.key -out decoy.pem -subj /CN=TestCA -days 2 -addext "
                  "basicConstraints=critical,CA:TRUE >/dev/null 2>&1"));
  // OCSP on, so that the check runs outside common-criteria mode too.
  settings("Yes");
  using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
  struct Case {
    const char* name;
    const char* inStore;
    const char* cert;
    bool cc;
    int verdict;
    const char* printed;
  };
  const Case cases[] = {
      {"a namesake of the issuer", "decoy", "good", true, 0, ""},
      {"a namesake of the issuer, mode off", "decoy", "good", false, 1, ""},
      {"no root above the intermediate", "SubCA", "inner", true, 0, "CA set to True\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setCommonCriteriaMode(c.cc);
    tlsHelperInit(m_ctx.get(), nullptr, m_trust.c_str());
    StorePtr store(X509_STORE_new());
    X509_STORE_add_cert(store.get(), loadCert(m_pki.path(std::string(c.inStore) + ".pem")).get());
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        extendedVerifyCerts(store.get(), loadCert(m_pki.path(std::string(c.cert) + ".pem")).get(),
                            nullptr, 0, nullptr),
        c.verdict);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
  // The first of the chain stands in for a missing certificate; no chain, no certificate.
  setCommonCriteriaMode(true);
  X509_STORE* store = storeWithCa();
  std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeChain>> chain(sk_X509_new_null());
  sk_X509_push(chain.get(), loadCert(m_pki.path("good.pem")).release());
  testing::internal::CaptureStdout();
  EXPECT_EQ(extendedVerifyCerts(store, nullptr, chain.get(), 0, nullptr), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CA set to True\n");
  EXPECT_EQ(extendedVerifyCerts(store, nullptr, nullptr, 0, nullptr), 0);
}

// The check after a real handshake whose chain verification every certificate here passes:
// outside common-criteria mode and with OCSP off every certificate is accepted unlooked at. In
// that mode every CA above the server certificate must be in the trust store and marked as a
// CA. With OCSP on, a revoked certificate is rejected in every mode, and in common-criteria
// mode only a good answer signed by a delegated OCSP signer counts.
TEST_F(TlsHelperTest, TheSyslogCheckAfterAHandshakeFollowsTheModeAndTheCertificate) {
  const std::string pki = m_root.path().string() + "/pki";
  ASSERT_TRUE(m_pki.server("good", "syslog.test"));
  ASSERT_TRUE(rootWithoutConstraints(pki, "UnmarkedCA", m_trust) &&
              m_pki.server("legacy", "syslog.test", "", "UnmarkedCA"));
  ASSERT_TRUE(intermediateCa(pki, "TrustedSubCA", m_trust, true) &&
              m_pki.server("inner", "syslog.test", "", "TrustedSubCA"));
  // The server sends this intermediate after its certificate; the trust folder lacks it.
  ASSERT_TRUE(intermediateCa(pki, "SentSubCA", m_trust, false) &&
              m_pki.server("sent", "syslog.test", "", "SentSubCA") &&
              run("cat " + pki + "/SentSubCA.pem >> " + pki + "/sent.pem"));
  const std::string aia = "authorityInfoAccess=OCSP;URI:" + std::string(kResponderUrl) + "\\n";
  ASSERT_TRUE(m_pki.server("aia", "syslog.test", aia));
  // The first responder is one that is never asked (https); the second answers.
  ASSERT_TRUE(m_pki.server("twoaia", "syslog.test",
                           "authorityInfoAccess=OCSP;URI:https://127.0.0.1:8888/,OCSP;URI:" +
                               std::string(kResponderUrl) + "\\n"));
  ASSERT_TRUE(m_pki.server("signer", "ocsp.test", "extendedKeyUsage=OCSPSigning\\n"));
  ASSERT_TRUE(m_pki.server("webserver", "web.test", "extendedKeyUsage=serverAuth\\n"));
  const std::string delegated = "OCSP signing extended key usage set.. certificate delegation OK\n";
  struct Case {
    const char* name;
    const char* cert;
    bool cc;
    const char* ocsp;    // OCSPEnabled
    const char* known;   // the certificate the responder knows, null for no responder
    char status;         // its status there
    const char* signer;  // the responder's signing certificate
    int verdict;
    std::string printed;
  };
  const Case cases[] = {
      {"marked chain", "good", false, "No", nullptr, 0, "", 1, ""},
      {"unmarked root", "legacy", false, "No", nullptr, 0, "", 1, ""},
      {"intermediate sent only", "sent", false, "No", nullptr, 0, "", 1, ""},
      {"cc marked chain", "good", true, "No", nullptr, 0, "", 1, "CA set to True\n"},
      {"cc unmarked root", "legacy", true, "No", nullptr, 0, "", 0, "BS NULL\n"},
      {"cc trusted intermediate", "inner", true, "No", nullptr, 0, "", 1,
       "CA set to True\nCA set to True\n"},
      {"cc intermediate sent only", "sent", true, "No", nullptr, 0, "", 0, ""},
      {"intermediate sent only with OCSP on", "sent", false, "Yes", nullptr, 0, "", 1, ""},
      {"good answer", "aia", false, "Yes", "aia", 'V', "ca", 1, ""},
      {"revoked", "aia", false, "Yes", "aia", 'R', "ca", 0, ""},
      {"revoked at the second responder", "twoaia", false, "Yes", "twoaia", 'R', "ca", 0, ""},
      {"unknown to the responder", "aia", false, "Yes", "good", 'V', "ca", 1, ""},
      {"cc good answer from the CA itself", "aia", true, "Yes", "aia", 'V', "ca", 0,
       "CA set to True\nOCSP Signing extendend key usage not set\n"},
      {"cc good answer from a signer for servers", "aia", true, "Yes", "aia", 'V', "webserver", 0,
       "CA set to True\nOCSP Signing extendend key usage not set\n"},
      {"cc good answer from a delegated signer", "aia", true, "Yes", "aia", 'V', "signer", 1,
       "CA set to True\n" + delegated},
      {"cc unknown to a delegated signer", "aia", true, "Yes", "good", 'V', "signer", 0,
       "CA set to True\n" + delegated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings(c.ocsp);
    setCommonCriteriaMode(c.cc);
    std::unique_ptr<ChildProcess> server;
    if (c.known != nullptr) {
      server = responder(c.known, c.status, c.signer);
    }
    const auto [verdict, printed] = syslogVerdict(c.cert);
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(printed, c.printed);
  }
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

// A query waits at most 30 ms at a time for the responder: an answer after a longer silence is
// no answer, so "revoked" then leaves the status unknown, which outside common-criteria mode
// accepts.
TEST_F(TlsHelperTest, AnAnswerAfterMoreThan30MillisecondsOfSilenceIsNoAnswer) {
  ASSERT_TRUE(m_pki.server("noaia", "syslog.test"));
  ASSERT_TRUE(responderIndex("noaia", 'R'));
  ASSERT_TRUE(run("cd " + m_root.path().string() +
                  "/pki && openssl ocsp -issuer ca.pem -cert noaia.pem -reqout req.der >/dev/null "
                  "2>&1 && openssl ocsp -index index.txt -rsigner ca.pem -rkey ca.key -CA ca.pem "
                  "-reqin req.der -respout revoked.der >/dev/null 2>&1"));
  ChildProcess server({"python3", "-c", kDelayedResponder, m_pki.path("revoked.der")},
                      (m_root.path() / "responder.log").string());
  ASSERT_TRUE(waitUntil([] { return listening(8888, false); }));
  struct Case {
    const char* name;
    int delayMs;
    int verdict;
  };
  for (const Case& c : {Case{"at once", 0, 0}, Case{"after 150 ms", 150, 1}}) {
    SCOPED_TRACE(c.name);
    settings("Yes", kResponderUrl + std::to_string(c.delayMs));
    EXPECT_EQ(verifyAnswered("noaia").first, c.verdict);
  }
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
