// The port list of an analog access gateway.
#include "xml/CXMLAnalogPorts.h"

#include "xml/CXMLAnalogPort.h"
#include "xml/GatewayElements.h"

void CXMLAnalogPorts::BuildFromId(const std::string& id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLAnalogPorts::BuildFromId()");
  // BuildPortList receives the port table, the port-number ordering, and the trace text that
  // carries the fkdevice when no port row is found.
  BuildPortList<CXMLAnalogPort, QTFTPDB_ANALOGACCESSPORT_TABLE, QTFTPDB_ANALOGACCESSPORT_LIST>(
      *this, id, qtftpdb_get_analogaccessport_table(), analogAccessportCompFunc,
      "*** analogaccessport Record Not Found, for fkdevice[%s] ***");
}
