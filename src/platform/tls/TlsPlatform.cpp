// Verification verdict and client-certificate choosers over OpenSSL 3.
#include "platform/tls/TlsPlatform.h"

#include <openssl/x509.h>

namespace {

// True when any signature algorithm the peer listed signs with a key of `keyType`.
bool peerAsksFor(SSL* ssl, int keyType, int alsoType) {
  const int count = SSL_get_sigalgs(ssl, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (int i = 0; i < count; ++i) {
    int sign = 0;
    SSL_get_sigalgs(ssl, i, &sign, nullptr, nullptr, nullptr, nullptr);
    if (sign == keyType || sign == alsoType) {
      return true;
    }
  }
  return false;
}

}  // namespace

int verifyCerts(SSL_CTX*, SSL* ssl) {
  if (ssl == nullptr) {
    return 0;
  }
  X509* peer = SSL_get1_peer_certificate(ssl);
  if (peer == nullptr) {
    return 0;
  }
  X509_free(peer);
  return SSL_get_verify_result(ssl) == X509_V_OK ? 1 : 0;
}

long SSL_get_ssl_auth_rsa_method(SSL* ssl) {
  return peerAsksFor(ssl, EVP_PKEY_RSA, EVP_PKEY_RSA_PSS) ? 1 : 0;
}

long SSL_get_ssl_auth_ecdsa_method(SSL* ssl) {
  return peerAsksFor(ssl, EVP_PKEY_EC, EVP_PKEY_EC) ? 1 : 0;
}
