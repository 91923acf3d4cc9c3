// A secure demo cluster: the daemon with its signing key and the trust-list recovery key (made
// here with the openssl command line) serves a static file signed on the fly over TFTP and HTTP,
// the trust list it generated at start-up, and the signed feature-control-policy file a phone's
// configuration names; each signature verifies with `openssl dgst` against the signer's
// certificate. A phone of the database gets the cluster's trust lists under its own names.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DaemonHarness.h"
#include "e2e/DeviceRows.h"
#include "trust/EnvelopeView.h"
#include "trust/TrustListView.h"

namespace {

using qtftp::test::DaemonHarness;
using qtftp::test::EnvelopeView;
namespace fs = std::filesystem;

constexpr const char* kPolicyKey = "6a1f0c11-0000-4000-8000-0000000000f2";
constexpr const char* kPhone = "KXP001122334455";

int run(const std::string& command) {
  const int status = std::system(("timeout 60 " + command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<unsigned char> readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

class SecureClusterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::DaemonOptions options;
    options.sql = {
        "UPDATE processconfig SET paramvalue = '1' WHERE paramname = 'ClusterSecurityMode'",
        "UPDATE processconfigdefaults SET paramvalue = '2' WHERE paramname = "
        "'TFTPFileSignatureAlgorithm'"};
    for (const std::string& row : qtftp::test::featurePolicyRows(kPolicyKey)) {
      options.sql.push_back(row);
    }
    options.sql.push_back(qtftp::test::phoneRow("e2e-phone-1", kPhone));
    options.sql.push_back("UPDATE device SET fkfeaturecontrolpolicy = '" + std::string(kPolicyKey) +
                          "' WHERE pkid = 'e2e-phone-1'");
    const std::string failed = harness.prepare(options);
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    // The node's signer, its TVS certificate and the recovery signer, as the platform keeps them.
    makeSigner("usr/local/vx/.security/Telvane", "Telvane", "/CN=tftp-node1/OU=VTG/O=Demo");
    makeSigner("usr/local/vx/.security/TVS", "TVS", "/CN=tftp-node1-tvs/O=Demo");
    makeSigner("usr/local/platform/.security/ITLRecovery", "ITLRecovery",
               "/CN=ITLRECOVERY_tftp-node1/O=Demo");
    fs::create_directories(root() / "usr/local/vx/tftp_backup");
    // The other node's call-control certificate, as the database holds it: the extended trust
    // list carries it, the plain one does not, so the two lists differ.
    makeSigner("tmp/tftp-node2", "Telvane", "/CN=tftp-node2/O=Demo");
    const std::string pem = DaemonHarness::readAll(root() / "tmp/tftp-node2/certs/Telvane.pem");
    ASSERT_TRUE(harness.runSql(
        "INSERT INTO certificate (pkid, certificate, servername, ipv4address, subjectname, "
        "issuername, serialnumber, tkcertificatedistribution) VALUES ('e2e-node2-cert', '" +
        pem +
        "', 'tftp-node2', '10.9.0.2', 'CN=tftp-node2,O=Demo', 'CN=tftp-node2,O=Demo', '01', 1);\n"
        "INSERT INTO certificateservicecertificatemap (pkid, fkcertificate, "
        "tkcertificateservice) VALUES ('e2e-node2-cert-map', 'e2e-node2-cert', 3);\n"));
    for (int i = 0; i < 5000; ++i) {
      content += static_cast<char>('a' + i % 26);
    }
    std::ofstream(root() / "usr/local/vx/tftp/Ring1.raw", std::ios::binary) << content;
    // The cluster's certificate trust list, as the tool that signs it leaves it in the folder;
    // its bytes mean nothing to this server, which only serves them.
    std::ofstream(root() / "usr/local/vx/tftp/CTLFile.tlv", std::ios::binary)
        << "CTL of the secure demo cluster";
    ASSERT_EQ(std::system(("chown -R qtftp:qtftp " + root().string()).c_str()), 0);
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started", std::chrono::seconds(60)))
        << harness.collect();
  }

  fs::path root() const { return harness.root(); }

  // An RSA key (readable by the service alone) and a self-signed certificate in PEM and DER.
  void makeSigner(const std::string& folder, const std::string& name, const std::string& subject) {
    const fs::path base = root() / folder;
    fs::create_directories(base / "keys");
    fs::create_directories(base / "certs");
    const std::string key = (base / "keys" / (name + "_priv.pem")).string();
    const std::string pem = (base / "certs" / (name + ".pem")).string();
    ASSERT_EQ(run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '" + subject +
                  "' -keyout " + key + " -out " + pem),
              0);
    ASSERT_EQ(run("openssl x509 -in " + pem + " -outform DER -out " +
                  (base / "certs" / (name + ".der")).string()),
              0);
    ASSERT_EQ(run("openssl x509 -in " + pem + " -pubkey -noout -out " +
                  (base / "certs" / (name + ".pub")).string()),
              0);
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  }

  // Fetches with `client` (a curl URL), retrying (bounded) while serving may still be throttled.
  bool fetch(const std::string& url, const fs::path& out) {
    for (int attempt = 0; attempt < 30; ++attempt) {
      fs::remove(out);
      if (run("curl -sS -f --max-time 5 -o " + out.string() + " " + url) == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }

  // openssl dgst -verify over the header without its signature element and the content.
  void expectVerifies(const fs::path& file, const std::string& publicKey) {
    const EnvelopeView view = qtftp::test::readEnvelope(readBytes(file));
    ASSERT_TRUE(view.has(12));
    const fs::path data = root() / "tmp/signed.bin";
    const fs::path sig = root() / "tmp/sig.bin";
    writeBytes(data, view.signedBytes);
    writeBytes(sig, view.one(12));
    EXPECT_EQ(run("openssl dgst -sha256 -verify " + publicKey + " -signature " + sig.string() +
                  " " + data.string()),
              0);
  }

  // curl's exit status for one fetch of url (no retry): 0 served, 68 TFTP "file not found".
  static int status(const std::string& url) {
    return run("curl -sS -f --max-time 5 -o /dev/null " + url);
  }

  // The HTTP status code of one request for url (no retry).
  std::string httpCode(const std::string& url) const {
    const fs::path code = root() / "tmp/code.txt";
    const int ignored =
        std::system(("timeout 60 curl -s --max-time 5 -o /dev/null -w '%{http_code}' " + url +
                     " > " + code.string())
                        .c_str());
    static_cast<void>(ignored);
    return DaemonHarness::readAll(code);
  }

  std::string signerKey() const {
    return (root() / "usr/local/vx/.security/Telvane/certs/Telvane.pub").string();
  }

  DaemonHarness harness;
  std::string content;
};

TEST_F(SecureClusterTest, ServesSignedFilesAndTheTrustListThatVerifyWithOpenssl) {
  const std::string signerKey = this->signerKey();
  const fs::path out = root() / "tmp/fetched";

  ASSERT_TRUE(fetch("tftp://10.9.0.1/Ring1.raw.sgn", out)) << harness.collect();
  EnvelopeView view = qtftp::test::readEnvelope(readBytes(out));
  EXPECT_EQ(std::string(view.content.begin(), view.content.end()), content);
  EXPECT_EQ(view.one(8), std::vector<unsigned char>{2}) << "SHA-256 as configured";
  expectVerifies(out, signerKey);

  ASSERT_TRUE(fetch("http://10.9.0.1:6970/Ring1.raw.sgn", out)) << harness.collect();
  expectVerifies(out, signerKey);

  // The trust list made at start-up, signed with the recovery key.
  ASSERT_TRUE(fetch("tftp://10.9.0.1/ITLFile.tlv", out)) << harness.collect();
  view = qtftp::test::readEnvelope(readBytes(out));
  EXPECT_EQ(view.one(1), (std::vector<unsigned char>{1, 2}));
  // The node's certificate as SAST and, the cluster being secure, in the server role 2.
  std::vector<int> roles;
  for (const auto& record : qtftp::test::splitRecords(view.content)) {
    roles.push_back(qtftp::test::factsOf(record).role);
  }
  EXPECT_NE(std::find(roles.begin(), roles.end(), 0), roles.end());
  EXPECT_NE(std::find(roles.begin(), roles.end(), 2), roles.end());
  EXPECT_EQ(std::find(roles.begin(), roles.end(), 3), roles.end());
  expectVerifies(
      out, (root() / "usr/local/platform/.security/ITLRecovery/certs/ITLRecovery.pub").string());
  EXPECT_EQ(readBytes(out), readBytes(root() / "usr/local/vx/tftp/ITLFile.tlv"));
  EXPECT_TRUE(fs::exists(root() / "usr/local/vx/tftp/itlfileflags.txt"));
}

// The policy file the phone's configuration names: its signed form, the same over TFTP and HTTP,
// verifies; its plain form is the signed one's content.
TEST_F(SecureClusterTest, APhoneGetsTheSignedPolicyFileItsConfigurationNames) {
  const fs::path out = root() / "tmp/fetched";
  ASSERT_TRUE(fetch("tftp://10.9.0.1/" + std::string(kPhone) + ".cnf.xml", out))
      << harness.collect();
  const std::string name = "FP" + std::string(kPolicyKey) + ".xml";
  const std::string device = DaemonHarness::readAll(out);
  ASSERT_NE(device.find("<featurePolicyFile>" + name + "</featurePolicyFile>"), std::string::npos)
      << device.substr(0, 800);

  ASSERT_TRUE(fetch("tftp://10.9.0.1/" + name + ".sgn", out)) << harness.collect();
  const std::vector<unsigned char> overTftp = readBytes(out);
  const EnvelopeView view = qtftp::test::readEnvelope(overTftp);
  const std::string policy(view.content.begin(), view.content.end());
  EXPECT_EQ(policy.rfind("<featurePolicy", 0), 0u) << policy;
  EXPECT_NE(policy.find("name=\"Lobby phones\""), std::string::npos) << policy;
  expectVerifies(out, signerKey());

  ASSERT_TRUE(fetch("http://10.9.0.1:6970/" + name + ".sgn", out)) << harness.collect();
  EXPECT_EQ(readBytes(out), overTftp);
  ASSERT_TRUE(fetch("tftp://10.9.0.1/" + name, out)) << harness.collect();
  EXPECT_EQ(readBytes(out), view.content);
}

// A phone asks for the cluster's trust lists under names of its own: "ITL", "ITLEXT" or "CTL"
// before its device name and ".tlv" after it, in any letter case. A device of the database gets
// the cluster's file byte for byte, over TFTP and over plain HTTP; a name no device owns is not
// found.
TEST_F(SecureClusterTest, APhoneGetsTheClusterTrustListsUnderItsOwnNames) {
  const fs::path out = root() / "tmp/fetched";
  std::map<std::string, std::vector<unsigned char>> cluster;
  for (const char* file : {"ITLFile.tlv", "ITLEXTFile.tlv", "CTLFile.tlv"}) {
    ASSERT_TRUE(fetch(std::string("tftp://10.9.0.1/") + file, out)) << file << harness.collect();
    cluster[file] = readBytes(out);
  }
  ASSERT_NE(cluster["ITLFile.tlv"], cluster["ITLEXTFile.tlv"]) << "the lists must differ";
  const std::string device = kPhone;  // "KXP" + MAC
  const std::string lower = "kxp001122334455";
  const struct {
    std::string name;
    const char* served;
  } cases[] = {
      {"ITL" + device + ".tlv", "ITLFile.tlv"},       {"itl" + lower + ".tlv", "ITLFile.tlv"},
      {"ITLEXT" + device + ".tlv", "ITLEXTFile.tlv"}, {"itlext" + lower + ".tlv", "ITLEXTFile.tlv"},
      {"CTL" + device + ".tlv", "CTLFile.tlv"},       {"ctl" + lower + ".tlv", "CTLFile.tlv"},
  };
  for (const auto& c : cases) {
    for (const std::string base : {"tftp://10.9.0.1/", "http://10.9.0.1:6970/"}) {
      SCOPED_TRACE(base + c.name);
      ASSERT_TRUE(fetch(base + c.name, out)) << harness.collect();
      EXPECT_EQ(readBytes(out), cluster[c.served]);
    }
  }
  for (const char* prefix : {"ITL", "ITLEXT", "CTL"}) {
    const std::string name = std::string(prefix) + "KXP0099AABBCCDD.tlv";
    EXPECT_EQ(status("tftp://10.9.0.1/" + name), 68) << name;
    EXPECT_EQ(httpCode("http://10.9.0.1:6970/" + name), "404") << name;
  }
}

}  // namespace
