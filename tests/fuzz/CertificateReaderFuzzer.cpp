// libFuzzer target for the certificate reader: any bytes as a certificate file may hold them go
// through the DER reader, and a certificate that parses is taken apart into a trust-list record
// as the trust-list update does. Built only with -DQTFTP_FUZZ=ON and clang; single-threaded.
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "trust/CertificateReader.h"
#include "trust/ITLRecord.h"
#include "trust/OpenSslPtr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CDefaultCertificateReader reader;
  static_cast<void>(reader.GetCertificateInfoFromDER(std::span<const unsigned char>(data, size)));
  const unsigned char* in = data;
  trust::X509Ptr cert(d2i_X509(nullptr, &in, static_cast<long>(size)));
  if (!cert) {
    return 0;
  }
  try {
    ITLRecord full(true, cert.get(), TRUST_ROLES_SAST, true, 1, 0);
    ITLRecord reduced(false, cert.get(), TRUST_ROLES_TFTP, false, 1, 1);
  } catch (const CTLException&) {
    // A certificate the reader cannot take apart makes no record.
  }
  return 0;
}
