// Keys and tokens made at test time: an RSA signing key (its PEM form is what the key table
// stores enciphered), a symmetric key (stored as enciphered base64 text), and tokens minted with
// cjose in the shape the validator reads: an RS256 JWS whose payload's "private" member is a
// "dir" JWE of the claims. Used by the validator's own tests and by the end-to-end tests that
// fetch with a bearer token; nothing here is ever written to the repository.
#pragma once

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cjose/cjose.h>
#include <jansson.h>

#include <memory>
#include <string>
#include <vector>

namespace qtftp::test {

// Standard and URL-safe base64 without line breaks.
inline std::string base64(const std::vector<unsigned char>& bytes, bool url = false) {
  char* out = nullptr;
  std::size_t length = 0;
  cjose_err err{};
  const bool ok = url ? cjose_base64url_encode(bytes.data(), bytes.size(), &out, &length, &err)
                      : cjose_base64_encode(bytes.data(), bytes.size(), &out, &length, &err);
  EXPECT_TRUE(ok);
  std::string text(out, length);
  cjose_get_dealloc()(out);
  return text;
}

inline std::string base64Url(const std::string& text) {
  return base64(std::vector<unsigned char>(text.begin(), text.end()), true);
}

class RsaKey {
 public:
  explicit RsaKey(unsigned bits = 2048) : m_pkey(EVP_RSA_gen(bits), EVP_PKEY_free) {
    EXPECT_NE(m_pkey, nullptr);
  }
  // The private key in PEM (PKCS#8) form.
  std::string privatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, m_pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio);
  }
  // The one-line base64 body of the public key's SubjectPublicKeyInfo.
  std::string publicBody() const {
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(m_pkey.get(), &der);
    std::string body = base64(std::vector<unsigned char>(der, der + length));
    OPENSSL_free(der);
    return body;
  }
  // The key as a cjose JWK with its private parts, for signing.
  cjose_jwk_t* signingJwk() const {
    std::vector<std::vector<std::uint8_t>> parts;
    for (const char* name :
         {OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_D,
          OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
          OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}) {
      BIGNUM* number = nullptr;
      EXPECT_EQ(EVP_PKEY_get_bn_param(m_pkey.get(), name, &number), 1);
      std::vector<std::uint8_t> bytes(BN_num_bytes(number));
      BN_bn2bin(number, bytes.data());
      BN_free(number);
      parts.push_back(std::move(bytes));
    }
    cjose_jwk_rsa_keyspec spec{};
    spec.e = parts[0].data(), spec.elen = parts[0].size();
    spec.n = parts[1].data(), spec.nlen = parts[1].size();
    spec.d = parts[2].data(), spec.dlen = parts[2].size();
    spec.p = parts[3].data(), spec.plen = parts[3].size();
    spec.q = parts[4].data(), spec.qlen = parts[4].size();
    spec.dp = parts[5].data(), spec.dplen = parts[5].size();
    spec.dq = parts[6].data(), spec.dqlen = parts[6].size();
    spec.qi = parts[7].data(), spec.qilen = parts[7].size();
    cjose_err err{};
    cjose_jwk_t* jwk = cjose_jwk_create_RSA_spec(&spec, &err);
    EXPECT_NE(jwk, nullptr) << (err.message ? err.message : "");
    return jwk;
  }

 private:
  static std::string drain(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return text;
  }
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> m_pkey;
};

// 32 random bytes.
inline std::vector<unsigned char> randomKey() {
  std::vector<unsigned char> key(32);
  EXPECT_EQ(RAND_bytes(key.data(), static_cast<int>(key.size())), 1);
  return key;
}

struct JwkRelease {
  void operator()(cjose_jwk_t* jwk) const { cjose_jwk_release(jwk); }
};
using JwkPtr = std::unique_ptr<cjose_jwk_t, JwkRelease>;

inline JwkPtr octJwk(const std::vector<unsigned char>& key) {
  cjose_err err{};
  return JwkPtr(cjose_jwk_create_oct_spec(key.data(), key.size(), &err));
}

inline cjose_header_t* header(const std::string& alg, const std::string& kid,
                              const char* enc = nullptr) {
  cjose_err err{};
  cjose_header_t* h = cjose_header_new(&err);
  if (!alg.empty()) {
    cjose_header_set(h, CJOSE_HDR_ALG, alg.c_str(), &err);
  }
  if (!kid.empty()) {
    cjose_header_set(h, CJOSE_HDR_KID, kid.c_str(), &err);
  }
  if (enc != nullptr) {
    cjose_header_set(h, CJOSE_HDR_ENC, enc, &err);
  }
  return h;
}

// The compact JWE of `plain` under `key` with "dir" (or the given inner header fields).
inline std::string innerToken(const std::vector<unsigned char>& key, const std::string& kid,
                              const std::string& plain, const std::string& alg = "dir") {
  const JwkPtr jwk = octJwk(key);
  cjose_header_t* h = header(alg, kid, CJOSE_HDR_ENC_A256GCM);
  cjose_err err{};
  cjose_jwe_t* jwe = cjose_jwe_encrypt(jwk.get(), h, reinterpret_cast<const uint8_t*>(plain.data()),
                                       plain.size(), &err);
  cjose_header_release(h);
  EXPECT_NE(jwe, nullptr) << (err.message ? err.message : "");
  char* compact = cjose_jwe_export(jwe, &err);
  std::string text = compact;
  cjose_get_dealloc()(compact);
  cjose_jwe_release(jwe);
  return text;
}

// The compact JWS of `payload` signed with `signer` under the given header fields.
inline std::string outerToken(cjose_jwk_t* signer, const std::string& alg, const std::string& kid,
                              const std::string& payload) {
  cjose_header_t* h = header(alg, kid);
  cjose_err err{};
  cjose_jws_t* jws = cjose_jws_sign(signer, h, reinterpret_cast<const uint8_t*>(payload.data()),
                                    payload.size(), &err);
  cjose_header_release(h);
  EXPECT_NE(jws, nullptr) << (err.message ? err.message : "");
  const char* compact = nullptr;
  cjose_jws_export(jws, &compact, &err);
  std::string text = compact;
  cjose_jws_release(jws);
  return text;
}

// {"private": "<inner>"}
inline std::string privatePayload(const std::string& inner) {
  json_t* object = json_pack("{s:s}", "private", inner.c_str());
  char* text = json_dumps(object, JSON_COMPACT);
  std::string payload = text;
  std::free(text);
  json_decref(object);
  return payload;
}

// The claims of a token for `subject` that expires at `exp` (seconds since the epoch), with
// `extra` members (each starting with ',') after the six the validator requires.
inline std::string tokenClaims(const std::string& subject, long long exp,
                               const std::string& extra = "") {
  return "{\"exp\":" + std::to_string(exp) + ",\"sub\":\"" + subject +
         "\",\"ctyp\":\"access\",\"ccid\":\"client1\",\"iss\":\"c1\","
         "\"scopes\":[\"a\",\"b\"]" +
         extra + "}";
}

// A whole token: `claims` encrypted under `secret` (inner kid `decKid`), signed RS256 by
// `signer` (outer kid `sigKid`).
inline std::string signedToken(cjose_jwk_t* signer, const std::string& sigKid,
                               const std::vector<unsigned char>& secret, const std::string& decKid,
                               const std::string& claims) {
  return outerToken(signer, "RS256", sigKid, privatePayload(innerToken(secret, decKid, claims)));
}

}  // namespace qtftp::test
