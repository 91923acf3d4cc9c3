// The crypto utility against a key file made in the test under a private QTFTP_ROOT: round
// trips, the refusals (no key, a short key, a linked key file, altered or foreign stored
// values) and the hexadecimal decoding.
#include "platform/crypto/VXMEncryption.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/TempRoot.h"

namespace {

using Freed = std::unique_ptr<unsigned char, decltype(&std::free)>;

class VXMEncryptionTest : public ::testing::Test {
 protected:
  std::filesystem::path keyFile() const {
    // kKeyFile is absolute, and joining an absolute path would replace the root, so substr(1)
    // drops its leading '/' to place the file under the root.
    return m_root.path() / std::string(VXMEncryption::kKeyFile).substr(1);
  }
  // Writes size random bytes to the key file, replacing any key written before.
  void writeKey(std::size_t size) const {
    std::filesystem::create_directories(keyFile().parent_path());
    std::vector<unsigned char> key(size);
    RAND_bytes(key.data(), static_cast<int>(size));
    std::ofstream(keyFile(), std::ios::binary)
        .write(reinterpret_cast<const char*>(key.data()), static_cast<std::streamsize>(size));
  }
  std::vector<unsigned char> encrypt(const std::string& text) const {
    VXMEncryption crypto;
    unsigned char* out = nullptr;
    int length = 0;
    if (!crypto.EncryptText(reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()), &out, &length)) {
      // An empty vector means EncryptText refused, which the tests read as no encryption.
      return {};
    }
    // The buffer from EncryptText is released with free once its bytes are copied into the
    // returned vector.
    Freed owned(out, &std::free);
    return {out, out + length};
  }
  // The clear text, or "<failed>" when DecryptText refuses.
  static std::string decrypt(const std::vector<unsigned char>& stored) {
    VXMEncryption crypto;
    unsigned char* clear = nullptr;
    const bool ok = crypto.DecryptText(stored.data(), static_cast<int>(stored.size()), &clear);
    Freed owned(clear, &std::free);
    if (!ok) {
      // A refusal must leave the out pointer null, so nothing is handed back to free.
      EXPECT_EQ(clear, nullptr);
      return "<failed>";
    }
    // The clear buffer is read as a zero-terminated string.
    return reinterpret_cast<const char*>(clear);
  }

  qtftp::test::TempRoot m_root;
};

TEST_F(VXMEncryptionTest, TextsRoundTripAndEachEncryptionDiffers) {
  writeKey(VXMEncryption::kKeyFileSize);
  for (const std::string& text :
       {std::string(), std::string("x"), std::string("s3cret-Passw0rd"), std::string(200, 'q')}) {
    SCOPED_TRACE(text);
    const auto stored = encrypt(text);
    // Every stored value is exactly 29 bytes longer than its text: 0 bytes become 29 and 200
    // become 229.
    ASSERT_EQ(stored.size(), text.size() + 29);
    EXPECT_EQ(decrypt(stored), text);
    EXPECT_NE(encrypt(text), stored);  // a fresh nonce every time
  }
}

TEST_F(VXMEncryptionTest, AlteredShortOrForeignValuesAreRefused) {
  writeKey(VXMEncryption::kKeyFileSize);
  const auto stored = encrypt("credential");
  // A single flipped bit at the first byte, two inner bytes and the last byte must each cause a
  // refusal.
  for (std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{15}, stored.size() - 1}) {
    SCOPED_TRACE(at);
    auto altered = stored;
    altered[at] ^= 0x01;
    EXPECT_EQ(decrypt(altered), "<failed>");
  }
  // 28 bytes is one fewer than the 29 bytes stored for an empty text, so this value is too short
  // to hold anything.
  EXPECT_EQ(decrypt({stored.begin(), stored.begin() + 28}), "<failed>");
  // New random bytes replace the key, so the value stored under the old key no longer decrypts.
  writeKey(VXMEncryption::kKeyFileSize);  // another key
  EXPECT_EQ(decrypt(stored), "<failed>");
}

TEST_F(VXMEncryptionTest, NoUsableKeyFileMeansNoEncryption) {
  EXPECT_TRUE(encrypt("a").empty());  // missing
  writeKey(VXMEncryption::kKeyFileSize - 1);
  EXPECT_TRUE(encrypt("a").empty());  // 63 bytes
  writeKey(VXMEncryption::kKeyFileSize);
  const auto stored = encrypt("a");
  ASSERT_FALSE(stored.empty());
  const auto real = keyFile().string() + ".real";
  // The key bytes stay the same behind a symbolic link at the key path; only the link changes the
  // outcome.
  std::filesystem::rename(keyFile(), real);
  std::filesystem::create_symlink(real, keyFile());
  EXPECT_EQ(decrypt(stored), "<failed>");  // a linked key file is not followed
}

TEST(VXMEncryptionHexTest, DecodesEvenHexadecimalTextOnly) {
  struct Case {
    const char* hex;
    std::vector<unsigned char> bytes;
  };
  // Only even-length text made entirely of hexadecimal digits decodes, with upper and lower case
  // both accepted; an odd length, a non-digit or a blank gives 0 bytes.
  const Case cases[] = {
      {"4142", {0x41, 0x42}}, {"0aFF", {0x0a, 0xff}}, {"", {}}, {"414", {}},
      {"41g2", {}},           {"41 2", {}},
  };
  VXMEncryption crypto;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    // The 0xee fill shows any write past the n decoded bytes.
    unsigned char out[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    const int n = crypto.hexToPassword(reinterpret_cast<const unsigned char*>(c.hex), out);
    ASSERT_EQ(n, static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::vector<unsigned char>(out, out + n), c.bytes);
    EXPECT_EQ(out[n], 0xee);  // nothing written beyond the bytes
  }
  // A null input gives 0 without writing through the null output pointer.
  EXPECT_EQ(crypto.hexToPassword(nullptr, nullptr), 0);
}

}  // namespace
