// The firmware load elements of a device: "loadInformation" and, for a seamless upgrade,
// "inactiveLoadInformation", added as children of this nameless element. Runs on the building
// thread; reads the defaults cache.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLLoadInformation : public CXMLElement {
 public:
  ~CXMLLoadInformation() override = default;

  // `load` is the device's own load (may be empty); `model` and `proto` pick the default loads.
  void BuildFromInfo(const std::string& load, int model, int proto, bool bSeamlessUpgrade);
};
