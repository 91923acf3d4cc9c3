// The line element of an analog gateway port.
#include "xml/CXMLLine.h"

#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/numplan.h"
#include "generated/imdb/typeringsetting.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

// The name is set before any lookup, so a device with no number plan map still yields a bare line
// element. Every map row of the device whose index equals `port` is written, and a port with no
// matching row leaves the element with only its name.
void CXMLLine::BuildFromId(const std::string& id, int port) {
  PutName("line");
  QTFTPDB_DEVICENUMPLANMAP_LIST maps;
  if (!qtftpdb_get_devicenumplanmap_table().build_list_given_fkdevice(id, maps, nullptr, nullptr,
                                                                      QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLLine::BuildFromId(), *** devicenumplanmap Record not Found *** fkDevice[%s], "
           "Port[%d]",
           id.c_str(), port);
    return;
  }
  for (const QTFTPDB_DEVICENUMPLANMAP& map : maps) {
    // The port is matched against the map's number plan index, so port 2 picks the row whose
    // numplanindex is 2.
    if (map.numplanindex_m != port) {
      continue;
    }
    PutAttribute("index", stringFromLong(port));
    PutChild("label", map.label_m);
    PutChild("display", map.display_m);
    CXMLElement* dirn = NewChild();
    dirn->PutName("dirn");
    QTFTPDB_NUMPLAN number;
    if (qtftpdb_get_numplan_row_given_numplan_pkid(*map.fknumplan_m, number)) {
      dirn->PutChild("pattern", number.dnorpattern_m);
    } else {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
             "CXMLLine::BuildFromId(), *** numplanmap Record not Found *** fkDevice[%s], "
             "Port[%d], fkNumplan[%s]",
             id.c_str(), port, map.fknumplan_m->c_str());
      // An empty pattern is still written, so dirn always carries a pattern child even when the
      // number plan row is missing.
      dirn->PutChild("pattern", "");
    }
    QTFTPDB_TYPERINGSETTING ring;
    // An unknown ring setting enum still writes the ringSetting child, with empty text, rather
    // than leaving it out.
    PutChild("ringSetting",
             qtftpdb_get_typeringsetting_row_given_typeringsetting_enum(map.tkringsetting_m, ring)
                 ? ring.name_m
                 : std::string());
  }
}
