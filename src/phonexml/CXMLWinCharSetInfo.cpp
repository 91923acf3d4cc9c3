// The character set element.
#include "phonexml/CXMLWinCharSetInfo.h"

#include "generated/imdb/typewincharset.h"
#include "phonexml/EnumValueElement.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// Names the element "winCharSet" and sets its value to the name column of the character set row
// for `id`. An id with no row leaves the value empty.
void CXMLWinCharSetInfo::BuildFromId(long id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLWinCharSetInfo::BuildFromId(%d)",
         static_cast<int>(id));
  phonexml::fillEnumValue<QTFTPDB_TYPEWINCHARSET>(
      *this, "winCharSet", id, qtftpdb_get_typewincharset_row_given_typewincharset_enum,
      &QTFTPDB_TYPEWINCHARSET::name_m);
}
