// The facts of this cluster that the dynamic-file builders answer with, as the service knows
// them: the version from the component-version table. The active CAPF node belongs to the XML
// caches, which are not built yet, so it reads as none, as the stand-in does.
#pragma once

#include <cstdint>
#include <string>

#include "http/DynamicFileServices.h"
#include "servicecore/VersionInformation.h"

class ServiceClusterFacts : public ClusterFacts {
 public:
  bool versionInformation(std::string& text) override { return getVersionInformation(text); }
  std::uint32_t activeCapfNodeIp() override { return 0; }
};
