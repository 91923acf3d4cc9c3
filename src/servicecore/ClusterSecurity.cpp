// The stand-in security mode (not secure) and the installed one.
#include "servicecore/ClusterSecurity.h"

#include "servicecore/InstalledService.h"

namespace {

class NotSecure : public ClusterSecurity {
 public:
  bool clusterIsSecure() override { return false; }
};

InstalledService<ClusterSecurity>& installed() {
  static InstalledService<ClusterSecurity> security(std::make_unique<NotSecure>());
  return security;
}

}  // namespace

ClusterSecurity& clusterSecurity() { return installed().get(); }

void installClusterSecurity(ClusterSecurityPtr security) {
  installed().install(std::move(security));
}
