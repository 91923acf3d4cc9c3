// The device file of a digital access gateway (T1, E1, PRI, BRI), also built for a device on an
// MGCP gateway's endpoint: the shared gateway part, the network locale, then the interface rows
// of the device's protocol. Runs on the device-file or unit-file build's thread.
#pragma once

#include <string>

#include "xml/CXMLAccessGateway.h"

class CXMLDigitalAccess : public CXMLAccessGateway {
 public:
  void BuildFromRecord(CDeviceVersionRecords& dRec, bool dp_flag);
  // Loads the device's bundle; an empty or unknown pkid leaves the element empty.
  void BuildFromId(const std::string& id, bool dp_flag);

 private:
  void buildT1(const std::string& devicePkid, int product, bool e1);
  void buildPri(const std::string& devicePkid);
  void buildBri(const std::string& devicePkid);
};
