// The send preparation: content in memory cut into blocks, envelopes stripped, and the image of
// an on-the-fly encryption held to its fixed bound whatever the encryption reports.
#include "tftp/SendContent.h"

#include <gtest/gtest.h>

#include "RoutingFakes.h"

namespace tftp::test {
namespace {

// The array is one byte longer than the text and value-initialised, so the bytes end in a zero;
// the returned pointer shares ownership of that array.
std::shared_ptr<const unsigned char> bytesOf(const std::string& text) {
  auto bytes = std::make_shared<unsigned char[]>(text.size() + 1);
  std::memcpy(bytes.get(), text.data(), text.size());
  return {bytes, bytes.get()};
}

// Reads until a block comes back shorter than 512 bytes, so content of a whole number of blocks
// ends with a read of 0 (1024 bytes gives 512, 512, 0).
std::vector<int> blockSizes(BlockSource& source) {
  std::vector<int> sizes;
  char block[512];
  for (int n = 512; n == 512;) {
    n = source.readBlock(block, sizeof block);
    sizes.push_back(n);
  }
  return sizes;
}

SendContent inMemory(const std::string& text) {
  SendContent c;
  c.fileName = "dev.cnf.xml";
  c.content = bytesOf(text);
  c.length = static_cast<long>(text.size());
  return c;
}

TEST(SendContentTest, KilobyteIsTwoFullBlocksAndAnEmptyThird) {
  SendContent c = inMemory(std::string(1024, 'k'));
  // Starts at -1 so the test shows that prepareSendContent sets it to 0.
  long offset = -1;
  auto source = prepareSendContent(c, &offset);
  ASSERT_NE(nullptr, source);
  EXPECT_EQ((std::vector<int>{512, 512, 0}), blockSizes(*source));
  EXPECT_EQ(0, offset);
}

TEST(SendContentTest, EnvelopeIsStrippedFromContentInMemory) {
  // The content is 12 envelope bytes followed by "BODY"; with skipEnvelope set, only those 4 bytes
  // are read.
  SendContent c = inMemory(envelope("BODY"));
  c.skipEnvelope = true;
  long offset = 0;
  auto source = prepareSendContent(c, &offset);
  char block[512];
  ASSERT_EQ(4, source->readBlock(block, sizeof block));
  EXPECT_EQ("BODY", std::string(block, 4));
}

// Encryption that reports a given image length after writing what fits.
class Encrypting : public FakeBuilder {
 public:
  // A negative value reports the image's true length.
  explicit Encrypting(long reported) : m_reported(reported) {}
  bool encryptConfigFile(int, const std::string& key, const std::string&,
                         std::span<const unsigned char> content, const std::string&,
                         std::span<unsigned char> out, long* outLength, int) override {
    // Writes "key:content", but only as much as the output span holds, so the reported length can
    // exceed what was written.
    const std::string image = key + ":" + std::string(content.begin(), content.end());
    std::memcpy(out.data(), image.data(), std::min(image.size(), out.size()));
    *outLength = m_reported < 0 ? static_cast<long>(image.size()) : m_reported;
    return true;
  }

 private:
  long m_reported;
};

class EncryptionTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string xml = "<x/>";
    // Record for dev.cnf.xml whose public key "KEY" reaches the encryption as its key.
    fakes.routing->cache().DeviceInsert(FilePathName(
        "", nullptr, 0, "dev", "dev.cnf.xml", reinterpret_cast<const unsigned char*>(xml.data()), 4,
        0, "", nullptr, 0, "KEY", 1, "", 7, 0));
  }
  BlockSourcePtr encrypt(long reported) {
    // Replaces the installed builder; FakeSigner stays installed, so the image comes back wrapped
    // in its envelope.
    installFileBuilding(std::make_unique<Encrypting>(reported));
    SendContent c = inMemory("<x/>");
    c.encryptFile = true;
    long offset = 0;
    return prepareSendContent(c, &offset);
  }
  InstalledFakes fakes;
};

TEST_F(EncryptionTest, EncryptedImageIsSignedAndSent) {
  auto source = encrypt(-1);
  ASSERT_NE(nullptr, source);
  char block[512];
  const int n = source->readBlock(block, sizeof block);
  // The 8-byte image plus the 12-byte header fits in one block.
  EXPECT_EQ(envelope("KEY:<x/>"), std::string(block, static_cast<std::size_t>(n)));
}

TEST_F(EncryptionTest, ImageReportedBeyondItsBoundIsRefused) {
  // Refused even though only 8 bytes were written: the reported length alone exceeds ONE_MEG.
  EXPECT_EQ(nullptr, encrypt(static_cast<long>(ONE_MEG) + 1));
}

}  // namespace
}  // namespace tftp::test
