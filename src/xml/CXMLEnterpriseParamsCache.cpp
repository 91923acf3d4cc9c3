// The parameter load and the lookups with their defaults.
#include "xml/CXMLEnterpriseParamsCache.h"

#include <cstdlib>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/odbc/ResultSet.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ParameterSource.h"
#include "servicecore/ProcessNode.h"
#include "xml/DirectQuery.h"

namespace {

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

// Versions are unique across caches, so a thread's kept map is never taken for another cache's.
std::uint64_t newVersion() {
  static std::atomic<std::uint64_t> last{0};
  return ++last;
}

// What a thread saw last: the cache, its version then, and its map.
struct SeenParams {
  const void* cache = nullptr;
  std::uint64_t version = 0;
  std::shared_ptr<const CXMLEnterpriseParamsCache::EnterpriseParamMap> params;
};

}  // namespace

CXMLEnterpriseParamsCache::CXMLEnterpriseParamsCache() : m_version(newVersion()) {}

std::string CXMLEnterpriseParamsCache::query() { return ParameterNames::parameterQuery(); }

bool CXMLEnterpriseParamsCache::CacheEnterpriseParams() {
  if (m_EnterpriseParams) {
    return true;
  }
  auto loaded = std::make_shared<EnterpriseParamMap>();
  const std::string sql = query();
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLEnterpriseParamsCache::CacheEnterpriseParams(), %s", sql.c_str());
  // A failure passes to the caller with nothing published, so the next lookup loads again.
  DirectQuery::forEachRow(sql, std::vector<std::string>(ParameterNames::kNodeIdPlaces, nodeId),
                          [&loaded](odbc::ResultSet& rs) {
                            std::string name = platform::asciiLower(rs.getString("paramname"));
                            std::string value = rs.getString("paramvalue");
                            loaded->emplace(std::move(name), std::move(value));
                          });
  m_EnterpriseParams = std::move(loaded);
  m_version = newVersion();
  return true;
}

const CXMLEnterpriseParamsCache::EnterpriseParamMap& CXMLEnterpriseParamsCache::params() {
  // Handed out by reference, not as a copy of the pointer: copying it would count on the one
  // count every building thread shares.
  thread_local SeenParams seen;
  if (seen.cache == this && seen.version == m_version.load()) {
    return *seen.params;
  }
  std::scoped_lock guard(map_Mutex);
  CacheEnterpriseParams();
  seen = {this, m_version.load(), m_EnterpriseParams};
  return *seen.params;
}

bool CXMLEnterpriseParamsCache::find(const std::string& name, std::string& value) {
  const EnterpriseParamMap& loaded = params();
  const auto it = loaded.find(name);
  if (it == loaded.end()) {
    return false;
  }
  value = it->second;
  return true;
}

std::string CXMLEnterpriseParamsCache::GetString(std::string name) {
  platform::asciiLowerInPlace(name);
  std::string value;
  find(name, value);
  return value;
}

std::optional<std::string> CXMLEnterpriseParamsCache::Find(std::string name) {
  platform::asciiLowerInPlace(name);
  std::string value;
  if (!find(name, value)) {
    return std::nullopt;
  }
  return value;
}

int CXMLEnterpriseParamsCache::GetInt(std::string name, int defaultvalue) {
  platform::asciiLowerInPlace(name);
  std::string value;
  find(name, value);
  if (!value.empty()) {
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
  }
  traceNoValue("GetInt", name, defaultvalue);
  return defaultvalue;
}

unsigned long CXMLEnterpriseParamsCache::GetLong(std::string name, unsigned long defaultvalue) {
  platform::asciiLowerInPlace(name);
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
    m_EnterpriseParams.reset();
    m_version = newVersion();
  }
  RWLockWriteGuard write(lock);
  m_quillonXML.clear();
  m_legacyQuillonXML.clear();
}
