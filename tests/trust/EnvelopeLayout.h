// The envelope a signed (and encrypted) file must start with, written by the tests themselves
// from the agreed format: tag, 16-bit big-endian length, value; groups hold their children;
// padding bytes 0x0D make the header a multiple of 4. The values a test cannot know beforehand
// (the random IV, the wrapped content key, the signature, the creation time) are holes of
// their agreed length: filledFrom() takes them from the written file, so the comparison
// pins every other byte, and the test then checks what it took (the IV and key decrypt, the
// signature verifies, the time lies within the signing).
#pragma once

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "trust/OpenSslPtr.h"

namespace qtftp::test {

class EnvelopeLayout {
 public:
  struct Hole {
    std::size_t at = 0;
    std::size_t length = 0;
  };

  void element(int tag, const std::vector<unsigned char>& value) {
    head(tag, value.size());
    m_bytes.insert(m_bytes.end(), value.begin(), value.end());
  }
  void text(int tag, const std::string& value) {
    std::vector<unsigned char> bytes(value.begin(), value.end());
    bytes.push_back(0);
    element(tag, bytes);
  }
  void byte(int tag, unsigned value) { element(tag, {static_cast<unsigned char>(value)}); }
  void number16(int tag, unsigned value) {
    element(tag, {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)});
  }
  Hole hole(int tag, std::size_t length) {
    head(tag, length);
    const Hole h{m_bytes.size(), length};
    m_bytes.resize(m_bytes.size() + length, 0);
    return h;
  }
  // Opens a group; close() gives it the length of what was written since.
  std::size_t open(int tag) {
    head(tag, 0);
    return m_bytes.size();
  }
  void close(std::size_t opened) { put16(opened - 2, m_bytes.size() - opened); }
  // The header length element; finish() sets its value.
  void headerLength() {
    head(2, 2);
    m_lengthAt = m_bytes.size();
    m_bytes.resize(m_bytes.size() + 2, 0);
  }
  // The signature element of `length` bytes, which the header's length counts in full.
  Hole signature(std::size_t length) { return hole(12, length); }
  // Padding to a multiple of 4 and the length into element 2.
  void finish() {
    while (m_bytes.size() % 4 != 0) {
      m_bytes.push_back(0x0D);
      ++m_padding;
    }
    put16(m_lengthAt, m_bytes.size());
  }

  const std::vector<unsigned char>& bytes() const { return m_bytes; }
  std::size_t padding() const { return m_padding; }

  // The layout with each hole filled from `file` at the same place.
  std::vector<unsigned char> filledFrom(const std::vector<unsigned char>& file,
                                        const std::vector<Hole>& holes) const {
    std::vector<unsigned char> out = m_bytes;
    for (const Hole& h : holes) {
      for (std::size_t i = 0; i < h.length && h.at + i < file.size(); ++i) {
        out[h.at + i] = file[h.at + i];
      }
    }
    return out;
  }

 private:
  void head(int tag, std::size_t length) {
    m_bytes.push_back(static_cast<unsigned char>(tag));
    m_bytes.push_back(static_cast<unsigned char>(length >> 8));
    m_bytes.push_back(static_cast<unsigned char>(length & 0xFF));
  }
  void put16(std::size_t at, std::size_t value) {
    m_bytes[at] = static_cast<unsigned char>(value >> 8);
    m_bytes[at + 1] = static_cast<unsigned char>(value & 0xFF);
  }

  std::vector<unsigned char> m_bytes;
  std::size_t m_lengthAt = 0;
  std::size_t m_padding = 0;
};

// What an encrypted device file's envelope holds, as the test knows it.
struct EncryptedEnvelopeFields {
  std::string signerName;
  std::vector<unsigned char> serial;
  std::string issuerName;
  unsigned digestCode = 1;
  unsigned signerBits = 2048;
  std::string fileName;  // as written into the envelope (".sgn" included)
  unsigned paddingLength = 0;
  unsigned keySource = 0;
  std::size_t wrappedKeyLength = 0;  // 0: a configured key, nothing wrapped
  std::vector<unsigned char> contentDigest;
};

// The signer installSigner() (trust/TrustTestPki.h) makes by default, in the envelope's text
// form of names.
inline void signedByTestSigner(EncryptedEnvelopeFields& fields) {
  fields.signerName = "CN=node1.example;OU=VTG;O=Example;C=US";
  fields.serial = {0x4A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                   0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};
  fields.issuerName = "CN=Example CA;O=Example";
}

struct EncryptedEnvelope {
  EnvelopeLayout layout;
  EnvelopeLayout::Hole signature;
  EnvelopeLayout::Hole time;
  EnvelopeLayout::Hole iv;
  EnvelopeLayout::Hole wrappedKey;
  std::vector<EnvelopeLayout::Hole> holes() const { return {signature, time, iv, wrappedKey}; }
};

// The key-size flag of an RSA signing key: 512, 1024, 2048 bits are 0, 1, 2; 4096 is 3 and
// 3072 is 4.
inline unsigned modulusFlag(unsigned bits) {
  switch (bits) {
    case 512:
      return 0;
    case 1024:
      return 1;
    case 2048:
      return 2;
    case 3072:
      return 4;
    case 4096:
      return 3;
    default:
      return 99;
  }
}

// Version 2.0, header length, signer, digest and signature parameters, signature, file name,
// time, then the encryption group: cipher (AES-128-CBC = 0, IV of 16 bytes, padding length),
// key (usage 0 with a wrapped key, 1 for a configured one; size 128; source; the wrapped key),
// the content digest's algorithm and the digest; then the padding.
inline EncryptedEnvelope encryptedEnvelope(const EncryptedEnvelopeFields& fields) {
  EncryptedEnvelope e;
  EnvelopeLayout& l = e.layout;
  l.element(1, {2, 0});
  l.headerLength();
  const std::size_t signer = l.open(3);
  l.text(4, fields.signerName);
  l.element(5, fields.serial);
  l.text(6, fields.issuerName);
  l.close(signer);
  const std::size_t digest = l.open(7);
  l.byte(8, fields.digestCode);
  const std::size_t parameters = l.open(9);
  l.byte(10, 0);
  l.byte(11, modulusFlag(fields.signerBits));
  l.close(parameters);
  l.close(digest);
  e.signature = l.signature(fields.signerBits / 8);
  l.text(14, fields.fileName);
  e.time = l.hole(15, 4);
  const std::size_t encryption = l.open(16);
  const std::size_t cipher = l.open(17);
  l.byte(18, 0);
  e.iv = l.hole(19, 16);
  l.number16(20, fields.paddingLength);
  l.close(cipher);
  const std::size_t key = l.open(21);
  l.byte(22, fields.wrappedKeyLength != 0 ? 0 : 1);
  l.number16(23, 128);
  l.byte(24, fields.keySource);
  if (fields.wrappedKeyLength != 0) {
    e.wrappedKey = l.hole(25, fields.wrappedKeyLength);
  }
  l.close(key);
  l.byte(26, fields.digestCode);
  l.element(27, fields.contentDigest);
  l.close(encryption);
  l.finish();
  return e;
}

// Bytes as hexadecimal lines of 16, for failures that show where two headers part.
inline std::string hexLines(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
    text += (i % 16 == 15 || i + 1 == bytes.size()) ? '\n' : ' ';
  }
  return text;
}

// What the holes of a written envelope hold, put to use.
namespace envelope {

inline const EVP_MD* digestOf(unsigned code) {
  switch (code) {
    case 2:
      return EVP_sha256();
    case 3:
      return EVP_sha384();
    case 4:
      return EVP_sha512();
    default:
      return EVP_sha1();
  }
}

inline std::vector<unsigned char> digestBytes(unsigned code,
                                              const std::vector<unsigned char>& data) {
  std::vector<unsigned char> out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &length, digestOf(code), nullptr);
  out.resize(length);
  return out;
}

inline std::vector<unsigned char> slice(const std::vector<unsigned char>& bytes,
                                        const EnvelopeLayout::Hole& h) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(h.at),
          bytes.begin() + static_cast<std::ptrdiff_t>(h.at + h.length)};
}

inline std::vector<unsigned char> unwrap(EVP_PKEY* device,
                                         const std::vector<unsigned char>& wrapped) {
  trust::PKeyCtxPtr ctx(EVP_PKEY_CTX_new(device, nullptr));
  std::vector<unsigned char> key(wrapped.size());
  std::size_t length = key.size();
  if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), key.data(), &length, wrapped.data(), wrapped.size()) != 1) {
    return {};
  }
  key.resize(length);
  return key;
}

inline std::vector<unsigned char> decrypt(const std::vector<unsigned char>& key,
                                          const std::vector<unsigned char>& iv,
                                          const std::vector<unsigned char>& cipher) {
  trust::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  std::vector<unsigned char> plain(cipher.size() + 16);
  int written = 0;
  int last = 0;
  if (key.size() != 16 || iv.size() != 16 ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain.data(), &written, cipher.data(),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + written, &last) != 1) {
    return {};
  }
  plain.resize(static_cast<std::size_t>(written + last));
  return plain;
}

// The signature over the header without its signature element and the content.
inline bool signatureVerifies(X509* signerCert, unsigned digestCode,
                              const std::vector<unsigned char>& file,
                              const EnvelopeLayout::Hole& signature) {
  std::vector<unsigned char> data(file.begin(),
                                  file.begin() + static_cast<std::ptrdiff_t>(signature.at - 3));
  data.insert(data.end(),
              file.begin() + static_cast<std::ptrdiff_t>(signature.at + signature.length),
              file.end());
  const std::vector<unsigned char> sig = slice(file, signature);
  trust::MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* keyCtx = nullptr;
  return EVP_DigestVerifyInit(ctx.get(), &keyCtx, digestOf(digestCode), nullptr,
                              X509_get0_pubkey(signerCert)) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(keyCtx, RSA_PKCS1_PADDING) > 0 &&
         EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), data.data(), data.size()) == 1;
}

inline std::uint32_t bigEndian32(const std::vector<unsigned char>& b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         b[3];
}

}  // namespace envelope
}  // namespace qtftp::test
