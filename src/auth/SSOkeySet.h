// SSOkeySet: the keys with which OAuth tokens are checked, by key id ("kid"): symmetric keys
// that decrypt a token's inner part (type 1, "dir") and RSA public keys that verify its
// signature (type 2, "RS256"). Stored keys are deciphered with the platform's credential utility
// while they are added; the set keeps only the resulting JWK handles, which it owns and releases
// exactly once. No key material and no deciphered text ever reaches a trace. Not thread-safe:
// its owner (SSOTokenDecryptor) keeps lookups apart from reloads.
#pragma once

#include <cjose/cjose.h>
#include <openssl/evp.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/trace/SDIBase.h"

// One stored key as read from the database.
struct DbAuthZKey {
  std::string encryptedKey;
  std::string keyID;
  int keyType = 0;        // 1 decryption key, 2 verification key
  std::string clusterID;  // empty for this cluster's keys
};

class DbAuthZKeyList {
 public:
  std::vector<DbAuthZKey> keyList;
};

// One loaded key. The empty key (empty kid, no handle, type -1) answers for a kid not loaded.
struct SSOKey {
  std::string kid;
  cjose_jwk_t* key = nullptr;  // owned by the set
  int keyType = -1;
};

class SSOkeySet {
 public:
  explicit SSOkeySet(SDIBase* trace = nullptr) : pSDI(trace) {}
  ~SSOkeySet() { reset(); }
  SSOkeySet(const SSOkeySet&) = delete;
  SSOkeySet& operator=(const SSOkeySet&) = delete;

  // Exchanges the keys of two sets; each keeps its trace object.
  void swap(SSOkeySet& other) noexcept { keyStore.swap(other.keyStore); }

  void addKey(const DbAuthZKey& dbKey);
  bool addDecryptionKey(const std::string& _key, const std::string& _kid,
                        const std::string& _clusterID);
  bool addVerificationKey(const std::string& _key, const std::string& _kid,
                          const std::string& _clusterID);

  // A stored id with ':' as it is; else "<cluster>:<id>" with a cluster; else "".
  static std::string getFinalKID(const std::string& _kid, const std::string& _clusterID);
  // The clear text of a stored key's hex form; "" when it does not decipher.
  std::string decryptKey(const std::string& _rawKey);
  // Standard base64 to its URL-safe form without padding.
  static std::string convertTobase64URL(const std::string& in);
  // A one-line base64 body of a public key inside PEM armour, 64 characters a line.
  static std::string getFormatedPublicKey(const std::string& _key);
  // An RSA key from PEM text: a public key body (wrapped first) or a private key as it is.
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> buildRSAKey(const std::string& _key,
                                                             bool isPublicKey);

  [[nodiscard]] SSOKey getKeygivenKeyID(const std::string& _kid) const;
  // The decryption key last in kid order, or the empty key.
  [[nodiscard]] SSOKey getEncryptorKey() const;
  void removeKey(const std::string& _kid);
  void reset();
  void printKeys() const;

  [[nodiscard]] bool empty() const { return keyStore.empty(); }
  [[nodiscard]] std::size_t size() const { return keyStore.size(); }

 private:
  // Stores `jwk` under `kid`, releasing the handle of a key it replaces.
  void store(const std::string& kid, cjose_jwk_t* jwk, int keyType);
  // "<what> :  <message>, file: …, function: …, line: …" of a cjose failure.
  void traceLibraryError(const char* funcName, const char* what, const cjose_err& err) const;
  // The final kid without line feeds.
  static std::string cleanKID(const std::string& _kid, const std::string& _clusterID);

  std::map<std::string, SSOKey> keyStore;
  SDIBase* pSDI;
};
