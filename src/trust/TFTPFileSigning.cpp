/*
 * Signs files for TFTP delivery and encrypts them for devices, filling an EnvelopeWriter supplied
 * by the caller. SignTFTPFile takes its content from a buffer or an open file and has the writer
 * build a header. It signs header and content with the signer's RSA key from the signing-key
 * cache, inserts the signature, and returns header followed by content. EncryptTFTPFile encrypts a
 * buffer with AES-128-CBC under a configured key or a fresh random key, which setEncryptedKey
 * wraps. It then records the IV, padding and plaintext hash in the writer. Requests from
 * kSecureProxyPort pass through both functions unchanged.
 */
#include "trust/TFTPFileSigning.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "trust/OpenSslPtr.h"
#include "trust/SigningKeyCache.h"
#include "trust/TrustFiles.h"

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;

// Longest envelope file name that is kept; see envelopeName.
constexpr std::size_t kNameMax = 259;
// AES-128 key length in bytes; a configured key must supply exactly this many, that is 32 hex
// digits.
constexpr std::size_t kContentKeyBytes = 16;
// keySource value for a configured key, set for publickeyfrom 3; it skips random key generation
// and key wrapping.
constexpr int kConfiguredKeySource = 2;

// The envelope's file name: at most 259 characters, ".sgn" added (when it fits) except for the
// main trust list, whose envelope always names itself.
std::string envelopeName(const std::string& filename) {
  // A 300-character name is cut to 259 and gets no suffix, since 259 + 4 > 259. A 255-character
  // name gets ".sgn" and ends at exactly 259.
  std::string name = filename.substr(0, kNameMax);
  if (filename != EnvelopeWriter::kMainTrustList && name.size() + 4 <= kNameMax) {
    name += ".sgn";
  }
  return name;
}

bool sign(EnvelopeWriter& env, const EVP_MD* digest, std::span<const unsigned char> content,
          std::vector<unsigned char>& signature) {
  tracef(kDetail, "SignTFTPFile - isITLsign - %s", env.signer.itlSigner ? "true" : "false");
  trust::KeyFileError error = trust::KeyFileError::None;
  // Kept parsed while its file is unchanged; the file is looked at again for every signing.
  const trust::SigningKeyPtr key = trust::signingKey(env.signer.files.privateKey, error);
  if (error == trust::KeyFileError::Missing || error == trust::KeyFileError::CannotOpen ||
      error == trust::KeyFileError::OpenToOthers) {
    tracef(kError, "%s",
           env.signer.itlSigner ? "error loading ITLRecovery Private Key file"
                                : "error loading Tftp Private Key file");
    return false;
  }
  // Only RSA keys are accepted, because the padding set below is RSA PKCS#1 v1.5.
  if (!key || !key->isRsa()) {
    tracef(kError, "error reading Tftp Private Key file");
    return false;
  }
  // SHA-1 under FIPS is only traced; signing still goes ahead.
  if (EVP_default_properties_is_fips_enabled(nullptr) && EVP_MD_is_a(digest, "SHA1")) {
    tracef(kError,
           "'TFTP File Signature Algorithm' is configured with the value 'SHA1' which is not FIPS "
           "compliant in the current version of the Vexa.");
  }
  trust::MdCtxPtr ctx(EVP_MD_CTX_new());
  // keyCtx belongs to ctx once EVP_DigestSignInit fills it in, so it is not freed here. The
  // padding must be set after init and before the first update.
  EVP_PKEY_CTX* keyCtx = nullptr;
  if (!ctx || EVP_DigestSignInit(ctx.get(), &keyCtx, digest, nullptr, key->key()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(keyCtx, RSA_PKCS1_PADDING) <= 0) {
    tracef(kError, "EVP_SignInit - error");
    return false;
  }
  // The signature covers the first totalHeaderLength bytes of the header, followed by the content;
  // empty content adds nothing.
  if (EVP_DigestSignUpdate(ctx.get(), env.totalHeader.data(),
                           static_cast<std::size_t>(env.totalHeaderLength)) != 1 ||
      (!content.empty() && EVP_DigestSignUpdate(ctx.get(), content.data(), content.size()) != 1)) {
    tracef(kError, "EVP_SignUpdate - Error");
    return false;
  }
  std::size_t length = 0;
  // The first call only asks for the maximum signature size and the second writes the signature.
  // The vector is then cut to the length actually written.
  if (EVP_DigestSignFinal(ctx.get(), nullptr, &length) != 1) {
    tracef(kError, "EVP_SignFinal: failed.\n");
    return false;
  }
  signature.resize(length);
  if (EVP_DigestSignFinal(ctx.get(), signature.data(), &length) != 1) {
    tracef(kError, "EVP_SignFinal: failed.\n");
    return false;
  }
  signature.resize(length);
  // The header's length counts the signature by the key-size flag read at start(); a key file
  // replaced since then would make a header whose length is wrong, so such a file is not signed.
  if (static_cast<int>(length) != EnvelopeWriter::getSigLen(env.signer.signatureModulus)) {
    tracef(kError, "signature of %d bytes does not match the signer's key-size flag %d",
           static_cast<int>(length), env.signer.signatureModulus);
    return false;
  }
  tracef(kDetail, "Envelope size (without signature) = %d, Signature size = %d",
         env.totalHeaderLength, static_cast<int>(length));
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  // Lower-casing lets 'B' and 'b' both give 11; anything outside 0-9 and a-f returns -1.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// A configured content key: exactly 32 hexadecimal digits (either case); trailing blanks and
// line ends are ignored. Anything else is no key.
bool configuredKey(const std::string& text, std::array<unsigned char, kContentKeyBytes>& key) {
  // Only trailing whitespace is removed; a leading blank or one in the middle makes the length
  // check or a digit check fail.
  std::string digits = text;
  while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back()))) {
    digits.pop_back();
  }
  if (digits.size() != 2 * kContentKeyBytes) {
    return false;
  }
  for (std::size_t i = 0; i < kContentKeyBytes; ++i) {
    const int high = hexDigit(digits[2 * i]);
    const int low = hexDigit(digits[2 * i + 1]);
    if (high < 0 || low < 0) {
      return false;
    }
    // Two digits make one byte, high nibble first: "a3" gives 10*16+3 = 163.
    key[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// Whether a device key text is an EC public key: the EC marker line, or a generic public-key
// block that holds an EC key.
bool isEcPublicKey(const std::string& text) {
  // rfind from position 0 tests for a prefix only.
  if (text.rfind("-----BEGIN EC PUBLIC KEY-----", 0) == 0) {
    return true;
  }
  if (text.rfind("-----BEGIN PUBLIC KEY-----", 0) != 0) {
    return false;
  }
  trust::BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  // A generic public-key block that does not parse yields no key, so the text counts as not EC and
  // the caller goes on to encrypt.
  trust::PKeyPtr key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  return key && EVP_PKEY_is_a(key.get(), "EC");
}

bool digestContent(int algorithm, std::span<const unsigned char> in,
                   std::vector<unsigned char>& hash) {
  const EVP_MD* md = getEvpMessageDigest(algorithm);
  if (md == nullptr) {
    tracef(kError, "Unsupported Algorithm: [%d]", algorithm);
    return false;
  }
  // The hash is sized to the digest's size, then cut to the length EVP_Digest reports.
  hash.resize(static_cast<std::size_t>(EVP_MD_get_size(md)));
  tracef(kDetail, "contentHashSize [%d]", static_cast<int>(hash.size()));
  unsigned int length = 0;
  if (EVP_Digest(in.data(), in.size(), hash.data(), &length, md, nullptr) != 1) {
    tracef(kError, "EVP_DigestInit - error");
    return false;
  }
  hash.resize(length);
  return true;
}

}  // namespace

// Maps the configured numbers 1 to 4 onto SHA-1, SHA-256, SHA-384 and SHA-512. Any other value is
// traced and gives null, which both callers treat as failure.
const EVP_MD* getEvpMessageDigest(int digestAlgorithm) {
  switch (digestAlgorithm) {
    case 1:
      tracef(kDetail, "Digest Algorithm = SHA-1");
      return EVP_sha1();
    case 2:
      tracef(kDetail, "Digest Algorithm = SHA-256");
      return EVP_sha256();
    case 3:
      tracef(kDetail, "Digest Algorithm = SHA-384");
      return EVP_sha384();
    case 4:
      tracef(kDetail, "Digest Algorithm = SHA-512");
      return EVP_sha512();
    default:
      tracef(kError, "Unsupported Digest Algorithm: %d", digestAlgorithm);
      return nullptr;
  }
}

int SignTFTPFile(const std::string& filename, int filehandle,
                 const std::span<const unsigned char>* inbuf, std::vector<unsigned char>& out,
                 EnvelopeWriter& env, bool includeEncHdr, int sslPortNumber,
                 bool servePlainConfig) {
  // out is emptied first, so it is empty on every 0 return; a nonzero return equals out's size.
  out.clear();
  if (!EnvelopeWriter::valid()) {
    return 0;
  }
  std::vector<unsigned char> fileData;
  std::span<const unsigned char> content;
  // Without a buffer, the whole file behind filehandle is read at the size fstat reports. The size
  // is checked first so that a file which would be refused is never read.
  if (inbuf == nullptr) {
    struct stat st {};
    if (::fstat(filehandle, &st) != 0) {
      tracef(kError, "Unable to retrive file information.fstat failed");
      return 0;
    }
    if (st.st_size >= kSignContentLimit) {
      tracef(kError, "File too big (%ld)", static_cast<long>(st.st_size));
      return 0;
    }
    if (!trust::readWhole(filehandle, static_cast<std::size_t>(st.st_size), fileData)) {
      tracef(kError, "Error reading file contents, error 0x%x", errno);
      return 0;
    }
    content = fileData;
  } else {
    content = *inbuf;
    // Only buffer requests can skip signing: for kSecureProxyPort, or when servePlainConfig is
    // set, the content is returned unsigned.
    if (sslPortNumber == kSecureProxyPort || servePlainConfig) {
      tracef(kDetail,
             "Request has arrived from haproxy secure port 6971 or with validated Oauth token, "
             "hence ignoring the signing");
      out.assign(content.begin(), content.end());
      return static_cast<int>(content.size());
    }
  }
  // Checked again so that buffer input meets the same limit as file input.
  if (static_cast<long>(content.size()) >= kSignContentLimit) {
    tracef(kError, "File too big (%d)", static_cast<int>(content.size()));
    return 0;
  }
  env.outputFileName = envelopeName(filename);
  // The header length starts at the writer's capacity; a length left at 0 by genEnvelopeHeader is
  // treated as failure.
  env.totalHeaderLength = EnvelopeWriter::kHeaderCapacity;
  env.genEnvelopeHeader(includeEncHdr);
  if (env.totalHeaderLength == 0) {
    tracef(kError, "envelope error, file not signed");
    return 0;
  }
  const EVP_MD* digest = getEvpMessageDigest(env.signer.digestAlgorithm);
  if (digest == nullptr) {
    tracef(kError, "digestAlgo is NULL");
    return 0;
  }
  // sign fills env.signatureBlock from the header as it stands now, and only then does
  // insertSignatureBlock place the signature into env.totalHeader. Reversing the two steps would
  // sign a different header.
  if (!sign(env, digest, content, env.signatureBlock)) {
    return 0;
  }
  if (env.insertSignatureBlock() != 0) {
    tracef(kError, "envelope error (while inserting signature), file not signed");
    return 0;
  }
  tracef(kDetail, "Signature Size:%d", static_cast<int>(env.signatureBlock.size()));
  tracef(kDetail, "Envelope size (with signature) = %d", env.totalHeaderLength);
  // The output is the final header up to its new length, followed by the unchanged content.
  out.reserve(static_cast<std::size_t>(env.totalHeaderLength) + content.size());
  out.assign(env.totalHeader.begin(), env.totalHeader.begin() + env.totalHeaderLength);
  out.insert(out.end(), content.begin(), content.end());
  tracef(kDetail, "In file size[%d], Out file size[%d]", static_cast<int>(content.size()),
         static_cast<int>(out.size()));
  return static_cast<int>(out.size());
}

bool EncryptTFTPFile(const std::string& key_val, int publickeyfrom,
                     std::span<const unsigned char> in, std::vector<unsigned char>& out,
                     EnvelopeWriter& env, int sslPortNumber) {
  out.clear();
  // An empty key_val is refused before anything else, even for a kSecureProxyPort request.
  if (key_val.empty()) {
    tracef(kError, "key_val is null or empty.");
    return false;
  }
  if (!EnvelopeWriter::valid()) {
    return false;
  }
  if (sslPortNumber == kSecureProxyPort) {
    tracef(kDetail,
           "Request has arrived from haproxy secure port 6971 hence ignoring the encryption.");
    out.assign(in.begin(), in.end());
    return true;
  }
  env.isEncrypted = false;
  env.pkeyencsymkey = false;
  // publickeyfrom values 1, 2 and 3 map to keySource 1, 0 and 2; any other value keeps the
  // keySource already set in env.
  switch (publickeyfrom) {
    case 1:
      env.keySource = 1;
      break;
    case 2:
      env.keySource = 0;
      break;
    case 3:
      env.keySource = 2;
      break;
    default:
      break;
  }
  std::array<unsigned char, kContentKeyBytes> key{};
  if (env.keySource == kConfiguredKeySource) {
    tracef(kDetail, "copying key_val to key");
    if (!configuredKey(key_val, key)) {
      // Not traced with the text: it is the key.
      tracef(kError, "configured key is not 32 hexadecimal digits; file not encrypted");
      return false;
    }
  } else {
    // For a device with an EC public key nothing is encrypted: the content is copied through, true
    // is returned, and isEncrypted stays false.
    if (isEcPublicKey(key_val)) {
      tracef(kDetail, "Client has an ECDSA key, skipping encryption");
      out.assign(in.begin(), in.end());
      return true;
    }
    tracef(kDetail, "generating symmetric key");
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
      tracef(kError, "Random number generation failure");
      return false;
    }
  }
  env.keySize = 128;
  std::vector<unsigned char> iv(16);
  if (RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1) {
    tracef(kError, "Random number generation failure");
    return false;
  }
  trust::CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // CBC with the default padding writes at most one 16-byte block more than the input, so this
  // size is enough; out is cut to the real length after the final step.
  out.resize(in.size() + 16);
  int written = 0;
  int last = 0;
  tracef(kDetail, "encrypting buffer");
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) !=
          1) {
    tracef(kError, "encryption failed");
    out.clear();
    return false;
  }
  tracef(kDetail, "encrypted buffer");
  tracef(kDetail, "invoking EncryptFinal");
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
    tracef(kError, "encryption failed");
    out.clear();
    return false;
  }
  // Padding always adds 1 to 16 bytes: 20 input bytes give 32, and 32 give 48.
  out.resize(static_cast<std::size_t>(written + last));
  tracef(kDetail, "set outbuf output_len [%d]", static_cast<int>(out.size()));
  env.encryptionAlgorithm = 0;
  // The content hash uses the identity's digest algorithm, not the signer's, and is taken over the
  // plaintext.
  const int digestAlgorithm = EnvelopeWriter::identity().digestAlgorithm;
  std::vector<unsigned char> hash;
  if (!digestContent(digestAlgorithm, in, hash)) {
    out.clear();
    return false;
  }
  // Only a generated key is wrapped, through setEncryptedKey with key_val; a configured key is
  // not.
  if (env.keySource != kConfiguredKeySource) {
    tracef(kDetail, "invoking EncryptSymmetricKey()");
    if (env.setEncryptedKey(key_val, key) != 0) {
      out.clear();
      return false;
    }
  }
  env.initialVector = std::move(iv);
  env.contentHash = std::move(hash);
  // keyUsage is 1 for a configured key and 0 otherwise.
  env.keyUsage = env.keySource == kConfiguredKeySource ? 1 : 0;
  env.encDigestAlgorithm = static_cast<std::uint8_t>(digestAlgorithm);
  env.isEncrypted = true;
  // The padding length is ciphertext size minus plaintext size, for example 12 for 20 input bytes.
  env.paddingLength = static_cast<int>(out.size() - in.size());
  tracef(kDetail, "inbuf[%d] padding[%d]", static_cast<int>(in.size()), env.paddingLength);
  return true;
}
