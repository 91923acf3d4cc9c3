// The platform TLS library's additions that the runtime's TLS connector and connection call:
// the verdict on a server after a client handshake, and whether the signature algorithms a
// server asked for in its certificate request admit an RSA or an ECDSA client certificate.
// Stateless; called on whatever thread drives the handshake.
#pragma once

#include <openssl/ssl.h>

// 1 when the server's chain verified (and its host name, when one was set, matched); 0 else.
int verifyCerts(SSL_CTX* ctx, SSL* ssl);
// Non-zero when the server's certificate request admits a client certificate of the kind.
long SSL_get_ssl_auth_rsa_method(SSL* ssl);
long SSL_get_ssl_auth_ecdsa_method(SSL* ssl);
