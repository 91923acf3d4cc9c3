// The process-wide holder of the RSA and the ECDSA client certificate with their keys, offered
// by TLS connectors when a server asks for a client certificate; filled from files by
// SdlTCPCertReadReq. Written by the TLS service, read inside handshakes: both on the
// queue-reader thread, yet guarded by a lock so that a reader always gets a whole pair.
#pragma once

#include <openssl/ssl.h>

#include <mutex>

class SdlSSLTCPCerts {
 public:
  static SdlSSLTCPCerts* GetInstance();
  SdlSSLTCPCerts(const SdlSSLTCPCerts&) = delete;
  SdlSSLTCPCerts& operator=(const SdlSSLTCPCerts&) = delete;

  // The holder takes the reference it is given.
  void setRSACert(X509* cert);
  void setRSAKey(EVP_PKEY* key);
  void setECDSACert(X509* cert);
  void setECDSAKey(EVP_PKEY* key);
  X509* getRSACert();
  EVP_PKEY* getRSAKey();
  X509* getECDSACert();
  EVP_PKEY* getECDSAKey();
  // New references to one whole pair (the caller frees them); false when the pair is missing.
  bool copyPair(bool rsa, X509** cert, EVP_PKEY** key);

  // A path of 100 characters or more is not stored.
  void setRSACertPath(const char* path);
  void setRSAKeyPath(const char* path);
  void setECDSACertPath(const char* path);
  void setECDSAKeyPath(const char* path);
  const char* getRSACertPath() const { return CertValue; }
  const char* getRSAKeyPath() const { return KeyValue; }
  const char* getECDSACertPath() const { return CertValueEC; }
  const char* getECDSAKeyPath() const { return KeyValueEC; }

  // Reads a DER certificate and a PEM key (no pass phrase) and stores them as the pair of the
  // key's type; 1 on success, 0 on failure (the stored pair of that type stays).
  int readCertAndKey(const char* certFile, const char* keyFile);

 private:
  SdlSSLTCPCerts() = default;

  std::mutex m_lock;
  X509* certRSA = nullptr;            // guarded by m_lock
  EVP_PKEY* privPKeyRSA = nullptr;    // guarded by m_lock
  X509* certECDSA = nullptr;          // guarded by m_lock
  EVP_PKEY* privPKeyECDSA = nullptr;  // guarded by m_lock
  char CertValue[100] = {};
  char KeyValue[100] = {};
  char CertValueEC[100] = {};
  char KeyValueEC[100] = {};
};
