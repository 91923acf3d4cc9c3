// Real keys and certificates for the trust tests, made with the TLS library: RSA keys of any
// size, EC keys, X.509 certificates with chosen names, serial numbers, alternative names and
// validity, written as PEM or DER files; the service's signer installed under a test root; and
// the openssl command line run on files.
#pragma once

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "trust/EnvelopeWriter.h"
#include "trust/OpenSslPtr.h"

namespace qtftp::test {

// EVP_RSA_gen gives null on failure. PKeyPtr owns the key either way.
inline trust::PKeyPtr makeRsaKey(unsigned bits) { return trust::PKeyPtr(EVP_RSA_gen(bits)); }

// An EC key on the P-256 curve.
inline trust::PKeyPtr makeEcKey() { return trust::PKeyPtr(EVP_EC_gen("P-256")); }

// A certificate's description. An empty issuer makes makeCert copy the subject into the issuer
// name. Validity runs from notBeforeDays to notAfterDays days from now, so the defaults make a
// certificate valid from one day back for a year.
struct CertSpec {
  std::vector<std::pair<std::string, std::string>> subject = {{"CN", "node1"}};
  std::vector<std::pair<std::string, std::string>> issuer;  // empty: self-signed
  // Big-endian bytes of the serial number. The default {0x01, 0x23} gives serial 0x0123 = 291.
  std::vector<unsigned char> serial = {0x01, 0x23};
  std::string altNames;  // e.g. "DNS:a.example,IP:10.1.2.3"
  long notBeforeDays = -1;
  long notAfterDays = 365;
  const EVP_MD* digest = EVP_sha256();
};

// Each pair is appended as a text entry, in the order given, so the order of the pairs is the
// order of the name's entries. A length of -1 means the value is read up to its terminating zero.
inline void fillName(X509_NAME* name,
                     const std::vector<std::pair<std::string, std::string>>& parts) {
  for (const auto& [key, value] : parts) {
    X509_NAME_add_entry_by_txt(name, key.c_str(), MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
  }
}

// A certificate for `key`, signed by `signer` (the key itself when null).
inline trust::X509Ptr makeCert(EVP_PKEY* key, const CertSpec& spec, EVP_PKEY* signer = nullptr) {
  trust::X509Ptr cert(X509_new());
  // The version field counts from zero, so 2 marks an X.509 version 3 certificate, which the
  // extensions below need.
  X509_set_version(cert.get(), 2);
  BIGNUM* serial = BN_bin2bn(spec.serial.data(), static_cast<int>(spec.serial.size()), nullptr);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()));
  BN_free(serial);
  // Days become seconds from now. For example, notBeforeDays -1 gives -86400, one day in the past.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.notBeforeDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.notAfterDays * 86400);
  X509_set_pubkey(cert.get(), key);
  fillName(X509_get_subject_name(cert.get()), spec.subject);
  fillName(X509_get_issuer_name(cert.get()), spec.issuer.empty() ? spec.subject : spec.issuer);
  if (!spec.altNames.empty()) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject in the extension context, so altNames is parsed
    // against this certificate alone.
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    X509_EXTENSION* ext =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, spec.altNames.c_str());
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  EVP_PKEY* by = signer != nullptr ? signer : key;
  // Ed25519 keys must be signed with a null digest. Every other key type uses spec.digest.
  X509_sign(cert.get(), by, EVP_PKEY_is_a(by, "ED25519") ? nullptr : spec.digest);
  return cert;
}

inline std::vector<unsigned char> toDer(X509* cert) {
  // The first call only measures the encoding. The second writes it, moving `out` forward, so a
  // separate pointer is used and the vector's start is left as is.
  std::vector<unsigned char> der(static_cast<std::size_t>(i2d_X509(cert, nullptr)));
  unsigned char* out = der.data();
  i2d_X509(cert, &out);
  return der;
}

inline std::string toPem(X509* cert) {
  // The PEM text is written into a memory BIO. `data` points into the BIO, so it is copied into
  // the string before the BIO is freed at return.
  trust::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

inline std::string privatePem(EVP_PKEY* key) {
  trust::BioPtr bio(BIO_new(BIO_s_mem()));
  // A null cipher and passphrase write the private key unencrypted.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// PEM "RSA PUBLIC KEY" (PKCS#1), the form a device row holds.
inline std::string rsaPublicPkcs1Pem(EVP_PKEY* key) {
  trust::BioPtr bio(BIO_new(BIO_s_mem()));
  OSSL_ENCODER_CTX* enc =
      OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr);
  OSSL_ENCODER_to_bio(enc, bio.get());
  OSSL_ENCODER_CTX_free(enc);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

inline std::string publicPem(EVP_PKEY* key) {
  trust::BioPtr bio(BIO_new(BIO_s_mem()));
  // SubjectPublicKeyInfo form, the PEM "PUBLIC KEY" block, unlike rsaPublicPkcs1Pem.
  PEM_write_bio_PUBKEY(bio.get(), key);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

inline void writeBytes(const std::filesystem::path& path, const void* data, std::size_t length,
                       unsigned mode = 0644) {
  // Missing parent directories are created. The file is truncated and closed before chmod, so the
  // mode is set on the finished file.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
  out.close();
  ::chmod(path.c_str(), mode);
}

inline void writeText(const std::filesystem::path& path, const std::string& text,
                      unsigned mode = 0644) {
  writeBytes(path, text.data(), text.size(), mode);
}

// A file that cannot be opened reads as an empty vector, because the stream iterators start at
// end.
inline std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A signer: its key, its certificate (issued by a test CA) installed where the service reads it.
struct TestSigner {
  trust::PKeyPtr key;
  trust::X509Ptr cert;
};

// The issuer name is set to the CA's name, but makeCert gets no separate signer, so the
// certificate is signed with the signer's own key. The subject's four parts are the ones the
// update test expects to read back in the envelope.
inline TestSigner installSigner(unsigned bits, bool itlSigner = false,
                                const std::string& commonName = "node1.example") {
  TestSigner signer{makeRsaKey(bits), nullptr};
  CertSpec spec;
  spec.subject = {{"CN", commonName}, {"OU", "VTG"}, {"O", "Example"}, {"C", "US"}};
  spec.issuer = {{"CN", "Example CA"}, {"O", "Example"}};
  spec.serial = {0x4A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};
  signer.cert = makeCert(signer.key.get(), spec);
  // The private key goes to the signer's key path with mode 0600. The certificate goes to its
  // certificate path in DER.
  const SignerFiles files = EnvelopeWriter::signerFiles(itlSigner);
  writeText(files.privateKey, privatePem(signer.key.get()), 0600);
  const auto der = toDer(signer.cert.get());
  writeBytes(files.certificate, der.data(), der.size());
  return signer;
}

// Enterprise parameters of a test: a map, read as the service's cache would.
class MapParameters : public TrustParameters {
 public:
  explicit MapParameters(std::map<std::string, int> values) : m_values(std::move(values)) {}
  // A name missing from the map gives defaultValue. With setParameters({}), every lookup falls
  // back to its default.
  int number(const char* name, int defaultValue) override {
    auto it = m_values.find(name);
    return it == m_values.end() ? defaultValue : it->second;
  }

 private:
  std::map<std::string, int> m_values;
};

inline void setParameters(std::map<std::string, int> values) {
  // Replaces the parameters the envelope writer reads.
  EnvelopeWriter::setParameters(std::make_unique<MapParameters>(std::move(values)));
}

// Runs a shell command line; its exit status and its standard output.
inline std::pair<int, std::string> runCommand(const std::string& command) {
  std::string output;
  // Standard error is redirected into the pipe, so the output holds both streams.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return {-1, ""};
  }
  char buffer[512];
  std::size_t n = 0;
  // Reads until fread returns 0, at end of output or on an error.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  // An exit status of -1 means the child did not exit normally, for example when it was killed by
  // a signal. It is also -1 when popen failed above.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Two lowercase digits per byte, high nibble first. For example, {0x4A, 0x01} gives "4a01".
inline std::string hex(const std::vector<unsigned char>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace qtftp::test
