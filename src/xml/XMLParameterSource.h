// The service module's parameter source over the builders' parameter cache, so that the
// service reads its parameters through the same cache as the builders, and its configuration
// reading empties the URL cache and then the parameter cache before it reads any parameter.
// Installed by whoever assembles the daemon (CServiceModule::setParameterSource); used by the
// configuration thread.
#pragma once

#include <optional>
#include <string>

#include "servicecore/ParameterSource.h"

class CXMLEnterpriseParamsCache;
class CXMLURLCache;

class XMLParameterSource : public ParameterSource {
 public:
  // Over CXMLStatic's caches.
  XMLParameterSource();
  XMLParameterSource(CXMLEnterpriseParamsCache& params, CXMLURLCache& urls)
      : m_params(params), m_urls(urls) {}

  // ParameterSource
  void clear() override;
  std::optional<std::string> find(const std::string& name) override;

 private:
  CXMLEnterpriseParamsCache& m_params;
  CXMLURLCache& m_urls;
};
