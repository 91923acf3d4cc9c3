// One trust-list record: a certificate's names, serial number, public key, signature and
// optionally the DER certificate or its SHA-1 hash, with the role a phone trusts it in, encoded
// as the record bytes of the trust-list files. Also the helpers around records: concatenating
// and signing a list, digests and their hash texts, PEM/DER conversion. A record belongs to one
// thread (the configuration thread's trust-list update).
#pragma once

#include <openssl/x509.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "trust/OpenSslPtr.h"

// Role codes of a record.
inline constexpr unsigned short TRUST_ROLES_SAST = 0;
inline constexpr unsigned short TRUST_ROLES_TELVANE_TFTP = 2;
inline constexpr unsigned short TRUST_ROLES_TFTP = 3;
inline constexpr unsigned short TRUST_ROLES_CAPF = 4;
inline constexpr unsigned short ROLE_AUTHENTICATION_AUTHORIZATION = 21;

class ITLRecord {
 public:
  // Builds and encodes the record of `cert` (duplicated) in role itlFunction. With
  // rollbackToPreRookmoorFlag 1 the record is reduced to its length, names and role. Throws
  // CTLException when the certificate cannot be taken apart.
  ITLRecord(bool certificaterequiredflag, X509* cert, unsigned short itlFunction,
            bool certificatehashrequiredflag, unsigned short certificatehashalgorithmlen,
            int rollbackToPreRookmoorFlag);

  X509* getX509Cert() const { return x509cert.get(); }
  const std::vector<unsigned char>& itldata() const { return m_itldata; }
  unsigned short role() const { return subjfunc; }
  const std::string& subjectName() const { return subjname; }

  // Set when the recovery trust list has been put in place; the configuration builder reads it.
  static std::atomic<bool> itlrecoveryflag;

  // Fields of the record, in the order they are encoded.
  std::string subjdnsname;                // first DNS name; empty when there is none
  std::vector<unsigned char> subjipaddr;  // first IP address (4 or 16 bytes); empty when none
  std::string subjname;
  unsigned short subjfunc = 0;
  std::string issuername;
  std::vector<unsigned char> serialnumber;
  std::vector<unsigned char> signature;
  std::vector<unsigned char> publickey;
  std::vector<unsigned char> certificate;  // DER
  std::uint8_t certificatehashalgorithm = 0;
  unsigned short certificatehashalgorithmlen = 1;
  std::vector<unsigned char> certificatehash;  // SHA-1 of the DER certificate
  bool certificatehashrequiredflag = false;
  bool certificaterequiredflag = false;
  int rollbackToPreRookmoorFlag = 0;

 private:
  trust::X509Ptr x509cert;
  std::vector<unsigned char> m_itldata;

  friend void convertITLRecordToITLData(ITLRecord& record);
};

using ITLRecordPtr = std::unique_ptr<ITLRecord>;
using ITLRecordList = std::vector<ITLRecordPtr>;

// Encodes the record into its bytes (kept by the record).
void convertITLRecordToITLData(ITLRecord& record);

// The first non-empty subject-alternative name of general-name type `type` (GEN_DNS, GEN_IPADD);
// nothing when the certificate has none.
std::optional<std::vector<unsigned char>> GetSubjectAltNameFromX509(X509* cert, int type);

// The records of a list concatenated in order.
std::vector<unsigned char> genITLData(const ITLRecordList& certvec);

// Signs record data as "ITLFile.tlv" with a fresh envelope writer; false when signing failed.
bool genSignedITLData(const std::string& filename, std::span<const unsigned char> itlData,
                      std::vector<unsigned char>& itlSignedData);

// The SHA-1 digest of all of `data` (hashAlgorithm 0, the only one); false otherwise.
bool generatehash(std::vector<unsigned char>& out, std::span<const unsigned char> data,
                  int hashAlgorithm = 0);

// The hash text of bytes: one unsigned big number in upper-case hexadecimal, leading zero bytes
// dropped, "0" for zero.
std::string ConvertBinaryToHexString(std::span<const unsigned char> bin);

// The hash text of the SHA-1 digest of `data`.
std::string hashText(std::span<const unsigned char> data);

// A PEM certificate text parsed; null (traced) when it does not parse.
trust::X509Ptr convertBase64ToX509(const std::string& pem);

// The DER form of a certificate; false for a null certificate or a failed encoding.
bool convertX509ToDER(std::vector<unsigned char>& certificate, X509* cert);

// The first certificate-hash map row of a certificate: its hash and hash type.
bool getCertificateHash(std::string& certHash, unsigned int& HashAlg,
                        const std::string& fkcertificate);
