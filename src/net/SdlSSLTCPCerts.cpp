// Client certificate pairs read from files and handed out by reference.
#include "net/SdlSSLTCPCerts.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "net/SdlSSLTrace.h"

namespace {

// Both helpers trace with no connection attached; detail logs at detail level and error at error
// level.
void detail(const char* text) { sslAppTrace(nullptr, kSslAppMask, kSslDetail, "%s", text); }
void error(const char* text) { sslAppTrace(nullptr, kSslAppMask, kSslError, "%s", text); }

// Leaves the field unchanged for a null path or one that does not fit with its terminator. For
// example, 99 characters are stored and 100 are not. These fields are not guarded by m_lock.
void storePath(char (&field)[100], const char* path) {
  if (path != nullptr && std::strlen(path) < sizeof field) {
    std::strcpy(field, path);
  }
}

// Keys are read without a pass phrase; an encrypted key must not make OpenSSL ask a terminal.
int noPassPhrase(char*, int, int, void*) { return 0; }

// Frees the old object only when a different one comes in, so setting the same pointer twice never
// frees the object in use. A null slot is passed to the free function as is.
template <class T, void (*Free)(T*)>
void replace(T*& slot, T* value) {
  if (slot != value) {
    Free(slot);
    slot = value;
  }
}

}  // namespace

// Built on first call by a function-local static, so concurrent first calls still make a single
// store.
SdlSSLTCPCerts* SdlSSLTCPCerts::GetInstance() {
  sslAppTrace(nullptr, kSslAppMask, kSslDetail, "SdlSSLTCPCerts::GetInstance");
  // Never destroyed: connectors may still hold the store during exit.
  static SdlSSLTCPCerts* singleton_ = new SdlSSLTCPCerts;
  return singleton_;
}

// The store takes over the caller's reference and frees the one it held before.
void SdlSSLTCPCerts::setRSACert(X509* cert) {
  detail("Entered setRSACert");
  std::scoped_lock guard(m_lock);
  replace<X509, X509_free>(certRSA, cert);
}
void SdlSSLTCPCerts::setRSAKey(EVP_PKEY* key) {
  detail("Entered setRSAKey");
  std::scoped_lock guard(m_lock);
  replace<EVP_PKEY, EVP_PKEY_free>(privPKeyRSA, key);
}
void SdlSSLTCPCerts::setECDSACert(X509* cert) {
  detail("Entered setECDSACert");
  std::scoped_lock guard(m_lock);
  replace<X509, X509_free>(certECDSA, cert);
}
void SdlSSLTCPCerts::setECDSAKey(EVP_PKEY* key) {
  detail("Entered setECDSAKey");
  std::scoped_lock guard(m_lock);
  replace<EVP_PKEY, EVP_PKEY_free>(privPKeyECDSA, key);
}
// The getters hand out borrowed pointers with no new reference. A later set may free them, which
// is why copyPair exists.
X509* SdlSSLTCPCerts::getRSACert() {
  detail("Entered getRSACert");
  std::scoped_lock guard(m_lock);
  return certRSA;
}
EVP_PKEY* SdlSSLTCPCerts::getRSAKey() {
  detail("Entered getRSAKey");
  std::scoped_lock guard(m_lock);
  return privPKeyRSA;
}
X509* SdlSSLTCPCerts::getECDSACert() {
  detail("Entered getECDSACert");
  std::scoped_lock guard(m_lock);
  return certECDSA;
}
EVP_PKEY* SdlSSLTCPCerts::getECDSAKey() {
  detail("Entered getECDSAKey");
  std::scoped_lock guard(m_lock);
  return privPKeyECDSA;
}

// Reads both halves under one lock and raises both reference counts before it unlocks. A
// concurrent replace can then only drop the store's own references, never the ones returned.
bool SdlSSLTCPCerts::copyPair(bool rsa, X509** cert, EVP_PKEY** key) {
  std::scoped_lock guard(m_lock);
  X509* c = rsa ? certRSA : certECDSA;
  EVP_PKEY* k = rsa ? privPKeyRSA : privPKeyECDSA;
  if (c == nullptr || k == nullptr) {
    return false;
  }
  // Reached only when both halves exist, so the caller always gets both pointers or neither.
  X509_up_ref(c);
  EVP_PKEY_up_ref(k);
  *cert = c;
  *key = k;
  return true;
}

void SdlSSLTCPCerts::setRSACertPath(const char* path) {
  detail("Entered setRSACertPath");
  storePath(CertValue, path);
}
void SdlSSLTCPCerts::setRSAKeyPath(const char* path) {
  detail("Entered setRSAKeyPath");
  storePath(KeyValue, path);
}
void SdlSSLTCPCerts::setECDSACertPath(const char* path) {
  detail("Entered setECDSACertPath");
  storePath(CertValueEC, path);
}
void SdlSSLTCPCerts::setECDSAKeyPath(const char* path) {
  detail("Entered setECDSAKeyPath");
  storePath(KeyValueEC, path);
}

int SdlSSLTCPCerts::readCertAndKey(const char* certFile, const char* keyFile) {
  detail("Entered readCertAndKey");
  if (certFile == nullptr || keyFile == nullptr) {
    error("readCertAndKey --> Either CertFile or KeyFile is NULL");
    return 0;
  }
  sslAppTrace(nullptr, kSslAppMask, kSslDetail, "readCertAndKey --> CertFile Value is: %s",
              certFile);
  sslAppTrace(nullptr, kSslAppMask, kSslDetail, "readCertAndKey --> KeyFile Value is: %s", keyFile);
  using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
  // The certificate file must hold a DER certificate; a PEM certificate makes d2i_X509_bio fail,
  // and the call returns 0.
  BioPtr in(BIO_new(BIO_s_file()), &BIO_free);
  if (!in) {
    error("readCertAndKey --> BIO_new(BIO_s_file())) Failed");
    return 0;
  }
  if (BIO_read_filename(in.get(), certFile) <= 0) {
    sslAppTrace(nullptr, kSslAppMask, kSslError,
                "readCertAndKey --> Failed BIO_read_filename for CertFile = %s", certFile);
    return 0;
  }
  detail("readCertAndKey --> Calling d2i_X509_bio");
  std::unique_ptr<X509, decltype(&X509_free)> xcert(d2i_X509_bio(in.get(), nullptr), &X509_free);
  if (!xcert) {
    error("readCertAndKey --> xcert is NULL");
    return 0;
  }
  // The key is read from a separate file as PEM, and noPassPhrase makes an encrypted key fail
  // instead of prompting.
  BioPtr keyIn(BIO_new_file(keyFile, "r"), &BIO_free);
  if (!keyIn) {
    error("readCertAndKey --> BIO in is NULL for KeyFile");
    return 0;
  }
  detail("readCertAndKey --> Call PEM_read_bio_PrivateKey");
  EVP_PKEY* privpkey = PEM_read_bio_PrivateKey(keyIn.get(), nullptr, &noPassPhrase, nullptr);
  // The key file is closed right after reading, before the names are traced.
  keyIn.reset();
  if (privpkey == nullptr) {
    return 0;
  }
  // X509_NAME_oneline truncates to the 1024-byte buffer, so long names are traced cut short.
  char name[1024];
  detail("readCertAndKey --> Get Subject Name from Cert");
  X509_NAME_oneline(X509_get_subject_name(xcert.get()), name, sizeof name);
  sslAppTrace(nullptr, kSslAppMask, kSslDetail, "readCertAndKey --> Subject Name = %s", name);
  detail("readCertAndKey --> Get Issuer Name from Cert");
  X509_NAME_oneline(X509_get_issuer_name(xcert.get()), name, sizeof name);
  sslAppTrace(nullptr, kSslAppMask, kSslDetail, "readCertAndKey --> Issuer Name = %s", name);
  // The key's type alone picks the slot; the certificate's own key type is not compared. For an
  // RSA key, the certificate and key replace the stored RSA pair.
  switch (EVP_PKEY_get_base_id(privpkey)) {
    case EVP_PKEY_RSA:
      detail("readCertAndKey --> Storing the Read RSA Cert and Key");
      // release() passes the certificate's ownership to the store, so the unique_ptr no longer
      // frees it.
      setRSACert(xcert.release());
      setRSAKey(privpkey);
      break;
    case EVP_PKEY_EC:
      detail("readCertAndKey --> Storing the Read ECDSA Cert and Key");
      setECDSACert(xcert.release());
      setECDSAKey(privpkey);
      break;
    // A key of another type, for example Ed25519, is freed along with the certificate (by the
    // unique_ptr). The call still returns 1 although nothing was stored.
    default:
      EVP_PKEY_free(privpkey);
      break;
  }
  detail("Exiting readCertAndKey");
  return 1;
}
