// The parameter load and the lookups with their defaults.
#include "xml/CXMLEnterpriseParamsCache.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/odbc/ResultSet.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ParameterSource.h"
#include "servicecore/ProcessNode.h"
#include "xml/DirectQuery.h"

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The traces of a lookup that had no value to convert. A name the load did not return at all
// takes the caller's default too: callers pass the value meant for an unconfigured parameter.
void traceNoValue(const char* lookup, const std::string& name, long defaultvalue) {
  if (defaultvalue != 0) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLEnterpriseParamsCache::%s(%s), Not Found Using Default(%ld)", lookup, name.c_str(),
           defaultvalue);
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLEnterpriseParamsCache::%s(%s), Not Found Returning(%ld)", lookup, name.c_str(),
         defaultvalue);
}

}  // namespace

std::string CXMLEnterpriseParamsCache::query() { return ParameterNames::parameterQuery(); }

bool CXMLEnterpriseParamsCache::CacheEnterpriseParams() {
  if (m_cached) {
    return true;
  }
  m_EnterpriseParams.clear();
  const std::string sql = query();
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLEnterpriseParamsCache::CacheEnterpriseParams(), %s", sql.c_str());
  // A failure passes to the caller with m_cached still false, so the next lookup loads again.
  DirectQuery::forEachRow(sql, std::vector<std::string>(ParameterNames::kNodeIdPlaces, nodeId),
                          [this](odbc::ResultSet& rs) {
                            std::string name = lower(rs.getString("paramname"));
                            std::string value = rs.getString("paramvalue");
                            m_EnterpriseParams.emplace(std::move(name), std::move(value));
                          });
  m_cached = true;
  return true;
}

bool CXMLEnterpriseParamsCache::find(const std::string& name, std::string& value) {
  auto it = m_EnterpriseParams.find(name);
  if (it == m_EnterpriseParams.end()) {
    CacheEnterpriseParams();
    it = m_EnterpriseParams.find(name);
  }
  if (it == m_EnterpriseParams.end()) {
    return false;
  }
  value = it->second;
  return true;
}

std::string CXMLEnterpriseParamsCache::GetString(std::string name) {
  name = lower(std::move(name));
  std::scoped_lock guard(map_Mutex);
  std::string value;
  find(name, value);
  return value;
}

std::optional<std::string> CXMLEnterpriseParamsCache::Find(std::string name) {
  name = lower(std::move(name));
  std::scoped_lock guard(map_Mutex);
  std::string value;
  if (!find(name, value)) {
    return std::nullopt;
  }
  return value;
}

int CXMLEnterpriseParamsCache::GetInt(std::string name, int defaultvalue) {
  name = lower(std::move(name));
  std::scoped_lock guard(map_Mutex);
  std::string value;
  find(name, value);
  if (!value.empty()) {
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
  }
  traceNoValue("GetInt", name, defaultvalue);
  return defaultvalue;
}

unsigned long CXMLEnterpriseParamsCache::GetLong(std::string name, unsigned long defaultvalue) {
  name = lower(std::move(name));
  std::scoped_lock guard(map_Mutex);
  std::string value;
  find(name, value);
  if (!value.empty()) {
    return value.size() > 2 ? std::strtoul(value.c_str() + 2, nullptr, 16) : 0UL;
  }
  traceNoValue("GetLong", name, static_cast<long>(defaultvalue));
  return defaultvalue;
}

void CXMLEnterpriseParamsCache::Clear() {
  {
    std::scoped_lock guard(map_Mutex);
    m_EnterpriseParams.clear();
    m_cached = false;
  }
  RWLockWriteGuard write(lock);
  m_quillonXML.clear();
  m_legacyQuillonXML.clear();
}
