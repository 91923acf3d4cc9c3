// What a TLS connection tells its owner of the peer: SdlX509Certificate, a counted reference to
// the peer's certificate (copying takes a reference, destruction releases one), and SSLInfo,
// the record of subject, cipher, certificate and SRP user carried by the connection signals.
// One thread at a time, like the signal that holds them.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "runtime/SdlDumpDataBuffer.h"

class SdlX509Certificate {
 public:
  SdlX509Certificate() = default;
  SdlX509Certificate(const SdlX509Certificate& other) { reset(other.m_cert); }
  SdlX509Certificate& operator=(const SdlX509Certificate& other) {
    if (this != &other) {
      reset(other.m_cert);
    }
    return *this;
  }
  ~SdlX509Certificate() { X509_free(m_cert); }

  // Takes a new reference to `cert` (null clears), releasing the one held.
  void reset(X509* cert) {
    if (cert != nullptr) {
      X509_up_ref(cert);
    }
    X509_free(m_cert);
    m_cert = cert;
  }
  X509* get() const { return m_cert; }

 private:
  X509* m_cert = nullptr;
};

struct SSLInfo {
  std::string x509Name;
  std::string cipher;
  SdlX509Certificate x509Cert;
  std::string srpUser;
  virtual ~SSLInfo() = default;
  virtual void dumpData(SdlDumpDataBuffer& line) const {
    line.addData(" X509Name: " + x509Name + " Cipher: " + cipher + " SRP User: " + srpUser);
  }
};
