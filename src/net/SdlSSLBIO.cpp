// BIO method functions over the TLS connection's record read and write.
#include "net/SdlSSLBIO.h"

#include <cstring>
#include <mutex>

#include "net/SdlSSLTCPConnection.h"

namespace {

// A BIO type id of its own, flagged as a source/sink BIO.
constexpr int kBioType = 1046 | BIO_TYPE_SOURCE_SINK;
// This control code hands the connection to the BIO through BIO_ctrl.
constexpr int kAttach = BIO_C_SET_FILE_PTR;  // 106

// Gives null until the attach command has set init to 1, so read and write then fail with -1.
SdlSSLTCPConnection* connectionOf(BIO* bio) {
  return BIO_get_init(bio) != 0 ? static_cast<SdlSSLTCPConnection*>(BIO_get_data(bio)) : nullptr;
}

}  // namespace

// Built once on the first call and shared by every BIO made here. The table is never freed.
const BIO_METHOD* sdlSSLBIOMethods() {
  static BIO_METHOD* methods = [] {
    BIO_METHOD* m = BIO_meth_new(kBioType, "SDL_Asynch_BIO");
    BIO_meth_set_write(m, &sdlSSLBIOWrite);
    BIO_meth_set_read(m, &sdlSSLBIORead);
    BIO_meth_set_puts(m, &sdlSSLBIOPuts);
    BIO_meth_set_ctrl(m, &sdlSSLBIOCtrl);
    // The cast picks the BIO* overload, since sdlSSLBIONew is overloaded.
    BIO_meth_set_create(m, static_cast<int (*)(BIO*)>(&sdlSSLBIONew));
    BIO_meth_set_destroy(m, &sdlSSLBIOFree);
    return m;
  }();
  return methods;
}

// Attaches with BIO_NOCLOSE, so freeing the BIO leaves the connection's state untouched.
BIO* sdlSSLBIONew(SdlSSLTCPConnection* connection) {
  BIO* bio = BIO_new(sdlSSLBIOMethods());
  if (bio != nullptr) {
    BIO_ctrl(bio, kAttach, BIO_NOCLOSE, connection);
  }
  return bio;
}

int sdlSSLBIONew(BIO* bio) {
  BIO_set_init(bio, 0);
  BIO_set_data(bio, nullptr);
  BIO_clear_flags(bio, ~0);
  return 1;
}

// Detaches only when the shutdown flag is set. The connection object is never deleted here.
int sdlSSLBIOFree(BIO* bio) {
  if (bio == nullptr) {
    return 0;
  }
  if (BIO_get_shutdown(bio) != 0) {
    BIO_set_init(bio, 0);
    BIO_set_data(bio, nullptr);
    BIO_clear_flags(bio, ~0);
  }
  return 1;
}

int sdlSSLBIORead(BIO* bio, char* buffer, int length) {
  // Clearing stale retry flags first means a retry is reported only for this call.
  BIO_clear_retry_flags(bio);
  SdlSSLTCPConnection* connection = connectionOf(bio);
  if (connection == nullptr || buffer == nullptr || length <= 0) {
    return -1;
  }
  bool retry = false;
  const int n = connection->sslBIORead(buffer, length, retry);
  // A negative count with retry set marks the BIO retry-read, so OpenSSL treats it as would-block
  // rather than an error.
  if (n < 0 && retry) {
    BIO_set_retry_read(bio);
  }
  return n;
}

int sdlSSLBIOWrite(BIO* bio, const char* buffer, int length) {
  BIO_clear_retry_flags(bio);
  SdlSSLTCPConnection* connection = connectionOf(bio);
  if (connection == nullptr || buffer == nullptr || length <= 0) {
    return -1;
  }
  bool retry = false;
  const int n = connection->sslBIOWrite(buffer, length, retry);
  if (n < 0 && retry) {
    BIO_set_retry_write(bio);
  }
  return n;
}

// text must be non-null for strlen. Empty text gives length 0, and the write returns -1.
int sdlSSLBIOPuts(BIO* bio, const char* text) {
  return sdlSSLBIOWrite(bio, text, static_cast<int>(std::strlen(text)));
}

long sdlSSLBIOCtrl(BIO* bio, int command, long number, void* pointer) {
  switch (command) {
    case BIO_CTRL_GET_CLOSE:
      return BIO_get_shutdown(bio);
    case BIO_CTRL_SET_CLOSE:
      BIO_set_shutdown(bio, static_cast<int>(number));
      return 1;
    case BIO_CTRL_FLUSH:
    // Flush and dup report success without doing anything. Unknown commands return 0.
    case BIO_CTRL_DUP:
      return 1;
    case kAttach:
      BIO_set_shutdown(bio, static_cast<int>(number));
      BIO_set_data(bio, pointer);
      BIO_set_init(bio, 1);
      return 1;
    default:
      return 0;
  }
}
