// The stored form of a secret as the configuration database holds it: the platform utility's
// enciphered bytes as lower-case hexadecimal text, under the key file of the test's root (which
// the test writes first, e.g. with writeCredentialKeyFile).
#pragma once

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/PlatformPath.h"
#include "platform/crypto/VXMEncryption.h"

namespace qtftp::test {

// Writes the platform's credential key file under the test's root: random bytes, new each run,
// readable by its owner only.
inline void writeCredentialKeyFile() {
  const std::string file = platform::platformPath(VXMEncryption::kKeyFile);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  unsigned char material[VXMEncryption::kKeyFileSize];
  ASSERT_EQ(RAND_bytes(material, sizeof material), 1);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(material), sizeof material);
  ::chmod(file.c_str(), 0600);
}

inline std::string storedForm(const std::string& clear) {
  VXMEncryption crypto;
  unsigned char* out = nullptr;
  int length = 0;
  EXPECT_TRUE(crypto.EncryptText(reinterpret_cast<const unsigned char*>(clear.data()),
                                 static_cast<int>(clear.size()), &out, &length));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (int i = 0; i < length; ++i) {
    hex += kDigits[out[i] >> 4];
    hex += kDigits[out[i] & 0x0F];
  }
  std::free(out);
  return hex;
}

}  // namespace qtftp::test
