// The authentication mode element.
#include "phonexml/CXMLAuthenticationModeInfo.h"

#include "generated/imdb/typeauthenticationmode.h"
#include "phonexml/EnumValueElement.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// The trace narrows the id to int for display only; the lookup below receives the full long.
void CXMLAuthenticationModeInfo::BuildFromId(long id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLAuthenticationModeInfo::BuildFromId(%d)",
         static_cast<int>(id));
  // The shared helper is given the enum row getter and the name field, so the element's text is
  // the name of the row matching `id`.
  phonexml::fillEnumValue<QTFTPDB_TYPEAUTHENTICATIONMODE>(
      *this, "authenticationMode", id,
      qtftpdb_get_typeauthenticationmode_row_given_typeauthenticationmode_enum,
      &QTFTPDB_TYPEAUTHENTICATIONMODE::name_m);
}
