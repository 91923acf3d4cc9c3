// The MGCP ports of a call-control server.
#include "phonexml/CXMLMGCPPorts.h"

#include "generated/imdb/telvane.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

void CXMLMGCPPorts::BuildFromRecord(const QTFTPDB_TELVANE& cmRow) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLMGCPPorts::BuildFromRecord()");
  PutName("mgcpPorts");
  // Both ports are copied from the server row as decimal text, with no defaulting.
  PutChild("listen", stringFromLong(cmRow.mgcplistenport_m));
  PutChild("keepAlive", stringFromLong(cmRow.mgcpkeepaliveport_m));
}
