// The root of a device's XML configuration document: a nameless element holding the one
// "device" element that the device's class, model and protocol call for. Lives on the caller's
// stack for one build on the building thread.
#pragma once

#include "phonexml/CXMLIPPhone.h"
#include "xml/CXMLElement.h"

class CDeviceVersionRecords;
class QTFTPDB_DEVICE;

class CXMLDevice : public CXMLElement {
 public:
  // Which document a device row calls for; the first matching rule wins.
  enum class Builder {
    kPhone,          // class 1 or 17: the phone document with the request's TLS port
    kPhoneNoTls,     // model 15 or class 249: the phone document with port 0
    kConfMTP,        // class 4 or 5
    kAnalogOwn,      // model 30 or 47
    kDigitalOwn,     // model 42 or 43
    kAnalogShared,   // model 120 or 121, protocol 3
    kDigitalShared,  // model 120 or 121, any other protocol
    kNone,           // an empty document
  };
  static Builder Choose(const QTFTPDB_DEVICE& row);

  CXMLDevice() = default;
  ~CXMLDevice() override = default;

  void BuildFromRecord(CDeviceVersionRecords& dRec, CNF_FORMAT cnfFmt, int sslPortNumber);
  void BuildMinimeFromRecord(const CDeviceVersionRecords& dRec);
};
