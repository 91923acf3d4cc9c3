// The cluster's security mode as the builders read it: whether "ClusterSecurityMode" is above 0,
// which decides encrypted configuration, the trust roles of the trust list and the secure
// forms of the phone documents. The service installs its own at start-up; until then the
// cluster counts as not secure, as the service's flag does before its first parameter read.
// Any thread.
#pragma once

#include <memory>

class ClusterSecurity {
 public:
  virtual ~ClusterSecurity() = default;
  [[nodiscard]] virtual bool clusterIsSecure() = 0;
};
using ClusterSecurityPtr = std::unique_ptr<ClusterSecurity>;

// The installed mode, or the stand-in that is not secure. Any thread.
[[nodiscard]] ClusterSecurity& clusterSecurity();
// Start-up, before any build: the service's own replaces the stand-in.
void installClusterSecurity(ClusterSecurityPtr security);
