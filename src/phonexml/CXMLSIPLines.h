// The SIP line section of a phone's document: one "line" element per button of the phone's
// button template (directory-number lines, intercom lines, speed dials, busy-lamp-field keys,
// service URLs, privacy, do-not-disturb and the simple features), aware of extension-mobility
// logins; and two by-products, the external number mask of button 1 and the per-line
// missed-call flags. Built afresh for every request, never cached; one object per build on the
// building thread.
#pragma once

#include <string>

#include "generated/imdb/device.h"
#include "xml/CXMLElement.h"

class CDeviceVersionRecords;

class CXMLSIPLines : public CXMLElement {
 public:
  CXMLSIPLines() = default;
  ~CXMLSIPLines() override = default;

  // Appends the "line" children, sets extNumMask and appends to sLogMissedCalls.
  void BuildFromRecord(const CDeviceVersionRecords& dRec, const int& product, const int& model,
                       const int& devprotocol);
  // The line positions the device's add-on modules provide.
  static int GetAddOnModuleLines(const QTFTPDB_DEVICE& device);
  // The message-waiting lamp policy text of a line policy on button `linenum`.
  static const std::string& getMWLPolicySetting(unsigned int linemwi, int linenum);

  std::string extNumMask;       // output: e164mask of the line on button 1
  bool includeDigest = false;   // input: write the digest credentials on every line
  std::string sLogMissedCalls;  // output: one "1"/"0" per line-type button
};
