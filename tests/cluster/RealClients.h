// Shared by the tests that run the per-cluster process with its real clients against a scripted
// peer: the hooks that make those clients, at the peer's port and with shortened timers, and
// hand each raised alarm to the test.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "cluster/Cluster.h"
#include "cluster/ClusterClient.h"

namespace cluster_test {

inline void installRealClients(unsigned port, unsigned hbMillis, unsigned readReqMillis,
                               std::function<void(const std::string& address)> alarm) {
  ClusterClientOptions options;
  options.peerPort = port;
  options.hbMillis = hbMillis;
  options.readReqMillis = readReqMillis;
  Cluster::installHooks(
      ClusterHooks{[options](const SdlProcessId& parent, const std::string& address, int attempts) {
                     return ClusterClient::create(parent, address, attempts, options);
                   },
                   std::move(alarm)});
}

}  // namespace cluster_test
