// The stored form of a secret as the configuration database holds it: the platform utility's
// enciphered bytes as lower-case hexadecimal text, under the key file of the test's root (which
// the test writes first).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/crypto/VXMEncryption.h"

namespace qtftp::test {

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
