/*
 * Builds the byte encoding of trust-list records and the helpers around it. The ITLRecord
 * constructor takes a certificate's names, serial number, key, signature, DER form and SHA-1 hash.
 * convertITLRecordToITLData then writes these as tag, two-byte big-endian length and value
 * elements, and patches the total size into the leading record-length element. genITLData
 * concatenates records, genSignedITLData signs the result, and hashText gives the upper-case
 * hexadecimal digest text that the update compares and stores.
 */
#include "trust/ITLRecord.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <algorithm>

#include "generated/imdb/certificatehashmap.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "trust/CertificateReader.h"
#include "trust/TFTPFileSigning.h"

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;

// Each tag is written as the first byte of its element, so changing a number changes the file
// encoding.
enum RecordTag : std::uint8_t {
  kRecordLength = 1,
  kDnsName = 2,
  kSubject = 3,
  kFunction = 4,
  kIssuer = 5,
  kSerial = 6,
  kPublicKey = 7,
  kSignature = 8,
  kCertificate = 9,
  kIpAddress = 10,
  kCertificateHash = 11,
  kHashAlgorithm = 12,
};
// The largest value the two-byte record length can hold.
constexpr std::size_t kRecordMax = 0xFFFF;

// An element is one tag byte, the length's high and low bytes, then the value. Tag 4 with value 00
// 03 gives 04 00 02 00 03. A length above 0xFFFF keeps only its low 16 bits, but the record is
// then over kRecordMax and dropped.
void put(std::vector<unsigned char>& out, std::uint8_t tag, const unsigned char* data,
         std::size_t length) {
  out.push_back(tag);
  out.push_back(static_cast<unsigned char>((length >> 8) & 0xFF));
  out.push_back(static_cast<unsigned char>(length & 0xFF));
  out.insert(out.end(), data, data + length);
}

void put(std::vector<unsigned char>& out, std::uint8_t tag, const std::vector<unsigned char>& v) {
  put(out, tag, v.data(), v.size());
}

// A text with its terminating NUL.
void putText(std::vector<unsigned char>& out, std::uint8_t tag, const std::string& text) {
  // The length counts the NUL, so "ab" is written as 3 bytes.
  put(out, tag, reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1);
}

}  // namespace

std::atomic<bool> ITLRecord::itlrecoveryflag{false};

// Returns the first entry of the requested type that has data. Entries of other types and empty
// values are skipped, and names frees the stack on every return.
std::optional<std::vector<unsigned char>> GetSubjectAltNameFromX509(X509* cert, int type) {
  trust::GeneralNamesPtr names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (!names) {
    tracef(kDetail,
           "GetSubjectAltNameFromX509 :: X509_get_ext_d2i : Subject Alternative Name is not found "
           "in the cert");
    return std::nullopt;
  }
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type != type) {
      continue;
    }
    // Only GEN_DNS reads dNSName; any other type reads the iPAddress member.
    const ASN1_STRING* value = type == GEN_DNS ? name->d.dNSName : name->d.iPAddress;
    if (value == nullptr || ASN1_STRING_length(value) <= 0) {
      continue;
    }
    const unsigned char* data = ASN1_STRING_get0_data(value);
    tracef(kDetail, "GetSubjectAltNameFromX509 :: length => %d", ASN1_STRING_length(value));
    return std::vector<unsigned char>(data, data + ASN1_STRING_length(value));
  }
  return std::nullopt;
}

ITLRecord::ITLRecord(bool certificaterequired, X509* cert, unsigned short itlFunction,
                     bool certificatehashrequired, unsigned short hashAlgorithmLength,
                     int rollbackFlag)
    : subjfunc(itlFunction),
      certificatehashalgorithmlen(hashAlgorithmLength),
      certificatehashrequiredflag(certificatehashrequired),
      certificaterequiredflag(certificaterequired),
      rollbackToPreRookmoorFlag(rollbackFlag) {
  // Null is rejected before anything touches the certificate.
  if (cert == nullptr) {
    tracef(kError, "GetSubjectNameFromX509 - x509cert is NULL");
    throw CTLException(kCertNoBuffer, "no certificate");
  }
  // Takes its own reference, so releasing x509cert leaves the caller's reference intact.
  X509_up_ref(cert);
  x509cert.reset(cert);
  subjname = CDefaultCertificateReader::GetSubjectNameFromX509(cert);
  issuername = CDefaultCertificateReader::GetIssuerNameFromX509(cert);
  serialnumber = CDefaultCertificateReader::GetSerialNumberFromX509(cert);
  publickey = CDefaultCertificateReader::GetPublicKeyFromX509(cert);
  signature = CDefaultCertificateReader::GetSignatureFromX509(cert);
  if (auto dns = GetSubjectAltNameFromX509(cert, GEN_DNS)) {
    subjdnsname.assign(dns->begin(), dns->end());
  }
  if (auto ip = GetSubjectAltNameFromX509(cert, GEN_IPADD)) {
    subjipaddr = std::move(*ip);
  }
  // Algorithm 0 is the only one generatehash accepts, so the hash below is SHA-1.
  certificatehashalgorithm = 0;
  if (!convertX509ToDER(certificate, cert)) {
    throw CTLException(kCertNoBuffer, "no DER form");
  }
  // The hash is taken over the DER bytes just produced.
  generatehash(certificatehash, certificate);
  // Encoding comes last, after every field is filled. A record that is too long gets empty itldata
  // and the constructor still returns normally.
  convertITLRecordToITLData(*this);
  tracef(kDetail, "ITLRecord created - Length : %d", static_cast<int>(m_itldata.size()));
}

void convertITLRecordToITLData(ITLRecord& record) {
  // A reduced record keeps only the length, DNS name, IP address and role elements.
  const bool reduced = record.rollbackToPreRookmoorFlag == 1;
  std::vector<unsigned char> out;
  const unsigned char zero[2] = {0, 0};
  // A placeholder length of 00 00 sits at out[3] and out[4] and is filled in at the end, once the
  // size is known.
  put(out, kRecordLength, zero, 2);
  if (record.subjdnsname.empty()) {
    // No DNS name: two zero bytes, so a reader always finds the element.
    put(out, kDnsName, zero, 2);
  } else {
    putText(out, kDnsName, record.subjdnsname);
  }
  // IP address bytes get a trailing zero byte, so an IPv4 address is written as 5 value bytes.
  if (!record.subjipaddr.empty()) {
    std::vector<unsigned char> address = record.subjipaddr;
    address.push_back(0);
    put(out, kIpAddress, address);
  }
  if (!reduced && !record.subjname.empty()) {
    putText(out, kSubject, record.subjname);
  }
  const unsigned char role[2] = {static_cast<unsigned char>(record.subjfunc >> 8),
                                 static_cast<unsigned char>(record.subjfunc & 0xFF)};
  put(out, kFunction, role, 2);
  tracef(kDetail, "%s - tag : FUNCTION, length : %d, value : %d", "convertITLRecordToITLData", 2,
         record.subjfunc);
  if (!reduced) {
    if (!record.issuername.empty()) {
      putText(out, kIssuer, record.issuername);
    }
    if (!record.serialnumber.empty()) {
      put(out, kSerial, record.serialnumber);
    }
    if (!record.publickey.empty()) {
      put(out, kPublicKey, record.publickey);
    }
    if (!record.signature.empty()) {
      put(out, kSignature, record.signature);
    }
    if (record.certificaterequiredflag && !record.certificate.empty()) {
      put(out, kCertificate, record.certificate);
    }
    if (record.certificatehashrequiredflag) {
      if (!record.certificatehash.empty()) {
        put(out, kCertificateHash, record.certificatehash);
      }
      // The algorithm byte is written whenever hashes are required, even if the hash itself is
      // empty.
      put(out, kHashAlgorithm, &record.certificatehashalgorithm, 1);
    }
  }
  if (out.size() > kRecordMax) {
    // The record length is a 16-bit number: such a record cannot be written.
    tracef(kError, "%s - record of %d bytes too long", "convertITLRecordToITLData",
           static_cast<int>(out.size()));
    record.m_itldata.clear();
    return;
  }
  // The total includes the length element itself: a record of 300 bytes stores 01 2C at out[3] and
  // out[4].
  out[3] = static_cast<unsigned char>(out.size() >> 8);
  out[4] = static_cast<unsigned char>(out.size() & 0xFF);
  tracef(kDetail, "%s - tag : RECORDLENGTH, length : %d, value : %d", "convertITLRecordToITLData",
         2, static_cast<int>(out.size()));
  record.m_itldata = std::move(out);
}

// Records with empty itldata add no bytes.
std::vector<unsigned char> genITLData(const ITLRecordList& certvec) {
  std::vector<unsigned char> data;
  for (const auto& record : certvec) {
    data.insert(data.end(), record->itldata().begin(), record->itldata().end());
  }
  return data;
}

bool genSignedITLData(const std::string& filename, std::span<const unsigned char> itlData,
                      std::vector<unsigned char>& itlSignedData) {
  tracef(kDetail, "Signing file %s", filename.c_str());
  EnvelopeWriter env;
  // Signing always uses the main trust-list kind; filename appears only in the traces.
  if (SignTFTPFile(EnvelopeWriter::kMainTrustList, 0, &itlData, itlSignedData, env, false, 0,
                   false) <= 0) {
    tracef(kError, "Signing the file %s failed.", filename.c_str());
    // Cleared on failure, so no partial signed bytes reach the caller.
    itlSignedData.clear();
    return false;
  }
  return true;
}

bool generatehash(std::vector<unsigned char>& out, std::span<const unsigned char> data,
                  int hashAlgorithm) {
  if (hashAlgorithm != 0) {
    return false;
  }
  out.resize(SHA_DIGEST_LENGTH);
  unsigned int length = 0;
  // The whole buffer: a digest of a length modulo 65,536 would miss changes past it.
  if (EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha1(), nullptr) != 1) {
    out.clear();
    return false;
  }
  return true;
}

std::string ConvertBinaryToHexString(std::span<const unsigned char> bin) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Leading zero bytes are skipped and an all-zero digest gives "0". Bytes 00 0A FF give "0AFF".
  auto first = std::find_if(bin.begin(), bin.end(), [](unsigned char b) { return b != 0; });
  if (first == bin.end()) {
    return "0";
  }
  std::string text;
  for (auto it = first; it != bin.end(); ++it) {
    text += kDigits[*it >> 4];
    text += kDigits[*it & 0x0F];
  }
  return text;
}

std::string hashText(std::span<const unsigned char> data) {
  std::vector<unsigned char> digest;
  if (!generatehash(digest, data)) {
    // An empty text when hashing failed.
    return {};
  }
  return ConvertBinaryToHexString(digest);
}

trust::X509Ptr convertBase64ToX509(const std::string& pem) {
  // The memory BIO reads pem in place, so pem must outlive bio, as it does within this function.
  trust::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  trust::X509Ptr cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!cert) {
    char text[256] = {};
    // Only the oldest queued error is shown; clearing drops the rest so they do not appear in
    // later traces.
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    tracef(kError, "convertBase64ToX509 ::%s", text);
  }
  return cert;
}

bool convertX509ToDER(std::vector<unsigned char>& certificate, X509* cert) {
  if (cert == nullptr) {
    return false;
  }
  // The first call only sizes the output; the second writes it into certificate through out.
  const int length = i2d_X509(cert, nullptr);
  if (length <= 0) {
    tracef(kError, "convertX509ToDER : i2d_X509 failed");
    return false;
  }
  certificate.resize(static_cast<std::size_t>(length));
  unsigned char* out = certificate.data();
  i2d_X509(cert, &out);
  return true;
}

bool getCertificateHash(std::string& certHash, unsigned int& HashAlg,
                        const std::string& fkcertificate) {
  QTFTPDB_CERTIFICATEHASHMAP_LIST rows;
  // Fails when the query fails or finds no row; with several rows, the first one returned is used.
  if (!qtftpdb_get_certificatehashmap_table().build_list_given_fkcertificate(
          fkcertificate, rows, nullptr, nullptr, QTFTPDB_CLEAR) ||
      rows.begin() == rows.end()) {
    return false;
  }
  certHash = rows.begin()->hash_m;
  HashAlg = static_cast<unsigned int>(rows.begin()->tkhash_m);
  return true;
}
