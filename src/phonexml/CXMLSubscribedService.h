// One "service" of the subscribed services list. Runs on the building thread.
#pragma once

#include "xml/CXMLElement.h"

class QTFTPDB_QUILLONSUBSCRIBEDSERVICE;

class CXMLSubscribedService : public CXMLElement {
 public:
  ~CXMLSubscribedService() override = default;

  void BuildFromRecord(const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& tssRow);
};
