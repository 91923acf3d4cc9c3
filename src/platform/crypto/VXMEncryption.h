// The platform's crypto utility for credentials stored encrypted in the configuration database
// (phone-service and SSH passwords, LDAP manager password, token keys). Callers create one
// object per use; it keeps only the key it read. Any thread, one object per thread.
//
// Stored form (what EncryptText produces and DecryptText takes; the database holds its
// lower-case hexadecimal text): 1 version byte (0x01) | 12-byte random nonce | ciphertext |
// 16-byte tag, AES-256-GCM with the version byte as additional data. The 256-bit key is derived
// with HKDF-SHA256 from the 64 bytes of the key file
// "/usr/local/platform/.security/VXMEncryption/keys/dkey.txt" (through platformPath); no key is
// built into the program, and without a readable 64-byte key file nothing is encrypted or
// decrypted.
#pragma once

#include <cstddef>
#include <string>

class VXMEncryption {
 public:
  // The key file's platform path.
  static constexpr const char* kKeyFile =
      "/usr/local/platform/.security/VXMEncryption/keys/dkey.txt";
  // Bytes the key file must hold.
  static constexpr std::size_t kKeyFileSize = 64;

  VXMEncryption();
  ~VXMEncryption();
  VXMEncryption(const VXMEncryption&) = delete;
  VXMEncryption& operator=(const VXMEncryption&) = delete;

  // Turns hexadecimal text (either case) into bytes at `bytes`, which must hold half the text's
  // length. Returns the number of bytes written; 0, writing nothing, for a null or empty text,
  // an odd length or a character that is not a hexadecimal digit.
  int hexToPassword(const unsigned char* hex, unsigned char* bytes) const;

  // Decrypts `count` bytes of the stored form. On success stores a newly allocated
  // NUL-terminated clear text in `clear` (release it with free) and returns true; on any failure
  // (no key, short or altered input) stores nullptr and returns false.
  bool DecryptText(const unsigned char* bytes, int count, unsigned char** clear);

  // Encrypts `length` bytes of clear text into a newly allocated stored form (release it with
  // free) of `*outLength` bytes. False, with nullptr stored, when there is no key.
  bool EncryptText(const unsigned char* text, int length, unsigned char** out, int* outLength);

 private:
  bool loadKey();

  unsigned char m_key[32] = {};
  bool m_keyLoaded = false;
};
