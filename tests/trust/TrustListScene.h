// The trust-list update's surroundings for the trust tests: a host whose real file cache the
// update fills, which journals in order what the update asks of it for serving (serving held,
// the cache taken, serving resumed) and counts alarms; this node "node1" under a test root (no
// roll-back, no upgrade, a cluster that is not secure, the recovery signer running, its server
// and TVS certificate files); and certificates made for a test, each with a key, serial number,
// alternative names and address of its own and issued by a CA, as files of this node or as
// database rows mapped to a service.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "generated/imdb/certificate.h"
#include "generated/imdb/certificateservicecertificatemap.h"
#include "imdb/StrDict.h"
#include "support/ClusterSecuritySwitch.h"
#include "tftp/TFTPCache.h"
#include "trust/ExpectedRecord.h"
#include "trust/ITLFileUpdate.h"
#include "trust/TrustTestPki.h"
#include "xml/Global.h"

namespace qtftp::test {

// A certificate made for a test with the names it was given.
struct TestCert {
  trust::X509Ptr cert;
  std::string subject;
  std::string issuer;
  std::string dns;
  std::vector<unsigned char> ip;

  X509* get() const { return cert.get(); }
  CertNames names() const { return {cert.get(), subject, issuer, dns, ip}; }
};

class FakeHost : public TrustListHost {
 public:
  using Calls = std::vector<std::string>;

  tftp::TFTPCache* cache() override {
    calls.push_back("cache");
    return &m_cache;
  }
  bool servingIdle() override { return true; }
  void throttle() override { calls.push_back("throttle"); }
  void listen() override { calls.push_back("listen"); }
  void regenerated() override { ++alarms; }
  std::string hostName() override { return "node1"; }
  std::string domainName() override { return "(none)"; }

  // The cached trust list, or empty.
  std::vector<unsigned char> cached(const char* name) {
    int length = 0;
    std::string key;
    tftp::E_RecordState state{};
    auto buffer = m_cache.Find(name, length, key, state);
    return buffer ? std::vector<unsigned char>(buffer.get(), buffer.get() + length)
                  : std::vector<unsigned char>{};
  }

  // The calls journalled since the last take.
  Calls takeCalls() { return std::exchange(calls, {}); }

  Calls calls;
  int alarms = 0;

 private:
  tftp::TFTPCache m_cache;
};

class TrustListScene {
 protected:
  // Call from the test's SetUp, once `root` is the test's root.
  void setUpScene(const std::filesystem::path& root) {
    m_sceneRoot = root;
    std::filesystem::create_directories(root / "usr/local/vx/tftp");
    std::filesystem::create_directories(root / "usr/local/vx/tftp_backup");
    setParameters({});
    Global::set_local_host_name("node1");
    Global::setRollbackToPreRookmoorFlag("F");
    Global::bUpgradeFromPreRookmoor = false;
    qtftp::test::setClusterSecure(false);
    qtftpdb_get_certificate_table().clear();
    qtftpdb_get_certificateservicecertificatemap_table().clear();
    m_recovery = installSigner(2048, true, "ITLRECOVERY_node1");
    EnvelopeWriter::isITLsign = true;
    EnvelopeWriter::stop();
    ASSERT_TRUE(EnvelopeWriter::start());
    m_own = ownCert("Telvane/certs/Telvane.pem", "node1");
    m_ownTvs = ownCert("TVS/certs/TVS.pem", "tvs-node1");
  }
  void tearDownScene() {
    EnvelopeWriter::stop();
    EnvelopeWriter::isITLsign = false;
  }

  // A certificate of its own: its key, serial number, alternative names and address differ
  // from every other certificate of the test, and a CA issues it, so that subject and issuer
  // differ.
  TestCert issue(const std::string& cn, bool ec = false) {
    const auto n = static_cast<unsigned char>(m_keys.size() + 1);
    m_keys.push_back(ec ? makeEcKey() : makeRsaKey(1024));
    CertSpec spec;
    spec.subject = {{"CN", cn}, {"O", "Example"}};
    spec.issuer = {{"CN", "Row CA"}, {"O", "Example"}};
    spec.serial = {0x30, n};
    spec.altNames = "DNS:" + cn + ".example,IP:10.1." + std::to_string(n) + ".7";
    TestCert made{makeCert(m_keys.back().get(), spec, m_ca.get()),
                  "CN=" + cn + ";O=Example",
                  "CN=Row CA;O=Example",
                  cn + ".example",
                  {10, 1, n, 7}};
    return made;
  }

  TestCert ownCert(const std::string& relative, const std::string& cn, bool ec = false) {
    TestCert cert = issue(cn, ec);
    writeText(m_sceneRoot / "usr/local/vx/.security" / relative, toPem(cert.get()));
    return cert;
  }

  // A certificate row and its service mapping; returns the certificate. The row's address is
  // one of its own, never the certificate's.
  TestCert addRow(const std::string& id, int service, const std::string& server,
                  const std::string& cn, int distribution = 1, const std::string& address = "") {
    TestCert cert = issue(cn);
    QTFTPDB_CERTIFICATE row;
    row.pkid_m = id;
    row.certificate_m = toPem(cert.get());
    row.servername_m = server;
    row.ipv4address_m = address.empty() ? "10.9." + std::to_string(m_keys.size()) + ".9" : address;
    row.subjectname_m = "CN=" + cn;
    row.tkcertificatedistribution_m = distribution;
    EXPECT_TRUE(qtftpdb_get_certificate_table().insert(row.pkid_m, row, nullptr));
    QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP map;
    map.pkid_m = id + "-map";
    map.fkcertificate_m = gStrDict2.find(id);
    map.tkcertificateservice_m = service;
    EXPECT_TRUE(
        qtftpdb_get_certificateservicecertificatemap_table().insert(map.pkid_m, map, nullptr));
    return cert;
  }

  std::filesystem::path m_sceneRoot;
  FakeHost m_host;
  ITLFileUpdate m_update{m_host};
  TestSigner m_recovery;
  trust::PKeyPtr m_ca = makeRsaKey(1024);
  std::vector<trust::PKeyPtr> m_keys;
  TestCert m_own;
  TestCert m_ownTvs;
};

}  // namespace qtftp::test
