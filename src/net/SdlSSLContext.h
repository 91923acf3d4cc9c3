// One TLS context of the runtime (OpenSSL 3): every context gets the same key-exchange groups,
// renegotiation settings and protocol floor, plus loading of certificates, keys, trusted
// authorities and verification settings. Owned by a TLS listener (shared by its connections)
// or by one client connection; configured by its owner on the queue-reader thread.
#pragma once

#include <openssl/ssl.h>

class SdlSSLContext {
 public:
  SdlSSLContext();
  ~SdlSSLContext();
  SdlSSLContext(const SdlSSLContext&) = delete;
  SdlSSLContext& operator=(const SdlSSLContext&) = delete;

  static SdlSSLContext* instance();

  // 0 on success, -1 when a context exists already or cannot be made.
  int set_mode(int mode, unsigned minTlsVersion);
  int get_mode() const { return mode_; }
  SSL_CTX* context();

  int certificate(const char* file, int type);
  int private_key(const char* file, int type);
  int verify_private_key();
  int load_trusted_ca(const char* caFile, const char* caFolder);
  int have_trusted_ca() const { return have_ca_; }
  void set_verify_peer(int strict, int once, int depth);
  void default_verify_mode(int mode) { default_verify_mode_ = mode; }
  int default_verify_mode() const { return default_verify_mode_; }
  int dh_params(const char* file, int type);
  int ecdh_params(const char* file, int type);

  // The lowest protocol version a minimum-version number gives.
  static int floorFor(unsigned minTlsVersion);

 private:
  SSL_CTX* context_ = nullptr;
  int mode_ = -1;
  int default_verify_mode_ = 0;
  int have_ca_ = 0;
  static int library_init_count_;
};
