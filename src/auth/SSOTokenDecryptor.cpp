// OAuth token validation: outer signature, inner decryption, claims; the key load.
#include "auth/SSOTokenDecryptor.h"

#include <cstring>
#include <memory>

#include "auth/AuthTrace.h"
#include "auth/authenticationDB.h"

namespace {

// Deleters so that each cjose object held by a unique_ptr is released on every return path,
// whichever step ended the check.
struct JwsRelease {
  void operator()(cjose_jws_t* jws) const { cjose_jws_release(jws); }
};
struct JweRelease {
  void operator()(cjose_jwe_t* jwe) const { cjose_jwe_release(jwe); }
};
// The decrypted plaintext is freed through cjose's own deallocator.
struct CjoseFree {
  void operator()(std::uint8_t* bytes) const { cjose_get_dealloc()(bytes); }
};

// err starts zeroed, so an error cjose never filled has a null message; the trace then gets an
// empty string instead of a null pointer for %s.
const char* messageOf(const cjose_err& err) { return err.message != nullptr ? err.message : ""; }

}  // namespace

SSOTokenDecryptor::SSOTokenDecryptor() : SSOTokenDecryptor(false) {}

// keySet is built with pSDI, which works because members initialise in declaration order and pSDI
// is declared before keySet.
SSOTokenDecryptor::SSOTokenDecryptor(bool prz) : isPRZ(prz), pSDI(auth::trace()), keySet(pSDI) {}

std::size_t SSOTokenDecryptor::keyCount() {
  std::shared_lock guard(m_keysLock);
  return keySet.size();
}

// The general key table is read first; only a PRZ instance appends the PRZ table's keys to the
// same list, and both reads must succeed.
bool SSOTokenDecryptor::readKeys(SSOkeySet& keys) {
  authenticationDB database;
  DbAuthZKeyList dbKeys;
  bool whole = database.getAuthzKeys(dbKeys);
  if (whole && isPRZ) {
    whole = database.getPRZAuthzKeys(dbKeys);
  }
  SSOUtils::traceHandler(pSDI, 0, "loadKeys", "size =%d", static_cast<int>(dbKeys.keyList.size()));
  if (!whole) {
    // A partial read would pair keys that do not belong together; nothing is loaded.
    SSOUtils::traceHandler(pSDI, 0, "loadKeys",
                           "ERROR - Key tables could not be read, no key loaded");
    return false;
  }
  // Stored keys come in pairs, so an odd count, say 5, means one pair is incomplete and the whole
  // set is refused.
  if (dbKeys.keyList.size() % 2 != 0) {
    SSOUtils::traceHandler(pSDI, 0, "loadKeys", "ERROR - We should always have a pair of keys");
    return false;
  }
  for (const DbAuthZKey& key : dbKeys.keyList) {
    keys.addKey(key);
  }
  // Once the set has been given the keys, the encrypted key bytes still in the list are wiped
  // before the list is destroyed.
  for (DbAuthZKey& key : dbKeys.keyList) {
    OPENSSL_cleanse(key.encryptedKey.data(), key.encryptedKey.size());
  }
  keys.printKeys();
  return true;
}

void SSOTokenDecryptor::loadKeys() {
  std::scoped_lock reload(m_reloadLock);
  reloadLocked();
}

// The count is read before waiting for the reload lock. If it changed by the time the lock is
// held, a reload finished meanwhile. For example, two callers both see 3; the first loads and the
// count becomes 4; the second sees 4, not 3, and returns.
void SSOTokenDecryptor::loadWhenEmpty() {
  const unsigned seen = m_loads.load();
  std::scoped_lock reload(m_reloadLock);
  if (m_loads.load() == seen) {
    reloadLocked();
  }
  // Otherwise another caller loaded while this one waited.
}

void SSOTokenDecryptor::reloadLocked() {
  SSOUtils::traceHandler(pSDI, 0, "loadKeys", "Start");
  SSOkeySet fresh(pSDI);
  // A failed read resets fresh, so the set swapped in is empty, never partial; the next validation
  // that finds it empty tries the load again.
  if (!readKeys(fresh)) {
    fresh.reset();
  }
  {
    std::unique_lock guard(m_keysLock);
    keySet.swap(fresh);
  }
  // The count is raised after the swap and still under m_reloadLock, so a changed count tells
  // loadWhenEmpty that a set was swapped in after it looked.
  ++m_loads;
  SSOUtils::traceHandler(pSDI, 0, "loadKeys", "End");
  // `fresh` now holds the previous keys and releases them here, outside the key lock.
}

int SSOTokenDecryptor::token_Validate(const char* access_token, SSOTokenInfo& tokenInfo) {
  // Cleared first, so no failure path leaves claims from an earlier token in tokenInfo.
  tokenInfo.reset();
  if (access_token == nullptr) {
    printResult(kNoToken, tokenInfo);
    return kNoToken;
  }
  bool empty = false;
  {
    // The shared side is released before loadWhenEmpty, whose swap takes the exclusive side;
    // holding it across the load would deadlock this thread.
    std::shared_lock guard(m_keysLock);
    empty = keySet.empty();
  }
  if (empty) {
    loadWhenEmpty();
  }
  // When the load found no keys, the result stays kNoKeys.
  int result = kNoKeys;
  {
    // The shared side is held across both layers, so the key pointers taken from keySet stay
    // valid; a reload's swap waits until the validation ends.
    std::shared_lock guard(m_keysLock);
    if (!keySet.empty()) {
      std::string innerTokenInfo;
      result = verifyToken(access_token, innerTokenInfo);
      if (result == kOuterVerified) {
        result = extractInnerToken(innerTokenInfo, tokenInfo);
      }
    }
  }
  printResult(result, tokenInfo);
  return result;
}

int SSOTokenDecryptor::verifyToken(const char* token, std::string& innerTokenInfo) {
  cjose_err err{};
  const std::unique_ptr<cjose_jws_t, JwsRelease> jws(
      cjose_jws_import(token, std::strlen(token), &err));
  // A token cjose cannot import as a compact JWS is kMalformed; err then holds the reason traced
  // below.
  int result = kMalformed;
  if (jws) {
    cjose_jwk_t* key = nullptr;
    bool hasMaterial = false;
    result = verifyTokenHeader(reinterpret_cast<json_t*>(cjose_jws_get_protected(jws.get())), key,
                               hasMaterial);
    if (result == kHeaderAccepted) {
      // A header accepted with a null key is refused here, before cjose_jws_verify could be given
      // it.
      if (!hasMaterial) {
        result = kNoVerificationMaterial;
      } else if (!cjose_jws_verify(jws.get(), key, &err)) {
        result = kSignatureFailed;
      } else {
        result = getInnerToken(jws.get(), innerTokenInfo);
      }
    }
  }
  if (result != kOuterVerified) {
    SSOUtils::traceHandler(pSDI, 0, "verifyToken", "retVal = %d with - %s", result, messageOf(err));
  }
  return result;
}

int SSOTokenDecryptor::verifyTokenHeader(json_t* tokenHeader, cjose_jwk_t*& key,
                                         bool& hasMaterial) {
  std::string alg;
  std::string kid;
  if (!SSOUtils::getStringGivenKey(tokenHeader, "alg", alg) ||
      !SSOUtils::getStringGivenKey(tokenHeader, "kid", kid)) {
    return kHeaderIncomplete;
  }
  // Both layers come through here, and the header's alg must fit the type of the key its kid
  // names: type 1 only with "dir", type 2 only with "RS256". Any other pairing is kKeyMismatch.
  const SSOKey found = keySet.getKeygivenKeyID(kid);
  if ((found.keyType == 1 && alg == "dir") || (found.keyType == 2 && alg == "RS256")) {
    key = found.key;
    // A key can be accepted and still be null; the callers turn that into kNoVerificationMaterial
    // or kNoDecryptionMaterial.
    hasMaterial = found.key != nullptr;
    return kHeaderAccepted;
  }
  SSOUtils::traceHandler(pSDI, 0, "verifyTokenHeader", "ALGORITM=%s, KID=%s", alg.c_str(),
                         kid.c_str());
  return kKeyMismatch;
}

int SSOTokenDecryptor::getInnerToken(cjose_jws_t* tokenJWS, std::string& innerTokenInfo) {
  innerTokenInfo.clear();
  cjose_err err{};
  std::uint8_t* payload = nullptr;
  std::size_t length = 0;
  std::string reason;
  if (cjose_jws_get_plaintext(tokenJWS, &payload, &length, &err)) {
    // The payload belongs to the JWS.
    const std::string text(reinterpret_cast<const char*>(payload), length);
    // The payload belongs to the JWS and need not end in a NUL; the copy supplies the terminator
    // that the c_str parse relies on.
    innerTokenInfo = SSOUtils::getTokenPrivObject(text.c_str());
    // An empty result means the payload was not JSON or had no string "private" member.
    if (!innerTokenInfo.empty()) {
      return kOuterVerified;
    }
    reason = "UNABLE TO PARSE THE TOKEN DATA";
  } else {
    reason = messageOf(err);
  }
  SSOUtils::traceHandler(pSDI, 0, "getInnerToken", "Token PARSE fail with REASON %s  retVal=%d",
                         reason.c_str(), kMalformed);
  return kMalformed;
}

int SSOTokenDecryptor::extractInnerToken(const std::string& innertoken, SSOTokenInfo& tokenInfo) {
  cjose_err err{};
  const std::unique_ptr<cjose_jwe_t, JweRelease> jwe(
      cjose_jwe_import(innertoken.data(), innertoken.size(), &err));
  int result = kMalformed;
  if (jwe) {
    cjose_jwk_t* key = nullptr;
    bool hasMaterial = false;
    result = verifyTokenHeader(reinterpret_cast<json_t*>(cjose_jwe_get_protected(jwe.get())), key,
                               hasMaterial);
    if (result == kHeaderAccepted) {
      std::size_t length = 0;
      // Decryption is attempted only with key material; plain frees the buffer on every exit.
      std::unique_ptr<std::uint8_t, CjoseFree> plain(
          hasMaterial ? cjose_jwe_decrypt(jwe.get(), key, &length, &err) : nullptr);
      if (!hasMaterial) {
        result = kNoDecryptionMaterial;
      } else if (!plain) {
        result = kDecryptFailed;
      } else {
        result = parseTokenData(std::string(reinterpret_cast<const char*>(plain.get()), length),
                                tokenInfo);
        // The decrypted buffer is wiped before plain frees it.
        OPENSSL_cleanse(plain.get(), length);
      }
    }
  }
  if (result != kTokenValid) {
    SSOUtils::traceHandler(pSDI, 0, "extractInnerToken", "retVal=%d, Token EXTRACT fail  %s ",
                           result, messageOf(err));
  }
  return result;
}

int SSOTokenDecryptor::parseTokenData(const std::string& tokenPlain, SSOTokenInfo& tokenInfo) {
  std::string errorStr;
  if (SSOUtils::populateTokenInfo(tokenPlain.c_str(), tokenInfo, errorStr)) {
    // The claims themselves stay out of the trace: only their size is told.
    SSOUtils::traceHandler(pSDI, 0, "parseTokenData", "tokenString =[%zu bytes]",
                           tokenPlain.size());
    // Claims that parsed always carry exp; expiresIn is 0 when exp is not in the future, so exp
    // equal to now gives kExpired.
    return tokenInfo.expiresIn != 0 ? kTokenValid : kExpired;
  }
  SSOUtils::traceHandler(pSDI, 0, "parseTokenData", "parseError %s", errorStr.c_str());
  return kMalformed;
}

void SSOTokenDecryptor::printResult(int retCode, const SSOTokenInfo& tokenInfo) {
  SSOUtils::traceHandler(pSDI, 0, "result", "token_Validate result =%d", retCode);
  // The claims are traced only when populateTokenInfo accepted all of them.
  if (tokenInfo.tokenInfoset) {
    SSOUtils::printTokenInfo(pSDI, tokenInfo);
  }
}
