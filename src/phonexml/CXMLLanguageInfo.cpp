// The language code element.
#include "phonexml/CXMLLanguageInfo.h"

#include "generated/imdb/typelanguage.h"
#include "phonexml/EnumValueElement.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// fillEnumValue looks up the language row by enum and uses its code_m as the langCode value; the
// cast narrows id only for the %d trace.
void CXMLLanguageInfo::BuildFromId(long id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLLanguageInfo::BuildFromId(%d)",
         static_cast<int>(id));
  phonexml::fillEnumValue<QTFTPDB_TYPELANGUAGE>(
      *this, "langCode", id, qtftpdb_get_typelanguage_row_given_typelanguage_enum,
      &QTFTPDB_TYPELANGUAGE::code_m);
}
