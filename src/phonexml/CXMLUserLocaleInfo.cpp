// The user locale block.
#include "phonexml/CXMLUserLocaleInfo.h"

#include "generated/imdb/typeuserlocale.h"
#include "phonexml/CXMLWinCharSetInfo.h"
#include "phonexml/EnumValueElement.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

void CXMLUserLocaleInfo::BuildFromIdTFTP(long id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLUserLocaleInfo::BuildFromIdTFTP(%d)",
         static_cast<int>(id));
  QTFTPDB_TYPEUSERLOCALE row;
  // The id is narrowed to int for the lookup; when no row is found this returns before PutName, so
  // the element is nameless and empty.
  if (!qtftpdb_get_typeuserlocale_row_given_typeuserlocale_enum(static_cast<int>(id), row)) {
    return;
  }
  PutName("userLocale");
  // Blanks in the locale name become underscores, e.g. "English United States" becomes
  // "English_United_States".
  PutChild("name", phonexml::blanksToUnderscores(row.name_m));
  // The uid is the id itself, as decimal text.
  PutChild("uid", stringFromLong(id));
  PutChild("langCode", row.languagelocalecode_m);
  // The version comes from the component-version cache for this id.
  PutChild("version", CXMLStatic::XMLComponentVersionCache.GetULVersion(id));
  CXMLWinCharSetInfo charset;
  // The character set is built from the row's wincharset reference and added last.
  charset.BuildFromId(row.tkwincharset_m);
  PutChild(charset);
}
