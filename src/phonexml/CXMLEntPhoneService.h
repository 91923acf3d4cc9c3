// The "phoneService" elements of a phone: the system-wide fragment of enterprise services
// (built by CXMLEntPhoneServiceCache through BuildEnterpriseDefaultsFromRS) and, per device,
// that fragment followed by the device's own enabled subscriptions. Nameless: the elements land
// in the caller's "phoneServices". Runs on the building thread; reads copied rows and the
// services cache.
#pragma once

#include <map>
#include <string>

#include "xml/CXMLElement.h"

class QTFTPDB_QUILLONSERVICE;
class QTFTPDB_QUILLONSUBSCRIBEDSERVICE;

class CXMLEntPhoneService : public CXMLElement {
 public:
  ~CXMLEntPhoneService() override = default;

  // One "phoneService" per enabled enterprise service, by priority then name; their pkids go
  // into `pkids` (left alone when there is none).
  void BuildEnterpriseDefaultsFromRS(std::map<std::string, std::string>& pkids);
  // The enterprise fragment, then the device's subscriptions by service name.
  void BuildFromId(const std::string& deviceId);
  void BuildServiceFromRecord(const QTFTPDB_QUILLONSERVICE& tcsRow);
  // Nothing when the service is missing, disabled or itself an enterprise subscription.
  void BuildServiceFromRecord(const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& tssRow);
};
