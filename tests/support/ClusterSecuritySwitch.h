// The cluster's security mode for the builders' tests: a switchable stand-in, installed in place
// of the not-secure one on first use and then set per case. Test thread only.
#pragma once

#include <atomic>
#include <memory>

#include "servicecore/ClusterSecurity.h"

namespace qtftp::test {

inline void setClusterSecure(bool secure) {
  class Switch : public ClusterSecurity {
   public:
    bool clusterIsSecure() override { return m_secure.load(); }
    std::atomic<bool> m_secure{false};
  };
  static Switch* const installed = [] {
    auto security = std::make_unique<Switch>();
    Switch* kept = security.get();
    installClusterSecurity(std::move(security));
    return kept;
  }();
  installed->m_secure = secure;
}

}  // namespace qtftp::test
