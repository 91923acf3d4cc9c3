// The fragment of every enterprise-subscribed phone service and the set of their keys, built
// by the first device build after start or after the full build clears it. One object,
// CXMLStatic::XMLEntPhoneServiceCache; any thread, everything under pkid_Map_Mutex (the
// fragment is built under it, so it is built once).
#pragma once

#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/CXMLElement.h"

class CXMLEntPhoneService;

// Keys of enterprise-subscribed phone services.
using PKIDList = std::map<std::string, std::string>;

class CXMLEntPhoneServiceCache {
 public:
  CXMLEntPhoneServiceCache() = default;
  virtual ~CXMLEntPhoneServiceCache() = default;
  CXMLEntPhoneServiceCache(const CXMLEntPhoneServiceCache&) = delete;
  CXMLEntPhoneServiceCache& operator=(const CXMLEntPhoneServiceCache&) = delete;

  // The fragment (a nameless Service filled by BuildEnterpriseDefaultsFromRS), built when not
  // cached. The builder is a phone-document class, named only where this is called.
  template <class Service = CXMLEntPhoneService>
  void GetXML(std::string& out) {
    std::scoped_lock guard(pkid_Map_Mutex);
    CacheAll<Service>();
    out = m_enterprisePhoneServices;
  }

  // Whether `pkid` is among the services of the last build; false before the first GetXML
  // after start or Clear (this does not build).
  bool IsEnterpriseService(const std::string& pkid);
  void Clear();

 private:
  // With pkid_Map_Mutex held.
  template <class Service>
  void CacheAll() {
    if (m_cached) {
      return;
    }
    m_enterprisePhoneServices.clear();
    m_EnterpriseServicePkids.clear();
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLEntPhoneServiceCache::CacheAll()");
    Service element;
    element.BuildEnterpriseDefaultsFromRS(m_EnterpriseServicePkids);
    std::ostringstream os;
    os << static_cast<const CXMLElement*>(&element);
    m_enterprisePhoneServices = os.str();
    m_cached = true;
  }

  std::mutex pkid_Map_Mutex;
  bool m_cached = false;                  // guarded by pkid_Map_Mutex
  std::string m_enterprisePhoneServices;  // guarded by pkid_Map_Mutex
  PKIDList m_EnterpriseServicePkids;      // guarded by pkid_Map_Mutex
};
