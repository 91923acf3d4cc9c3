// One `endpoint` (port) element of an MGCP gateway, holding the device element of what is
// configured on the port: an analog phone, an analog access or a digital access device.
// Configuration thread; no state.
#pragma once

#include "generated/imdb/mgcpdevicemember.h"
#include "xml/CXMLElement.h"

class CXMLMGCPEndpoint : public CXMLElement {
 public:
  void BuildFromRecord(const QTFTPDB_MGCPDEVICEMEMBER& mdRow);
};
