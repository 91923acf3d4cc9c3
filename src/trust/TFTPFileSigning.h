// Signing and encryption of the files phones fetch. SignTFTPFile puts the envelope in front of
// content and signs header and content with the current signer's RSA key; EncryptTFTPFile
// encrypts a device's file with AES-128-CBC under a fresh or configured content key and fills
// the envelope's encryption fields for the following signing. Requests through the HTTPS proxy's
// port 6971 and requests with a validated OAuth token get plain content. Re-entrant: every
// buffer is local or the caller's; the signer's parsed key is shared read-only between signings
// (trust/SigningKeyCache.h).
#pragma once

#include <openssl/evp.h>

#include <span>
#include <string>
#include <vector>

#include "trust/EnvelopeWriter.h"

inline constexpr int kSecureProxyPort = 6971;
// Content of this size or more is not signed.
inline constexpr long kSignContentLimit = 20480000;

// The digest of an envelope digest code (1 SHA-1, 2 SHA-256, 3 SHA-384, 4 SHA-512); null for
// any other code.
const EVP_MD* getEvpMessageDigest(int digestAlgorithm);

// Signs content into `out` (header, signature, content) and returns its size, or 0 on failure
// (`out` then empty). The content is `*inbuf` when inbuf is given, else the whole file behind
// the open descriptor `filehandle` from its current position. `filename` is the unsigned file's
// name; the envelope names it with ".sgn" (except "ITLFile.tlv"). With a buffer, port 6971 or
// servePlainConfig give the content itself, unsigned.
int SignTFTPFile(const std::string& filename, int filehandle,
                 const std::span<const unsigned char>* inbuf, std::vector<unsigned char>& out,
                 EnvelopeWriter& env, bool includeEncHdr, int sslPortNumber, bool servePlainConfig);

// Encrypts `in` into `out` for a device whose key text is `key_val` and whose key comes from
// `publickeyfrom` (1, 2 or 3; 3 = a configured 128-bit key as 32 hexadecimal digits, otherwise
// a PEM PKCS#1 RSA public key that wraps a random content key). true on success, also when the
// content was copied plain (port 6971, an EC device key); false on failure.
bool EncryptTFTPFile(const std::string& key_val, int publickeyfrom,
                     std::span<const unsigned char> in, std::vector<unsigned char>& out,
                     EnvelopeWriter& env, int sslPortNumber);
