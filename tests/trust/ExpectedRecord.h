// The elements a trust-list record of a certificate must hold, read from the certificate with
// the TLS library itself (serial number, public key, signature, DER form, SHA-1) and from the
// names the test gave it, so that a record is checked against a reading of its own, element by
// element and in order.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "trust/TrustListView.h"

namespace qtftp::test {

// What a record carries besides its names and role.
enum class RecordShape {
  Certificate,         // the whole DER certificate
  Hash,                // its SHA-1 and the hash algorithm
  CertificateAndHash,  // both
  Reduced,             // only the length, names of the alternative-name extension and the role
};

// The texts and addresses a test gave the certificate.
struct CertNames {
  X509* cert = nullptr;
  std::string subject;            // in the trust list's name text form
  std::string issuer;             // the same
  std::string dns;                // first DNS alternative name; "" when none
  std::vector<unsigned char> ip;  // first IP alternative name (4 or 16 bytes); empty when none
};

inline std::vector<unsigned char> withNul(const std::string& text) {
  std::vector<unsigned char> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

inline RecordElements expectedElements(const CertNames& c, int role, RecordShape shape) {
  RecordElements out;
  out.push_back({1, {0, 0}});  // the length, set below
  out.push_back({2, c.dns.empty() ? std::vector<unsigned char>{0, 0} : withNul(c.dns)});
  if (!c.ip.empty()) {
    std::vector<unsigned char> ip = c.ip;
    ip.push_back(0);
    out.push_back({10, ip});
  }
  const bool reduced = shape == RecordShape::Reduced;
  if (!reduced) {
    out.push_back({3, withNul(c.subject)});
  }
  out.push_back({4, {static_cast<unsigned char>(role >> 8), static_cast<unsigned char>(role)}});
  if (!reduced) {
    out.push_back({5, withNul(c.issuer)});
    // The serial number's content bytes: its DER form without tag and (short) length.
    const ASN1_INTEGER* serial = X509_get0_serialNumber(c.cert);
    std::vector<unsigned char> serialDer(
        static_cast<std::size_t>(i2d_ASN1_INTEGER(serial, nullptr)));
    unsigned char* at = serialDer.data();
    i2d_ASN1_INTEGER(serial, &at);
    out.push_back({6, std::vector<unsigned char>(serialDer.begin() + 2, serialDer.end())});
    EVP_PKEY* key = X509_get0_pubkey(c.cert);
    std::vector<unsigned char> publicKey(static_cast<std::size_t>(i2d_PublicKey(key, nullptr)));
    at = publicKey.data();
    i2d_PublicKey(key, &at);
    out.push_back({7, publicKey});
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, c.cert);
    out.push_back(
        {8, std::vector<unsigned char>(signature->data, signature->data + signature->length)});
    std::vector<unsigned char> der(static_cast<std::size_t>(i2d_X509(c.cert, nullptr)));
    at = der.data();
    i2d_X509(c.cert, &at);
    if (shape != RecordShape::Hash) {
      out.push_back({9, der});
    }
    if (shape != RecordShape::Certificate) {
      std::vector<unsigned char> sha1(20);
      EVP_Digest(der.data(), der.size(), sha1.data(), nullptr, EVP_sha1(), nullptr);
      out.push_back({11, sha1});
      out.push_back({12, {0}});
    }
  }
  std::size_t length = 0;
  for (const auto& [tag, value] : out) {
    length += 3 + value.size();
  }
  out[0].second = {static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
  return out;
}

}  // namespace qtftp::test
