// The "mgcpPorts" element of a call-control server: listen and keep-alive ports.
// Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class QTFTPDB_TELVANE;

class CXMLMGCPPorts : public CXMLElement {
 public:
  ~CXMLMGCPPorts() override = default;

  void BuildFromRecord(const QTFTPDB_TELVANE& cmRow);
};
