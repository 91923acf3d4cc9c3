// The per-line missed-call flags of an SCCP phone: the button template walked as the SIP line
// section walks it, producing only the flag string (no XML). One object per build on the
// building thread.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CDeviceVersionRecords;

class CXMLSCCPLines : public CXMLElement {
 public:
  CXMLSCCPLines() = default;
  ~CXMLSCCPLines() override = default;

  // Appends one "1"/"0" per line-type button to sLogMissedCalls; adds no children.
  void BuildFromRecord(const CDeviceVersionRecords& dRec);

  std::string sLogMissedCalls;
};
