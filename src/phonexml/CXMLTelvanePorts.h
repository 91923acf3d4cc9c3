// The "ports" element of a call-control server, with its "mgcpPorts".
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class QTFTPDB_TELVANE;

class CXMLTelvanePorts : public CXMLElement {
 public:
  ~CXMLTelvanePorts() override = default;

  void BuildFromRecord(const QTFTPDB_TELVANE& cmRow);
};
