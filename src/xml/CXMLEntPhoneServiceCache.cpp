// The enterprise phone services' key test and clear.
#include "xml/CXMLEntPhoneServiceCache.h"

bool CXMLEntPhoneServiceCache::IsEnterpriseService(const std::string& pkid) {
  std::scoped_lock guard(pkid_Map_Mutex);
  return m_EnterpriseServicePkids.count(pkid) != 0;
}

void CXMLEntPhoneServiceCache::Clear() {
  std::scoped_lock guard(pkid_Map_Mutex);
  m_enterprisePhoneServices.clear();
  m_EnterpriseServicePkids.clear();
  m_cached = false;
}
