// One-shot EVP calls: no state is kept between digests.
#include "auth/CredentialDigest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <cstring>

namespace auth {

bool hmacSha512(const std::string& text, const unsigned char* key,
                std::vector<unsigned char>& digest) {
  // The buffer is sized for the largest digest any EVP algorithm yields and cut to the length HMAC
  // reports afterwards (64 for SHA-512); a null key or a failed call leaves `digest` empty.
  digest.assign(EVP_MAX_MD_SIZE, 0);
  unsigned int length = 0;
  if (key == nullptr || HMAC(EVP_sha512(), key, static_cast<int>(kCredentialKeySize),
                             reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                             digest.data(), &length) == nullptr) {
    digest.clear();
    return false;
  }
  digest.resize(length);
  return true;
}

bool sha1(const std::string& text, std::vector<unsigned char>& digest) {
  // Same sizing as above: on success 20 bytes remain for SHA-1.
  digest.assign(EVP_MAX_MD_SIZE, 0);
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) {
    digest.clear();
    return false;
  }
  digest.resize(length);
  return true;
}

std::string toHex(const std::vector<unsigned char>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    // High nibble first, so byte 0x3A becomes "3a".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

void freeSecret(unsigned char* text) {
  if (text != nullptr) {
    // Only the bytes before the first NUL are wiped.
    OPENSSL_cleanse(text, std::strlen(reinterpret_cast<const char*>(text)));
    std::free(text);
  }
}

bool sameText(const std::string& a, const std::string& b) {
  // A length mismatch returns at once; CRYPTO_memcmp then reads every byte, so timing reveals only
  // the length.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace auth
