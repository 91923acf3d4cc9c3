// The trust area as the service calls it: files signed on the fly into shared images, the
// signer switched on request, and the update after the first full build, which signs the trust
// lists with the recovery key and leaves the ordinary signer in place.
#include "trust/TrustService.h"

#include <gtest/gtest.h>

#include "support/TempRoot.h"
#include "tftp/TFTPCache.h"
#include "trust/EnvelopeView.h"
#include "trust/ITLFileFlags.h"
#include "trust/ITLRecord.h"
#include "trust/TrustTestPki.h"
#include "xml/Global.h"

namespace qtftp::test {
namespace {

// Host for the service under test. It reports serving as idle, does nothing on throttle, listen or
// regeneration, and names the host "node1" with an empty domain. This lets the service run with no
// server around it.
class QuietHost : public TrustListHost {
 public:
  tftp::TFTPCache* cache() override { return &m_cache; }
  bool servingIdle() override { return true; }
  void throttle() override {}
  void listen() override {}
  void regenerated() override {}
  std::string hostName() override { return "node1"; }
  std::string domainName() override { return ""; }

 private:
  // Owned by the host, so the pointer that cache() returns lives as long as the host does.
  tftp::TFTPCache m_cache;
};

class TrustServiceTest : public testing::Test {
 protected:
  // The tftp directory is made first because the update test reads ITLFile.tlv from it. The host
  // name is set before the recovery signer is installed, and that signer's common name carries the
  // same name, which the update test expects to find in the envelope.
  void SetUp() override {
    m_root.makeDir("/usr/local/vx/tftp");
    setParameters({});
    Global::set_local_host_name("node1");
    m_ordinary = installSigner(1024, false, "ordinary");
    // The recovery signer has a 2048-bit key and is written to the files chosen for itlSigner
    // true. The ordinary signer has a 1024-bit key and is written to the files for false.
    m_recovery = installSigner(2048, true, "ITLRECOVERY_node1");
    auto key = makeRsaKey(1024);
    CertSpec spec;
    spec.subject = {{"CN", "node1"}};
    // A self-signed certificate for CN=node1 on a fresh key. Only the certificate is written; the
    // key is not saved.
    writeText(m_root.path() / "usr/local/vx/.security/Telvane/certs/Telvane.pem",
              toPem(makeCert(key.get(), spec).get()));
    // The service is installed last, after every file the setup writes is in place.
    installFileSigning(std::make_unique<TrustService>(std::make_unique<QuietHost>()));
  }
  // The envelope writer's state is static, so it is stopped and its recovery flag cleared to keep
  // one test from leaking into the next.
  void TearDown() override {
    EnvelopeWriter::stop();
    EnvelopeWriter::isITLsign = false;
  }
  TempRoot m_root;
  TestSigner m_ordinary;
  TestSigner m_recovery;
};

TEST_F(TrustServiceTest, SignsIntoSharedImagesWithTheRequestedSigner) {
  ASSERT_TRUE(fileSigning().envelopeWriterStart(false));
  const std::vector<unsigned char> body = {'a', 'b', 'c'};
  SignedImage image;
  const int size = fileSigning().SignTFTPFile("a.cnf.xml", 0, body, image, false, 0, false);
  ASSERT_GT(size, 0);
  const std::vector<unsigned char> file(image.get(), image.get() + size);
  EXPECT_EQ(readEnvelope(file).content, body);
  EXPECT_EQ(envelopeHeaderLength(file), readEnvelope(file).headerLength);
  // Element 12 holds the signature. With the 1024-bit ordinary key it is 1024 / 8 = 128 bytes,
  // which shows the ordinary signer was used.
  EXPECT_EQ(readEnvelope(file).one(12).size(), 128u);

  ASSERT_TRUE(fileSigning().envelopeWriterStart(true)) << "switches to the recovery signer";
  EXPECT_EQ(EnvelopeWriter::identity().signatureModulus, 2);
  fileSigning().envelopeWriterStop();
  // Once the writer is stopped, signing returns size 0 and leaves the image empty.
  EXPECT_EQ(fileSigning().SignTFTPFile("a.cnf.xml", 0, body, image, false, 0, false), 0);
  EXPECT_FALSE(image);
}

TEST_F(TrustServiceTest, UpdateSignsWithRecoveryKeyAndRestoresTheOrdinarySigner) {
  TrustListUpdate update;
  update.update(false);
  const auto file = readBytes(m_root.path() / "usr/local/vx/tftp/ITLFile.tlv");
  const auto signer = readEnvelope(file).one(4);
  ASSERT_FALSE(signer.empty());
  // The last byte of the signer element is left out of the comparison. The name's parts are the
  // subject that installSigner gave the recovery certificate, joined by semicolons.
  EXPECT_EQ(std::string(signer.begin(), signer.end() - 1),
            "CN=ITLRECOVERY_node1;OU=VTG;O=Example;C=US");
  EXPECT_TRUE(EnvelopeWriter::valid());
  EXPECT_FALSE(EnvelopeWriter::identity().itlSigner);
  // The hash kept in the flags must match the file just written, so the update records the hash of
  // what it wrote.
  EXPECT_TRUE(ITLFileFlags::ITLFileHashMatches(hashText(file)));

  // A reset: both files with the ordinary signer, then the recovery flag 0.
  ASSERT_TRUE(fileSigning().envelopeWriterStart(false));
  // With the ordinary signer started, the trust file is written again, and the signer name read
  // back must be the ordinary one.
  fileSigning().updateITLFile(true);
  fileSigning().setITLRecoveryFileFlag(0);
  const auto reset = readBytes(m_root.path() / "usr/local/vx/tftp/ITLFile.tlv");
  const auto resetSigner = readEnvelope(reset).one(4);
  EXPECT_EQ(std::string(resetSigner.begin(), resetSigner.end() - 1),
            "CN=ordinary;OU=VTG;O=Example;C=US");
  fileSigning().itlFileFlagsLoad();
  EXPECT_EQ(ITLFileFlags::ITLRecoveryFileFlag(), 0);
}

}  // namespace
}  // namespace qtftp::test
