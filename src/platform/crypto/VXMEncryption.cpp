// AES-256-GCM over OpenSSL 3's EVP interface; the key is derived from the key file with HKDF so
// that any 64 bytes of key material (random bytes or text) give a full-strength key. Key
// material is wiped from the stack and from the object when it is no longer needed.
#include "platform/crypto/VXMEncryption.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/PlatformPath.h"

namespace {

// The first stored byte; DecryptText refuses any other value before it reads the key, and both
// directions also authenticate it as additional data.
constexpr unsigned char kVersion = 0x01;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// 29 bytes around the ciphertext: for example, a 5-byte password is stored as 34 bytes, or 68
// hexadecimal characters.
constexpr int kOverhead = 1 + kNonceSize + kTagSize;
// HKDF info that binds the derived key to this use; the size minus one leaves out the terminating
// NUL, and other text would give another key, under which stored values no longer decrypt.
constexpr char kKdfInfo[] = "qtftp stored credential v1";

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using KdfCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Digit value 0 to 15, or -1 for a non-digit, so one call both checks and decodes.
int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Reads exactly `size` bytes of the key file; the file itself is never followed as a link.
bool readKeyFile(unsigned char* material, std::size_t size) {
  const std::string path = platform::platformPath(VXMEncryption::kKeyFile);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // Loops over short reads; end of file or an error stops it early and fails the read, while a
  // longer file gives its first `size` bytes only.
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, material + got, size - got);
    if (n <= 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return got == size;
}

// HKDF-SHA256 without salt, the file's bytes as input key; `keySize` goes in as the buffer size
// and comes back as the written length, and any step that fails stops the rest.
bool deriveKey(const unsigned char* material, std::size_t size, unsigned char* key,
               std::size_t keySize) {
  KdfCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
  return ctx && EVP_PKEY_derive_init(ctx.get()) > 0 &&
         EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) > 0 &&
         EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), material, static_cast<int>(size)) > 0 &&
         EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(kKdfInfo),
                                     static_cast<int>(sizeof kKdfInfo - 1)) > 0 &&
         EVP_PKEY_derive(ctx.get(), key, &keySize) > 0;
}

}  // namespace

VXMEncryption::VXMEncryption() = default;

// Wipes the derived key so it does not stay in freed memory.
VXMEncryption::~VXMEncryption() { OPENSSL_cleanse(m_key, sizeof m_key); }

bool VXMEncryption::loadKey() {
  // A loaded key is reused; after a failed load the flag stays false, so the next call reads the
  // file again.
  if (m_keyLoaded) {
    return true;
  }
  unsigned char material[kKeyFileSize];
  m_keyLoaded = readKeyFile(material, sizeof material) &&
                deriveKey(material, sizeof material, m_key, sizeof m_key);
  // Wiped whether or not the derivation succeeded.
  OPENSSL_cleanse(material, sizeof material);
  return m_keyLoaded;
}

int VXMEncryption::hexToPassword(const unsigned char* hex, unsigned char* bytes) const {
  if (hex == nullptr || bytes == nullptr) {
    return 0;
  }
  // The text must be NUL-terminated.
  const std::size_t length = std::strlen(reinterpret_cast<const char*>(hex));
  if (length == 0 || length % 2 != 0) {
    return 0;
  }
  // Every character is checked before any byte is written, so a bad text leaves `bytes` untouched.
  for (std::size_t i = 0; i < length; ++i) {
    if (hexValue(hex[i]) < 0) {
      return 0;
    }
  }
  for (std::size_t i = 0; i < length / 2; ++i) {
    // For example, "4aF0" gives 0x4a, 0xf0 and returns 2.
    bytes[i] = static_cast<unsigned char>(hexValue(hex[2 * i]) << 4 | hexValue(hex[2 * i + 1]));
  }
  return static_cast<int>(length / 2);
}

bool VXMEncryption::DecryptText(const unsigned char* bytes, int count, unsigned char** clear) {
  if (clear == nullptr) {
    return false;
  }
  *clear = nullptr;
  // The length check comes before the pointer arithmetic below.
  if (bytes == nullptr || count < kOverhead || bytes[0] != kVersion || !loadKey()) {
    return false;
  }
  const unsigned char* nonce = bytes + 1;
  const unsigned char* cipherText = nonce + kNonceSize;
  // For example, count 34 gives 5 bytes of ciphertext.
  const int cipherLength = count - kOverhead;
  unsigned char tag[kTagSize];
  std::memcpy(tag, cipherText + cipherLength, kTagSize);

  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // One byte more than the ciphertext, zeroed, for the NUL terminator.
  auto* out =
      static_cast<unsigned char*>(std::calloc(static_cast<std::size_t>(cipherLength) + 1, 1));
  int length = 0;
  int finalLength = 0;
  const bool ok = ctx && out != nullptr &&
                  EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) > 0 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) > 0 &&
                  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, m_key, nonce) > 0 &&
                  EVP_DecryptUpdate(ctx.get(), nullptr, &length, &kVersion, 1) > 0 &&
                  EVP_DecryptUpdate(ctx.get(), out, &length, cipherText, cipherLength) > 0 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) > 0 &&
                  EVP_DecryptFinal_ex(ctx.get(), out + length, &finalLength) > 0;
  if (!ok) {
    if (out != nullptr) {
      // Partial clear text is wiped before the buffer is freed.
      OPENSSL_cleanse(out, static_cast<std::size_t>(cipherLength) + 1);
      std::free(out);
    }
    return false;
  }
  // GCM does not pad, so length plus finalLength equals cipherLength.
  out[length + finalLength] = '\0';
  *clear = out;
  return true;
}

bool VXMEncryption::EncryptText(const unsigned char* text, int length, unsigned char** out,
                                int* outLength) {
  if (out == nullptr || outLength == nullptr) {
    return false;
  }
  *out = nullptr;
  *outLength = 0;
  // An empty text is accepted, with or without a pointer, and gives just the 29 bytes of overhead.
  if ((text == nullptr && length > 0) || length < 0 || !loadKey()) {
    return false;
  }
  const int total = length + kOverhead;
  auto* stored = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(total)));
  if (stored == nullptr) {
    return false;
  }
  stored[0] = kVersion;
  unsigned char* nonce = stored + 1;
  unsigned char* cipherText = nonce + kNonceSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int written = 0;
  int finalLength = 0;
  // A fresh random nonce on each call, so one text encrypts differently every time.
  const bool ok =
      ctx && RAND_bytes(nonce, kNonceSize) > 0 &&
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) > 0 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) > 0 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, m_key, nonce) > 0 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &written, &kVersion, 1) > 0 &&
      (length == 0 || EVP_EncryptUpdate(ctx.get(), cipherText, &written, text, length) > 0) &&
      EVP_EncryptFinal_ex(ctx.get(), cipherText + length, &finalLength) > 0 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipherText + length) > 0;
  if (!ok) {
    std::free(stored);
    return false;
  }
  *out = stored;
  *outLength = total;
  return true;
}
