// The certificate reader: X.509 certificates taken apart into what envelopes and trust-list
// records carry (subject and issuer name texts, serial number, public key, signature, DER form).
// The envelope writer reads its signer's certificate file with it; every trust-list record takes
// its fields through it. A reader object belongs to one thread; the static getters are
// re-entrant.
#pragma once

#include <openssl/x509.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

// Error codes of the reader. Any other code is the TLS library's: the bytes are not a DER
// certificate.
inline constexpr unsigned long kCertContentNotHeld = 25009;
inline constexpr unsigned long kCertFileNotOpened = 25010;
inline constexpr unsigned long kCertFileNotRead = 25011;
inline constexpr unsigned long kCertKeyUnsupported = 25016;
inline constexpr unsigned long kCertNoPublicKey = 25017;
inline constexpr unsigned long kCertSignatureTooLong = 25031;
inline constexpr unsigned long kCertNoBuffer = 25040;

class CTLException {
 public:
  explicit CTLException(unsigned long errorCode, std::string errMsg = {})
      : _errorCode(errorCode), _errMsg(std::move(errMsg)) {}
  virtual ~CTLException() = default;

  unsigned long errorCode() const { return _errorCode; }
  const std::string& message() const { return _errMsg; }

 private:
  unsigned long _errorCode;
  std::string _errMsg;
};

// What the reader keeps of the last certificate read.
struct CTLCertificate {
  static constexpr std::size_t kSerialMax = 256;
  static constexpr std::size_t kPublicKeyMax = 600;
  static constexpr std::size_t kSignatureMax = 512;
  static constexpr std::size_t kCertificateMax = 4000;

  std::vector<unsigned char> serialNumber;  // content bytes of the serial-number INTEGER
  std::vector<unsigned char> publicKey;     // DER RSAPublicKey, or the EC point
  std::vector<unsigned char> signature;
  std::vector<unsigned char> certificate;  // the file's first 4,000 bytes
  std::string issuerName;                  // filled by GetCertificateInfoFromX509 only
  std::string subjectName;                 // filled by GetCertificateInfoFromX509 only
};

class CCertificateReader {
 public:
  virtual ~CCertificateReader() = default;
  // Reads a DER certificate file; 0 or an error code. Never throws.
  virtual unsigned long GetCertificateInfo(const char* certFilename_) = 0;

  // The name text "CN=..;OU=..;OU=..;O=..;L=..;ST=..;C=.." of an X.509 name: the first common
  // name, every unit in certificate order, the first organisation, locality, state and country,
  // absent ones left out. Nothing for a null or empty name.
  static std::optional<std::string> getReadableIssuerOrSubjectName(const X509_NAME* name);

  // A slash-separated one-line name ("/C=US/O=Org/OU=a/CN=x") in the name text form: a "/"
  // separates only before one or two capital letters and "="; every OU is kept, of the other
  // keys the first, unknown keys are dropped.
  static std::string ReplaceSlashWithComma(const std::string& name);
  // "cn=..;ou=..;o=.." (or "cn=..;o=.." without a unit) from a comma-separated name; keys in any
  // case, leading blanks skipped, the last of each key counts, values cut to 99 characters.
  static std::string GetShortDNString(const std::string& name);

  const CTLCertificate& certInfo() const { return m_certInfo; }
  const std::string& SubjectName() const { return SubjectName_; }
  const std::string& IssuerName() const { return IssuerName_; }

 protected:
  CTLCertificate m_certInfo;
  std::string SubjectName_;  // of the last certificate file read
  std::string IssuerName_;
};

class CDefaultCertificateReader : public CCertificateReader {
 public:
  unsigned long GetCertificateInfo(const char* certFilename_) override;
  // The same for the bytes of such a file (the first 4,000 are kept as the certificate).
  unsigned long GetCertificateInfoFromDER(std::span<const unsigned char> bytes);
  // Fills the information from a parsed certificate; 0, or the getters' CTLException.
  unsigned long GetCertificateInfoFromX509(X509* cert);

  // Getters on a parsed certificate; each throws CTLException with its code on failure.
  static std::string GetSubjectNameFromX509(X509* cert);
  static std::string GetIssuerNameFromX509(X509* cert);
  static std::vector<unsigned char> GetSerialNumberFromX509(X509* cert);
  static std::vector<unsigned char> GetPublicKeyFromX509(X509* cert);
  static std::vector<unsigned char> GetSignatureFromX509(X509* cert);
};
