// The "commonProfile" fragment of a common phone configuration: the phone's unlock password,
// background image access and the call-list BLF switch. Built once per configuration by
// XMLCommonPhoneConfigCache for the full phone document. Runs on the building thread; reads
// copied rows and the parameter cache.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLCommonPhoneConfig : public CXMLElement {
 public:
  ~CXMLCommonPhoneConfig() override = default;

  // The profile of the configuration `id`; the empty "commonProfile" when it is missing.
  void BuildFromId(const std::string& id);
};
