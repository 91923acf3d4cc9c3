// The latest feature version stamp, which the default feature-policy file is named after
// ("DefaultFP" + stamp + ".xml"). The default feature-policy builder sets it; the phone builders
// read it on any thread. Empty until first set.
#pragma once

#include <string>

class CFCPDefault {
 public:
  static std::string latestVStamp();
  static void setLatestVStamp(const std::string& stamp);
};
