// The token key set: adding keys from their stored forms, lookups, release.
#include "auth/SSOkeySet.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "auth/SSOUtils.h"
#include "platform/crypto/VXMEncryption.h"

namespace {

// The largest stored key decryptKey takes, in bytes after the hex text is read.
constexpr std::size_t kMaxStoredKeyBytes = 4096;

using PKeyPtr = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

// Frees the bytes from cjose_base64url_decode with cjose's own deallocator, so the decoded key
// goes back to the allocator that made it.
struct CjoseFree {
  void operator()(std::uint8_t* bytes) const { cjose_get_dealloc()(bytes); }
};

// A big number of the key as big-endian bytes, (bits + 7) / 8 long.
std::vector<std::uint8_t> keyNumber(const EVP_PKEY* pkey, const char* name) {
  BIGNUM* number = nullptr;
  // On failure the vector is empty, and addVerificationKey then refuses the key; a number of zero
  // also gives 0 bytes and the same refusal. Example: a 2048-bit modulus gives 256 bytes, and the
  // exponent 65537 (17 bits) gives 3.
  if (EVP_PKEY_get_bn_param(pkey, name, &number) != 1) {
    return {};
  }
  std::vector<std::uint8_t> bytes((BN_num_bits(number) + 7) / 8);
  BN_bn2bin(number, bytes.data());
  BN_free(number);
  return bytes;
}

}  // namespace

void SSOkeySet::traceLibraryError(const char* funcName, const char* what,
                                  const cjose_err& err) const {
  SSOUtils::traceHandler(pSDI, 0, funcName, "%s :  %s, file: %s, function: %s, line: %ld \n", what,
                         err.message ? err.message : "", err.file ? err.file : "",
                         err.function ? err.function : "", err.line);
}

void SSOkeySet::addKey(const DbAuthZKey& dbKey) {
  // A key type other than 1 or 2 is passed over silently, and the add methods' results are
  // dropped, so a failed key shows only in the trace.
  if (dbKey.keyType == 1) {
    addDecryptionKey(dbKey.encryptedKey, dbKey.keyID, dbKey.clusterID);
  } else if (dbKey.keyType == 2) {
    addVerificationKey(dbKey.encryptedKey, dbKey.keyID, dbKey.clusterID);
  }
}

std::string SSOkeySet::getFinalKID(const std::string& _kid, const std::string& _clusterID) {
  // Examples: "c1:k7" is kept as it is, "k7" with cluster "c1" becomes "c1:k7", and "k7" with no
  // cluster gives "", which makes both add methods refuse the key.
  if (_kid.find(':') != std::string::npos) {
    return _kid;
  }
  if (!_clusterID.empty()) {
    return _clusterID + ":" + _kid;
  }
  return "";
}

std::string SSOkeySet::cleanKID(const std::string& _kid, const std::string& _clusterID) {
  std::string kid = getFinalKID(_kid, _clusterID);
  // Line feeds anywhere in the id are removed, so a kid stored with a trailing newline still
  // matches.
  kid.erase(std::remove(kid.begin(), kid.end(), '\n'), kid.end());
  return kid;
}

bool SSOkeySet::addDecryptionKey(const std::string& _key, const std::string& _kid,
                                 const std::string& _clusterID) {
  const std::string kid = cleanKID(_kid, _clusterID);
  std::string keyText = decryptKey(_key);
  if (keyText.empty() || kid.empty()) {
    SSOUtils::traceHandler(pSDI, 0, "addDecryptionKey", "Either Key ID is empty of Key is Empty\n");
    return false;
  }
  // The clear text is read as standard base64; cjose_base64url_decode reads the URL-safe form, and
  // its decoded bytes become the symmetric "oct" key.
  const std::string urlText = convertTobase64URL(keyText);
  OPENSSL_cleanse(keyText.data(), keyText.size());
  cjose_err err{};
  std::uint8_t* raw = nullptr;
  std::size_t rawLength = 0;
  cjose_jwk_t* jwk = nullptr;
  if (cjose_base64url_decode(urlText.data(), urlText.size(), &raw, &rawLength, &err)) {
    const std::unique_ptr<std::uint8_t, CjoseFree> bytes(raw);
    jwk = cjose_jwk_create_oct_spec(bytes.get(), rawLength, &err);
    // The raw bytes are wiped before the unique_ptr hands them back to cjose at the end of this
    // block.
    OPENSSL_cleanse(bytes.get(), rawLength);
  }
  // jwk stays null both when decoding fails and when the JWK cannot be made; err holds the error
  // of whichever call failed.
  if (jwk == nullptr) {
    traceLibraryError("addDecryptionKey", "Failed to add", err);
    return false;
  }
  // store releases any handle already under this kid, so reloading a kid replaces its key.
  store(kid, jwk, 1);
  SSOUtils::traceHandler(pSDI, 0, "addDecryptionKey", "Success adding key");
  return true;
}

bool SSOkeySet::addVerificationKey(const std::string& _key, const std::string& _kid,
                                   const std::string& _clusterID) {
  const std::string kid = cleanKID(_kid, _clusterID);
  // A key from another cluster (non-empty cluster id) arrives as a clear public key body and is
  // read as a public key. A key of this cluster is deciphered first and read as a PEM private key.
  const bool remote = !_clusterID.empty();
  std::string keyText = remote ? _key : decryptKey(_key);
  if (keyText.empty() || kid.empty()) {
    SSOUtils::traceHandler(pSDI, 0, "addVerificationKey",
                           "Either Key ID is empty of Key is Empty\n");
    return false;
  }
  const PKeyPtr rsa = buildRSAKey(keyText, remote);
  // The text is wiped only after buildRSAKey has parsed it, because the PEM reader needs it.
  OPENSSL_cleanse(keyText.data(), keyText.size());
  if (!rsa) {
    SSOUtils::traceHandler(pSDI, 0, "addVerificationKey", "Unable to create RSA pointer \n");
    return false;
  }
  // Only the public part travels into the JWK: a private key read from this cluster's store is
  // dropped with the EVP_PKEY.
  std::vector<std::uint8_t> e = keyNumber(rsa.get(), OSSL_PKEY_PARAM_RSA_E);
  std::vector<std::uint8_t> n = keyNumber(rsa.get(), OSSL_PKEY_PARAM_RSA_N);
  cjose_jwk_rsa_keyspec spec{};
  spec.e = e.data();
  spec.elen = e.size();
  spec.n = n.data();
  spec.nlen = n.size();
  cjose_err err{};
  // An empty exponent or modulus skips cjose entirely, so err stays zeroed for the trace below.
  cjose_jwk_t* jwk = e.empty() || n.empty() ? nullptr : cjose_jwk_create_RSA_spec(&spec, &err);
  if (jwk == nullptr) {
    traceLibraryError("addVerificationKey", "Verification Key failed with ", err);
    return false;
  }
  store(kid, jwk, 2);
  SSOUtils::traceHandler(pSDI, 0, "addVerificationKey", "Verification key set successfully");
  return true;
}

std::string SSOkeySet::decryptKey(const std::string& _rawKey) {
  // The size test comes before any buffer is sized from the input, so more than 8192 hex
  // characters are refused.
  if (_rawKey.size() / 2 > kMaxStoredKeyBytes) {
    SSOUtils::traceHandler(pSDI, 0, "decryptKey", "Error while decrypting the key");
    return "";
  }
  VXMEncryption crypto;
  // One byte more than the decoded length, for a terminator.
  std::vector<unsigned char> bytes(_rawKey.size() / 2 + 1);
  const int count =
      crypto.hexToPassword(reinterpret_cast<const unsigned char*>(_rawKey.c_str()), bytes.data());
  unsigned char* out = nullptr;
  // A non-positive count, a failed decipher and a null result all give the same trace and "".
  if (count <= 0 || !crypto.DecryptText(bytes.data(), count, &out) || out == nullptr) {
    SSOUtils::traceHandler(pSDI, 0, "decryptKey", "Error while decrypting the key");
    return "";
  }
  // The clear text is read up to its first zero byte, and only that many bytes are wiped before
  // the buffer is freed.
  std::string clear(reinterpret_cast<char*>(out));
  OPENSSL_cleanse(out, clear.size());
  std::free(out);
  return clear;
}

std::string SSOkeySet::convertTobase64URL(const std::string& in) {
  std::string out = in;
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  // Example: "ab+/==" becomes "ab-_". If every character is '=', find_last_not_of gives npos, npos
  // + 1 is 0, and the whole string is erased.
  out.erase(out.find_last_not_of('=') + 1);
  return out;
}

std::string SSOkeySet::getFormatedPublicKey(const std::string& _key) {
  std::string pem = "-----BEGIN PUBLIC KEY-----\n";
  // A 130-character body gives lines of 64, 64 and 2. Only full slices add their line feed here;
  // the line feed before the END line closes the last short line.
  for (std::size_t at = 0; at < _key.size(); at += 64) {
    const std::string slice = _key.substr(at, 64);
    pem += slice;
    if (slice.size() == 64) {
      pem += '\n';
    }
  }
  pem += "\n-----END PUBLIC KEY-----\n";
  return pem;
}

std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> SSOkeySet::buildRSAKey(const std::string& _key,
                                                                      bool isPublicKey) {
  PKeyPtr none(nullptr, EVP_PKEY_free);
  const std::string text = isPublicKey ? getFormatedPublicKey(_key) : _key;
  SSOUtils::traceHandler(
      pSDI, 0, "buildRSAKey",
      isPublicKey ? "buildRSA from public key \n" : "buildRSA from private key \n");
  // A length of -1 makes the BIO take the text up to its terminator; `text` outlives the BIO,
  // which is freed two steps later.
  BIO* bio = BIO_new_mem_buf(text.c_str(), -1);
  if (bio == nullptr) {
    SSOUtils::traceHandler(pSDI, 0, "buildRSAKey", "Unable to allocate BIO for  RSA key");
    return none;
  }
  EVP_PKEY* pkey = isPublicKey ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr)
                               : PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free_all(bio);
  // A key of any other algorithm, such as EC, is freed and reported as no key, so callers get only
  // RSA keys.
  if (pkey != nullptr && EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) {
    EVP_PKEY_free(pkey);
    pkey = nullptr;
  }
  return PKeyPtr(pkey, EVP_PKEY_free);
}

SSOKey SSOkeySet::getKeygivenKeyID(const std::string& _kid) const {
  const auto it = keyStore.find(_kid);
  // The copy shares the set's handle, so it stays valid only until that kid is replaced or removed
  // or the set is reset; a kid not loaded gives the empty key.
  return it == keyStore.end() ? SSOKey{} : it->second;
}

SSOKey SSOkeySet::getEncryptorKey() const {
  // The reverse walk of the map finds the greatest kid in string order, not the newest: "c:2"
  // comes after "c:10".
  for (auto it = keyStore.rbegin(); it != keyStore.rend(); ++it) {
    if (it->second.keyType == 1) {
      return it->second;
    }
  }
  return SSOKey{};
}

void SSOkeySet::removeKey(const std::string& _kid) {
  const auto it = keyStore.find(_kid);
  if (it != keyStore.end()) {
    // The handle is released before the entry is erased, so it is freed exactly once; an unknown
    // kid changes nothing.
    cjose_jwk_release(it->second.key);
    keyStore.erase(it);
  }
}

void SSOkeySet::reset() {
  // Each handle is released before the map is cleared; the destructor relies on this.
  for (auto& [kid, key] : keyStore) {
    cjose_jwk_release(key.key);
  }
  keyStore.clear();
}

void SSOkeySet::store(const std::string& kid, cjose_jwk_t* jwk, int keyType) {
  // operator[] makes a new entry with a null handle for a new kid, so only a replaced key is
  // released.
  SSOKey& entry = keyStore[kid];
  if (entry.key != nullptr) {
    cjose_jwk_release(entry.key);
  }
  entry = SSOKey{kid, jwk, keyType};
}

void SSOkeySet::printKeys() const {
  SSOUtils::traceHandler(pSDI, 0, "printKeys", "--- Key Store Start --");
  for (const auto& [kid, key] : keyStore) {
    cjose_err err{};
    SSOUtils::traceHandler(pSDI, 0, "printKeys", "\tkid     :%s", kid.c_str());
    SSOUtils::traceHandler(pSDI, 0, "printKeys", "\tkeyType :%d", key.keyType);
    SSOUtils::traceHandler(pSDI, 0, "printKeys", "\tkeyKTY  :%d",
                           static_cast<int>(cjose_jwk_get_kty(key.key, &err)));
    SSOUtils::traceHandler(pSDI, 0, "printKeys", "----------------------------------");
  }
  SSOUtils::traceHandler(pSDI, 0, "printKeys", "--- Key Store End --");
}
