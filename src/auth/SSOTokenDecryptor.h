// SSOTokenDecryptor: checks the OAuth bearer token a device presents with an HTTPS configuration
// request. The token is a compact JWS signed RS256 by a verification key whose payload's
// "private" member is a compact JWE ("dir") under a decryption key; the JWE holds the claims.
// token_Validate answers a result code (kTokenValid when the token is good) and the claims.
//
// Threads: validations run on the HTTP builders' threads, several at once, under the shared side
// of the key lock; a reload builds the new set apart and swaps it in under the exclusive side, so
// no validation sees a half-loaded set. Reloads are serialised: two validations that both find
// the set empty load it once. Neither a key nor a token is ever traced.
#pragma once

#include <jansson.h>

#include <cjose/cjose.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "auth/SSOUtils.h"
#include "auth/SSOkeySet.h"

class SSOTokenDecryptor {
 public:
  enum Result {
    kNoToken = 2,
    kSignatureFailed = 3,
    kNoVerificationMaterial = 4,
    kHeaderIncomplete = 5,
    kMalformed = 6,
    kNoDecryptionMaterial = 7,
    kDecryptFailed = 8,
    kExpired = 9,
    kKeyMismatch = 10,
    kNoKeys = 12,
    kTokenValid = 13,
  };

  SSOTokenDecryptor();
  explicit SSOTokenDecryptor(bool isPRZ);
  ~SSOTokenDecryptor() = default;
  SSOTokenDecryptor(const SSOTokenDecryptor&) = delete;
  SSOTokenDecryptor& operator=(const SSOTokenDecryptor&) = delete;

  // Replaces the key set with the keys now in the database. A read that fails, or an odd number
  // of stored keys, leaves the set empty.
  void loadKeys();
  int token_Validate(const char* access_token, SSOTokenInfo& tokenInfo);

  // How many keys are loaded (for the service's traces and tests).
  [[nodiscard]] std::size_t keyCount();

 private:
  static constexpr int kHeaderAccepted = 11;
  static constexpr int kOuterVerified = 1;

  // Loads keys when the set is empty, once for every group of callers that found it empty.
  void loadWhenEmpty();
  // Reads the keys into a new set and swaps it in; the caller holds m_reloadLock.
  void reloadLocked();
  // Builds the set from the database into `keys`; false when the read failed or was refused.
  bool readKeys(SSOkeySet& keys);

  // The steps; the caller holds the shared side of m_keysLock.
  int verifyToken(const char* token, std::string& innerTokenInfo);
  int verifyTokenHeader(json_t* tokenHeader, cjose_jwk_t*& key, bool& hasMaterial);
  int getInnerToken(cjose_jws_t* tokenJWS, std::string& innerTokenInfo);
  int extractInnerToken(const std::string& innertoken, SSOTokenInfo& tokenInfo);
  int parseTokenData(const std::string& tokenPlain, SSOTokenInfo& tokenInfo);
  void printResult(int retCode, const SSOTokenInfo& tokenInfo);

  bool isPRZ;
  SDIBase* pSDI;
  std::shared_mutex m_keysLock;  // shared: validations; exclusive: swapping in a loaded set
  std::mutex m_reloadLock;       // one reload at a time
  std::atomic<unsigned> m_loads{0};
  SSOkeySet keySet;  // guarded by m_keysLock
};
