// The envelope: the binary header in front of every signed file the service hands out (signed
// and encrypted configuration files, signed static files, the trust lists). EnvelopeWriter
// builds it. The signer identity (names, serial number, digest, key-size flag, the key and
// certificate files) is class-wide, set by start() and switched between the ordinary signer and
// the trust-list recovery signer by stop()/start(); each signed file gets an EnvelopeWriter of
// its own for the per-file fields and the header. Class-wide state is read by any thread under
// its own lock; a per-file writer belongs to one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The enterprise parameters the signer reads ("TFTPFileSignatureAlgorithm",
// "EndpointEncryptionAlgorithms"). The service installs one reading its parameter cache; any
// thread.
class TrustParameters {
 public:
  virtual ~TrustParameters() = default;
  virtual int number(const char* name, int defaultValue) = 0;
};
using TrustParametersPtr = std::unique_ptr<TrustParameters>;

// The platform's signing check failed: the key file is missing, unreadable or no RSA key.
class RSASignException {
 public:
  explicit RSASignException(std::string message) : m_message(std::move(message)) {}
  const std::string& getMessage() const { return m_message; }

 private:
  std::string m_message;
};

// The private key and the DER certificate of one signer, as platform paths.
struct SignerFiles {
  std::string privateKey;
  std::string certificate;
};

// The class-wide signer identity as one consistent copy.
struct SignerIdentity {
  std::string signerName;
  std::vector<unsigned char> serialNum;
  std::string caName;
  std::uint8_t digestAlgorithm = 1;
  std::uint8_t signatureAlgorithm = 0;
  std::uint8_t signatureModulus = 0;
  std::uint8_t versionMajor = 2;
  std::uint8_t versionMinor = 0;
  bool itlSigner = false;
  SignerFiles files;
};

class EnvelopeWriter {
 public:
  static constexpr int kHeaderCapacity = 8200;
  static constexpr const char* kMainTrustList = "ITLFile.tlv";

  // ---- Class-wide ----

  // Set by the caller before start(): sign with the trust-list recovery key.
  static std::atomic<bool> isITLsign;

  // Reads the current signer's identity; true when the writer is (or already was) initialised.
  static bool start();
  static void stop();
  static bool valid();
  // The last start() found no key file in a cluster that is not secure: no signer, and no fault.
  static bool withoutKey();
  static SignerIdentity identity();

  // The files of the ordinary signer (itlSigner false) or of the recovery signer.
  static SignerFiles signerFiles(bool itlSigner);
  static void setParameters(TrustParametersPtr parameters);
  static int parameter(const char* name, int defaultValue);

  // Signature bytes for a key-size flag: 0→64, 1→128, 2→256, 3→512 (4096 bits), 4→384 (3072
  // bits), other→0.
  static int getSigLen(int flag);

  // ---- Per file ----

  EnvelopeWriter() = default;
  EnvelopeWriter(const EnvelopeWriter&) = delete;
  EnvelopeWriter& operator=(const EnvelopeWriter&) = delete;

  // Builds the header without its signature element into totalHeader. totalHeaderLength is
  // the capacity on entry (0: kHeaderCapacity) and the header length afterwards, or 0 when the
  // finished header would not fit. The encryption group is written (once) when includeEncHdr
  // and isEncrypted.
  void genEnvelopeHeader(bool includeEncHdr);
  // Inserts element 12 at sigBlockPosMarker; 0, or -1 when no header or no signature is there.
  int insertSignatureBlock();
  // Wraps a content key with an RSA public key given as PEM PKCS#1 "RSA PUBLIC KEY" text; 0, or
  // -1 with the fields unchanged.
  int setEncryptedKey(const std::string& publicKeyPem, std::span<const unsigned char> symKey);

  // Diagnostics: writes the finished header and then the whole of inputFileName to
  // outputFileName (false, printed, on failure); prints every field and the header in hex.
  bool writeEnvelope();
  void dumpEnvData() const;

  int AddByte(int pos, std::uint8_t value);
  int AddTwoByteInt(int pos, unsigned value);
  int AddBuffer(int pos, const unsigned char* data, int length);

  std::string outputFileName;
  std::string inputFileName;  // used only by writeEnvelope
  // The creation time written into element 15; the clock when unset.
  std::optional<std::uint32_t> creationTime;

  bool isEncrypted = false;
  std::uint8_t encryptionAlgorithm = 0;
  std::vector<unsigned char> initialVector;
  int paddingLength = 0;
  std::uint8_t keyUsage = 1;
  std::uint8_t keySource = 0;
  int keySize = 0;
  std::vector<unsigned char> encryptedKey;
  bool pkeyencsymkey = false;
  std::uint8_t encDigestAlgorithm = 1;
  std::vector<unsigned char> contentHash;

  std::vector<unsigned char> signatureBlock;
  int sigBlockPosMarker = 0;
  int totalHeaderLength = 0;
  std::vector<unsigned char> totalHeader;
  // The identity the header was built with, so that signing uses the same key.
  SignerIdentity signer;
};

// The key-size flag of the current signer's private key; throws RSASignException.
std::uint8_t getModulusFlag(const std::string& privateKeyFile, bool itlSigner);

// Fills the signer identity from the parameters, the key and the certificate file; false with
// errMsg on failure.
bool SignDataWithRSAInformation(SignerIdentity& identity, std::string& errMsg);
