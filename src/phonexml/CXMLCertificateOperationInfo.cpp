// The certificate operation element.
#include "phonexml/CXMLCertificateOperationInfo.h"

#include "generated/imdb/typecertificateoperation.h"
#include "phonexml/EnumValueElement.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

void CXMLCertificateOperationInfo::BuildFromId(long id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLCertificateOperationInfo::BuildFromId(%d)",
         static_cast<int>(id));
  // Like the authentication mode element, the text is the name_m of the enumeration row for `id`,
  // found through the certificate operation getter.
  phonexml::fillEnumValue<QTFTPDB_TYPECERTIFICATEOPERATION>(
      *this, "certificateOperation", id,
      qtftpdb_get_typecertificateoperation_row_given_typecertificateoperation_enum,
      &QTFTPDB_TYPECERTIFICATEOPERATION::name_m);
}
