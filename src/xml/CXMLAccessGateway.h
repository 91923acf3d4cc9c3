// The part of the device file that analog and digital access gateways share: identity, group
// fragments, hold sources, load, vendor configuration, stamps and the MLPP and pre-emption
// settings. Runs on the thread of the device-file or MGCP unit-file build; no state.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CDeviceVersionRecords;

class CXMLAccessGateway : public CXMLElement {
 public:
  // The `mlppIndicationStatus` text of the bundle's device: its own status, else its common
  // device configuration's, else the enterprise parameter (status 2 defers to the next level).
  static std::string mlppIndicationStatus(CDeviceVersionRecords& dRec);

 protected:
  // The `device` element up to `retryVideoCallAsAudio`. `xsiType` empty: the type attribute is
  // left to the caller (it comes last on a digital gateway).
  void BuildCommon(CDeviceVersionRecords& dRec, bool dp_flag, const char* xsiType);
};
