// The port list of a T1/E1 digital access gateway.
#include "xml/CXMLT1Ports.h"

#include "xml/CXMLT1Port.h"
#include "xml/GatewayElements.h"

void CXMLT1Ports::BuildFromId(const std::string& id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLT1Ports::BuildFromId()");
  // A device without port rows is traced with this text, with `%s` taking the id, and leaves
  // `ports` empty. An empty id returns before any lookup.
  BuildPortList<CXMLT1Port, QTFTPDB_DIGITALACCESST1PORT_TABLE, QTFTPDB_DIGITALACCESST1PORT_LIST>(
      *this, id, qtftpdb_get_digitalaccesst1port_table(), digitalAccesst1portCompFunc,
      "*** digitalaccesst1port Record Not Found, for fkdevice[%s] ***");
}
