/*
 * Builds the binary envelope header placed in front of each signed file. The header is a run of
 * elements, each a one-byte tag, a big-endian 16-bit length and the value, and some elements group
 * others. start() fills a class-wide signer identity from the private key file, the certificate
 * and enterprise parameters, under one mutex. genEnvelopeHeader() copies that identity into a
 * per-file writer and lays out the header, leaving room for a signature element it does not yet
 * hold. setEncryptedKey() must run first for the wrapped content key to appear;
 * insertSignatureBlock() then splices in the signature, and writeEnvelope() writes header and
 * input file out.
 */
#include "trust/EnvelopeWriter.h"

#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/PlatformPath.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "trust/CertificateReader.h"
#include "trust/OpenSslPtr.h"
#include "trust/SigningKeyCache.h"
#include "trust/TrustFiles.h"
#include "xml/CXMLStatic.h"

namespace {

// Trace masks: the build subsystem combined with each level this writer logs at.
constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;

// Upper bounds used when the certificate's subject, issuer and serial number are copied into the
// identity, keeping each element far below the 16-bit length limit.
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kSerialMax = 255;

// One-byte element tags written ahead of each 16-bit length; the enumerator values are what goes
// into the header, so renumbering one changes the header format.
enum Tag : std::uint8_t {
  kVersion = 1,
  kHeaderLength = 2,
  kSigner = 3,
  kSignerName = 4,
  kSerial = 5,
  kIssuer = 6,
  kDigest = 7,
  kDigestAlgorithm = 8,
  kSignatureParameters = 9,
  kSignatureAlgorithm = 10,
  kModulus = 11,
  kSignature = 12,
  kFileName = 14,
  kTime = 15,
  kEncryption = 16,
  kCipher = 17,
  kCipherAlgorithm = 18,
  kIv = 19,
  kPadding = 20,
  kKey = 21,
  kKeyUsage = 22,
  kKeySize = 23,
  kKeySource = 24,
  kWrappedKey = 25,
  kContentDigestAlgorithm = 26,
  kContentDigest = 27,
  kEndpointAlgorithms = 28,
};
// Filler written after the last element until the header, with its signature element counted in,
// reaches a multiple of four bytes.
constexpr std::uint8_t kPaddingByte = 0x0D;

// Reads the service's enterprise parameters (the parameter cache loads them on first use).
class CachedParameters : public TrustParameters {
 public:
  // TrustParameters
  int number(const char* name, int defaultValue) override {
    return CXMLStatic::XMLEnterpriseParamsCache.GetInt(name, defaultValue);
  }
};

// All class-wide signer state, read and written only with lock held; start() builds a new identity
// outside the lock and swaps it in whole, so identity() never returns a half-filled one.
struct ClassState {
  std::mutex lock;
  // guarded by lock
  bool initialized = false;
  bool withoutKey = false;
  SignerIdentity identity;
  // The default source reads the enterprise parameter cache; setParameters() replaces it, and a
  // null source makes parameter() return each caller's default.
  TrustParametersPtr parameters = std::make_unique<CachedParameters>();
};

// Function-local static, constructed on first call in a thread-safe way, so the mutex exists
// before any static method uses it.
ClassState& state() {
  static ClassState s;
  return s;
}

// Any positive ClusterSecurityMode counts as secure; an absent parameter reads as 0, which counts
// as not secure.
bool clusterIsSecure() { return EnvelopeWriter::parameter("ClusterSecurityMode", 0) > 0; }

}  // namespace

// Read only by start(), so a change takes effect after stop() and start(); while initialized,
// start() returns early without reading it.
std::atomic<bool> EnvelopeWriter::isITLsign{false};

// Each path goes through platform::platformPath; the recovery signer's key and certificate when
// itlSigner, else the ordinary signer's.
SignerFiles EnvelopeWriter::signerFiles(bool itlSigner) {
  if (itlSigner) {
    return {
        platform::platformPath(
            "/usr/local/platform/.security/ITLRecovery/keys/ITLRecovery_priv.pem"),
        platform::platformPath("/usr/local/platform/.security/ITLRecovery/certs/ITLRecovery.der")};
  }
  return {platform::platformPath("/usr/local/vx/.security/Telvane/keys/Telvane_priv.pem"),
          platform::platformPath("/usr/local/vx/.security/Telvane/certs/Telvane.der")};
}

// Takes ownership of the new source; the previous one is destroyed while the lock is held.
void EnvelopeWriter::setParameters(TrustParametersPtr parameters) {
  std::scoped_lock guard(state().lock);
  state().parameters = std::move(parameters);
}

int EnvelopeWriter::parameter(const char* name, int defaultValue) {
  TrustParameters* source = nullptr;
  {
    std::scoped_lock guard(state().lock);
    source = state().parameters.get();
  }
  // The source is installed once at start-up, before any signing, and never replaced while
  // signings run; it is called outside the lock because it may load from the database.
  return source != nullptr ? source->number(name, defaultValue) : defaultValue;
}

// Maps the key's size in bytes to the flag written in element 11: 64→0, 128→1, 256→2, 512→3,
// 384→4, the inverse of getSigLen(). A missing, unopenable or too widely readable file, an
// unreadable or non-RSA key, and any other size each throw.
std::uint8_t getModulusFlag(const std::string& privateKeyFile, bool itlSigner) {
  trust::KeyFileError error = trust::KeyFileError::None;
  trust::PKeyPtr key = trust::readPrivateKeyFile(privateKeyFile, error);
  if (error == trust::KeyFileError::Missing || error == trust::KeyFileError::CannotOpen ||
      error == trust::KeyFileError::OpenToOthers) {
    throw RSASignException(itlSigner ? "error loading ITLRecovery Private Key file"
                                     : "error loading Tftp Private Key file");
  }
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) {
    throw RSASignException("error reading Tftp Private Key");
  }
  switch (EVP_PKEY_get_size(key.get())) {
    case 64:
      return 0;
    case 128:
      return 1;
    case 256:
      return 2;
    case 384:
      return 4;  // 3072 bits after 4096: the order peers know
    case 512:
      return 3;
    default:
      throw RSASignException("error in setting of the modulus flag");
  }
}

bool SignDataWithRSAInformation(SignerIdentity& identity, std::string& errMsg) {
  // Parameter values 2, 3 and 4 pass through; anything else, including the default 0, becomes 1
  // (e.g. 7 gives 1).
  const int digest = EnvelopeWriter::parameter("TFTPFileSignatureAlgorithm", 0);
  identity.digestAlgorithm = (digest >= 2 && digest <= 4) ? static_cast<std::uint8_t>(digest) : 1;
  identity.signatureAlgorithm = 0;
  // On failure the flag keeps whatever the caller put in identity, which start() copies from the
  // previous identity; the failure is only traced and the identity is still built.
  try {
    identity.signatureModulus = getModulusFlag(identity.files.privateKey, identity.itlSigner);
  } catch (const RSASignException& e) {
    tracef(kError, "Error in getModulus, errmsg = %s", e.getMessage().c_str());
  }
  // A nonzero result means the certificate could not be read; start() then returns false and
  // stores nothing.
  CDefaultCertificateReader reader;
  const unsigned long result = reader.GetCertificateInfo(identity.files.certificate.c_str());
  if (result != 0) {
    errMsg = "Could not parse certificate in file(" + identity.files.certificate + ")";
    return false;
  }
  // substr keeps at most the first 255 characters; shorter names are copied whole.
  identity.signerName = reader.SubjectName().substr(0, kNameMax);
  identity.caName = reader.IssuerName().substr(0, kNameMax);
  const auto& serial = reader.certInfo().serialNumber;
  // Copies at most the first 255 bytes of the serial number; e.g. a 20-byte serial is copied in
  // full.
  identity.serialNum.assign(serial.begin(), serial.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                 serial.size(), kSerialMax)));
  return true;
}

// Returns true at once when already initialized, rereading nothing. Otherwise it reads the key
// file, tells the unsigned mode from a failure, fills a new identity from certificate and
// parameters, and stores it with initialized set. Every false return leaves initialized false and
// the previous identity in place.
bool EnvelopeWriter::start() {
  SignerIdentity identity;
  {
    std::scoped_lock guard(state().lock);
    if (state().initialized) {
      return true;
    }
    // The flag keeps its previous value when the key cannot give one.
    identity.signatureModulus = state().identity.signatureModulus;
  }
  // Built outside the lock: the parameters may be loaded from the database. start() and stop()
  // run on one thread (start-up, then the configuration thread).
  identity.itlSigner = isITLsign.load();
  identity.files = signerFiles(identity.itlSigner);
  // The platform's signing check: the key file reads as an RSA private key.
  trust::KeyFileError error = trust::KeyFileError::None;
  trust::PKeyPtr key = trust::readPrivateKeyFile(identity.files.privateKey, error);
  // Only a missing key file in a cluster that is not secure means unsigned operation; an
  // unreadable file, or a missing one in a secure cluster, is a failure instead.
  const bool withoutKey = error == trust::KeyFileError::Missing && !clusterIsSecure();
  {
    std::scoped_lock guard(state().lock);
    // Written on every start() that reaches the key check, so a key file that appears later clears
    // the flag on the next start().
    state().withoutKey = withoutKey;
  }
  if (withoutKey) {
    // A cluster that is not secure may have no signing key at all: its files go out unsigned.
    tracef(kSignificant,
           "No %s signing key [%s] in a cluster that is not secure: files are not signed",
           identity.itlSigner ? "ITLRecovery" : "TFTP", identity.files.privateKey.c_str());
    return false;
  }
  // Any remaining read error, or a key that is not RSA, ends here; the message depends on whether
  // the file failed to load or loaded but held no RSA key.
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) {
    tracef(kError, "error creating RSASign object, errmsg = %s",
           error == trust::KeyFileError::NotAKey || error == trust::KeyFileError::None
               ? "error reading Tftp Private Key"
           : identity.itlSigner ? "error loading ITLRecovery Private Key file"
                                : "error loading Tftp Private Key file");
    return false;
  }
  // Ordinary files carry version 2.0; genEnvelopeHeader() writes 1.2 instead for the main trust
  // list.
  identity.versionMajor = 2;
  identity.versionMinor = 0;
  std::string errMsg;
  if (!SignDataWithRSAInformation(identity, errMsg)) {
    tracef(kError, "SignDataWithRSAInformation() failed, errmsg=%s", errMsg.c_str());
    return false;
  }
  tracef(kSignificant,
         "signerName [%s], caName[%s], serialNumLength[%d], digest algorithm[%d], sig "
         "algorithm[%d], sig modulus[%d]",
         identity.signerName.c_str(), identity.caName.c_str(),
         static_cast<int>(identity.serialNum.size()), identity.digestAlgorithm,
         identity.signatureAlgorithm, identity.signatureModulus);
  // Identity and initialized change together under one lock, so valid() returning true always
  // comes with the new identity.
  std::scoped_lock guard(state().lock);
  state().identity = std::move(identity);
  state().initialized = true;
  return true;
}

// Clearing initialized makes the next start() reread the signer, for instance after isITLsign
// changed; the stored identity stays until then.
void EnvelopeWriter::stop() {
  {
    std::scoped_lock guard(state().lock);
    state().initialized = false;
  }
  // The signer is off: its key need not stay in memory.
  trust::dropSigningKey();
}

// Reflects the last start() that reached the key check; a start() that returns early because the
// writer is initialized leaves it as it was.
bool EnvelopeWriter::withoutKey() {
  std::scoped_lock guard(state().lock);
  return state().withoutKey;
}

bool EnvelopeWriter::valid() {
  std::scoped_lock guard(state().lock);
  return state().initialized;
}

// A copy taken under the lock, so a later start() does not alter what the caller holds.
SignerIdentity EnvelopeWriter::identity() {
  std::scoped_lock guard(state().lock);
  return state().identity;
}

// Signature length in bytes for each flag getModulusFlag() produces; an unknown flag gives 0, and
// genEnvelopeHeader() still counts 3 bytes for the element's tag and length.
int EnvelopeWriter::getSigLen(int flag) {
  switch (flag) {
    case 0:
      return 64;
    case 1:
      return 128;
    case 2:
      return 256;
    case 3:
      return 512;
    case 4:
      return 384;
    default:
      return 0;
  }
}

// Writes one byte at pos, growing totalHeader when pos is past its end; an earlier pos overwrites,
// which is how length placeholders get patched. Returns the next position.
int EnvelopeWriter::AddByte(int pos, std::uint8_t value) {
  totalHeader.resize(std::max<std::size_t>(totalHeader.size(), static_cast<std::size_t>(pos) + 1));
  totalHeader[static_cast<std::size_t>(pos)] = value;
  return pos + 1;
}

// Big-endian: 0x1234 is written as 0x12 then 0x34; only the low 16 bits of value are kept.
int EnvelopeWriter::AddTwoByteInt(int pos, unsigned value) {
  pos = AddByte(pos, static_cast<std::uint8_t>((value >> 8) & 0xFF));
  return AddByte(pos, static_cast<std::uint8_t>(value & 0xFF));
}

// Writes length bytes from data through AddByte; a length of 0 or less writes nothing and returns
// pos unchanged.
int EnvelopeWriter::AddBuffer(int pos, const unsigned char* data, int length) {
  for (int i = 0; i < length; ++i) {
    pos = AddByte(pos, data[i]);
  }
  return pos;
}

namespace {

// One element: tag, 16-bit length, value.
int addElement(EnvelopeWriter& env, int pos, std::uint8_t tag, const unsigned char* data,
               std::size_t length) {
  pos = env.AddByte(pos, tag);
  // Only the low 16 bits of length are recorded.
  pos = env.AddTwoByteInt(pos, static_cast<unsigned>(length));
  return env.AddBuffer(pos, data, static_cast<int>(length));
}

// An empty string gives a one-byte element holding only the NUL.
int addText(EnvelopeWriter& env, int pos, std::uint8_t tag, const std::string& text) {
  // The text with its terminating NUL.
  return addElement(env, pos, tag, reinterpret_cast<const unsigned char*>(text.c_str()),
                    text.size() + 1);
}

int addByteElement(EnvelopeWriter& env, int pos, std::uint8_t tag, std::uint8_t value) {
  return addElement(env, pos, tag, &value, 1);
}

// A group: tag and a length placeholder; close() patches the length with what came after.
class Group {
 public:
  // Writes the tag and a zero length placeholder and remembers where that length sits; pos is the
  // caller's variable by reference, so elements added inside the group advance it directly.
  Group(EnvelopeWriter& env, int& pos, std::uint8_t tag) : m_env(env), m_pos(pos) {
    m_pos = m_env.AddByte(m_pos, tag);
    m_lengthAt = m_pos;
    m_pos = m_env.AddTwoByteInt(m_pos, 0);
  }
  // Patches the placeholder with the bytes written since it: length at 20 and pos now 35 gives 35
  // − 20 − 2 = 13. It writes only the length slot and does not move pos, so it must come after the
  // group's last element.
  void close() { m_env.AddTwoByteInt(m_lengthAt, static_cast<unsigned>(m_pos - m_lengthAt - 2)); }

 private:
  EnvelopeWriter& m_env;
  // The caller's position variable, shared so Group and caller stay in step.
  int& m_pos;
  int m_lengthAt = 0;
};

// Deleter for the buffers PEM_read_bio allocates, which are released with OPENSSL_free.
struct PemFree {
  void operator()(char* p) const { OPENSSL_free(p); }
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

// A device's RSA public key from its PEM text: PKCS#1 "RSA PUBLIC KEY" as device rows hold it,
// or an RSA key in a "PUBLIC KEY" block. Read directly from the DER: a decoder chain set up for
// every file costs several times the key wrap itself.
trust::PKeyPtr rsaPublicKey(const std::string& pem) {
  // BIO_new_mem_buf reads pem in place, so pem must outlive bio; here both live only within this
  // call.
  trust::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* der = nullptr;
  long length = 0;
  // Only the first PEM block is read; text with none, or with a malformed one, gives null.
  if (!bio || PEM_read_bio(bio.get(), &name, &header, &der, &length) != 1) {
    return nullptr;
  }
  const std::unique_ptr<char, PemFree> nameHolder(name);
  const std::unique_ptr<char, PemFree> headerHolder(header);
  const std::unique_ptr<unsigned char, PemFree> derHolder(der);
  // d2i functions advance the pointer they are given, so a copy is passed and der stays as
  // allocated for freeing.
  const unsigned char* at = der;
  trust::PKeyPtr key;
  // Any other PEM label, such as a certificate, leaves key null, so null is returned below.
  if (std::strcmp(name, PEM_STRING_RSA_PUBLIC) == 0) {
    key.reset(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &at, length));
  } else if (std::strcmp(name, PEM_STRING_PUBLIC) == 0) {
    key.reset(d2i_PUBKEY(nullptr, &at, length));
  }
  // A "PUBLIC KEY" block may hold a non-RSA key; that is rejected as well.
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) {
    return nullptr;
  }
  return key;
}

}  // namespace

// Writes elements in a fixed order: version, header length, endpoint algorithms for .tlv names,
// signer group, digest group, file name, time, the optional encryption group, then padding.
// sigBlockPosMarker records the slot after the digest group for the signature, and the
// header-length value already counts that signature.
void EnvelopeWriter::genEnvelopeHeader(bool includeEncHdr) {
  // A length left by an earlier call, or preset by the caller, serves as the limit; 0 means
  // kHeaderCapacity.
  const int capacity = totalHeaderLength > 0 ? totalHeaderLength : kHeaderCapacity;
  // Snapshot of the class-wide identity, kept in signer so the signing key matches the one this
  // header describes.
  signer = identity();
  totalHeader.clear();
  int pos = 0;
  // Exact name match only; that file gets version 1.2 whatever the signer's version.
  const bool mainTrustList = outputFileName == kMainTrustList;
  const std::uint8_t version[2] = {mainTrustList ? std::uint8_t{1} : signer.versionMajor,
                                   mainTrustList ? std::uint8_t{2} : signer.versionMinor};
  pos = addElement(*this, pos, kVersion, version, 2);
  // Header-length element: tag 2, length 2, then a placeholder value patched at the end with the
  // full length.
  pos = AddByte(pos, kHeaderLength);
  pos = AddTwoByteInt(pos, 2);
  const int lengthAt = pos;
  pos = AddTwoByteInt(pos, 0);
  // Any name containing ".tlv" gets this element; its second byte is 1 when
  // EndpointEncryptionAlgorithms is nonzero, else 0.
  if (outputFileName.find(".tlv") != std::string::npos) {
    const std::uint8_t algorithms[2] = {
        1, static_cast<std::uint8_t>(parameter("EndpointEncryptionAlgorithms", 0) != 0 ? 1 : 0)};
    pos = addElement(*this, pos, kEndpointAlgorithms, algorithms, 2);
  }
  {
    Group group(*this, pos, kSigner);
    pos = addText(*this, pos, kSignerName, signer.signerName);
    pos = addElement(*this, pos, kSerial, signer.serialNum.data(), signer.serialNum.size());
    pos = addText(*this, pos, kIssuer, signer.caName);
    group.close();
  }
  {
    Group digest(*this, pos, kDigest);
    pos = addByteElement(*this, pos, kDigestAlgorithm, signer.digestAlgorithm);
    Group parameters(*this, pos, kSignatureParameters);
    pos = addByteElement(*this, pos, kSignatureAlgorithm, signer.signatureAlgorithm);
    pos = addByteElement(*this, pos, kModulus, signer.signatureModulus);
    parameters.close();
    digest.close();
  }
  // The signature element goes here, between the digest group and the file name;
  // insertSignatureBlock() relies on this offset.
  sigBlockPosMarker = pos;
  // Signature bytes plus 3 for the element's tag and length: flag 2 gives 256 + 3 = 259.
  const int expectedSignature = getSigLen(signer.signatureModulus) + 3;
  pos = addText(*this, pos, kFileName, outputFileName);
  // With creationTime unset the clock is used, truncated to 32 bits; both are written big-endian.
  const std::uint32_t now = creationTime.value_or(static_cast<std::uint32_t>(std::time(nullptr)));
  const std::uint8_t time[4] = {
      static_cast<std::uint8_t>(now >> 24), static_cast<std::uint8_t>(now >> 16),
      static_cast<std::uint8_t>(now >> 8), static_cast<std::uint8_t>(now)};
  pos = addElement(*this, pos, kTime, time, 4);
  // Clearing isEncrypted means a second call on the same writer leaves the encryption group out.
  if (includeEncHdr && isEncrypted) {
    isEncrypted = false;
    Group encryption(*this, pos, kEncryption);
    {
      Group cipher(*this, pos, kCipher);
      pos = addByteElement(*this, pos, kCipherAlgorithm, encryptionAlgorithm);
      pos = addElement(*this, pos, kIv, initialVector.data(), initialVector.size());
      const std::uint8_t padding[2] = {static_cast<std::uint8_t>(paddingLength >> 8),
                                       static_cast<std::uint8_t>(paddingLength)};
      pos = addElement(*this, pos, kPadding, padding, 2);
      cipher.close();
    }
    {
      Group key(*this, pos, kKey);
      pos = addByteElement(*this, pos, kKeyUsage, keyUsage);
      const std::uint8_t size[2] = {static_cast<std::uint8_t>(keySize >> 8),
                                    static_cast<std::uint8_t>(keySize)};
      pos = addElement(*this, pos, kKeySize, size, 2);
      pos = addByteElement(*this, pos, kKeySource, keySource);
      // Only after setEncryptedKey() succeeded; otherwise the key group holds usage, size and
      // source alone.
      if (pkeyencsymkey) {
        pos = addElement(*this, pos, kWrappedKey, encryptedKey.data(), encryptedKey.size());
      }
      key.close();
    }
    pos = addByteElement(*this, pos, kContentDigestAlgorithm, encDigestAlgorithm);
    pos = addElement(*this, pos, kContentDigest, contentHash.data(), contentHash.size());
    encryption.close();
  }
  // Pads until the finished length is a multiple of 4: pos 150 with 259 expected gives 409, so
  // three filler bytes are added, giving 153 and 412.
  while ((pos + expectedSignature) % 4 != 0) {
    pos = AddByte(pos, kPaddingByte);
  }
  const int finalLength = pos + expectedSignature;
  // Patches the header-length placeholder with the length that includes the signature element
  // still to be inserted.
  AddTwoByteInt(lengthAt, static_cast<unsigned>(finalLength));
  // When the header would not fit, totalHeaderLength becomes 0 and insertSignatureBlock() refuses.
  // Otherwise it is pos, the length without the signature, while the header-length element counts
  // it.
  totalHeaderLength = finalLength > capacity || finalLength > 0xFFFF ? 0 : pos;
}

// Builds element 12 from signatureBlock and inserts it at sigBlockPosMarker, shifting everything
// after it. totalHeaderLength then grows by the signature plus 3, matching the recorded header
// length when the signature's size equals getSigLen() of the flag.
int EnvelopeWriter::insertSignatureBlock() {
  const int sigBlockLength = static_cast<int>(signatureBlock.size());
  // A zero here means genEnvelopeHeader() has not run, the header did not fit, or no signature was
  // set; nothing is changed then.
  if (sigBlockPosMarker == 0 || totalHeaderLength == 0 || sigBlockLength == 0) {
    tracef(kError,
           "EnvelopeWriter::insertSignatureBlock(), sigBlockPosMarker[%d], totalHeaderLength[%d], "
           "sigBlockLength[%d]Error inserting signature block: header/signature not generated",
           sigBlockPosMarker, totalHeaderLength, sigBlockLength);
    return -1;
  }
  std::vector<unsigned char> element;
  element.reserve(static_cast<std::size_t>(sigBlockLength) + 3);
  element.push_back(kSignature);
  element.push_back(static_cast<unsigned char>(sigBlockLength >> 8));
  element.push_back(static_cast<unsigned char>(sigBlockLength & 0xFF));
  element.insert(element.end(), signatureBlock.begin(), signatureBlock.end());
  // Trims totalHeader to the recorded length before inserting.
  totalHeader.resize(static_cast<std::size_t>(totalHeaderLength));
  totalHeader.insert(totalHeader.begin() + sigBlockPosMarker, element.begin(), element.end());
  totalHeaderLength += sigBlockLength + 3;
  return 0;
}

// Encrypts symKey with the RSA public key using PKCS#1 v1.5 padding, then sets keyUsage to 0 and
// pkeyencsymkey so genEnvelopeHeader() writes the wrapped key. Every failure returns -1 before any
// field changes.
int EnvelopeWriter::setEncryptedKey(const std::string& publicKeyPem,
                                    std::span<const unsigned char> symKey) {
  tracef(kDetail, "symmetric key len %d", static_cast<int>(symKey.size()));
  trust::PKeyPtr key = rsaPublicKey(publicKeyPem);
  if (!key) {
    tracef(kError, "PEM_read_bio_RSAPublicKey failed");
    return -1;
  }
  tracef(kDetail, "PEM_read_bio_RSAPublicKey succeeded");
  trust::PKeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  std::size_t outLength = 0;
  // This EVP_PKEY_encrypt call passes no output buffer and only reports the size needed, which
  // sizes the buffer for the second call.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLength, symKey.data(), symKey.size()) <= 0) {
    tracef(kError, "RSA_public_encrypt failed");
    return -1;
  }
  std::vector<unsigned char> wrapped(outLength);
  if (EVP_PKEY_encrypt(ctx.get(), wrapped.data(), &outLength, symKey.data(), symKey.size()) <= 0) {
    tracef(kError, "RSA_public_encrypt failed");
    return -1;
  }
  // The second call reports the bytes actually written, which may be fewer than the first call
  // reported.
  wrapped.resize(outLength);
  encryptedKey = std::move(wrapped);
  keyUsage = 0;
  pkeyencsymkey = true;
  return 0;
}

// Writes the first totalHeaderLength bytes of totalHeader, then copies inputFileName after them in
// 8192-byte blocks. A header or copy error stops the copy, but both files are still closed.
bool EnvelopeWriter::writeEnvelope() {
  std::FILE* out = std::fopen(outputFileName.c_str(), "wb");
  if (out == nullptr) {
    std::printf("Cannot open output file\n");
    return false;
  }
  std::FILE* in = std::fopen(inputFileName.c_str(), "rb");
  if (in == nullptr) {
    std::printf("Cannot open input file\n");
    std::fclose(out);
    return false;
  }
  bool ok = true;
  const std::size_t header =
      std::fwrite(totalHeader.data(), 1, static_cast<std::size_t>(totalHeaderLength), out);
  if (header != static_cast<std::size_t>(totalHeaderLength)) {
    std::printf("Error writing header: %d of %d bytes written\n", static_cast<int>(header),
                totalHeaderLength);
    ok = false;
  }
  std::vector<unsigned char> block(8192);
  while (ok) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), in);
    // fread returns 0 both at end of file and on a read error; ferror tells the two apart.
    if (n == 0) {
      if (std::ferror(in) != 0) {
        std::printf("Error reading input file\n");
        ok = false;
      }
      break;
    }
    const std::size_t written = std::fwrite(block.data(), 1, n, out);
    if (written != n) {
      std::printf("Error writing output file: %d of %d bytes written\n", static_cast<int>(written),
                  static_cast<int>(n));
      ok = false;
    }
  }
  std::fclose(in);
  // A failed close of the output also makes the result false, even when every write succeeded.
  return std::fclose(out) == 0 && ok;
}

// Prints the signer snapshot, every per-file field and the header bytes in hex to standard output.
void EnvelopeWriter::dumpEnvData() const {
  auto hexLine = [](const char* label, const std::vector<unsigned char>& bytes) {
    std::printf("%s:", label);
    for (unsigned char b : bytes) {
      std::printf(" %02X", b);
    }
    std::printf("\n");
  };
  std::printf("\n---ED Data---\n");
  std::printf("signerName: %s\ncaName: %s\n", signer.signerName.c_str(), signer.caName.c_str());
  hexLine("serialNum", signer.serialNum);
  std::printf("digestAlgorithm: %d\nsignatureAlgorithm: %d\nsignatureModulus: %d\n",
              signer.digestAlgorithm, signer.signatureAlgorithm, signer.signatureModulus);
  std::printf("outputFileName: %s\ninputFileName: %s\n", outputFileName.c_str(),
              inputFileName.c_str());
  std::printf("isEncrypted: %d\nencryptionAlgorithm: %d\npaddingLength: %d\n", isEncrypted,
              encryptionAlgorithm, paddingLength);
  hexLine("initialVector", initialVector);
  std::printf("keyUsage: %d\nkeySource: %d\nkeySize: %d\npkeyencsymkey: %d\n", keyUsage, keySource,
              keySize, pkeyencsymkey);
  hexLine("encryptedKey", encryptedKey);
  std::printf("encDigestAlgorithm: %d\n", encDigestAlgorithm);
  hexLine("contentHash", contentHash);
  std::printf("sigBlockPosMarker: %d\ntotalHeaderLength: %d\n", sigBlockPosMarker,
              totalHeaderLength);
  // Prints only as many bytes as both totalHeaderLength and the vector's size allow, so a stale
  // length cannot read past the data.
  hexLine("header", std::vector<unsigned char>(
                        totalHeader.begin(),
                        totalHeader.begin() +
                            std::min<std::ptrdiff_t>(totalHeaderLength, static_cast<std::ptrdiff_t>(
                                                                            totalHeader.size()))));
  std::printf("\n-------------\n");
}
