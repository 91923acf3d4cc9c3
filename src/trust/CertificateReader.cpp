/*
 * Takes X.509 certificates apart into the fields trust-list records carry. GetCertificateInfo
 * loads a file and passes its bytes to GetCertificateInfoFromDER, which keeps the raw bytes,
 * parses them with the TLS library, then fills the reader's state through the static getters in a
 * fixed order. Each getter throws CTLException on failure, and GetCertificateInfoFromDER turns
 * that into a returned code, so fields stored before a failure keep their new values. Name texts
 * come from the parsed name by walking entries per attribute; ReplaceSlashWithComma and
 * GetShortDNString rework name strings without the library.
 */
#include "trust/CertificateReader.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "trust/OpenSslPtr.h"
#include "trust/TrustFiles.h"

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;

// The length of the library's one-line form of the name; the text never grows beyond it.
long oneLineLength(const X509_NAME* name) {
  // Prints into a memory BIO only to count the bytes; BIO_pending is what was written. -1 when the
  // BIO cannot be made or printing fails; an empty name yields 0.
  trust::BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE) < 0) {
    return -1;
  }
  return BIO_pending(bio.get());
}

// X509_NAME_get_index_by_NID searches after position at, so starting from -1 covers the whole name
// and a negative result ends the loop. Each match adds ";" (unless out is still empty), the key
// and the value's raw bytes, with no character-set conversion; with every false only the first
// match is taken.
void appendEntries(const X509_NAME* name, int nid, const char* key, bool every, std::string& out) {
  int at = -1;
  while ((at = X509_NAME_get_index_by_NID(name, nid, at)) >= 0) {
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    if (!out.empty()) {
      out += ';';
    }
    out += key;
    out.append(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
               static_cast<std::size_t>(ASN1_STRING_length(value)));
    if (!every) {
      return;
    }
  }
}

// The content bytes of a DER INTEGER: after its tag and its length (short or long form).
std::vector<unsigned char> integerContent(const std::vector<unsigned char>& der) {
  // der[0] is the tag and der[1] the length byte; with its high bit set, its low 7 bits count the
  // length bytes that follow. Example: 02 81 81 … starts content at 3; 02 10 … at 2.
  if (der.size() < 2) {
    return {};
  }
  std::size_t at = 2;
  if ((der[1] & 0x80) != 0) {
    at += der[1] & 0x7F;
  }
  if (at > der.size()) {
    return {};
  }
  return {der.begin() + static_cast<std::ptrdiff_t>(at), der.end()};
}

}  // namespace

std::optional<std::string> CCertificateReader::getReadableIssuerOrSubjectName(
    const X509_NAME* name) {
  if (name == nullptr) {
    return std::nullopt;
  }
  // Zero covers an empty name as well as a failed print, so both give no text.
  const long measured = oneLineLength(name);
  if (measured <= 0) {
    return std::nullopt;
  }
  std::string text;
  appendEntries(name, NID_commonName, "CN=", false, text);
  appendEntries(name, NID_organizationalUnitName, "OU=", true, text);
  appendEntries(name, NID_organizationName, "O=", false, text);
  appendEntries(name, NID_localityName, "L=", false, text);
  appendEntries(name, NID_stateOrProvinceName, "ST=", false, text);
  appendEntries(name, NID_countryName, "C=", false, text);
  // Caps the built text at the library's one-line length.
  if (text.size() > static_cast<std::size_t>(measured)) {
    text.resize(static_cast<std::size_t>(measured));
  }
  return text;
}

std::string CCertificateReader::ReplaceSlashWithComma(const std::string& name) {
  // Where a part starts: "/" followed by one or two capitals and "=".
  auto startsPart = [&](std::size_t at) {
    if (name[at] != '/') {
      return false;
    }
    std::size_t letters = 0;
    while (at + 1 + letters < name.size() &&
           std::isupper(static_cast<unsigned char>(name[at + 1 + letters])) && letters < 3) {
      ++letters;
    }
    return (letters == 1 || letters == 2) && at + 1 + letters < name.size() &&
           name[at + 1 + letters] == '=';
  };
  std::vector<std::pair<std::string, std::string>> parts;
  for (std::size_t at = 0; at < name.size(); ++at) {
    if (!startsPart(at)) {
      continue;
    }
    // The '=' exists, since startsPart checked it right after the letters.
    const std::size_t equals = name.find('=', at);
    std::size_t end = equals + 1;
    // A "/" that does not start a part stays in the value: "/O=a/b/CN=x" gives O "a/b".
    while (end < name.size() && !startsPart(end)) {
      ++end;
    }
    parts.emplace_back(name.substr(at + 1, equals - at - 1),
                       name.substr(equals + 1, end - equals - 1));
    // The loop's ++at then resumes exactly at the next part's "/".
    at = end - 1;
  }
  std::string text;
  // Output order is fixed whatever the input order: "/C=US/O=Org/OU=a/CN=x" becomes
  // "CN=x;OU=a;O=Org;C=US". Only OU skips the break, so every OU appears in input order.
  for (const char* key : {"CN", "OU", "O", "L", "ST", "C"}) {
    for (const auto& [k, value] : parts) {
      if (k != key) {
        continue;
      }
      text += (text.empty() ? "" : ";") + k + "=" + value;
      if (k != "OU") {
        break;
      }
    }
  }
  return text;
}

std::string CCertificateReader::GetShortDNString(const std::string& name) {
  constexpr std::size_t kValueMax = 99;
  std::string cn;
  std::string ou;
  std::string o;
  std::size_t at = 0;
  // Using <= lets the part after a trailing comma, or an empty name, still be visited once; at =
  // end + 1 then passes the size and ends the loop.
  while (at <= name.size()) {
    std::size_t end = name.find(',', at);
    if (end == std::string::npos) {
      end = name.size();
    }
    std::string part = name.substr(at, end - at);
    // An all-blank part has no non-blank position, so erase(0, npos) empties it.
    part.erase(0, part.find_first_not_of(' '));
    const std::size_t equals = part.find('=');
    if (equals != std::string::npos) {
      const std::string key = platform::asciiLower(part.substr(0, equals));
      const std::string value = part.substr(equals + 1, kValueMax);
      if (key == "cn") {
        cn = value;
      } else if (key == "ou") {
        ou = value;
      } else if (key == "o") {
        o = value;
      }
    }
    at = end + 1;
  }
  // Example: "CN=x, OU=y, O=z" gives "cn=x;ou=y;o=z"; missing cn or o stay as empty values.
  return ou.empty() ? "cn=" + cn + ";o=" + o : "cn=" + cn + ";ou=" + ou + ";o=" + o;
}

std::string CDefaultCertificateReader::GetSubjectNameFromX509(X509* cert) {
  auto text = getReadableIssuerOrSubjectName(X509_get_subject_name(cert));
  if (!text) {
    throw CTLException(kCertNoBuffer, "no subject name text");
  }
  tracef(kDetail, "got subject name = %s", text->c_str());
  return *text;
}

std::string CDefaultCertificateReader::GetIssuerNameFromX509(X509* cert) {
  auto text = getReadableIssuerOrSubjectName(X509_get_issuer_name(cert));
  if (!text) {
    throw CTLException(kCertNoBuffer, "no issuer name text");
  }
  tracef(kDetail, "got issuer name = %s", text->c_str());
  return *text;
}

std::vector<unsigned char> CDefaultCertificateReader::GetSerialNumberFromX509(X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  // Called with a null output, i2d only measures; the second call writes and advances out.
  const int length = i2d_ASN1_INTEGER(serial, nullptr);
  if (length <= 0) {
    throw CTLException(kCertNoBuffer, "no serial number");
  }
  std::vector<unsigned char> der(static_cast<std::size_t>(length));
  unsigned char* out = der.data();
  i2d_ASN1_INTEGER(serial, &out);
  // A positive serial whose top bit is set keeps its leading zero: 128 encodes as 02 02 00 80,
  // giving content 00 80.
  std::vector<unsigned char> content = integerContent(der);
  tracef(kDetail, "got serial number");
  tracef(kDetail, "LenSerialNumber = %d", static_cast<int>(content.size()));
  tracef(kDetail, "Serial Number type = %d", ASN1_STRING_type(serial));
  if (content.empty()) {
    throw CTLException(kCertNoBuffer, "no serial number");
  }
  return content;
}

std::vector<unsigned char> CDefaultCertificateReader::GetPublicKeyFromX509(X509* cert) {
  // The key is borrowed from the certificate and not freed here.
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if (key == nullptr) {
    throw CTLException(kCertKeyUnsupported, "no public key");
  }
  if (!EVP_PKEY_is_a(key, "RSA") && !EVP_PKEY_is_a(key, "EC")) {
    throw CTLException(kCertKeyUnsupported, "public key neither RSA nor EC");
  }
  // RSA: the PKCS#1 RSAPublicKey; EC: the encoded point.
  const int length = i2d_PublicKey(key, nullptr);
  if (length <= 0) {
    throw CTLException(kCertKeyUnsupported, "public key not encodable");
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  unsigned char* out = bytes.data();
  i2d_PublicKey(key, &out);
  tracef(kDetail, "got public key0");
  return bytes;
}

std::vector<unsigned char> CDefaultCertificateReader::GetSignatureFromX509(X509* cert) {
  const ASN1_BIT_STRING* signature = nullptr;
  // The signature is borrowed; its data bytes are copied out below.
  X509_get0_signature(&signature, nullptr, cert);
  if (signature == nullptr) {
    throw CTLException(kCertNoBuffer, "no signature");
  }
  const unsigned char* data = ASN1_STRING_get0_data(signature);
  return {data, data + ASN1_STRING_length(signature)};
}

unsigned long CDefaultCertificateReader::GetCertificateInfoFromX509(X509* cert) {
  // Each assignment replaces its field before the next getter runs, so an exception leaves earlier
  // fields updated; names are cut to 255 characters.
  m_certInfo.publicKey = GetPublicKeyFromX509(cert);
  m_certInfo.subjectName = GetSubjectNameFromX509(cert).substr(0, 255);
  m_certInfo.issuerName = GetIssuerNameFromX509(cert).substr(0, 255);
  m_certInfo.serialNumber = GetSerialNumberFromX509(cert);
  m_certInfo.signature = GetSignatureFromX509(cert);
  return 0;
}

unsigned long CDefaultCertificateReader::GetCertificateInfo(const char* certFilename_) {
  tracef(kDetail, "FILE %s", certFilename_);
  std::vector<unsigned char> bytes;
  // When loading fails, a file that cannot be accessed for reading is reported as not opened, one
  // that can is reported as not read.
  if (trust::loadFile(certFilename_, bytes) != 0) {
    const unsigned long code =
        ::access(certFilename_, R_OK) != 0 ? kCertFileNotOpened : kCertFileNotRead;
    if (code == kCertFileNotOpened) {
      tracef(kError, "NULL FD");
    }
    tracef(kError,
           "CTLException occured from the API "
           "CDefaultCertificateReader::GetCertificateInfo(certFilename_) and The error code is %lu",
           code);
    return code;
  }
  tracef(kDetail, "The cert file size is %ld", static_cast<long>(bytes.size()));
  tracef(kDetail, "The cert file is read ok");
  return GetCertificateInfoFromDER(bytes);
}

unsigned long CDefaultCertificateReader::GetCertificateInfoFromDER(
    std::span<const unsigned char> bytes) {
  try {
    if (bytes.empty()) {
      throw CTLException(kCertFileNotRead);
    }
    // The raw bytes are replaced and the key cleared before parsing, so even a parse failure
    // leaves these two fields changed.
    const std::size_t kept = std::min(bytes.size(), CTLCertificate::kCertificateMax);
    m_certInfo.certificate.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    m_certInfo.publicKey.clear();
    tracef(kDetail, "got X509");
    // Emptying the error queue first makes ERR_peek_last_error below report only the parse's own
    // failure.
    ERR_clear_error();
    const unsigned char* in = bytes.data();
    trust::X509Ptr cert(d2i_X509(nullptr, &in, static_cast<long>(bytes.size())));
    if (!cert) {
      const unsigned long code = ERR_peek_last_error();
      ERR_clear_error();
      // A library that names no reason still must not report success.
      throw CTLException(code != 0 ? code : ERR_PACK(ERR_LIB_ASN1, 0, ERR_R_NESTED_ASN1_ERROR));
    }
    tracef(kDetail, "got X509-else");
    // Checked before GetPublicKeyFromX509 so a missing key yields kCertNoPublicKey rather than
    // kCertKeyUnsupported.
    if (X509_get0_pubkey(cert.get()) == nullptr) {
      throw CTLException(kCertNoPublicKey);
    }
    m_certInfo.publicKey = GetPublicKeyFromX509(cert.get());
    if (m_certInfo.publicKey.size() > CTLCertificate::kPublicKeyMax) {
      throw CTLException(kCertKeyUnsupported, "public key too long");
    }
    // Stored uncut in SubjectName_ and IssuerName_, not in m_certInfo's name fields.
    SubjectName_ = GetSubjectNameFromX509(cert.get());
    IssuerName_ = GetIssuerNameFromX509(cert.get());
    tracef(kDetail, "got serial name");
    m_certInfo.serialNumber = GetSerialNumberFromX509(cert.get());
    std::vector<unsigned char> signature = GetSignatureFromX509(cert.get());
    // Above 512 bytes the code is returned without throwing; the key and serial number already
    // stored stay, the previous signature is kept.
    if (signature.size() > CTLCertificate::kSignatureMax) {
      tracef(kError,
             "Certificate with SubjectName=%s has Signature Longer than 256. CA uses RSA key size "
             "of 4096 or longer",
             SubjectName_.c_str());
      return kCertSignatureTooLong;
    }
    m_certInfo.signature = std::move(signature);
    tracef(kDetail, "return from GetCertInfo");
    return 0;
  } catch (const CTLException& e) {
    tracef(kError,
           "CTLException occured from the API "
           "CDefaultCertificateReader::GetCertificateInfo(certFilename_) and The error code is %lu",
           e.errorCode());
    // Reader codes and library error codes pass through unchanged.
    return e.errorCode();
  }
}
