// Context creation and loading over OpenSSL 3.
#include "net/SdlSSLContext.h"

#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/tls/TlsHelper.h"

// Counts live SdlSSLContext objects under SSLLibraryMutex. Only the step from 0 to 1 runs the
// library set-up in the constructor; the destructor lowers the count but does no library clean-up.
int SdlSSLContext::library_init_count_ = 0;

namespace {

// A function-local static, so the mutex is built on first call and exists even for a context
// constructed during static initialisation.
std::recursive_mutex& SSLLibraryMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace

SdlSSLContext::SdlSSLContext() {
  std::scoped_lock guard(SSLLibraryMutex());
  // Only the first live context loads the error strings and checks the random generator. If the
  // generator reports it is not seeded, the whole process exits with status -1.
  if (library_init_count_ == 0) {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    if (RAND_status() != 1) {
      std::fputs("Error: RNG not seeded\n", stderr);
      std::exit(-1);
    }
  }
  ++library_init_count_;
}

SdlSSLContext::~SdlSSLContext() {
  // SSL_CTX_free does nothing on null, so a context that was never configured is destroyed without
  // trouble.
  SSL_CTX_free(context_);
  std::scoped_lock guard(SSLLibraryMutex());
  --library_init_count_;
}

// The shared context is made once, under its own mutex, on the first call. It lives until static
// destruction, and every caller gets the same pointer.
SdlSSLContext* SdlSSLContext::instance() {
  static std::mutex creation;
  static std::unique_ptr<SdlSSLContext> shared;
  std::scoped_lock guard(creation);
  if (!shared) {
    shared = std::make_unique<SdlSSLContext>();
  }
  return shared.get();
}

// Maps the configured number to a floor: 1 gives TLS 1.1 and 2 gives TLS 1.2. 0, 3 or any other
// value falls to TLS 1.0, so it never raises the floor above 1.2.
int SdlSSLContext::floorFor(unsigned minTlsVersion) {
  switch (minTlsVersion) {
    case 1:
      return TLS1_1_VERSION;
    case 2:
      return TLS1_2_VERSION;
    default:
      return TLS1_VERSION;
  }
}

int SdlSSLContext::set_mode(int mode, unsigned minTlsVersion) {
  std::scoped_lock guard(SSLLibraryMutex());
  // A context can be set up only once: a second call returns -1 and leaves the first context and
  // mode unchanged.
  if (context_ != nullptr) {
    return -1;
  }
  context_ = SSL_CTX_new(TLS_method());
  if (context_ == nullptr) {
    return -1;
  }
  // Key exchange is limited to these three curves, in this order of preference.
  SSL_CTX_set1_groups_list(context_, "P-521:P-384:P-256");
  SSL_CTX_set_options(context_,
                      SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  // OpenSSL 3 form of the "no SSLv3 / no TLS 1.0 / no TLS 1.1" options: a minimum version.
  SSL_CTX_set_min_proto_version(context_, floorFor(minTlsVersion));
  // mode_ keeps -1 until set_mode succeeds, so get_mode tells whether a context was ever made.
  mode_ = mode;
  return 0;
}

SSL_CTX* SdlSSLContext::context() {
  // Every loader below reaches the context through here. A call before set_mode makes a default
  // context (mode 1, floor TLS 1.0), and any later set_mode then returns -1.
  if (context_ == nullptr) {
    set_mode(1, 0);
  }
  return context_;
}

int SdlSSLContext::certificate(const char* file, int type) {
  return SSL_CTX_use_certificate_file(context(), file, type) == 1 ? 0 : -1;
}

int SdlSSLContext::private_key(const char* file, int type) {
  if (SSL_CTX_use_PrivateKey_file(context(), file, type) != 1) {
    return -1;
  }
  return verify_private_key();
}

int SdlSSLContext::verify_private_key() {
  return SSL_CTX_check_private_key(context()) == 1 ? 0 : -1;
}

int SdlSSLContext::load_trusted_ca(const char* caFile, const char* caFolder) {
  SSL_CTX* ctx = context();
  if (SSL_CTX_load_verify_locations(ctx, caFile, caFolder) != 1) {
    return -1;
  }
  // Counts successful loads rather than holding a flag: two CA loads leave 2.
  ++have_ca_;
  // For a CA file, its subjects also become the names offered to clients in a certificate request.
  // The first file sets the list and later files are appended to it.
  if (caFile != nullptr) {
    STACK_OF(X509_NAME)* existing = SSL_CTX_get_client_CA_list(ctx);
    if (existing == nullptr || sk_X509_NAME_num(existing) == 0) {
      STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(caFile);
      if (names == nullptr) {
        return -1;
      }
      SSL_CTX_set_client_CA_list(ctx, names);
    } else if (SSL_add_file_cert_subjects_to_stack(existing, caFile) != 1) {
      return -1;
    }
  }
  // The platform's own authorities and OCSP settings; its answer is not needed here.
  tlsHelperInit(ctx, caFile, caFolder);
  return 0;
}

void SdlSSLContext::set_verify_peer(int strict, int once, int depth) {
  int flags = SSL_VERIFY_PEER;
  if (strict != 0) {
    flags |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  }
  if (once != 0) {
    flags |= SSL_VERIFY_CLIENT_ONCE;
  }
  default_verify_mode_ = flags;
  SSL_CTX_set_verify(context(), flags, nullptr);
  // The depth passed to OpenSSL is one more than asked for: depth 2 becomes 3. A depth of 0 or
  // below keeps OpenSSL's default. With no callback, OpenSSL's own verdict decides.
  if (depth > 0) {
    SSL_CTX_set_verify_depth(context(), depth + 1);
  }
}

int SdlSSLContext::dh_params(const char* file, int type) {
  // Only PEM parameter files are read; DER gives -1 without opening the file.
  if (type != SSL_FILETYPE_PEM) {
    return -1;
  }
  std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(file, "r"), &BIO_free);
  if (!in) {
    return -1;
  }
  EVP_PKEY* params = PEM_read_bio_Parameters(in.get(), nullptr);
  if (params == nullptr) {
    return -1;
  }
  // OpenSSL 3 form of SSL_CTX_set_tmp_dh: the context takes the parameters on success.
  if (SSL_CTX_set0_tmp_dh_pkey(context(), params) != 1) {
    EVP_PKEY_free(params);
    return -1;
  }
  return 0;
}

// Accepts only the absence of a file: null gives 0, and any path gives -1 without being read.
int SdlSSLContext::ecdh_params(const char* file, int) { return file == nullptr ? 0 : -1; }
