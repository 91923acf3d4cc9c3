// The "device" element of an analog phone on an MGCP gateway's endpoint: a smaller phone element
// with the endpoint's credentials, load, locales, services, extension-mobility login and the
// inherited call settings. Built afresh with each gateway file (never cached), on the
// configuration thread; no state.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLGatewayPhone : public CXMLElement {
 public:
  // The endpoint phone of device `id`; a missing device leaves the element empty.
  void BuildFromRSForGW(const std::string& id);

  // Longest SSH password the endpoint takes.
  static constexpr std::size_t kSshPasswordMax = 50;
};
