// The "mobility" element: reserved hand-off, DTMF and IVR numbers and the DTMF codes, and in its
// per-device form the device's mobility identity and (not for SIP) its lines with their
// voicemail numbers. The system-wide form is built once by the keyless XMLMobilityCache; the
// per-device form is built for every document. Runs on the building thread; reads copied rows
// and the lookup caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLMobility : public CXMLElement {
 public:
  ~CXMLMobility() override = default;

  // The system-wide form, without device data.
  void BuildFromDatabase();
  // The per-device form of the device `deviceId`.
  void BuildFromId(const std::string& deviceId);

 private:
  // The eight children of the system-wide form.
  void putReservedNumbersAndCodes();
  void putMobilityIdentity(const std::string& deviceId);
  void putLines(const std::string& deviceId);
};
