// The soft-client configuration: a service-profile document filled from one detail row.
#include "cnfbuild/SoftClientConfig.h"

#include "cnfbuild/TFTPList.h"
#include "generated/imdb/ucserviceprofiledetail.h"
#include "http/ServeDynamicFile.h"
#include "servicecore/CGenericBuffer.h"
#include "servicecore/FileBuilding.h"
#include "xml/CXMLServiceProfile.h"

namespace {

// This is the detail-table filter. The requested profile id arrives through the void pointer as a
// std::string. Setting quit on the first matching row ends the scan there.
bool isRequestedProfile(const QTFTPDB_UCSERVICEPROFILEDETAIL& row,
                        const QTFTPDB_UCSERVICEPROFILEDETAIL&, bool& quit, void* profileId) {
  if (matchGivenParlexEnumAndUUID(row.tkucservice_m, *row.fkucserviceprofile_m,
                                  *static_cast<const std::string*>(profileId))) {
    quit = true;
    return true;
  }
  return false;
}

}  // namespace

void TFTPList::GetParlexConfig(unsigned char* buffer, long* length,
                               const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow) {
  // On entry, *length is the buffer's capacity. On return it is replaced with the number of bytes
  // the document filled in.
  CGenericBuffer out(buffer, *length);
  CXMLServiceProfile document;
  document.BuildParlexConfigXML(spdRow);
  CXMLElement::FillBuffer(out, &document);
  *length = out.length();
}

void BuildParlexConfig(CNFFileBuffer* cnfBuff, long* xmlLen,
                       const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow) {
  // A null buffer set builds nothing and leaves *xmlLen untouched.
  if (cnfBuff == nullptr) {
    return;
  }
  *xmlLen = CNFFileBuffer::size;
  TFTPList::GetParlexConfig(cnfBuff->xmlbuf.get(), xmlLen, spdRow);
}

std::optional<long> SoftClientConfigProfiles::buildParlexConfig(const std::string& profileId,
                                                                CNFFileBuffer& buffers) {
  QTFTPDB_UCSERVICEPROFILEDETAIL_LIST rows;
  // The copy is what the filter receives through its void pointer.
  std::string wanted = profileId;
  qtftpdb_get_ucserviceprofiledetail_table().build_custom_list(
      QTFTPDB_UCSERVICEPROFILEDETAIL(), rows, isRequestedProfile, &wanted, QTFTPDB_CLEAR);
  // No detail row of the requested profile gives nullopt, so the caller can tell "nothing to
  // serve" apart from a zero-length build.
  if (rows.empty()) {
    return std::nullopt;
  }
  // This value is overwritten with CNFFileBuffer::size as the capacity before the build, then with
  // the built length.
  long length = 0;
  BuildParlexConfig(&buffers, &length, *rows.begin());
  return length;
}
