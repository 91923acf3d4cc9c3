// The "MraServiceDomain" element of a phone's document: the service domains of the device's MRA
// service domain, else its pool's, else the default one; nothing when none has domains. One
// object per build.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLMraServiceDomainInfo : public CXMLElement {
 public:
  void BuildFromRecord(const std::string& id, const std::string& mraserviceid,
                       const std::string& devicepoolid);
};
