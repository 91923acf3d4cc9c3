// Everything of the TLS family that uses SRP, which OpenSSL 3 deprecates: the listeners'
// verifier records, the server and client callbacks, the client set-up and the session's SRP
// user. This one file is compiled with deprecation warnings silenced.
#include <openssl/srp.h>
#include <openssl/ssl.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "net/SdlSSLTCPConnection.h"
#include "net/SdlSSLTCPConnector.h"
#include "net/SdlSSLTCPListener.h"

namespace {

// One record per listener instance number: a verifier base plus an optional callback that supplies
// passwords for users missing from the base.
struct srp_rec {
  SRP_VBASE* vbase = nullptr;
  SdlSSLTCPListener::TransientUserCallback transientUserCallback = nullptr;
};

std::mutex srpMutex;
// Keyed by instance number. Entries are made by CreateSRPRec and removed by DeleteSRPRec.
std::map<unsigned, srp_rec> srp_recs;  // guarded by srpMutex

// Nulls the pointer after freeing, so a record can be freed again or refilled without a double
// free.
void freeBase(srp_rec& rec) {
  if (rec.vbase != nullptr) {
    SRP_VBASE_free(rec.vbase);
    rec.vbase = nullptr;
  }
}

}  // namespace

bool SdlSSLTCPListener::CreateSRPRec(unsigned index, const char* vfile, const char* userseed,
                                     TransientUserCallback callback) {
  std::scoped_lock guard(srpMutex);
  // operator[] makes the record on first use. Any earlier base for the same index is freed before
  // the new one is built.
  srp_rec& rec = srp_recs[index];
  freeBase(rec);
  rec.vbase = SRP_VBASE_new(const_cast<char*>(userseed));
  if (rec.vbase == nullptr) {
    return false;
  }
  // With a null vfile the base stays empty, so only the transient callback can serve logins. If
  // loading fails, the record keeps a null base and whatever callback it had before.
  if (vfile != nullptr && SRP_VBASE_init(rec.vbase, const_cast<char*>(vfile)) != SRP_NO_ERROR) {
    freeBase(rec);
    return false;
  }
  rec.transientUserCallback = callback;
  return true;
}

void SdlSSLTCPListener::DeleteSRPRec(unsigned index) {
  std::scoped_lock guard(srpMutex);
  auto it = srp_recs.find(index);
  if (it != srp_recs.end()) {
    freeBase(it->second);
    srp_recs.erase(it);
  }
}

// Returns a new reference (get1) that the caller must free with SRP_user_pwd_free. It returns null
// for an unknown index, a record without a base, or a null login.
SRP_user_pwd* SdlSSLTCPListener::GetSRPUser(unsigned index, const char* login) {
  std::scoped_lock guard(srpMutex);
  auto it = srp_recs.find(index);
  if (it == srp_recs.end() || it->second.vbase == nullptr || login == nullptr) {
    return nullptr;
  }
  return SRP_VBASE_get1_by_user(it->second.vbase, const_cast<char*>(login));
}

bool SdlSSLTCPListener::GetTransientUser(unsigned index, const char* login, char* pwd,
                                         size_t size) {
  std::scoped_lock guard(srpMutex);
  auto it = srp_recs.find(index);
  if (it == srp_recs.end() || it->second.transientUserCallback == nullptr) {
    return false;
  }
  // The callback runs while srpMutex is held. Since std::mutex is not recursive, calling any of
  // these record functions from inside it would deadlock.
  return it->second.transientUserCallback(login, pwd, size);
}

bool SdlSSLTCPListener::setSRPServer(SSL_CTX* ctx, unsigned index) {
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  // The instance number travels as the callback argument itself, not as a pointer to memory.
  if (SSL_CTX_set_srp_cb_arg(ctx, reinterpret_cast<void*>(static_cast<uintptr_t>(index))) != 1) {
    return false;
  }
  return SSL_CTX_set_srp_username_callback(ctx, &SdlSSLTCPConnection::srp_server_cb) == 1;
}

int SdlSSLTCPConnection::srp_server_cb(SSL* s, int* ad, void* arg) {
  // Looks the login up in the verifier base first; a user found there is served from stored
  // verifier values.
  const unsigned index = static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg));
  const char* login = SSL_get_srp_username(s);
  if (login == nullptr) {
    return SSL3_AL_FATAL;
  }
  if (SRP_user_pwd* user = SdlSSLTCPListener::GetSRPUser(index, login)) {
    const int set = SSL_set_srp_server_param(s, user->N, user->g, user->s, user->v, user->info);
    SRP_user_pwd_free(user);
    if (set < 0) {
      *ad = SSL_AD_INTERNAL_ERROR;
      return SSL3_AL_FATAL;
    }
    return SSL_ERROR_NONE;
  }
  // Users missing from the base fall back to the transient callback. The password buffer is zeroed
  // first and cleansed afterwards, whether or not a password was found.
  char password[512] = {};
  const bool known = SdlSSLTCPListener::GetTransientUser(index, login, password, sizeof password);
  const int set = known ? SSL_set_srp_server_param_pw(s, login, password, nullptr) : -1;
  OPENSSL_cleanse(password, sizeof password);
  // An unknown user, or a password that OpenSSL rejects, aborts the handshake with a fatal alert.
  return set < 0 ? SSL3_AL_FATAL : SSL_ERROR_NONE;
}

char* SdlSSLTCPConnection::srp_client_cb(SSL*, void* arg) {
  const auto* pwd = static_cast<const SdlStringBuffer*>(arg);
  // OpenSSL frees the returned string, so a heap copy is handed over. A null argument yields an
  // empty password.
  return OPENSSL_strdup(pwd != nullptr ? pwd->text() : "");
}

// Caches the last name seen, so the returned pointer stays valid after the session is gone. Until
// a name has been seen it returns an empty string.
const char* SdlSSLTCPConnection::getSRPUser() {
  const char* user = mSSL != nullptr ? SSL_get_srp_username(mSSL) : nullptr;
  if (user != nullptr) {
    mSRPUser = user;
  }
  return mSRPUser.c_str();
}

// Returns null on success or a fixed error text naming the step that failed. The SRP cipher list
// replaces any earlier cipher list on the context.
const char* SdlSSLTCPConnector::setSRPClient(SSL_CTX* ctx, const char* user, SdlStringBuffer* pwd) {
  // SRP exists in TLS 1.2 and below only: without this cap the session would be TLS 1.3.
  SSL_CTX_set_max_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_set_cipher_list(ctx, "SRP") != 1) {
    return "createConnection - unable to set SRP cipher";
  }
  if (SSL_CTX_set_srp_username(ctx, const_cast<char*>(user)) != 1) {
    return "createConnection - unable to set SRP username";
  }
  if (SSL_CTX_set_srp_cb_arg(ctx, pwd) != 1 ||
      SSL_CTX_set_srp_client_pwd_callback(ctx, &SdlSSLTCPConnection::srp_client_cb) != 1) {
    return "createConnection - unable to set SRP callback";
  }
  return nullptr;
}
