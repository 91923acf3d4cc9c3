// The parameter source's two operations.
#include "xml/XMLParameterSource.h"

#include "xml/CXMLStatic.h"

// Forwards clear and find to the shared CXMLStatic caches. clear empties the URL cache before the
// parameter cache, and find reads only the parameter cache.
XMLParameterSource::XMLParameterSource()
    : XMLParameterSource(CXMLStatic::XMLEnterpriseParamsCache, CXMLStatic::XMLURLCache) {}

void XMLParameterSource::clear() {
  m_urls.Clear();
  m_params.Clear();
}

std::optional<std::string> XMLParameterSource::find(const std::string& name) {
  return m_params.Find(name);
}
