// The part of the device file that analog and digital access gateways share: identity, group
// fragments, hold sources, load, vendor configuration, stamps and the MLPP and pre-emption
// settings. Runs on the thread of the device-file or MGCP unit-file build; no state.
#pragma once

#include <string>

#include "platform/trace/SDIScope.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLElement.h"

class CXMLAccessGateway : public CXMLElement {
 public:
  // The `mlppIndicationStatus` text of the bundle's device: its own status, else its common
  // device configuration's, else the enterprise parameter (status 2 defers to the next level).
  static std::string mlppIndicationStatus(CDeviceVersionRecords& dRec);

 protected:
  // Loads device `id` into a bundle of its own and builds `gateway` from it; an empty or unknown
  // pkid leaves the element empty.
  template <class Gateway>
  static void loadAndBuild(Gateway& gateway, const std::string& id, bool dp_flag,
                           const char* scopeName) {
    SDIScope scope(scopeName, SDI_TFTP_BUILD);
    if (id.empty()) {
      return;
    }
    CDeviceVersionRecords bundle;
    bundle.reset();
    bundle.loadDevice(id);
    if (bundle.m_is_device) {
      gateway.BuildFromRecord(bundle, dp_flag);
    }
  }

  // The `device` element up to `retryVideoCallAsAudio`. `xsiType` empty: the type attribute is
  // left to the caller (it comes last on a digital gateway).
  void BuildCommon(CDeviceVersionRecords& dRec, bool dp_flag, const char* xsiType);
};
