// The NTP server list of a date and time group.
#include "phonexml/CXMLNTPServer.h"

#include "generated/imdb/ntpserver.h"
#include "generated/imdb/ntpserverdatetimesettingmap.h"
#include "generated/imdb/typezzntpmode.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/Global.h"

// An empty id only traces and returns, leaving the element nameless with no children.
void CXMLNTPServer::BuildFromId(const std::string& id) {
  if (id.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLNTPServer::BuildFromId(%s)", id.c_str());
    return;
  }
  QTFTPDB_NTPSERVERDATETIMESETTINGMAP_LIST maps;
  // The list function traces its own "not found": a group without servers has no "ntps".
  if (!Global::Get_ntpserverdatetimesettingmap_List_given_fkdatetimesetting(id, maps)) {
    return;
  }
  // Each mapping row calls BuildFromRecord, which names this same element "ntps" again and adds
  // one "ntp" child. The children therefore follow the order the list function returns.
  for (const QTFTPDB_NTPSERVERDATETIMESETTINGMAP& row : maps) {
    BuildFromRecord(row);
  }
}

void CXMLNTPServer::BuildFromRecord(const QTFTPDB_NTPSERVERDATETIMESETTINGMAP& ntpdtsRow) {
  // The name is set before the server lookup, so a row whose server is missing still makes the
  // element "ntps" but adds no child.
  PutName("ntps");
  const std::string& serverPkid = *ntpdtsRow.fkntpserver_m;
  QTFTPDB_NTPSERVER server;
  if (!qtftpdb_get_ntpserver_row_given_ntpserver_pkid(serverPkid, server)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLNTPServer::BuildFromRecord(), *** ntpserver Record(%s) not found ***",
           serverPkid.c_str());
    return;
  }
  QTFTPDB_TYPEZZNTPMODE mode;
  const bool modeFound =
      qtftpdb_get_typezzntpmode_row_given_typezzntpmode_enum(server.tkzzntpmode_m, mode);
  CXMLElement* ntp = NewChild();
  ntp->PutName("ntp");
  ntp->PutChild("name", server.name_m);
  ntp->PutChild("nameV6", server.ipv6address_m);
  // An unknown mode enumeration still writes "ntpMode", with empty text.
  ntp->PutChild("ntpMode", modeFound ? mode.name_m : std::string());
}
