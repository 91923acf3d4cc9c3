// The ports of a call-control server.
#include "phonexml/CXMLTelvanePorts.h"

#include "generated/imdb/telvane.h"
#include "phonexml/CXMLMGCPPorts.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

void CXMLTelvanePorts::BuildFromRecord(const QTFTPDB_TELVANE& cmRow) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLTelvanePorts::BuildFromRecord()");
  PutName("ports");
  // Each port is written as decimal text, in this fixed order.
  PutChild("ethernetPhonePort", stringFromLong(cmRow.ethernetphoneport_m));
  PutChild("sipPort", stringFromLong(cmRow.sipport_m));
  // The "securedSipPort" value comes from the row's sipsecuredport field.
  PutChild("securedSipPort", stringFromLong(cmRow.sipsecuredport_m));
  PutChild("sipOAuthPort", stringFromLong(cmRow.sipoauthport_m));
  // The "sipMRAOAuthPort" value comes from the row's sipoauthmraport field.
  PutChild("sipMRAOAuthPort", stringFromLong(cmRow.sipoauthmraport_m));
  CXMLMGCPPorts mgcp;
  // The MGCP ports are built from the same row and added last.
  mgcp.BuildFromRecord(cmRow);
  PutChild(mgcp);
}
