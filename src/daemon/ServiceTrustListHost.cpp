// The trust-list host over the service object.
#include "daemon/ServiceTrustListHost.h"

#include <unistd.h>

#include "http/HTTPServer.h"
#include "service/AlarmMessenger.h"
#include "service/CServiceModule.h"

ServiceTrustListHost::ServiceTrustListHost(CServiceModule& service,
                                           std::function<long()> transfersInProgress)
    : m_service(service), m_transfersInProgress(std::move(transfersInProgress)) {}

tftp::TFTPCache* ServiceTrustListHost::cache() { return &m_service.cache(); }

bool ServiceTrustListHost::servingIdle() {
  // Idle only when no TFTP transfer runs and no HTTP connection is open; the two counts are read
  // one after the other, not as one snapshot.
  return m_transfersInProgress() == 0 && HTTPServer::HTTPConnectionCount.load() == 0;
}

void ServiceTrustListHost::throttle() { m_service.SendThrottleSignal(); }

void ServiceTrustListHost::listen() { m_service.SendListenSignal(); }

void ServiceTrustListHost::regenerated() {
  AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, "ITLFileRegenerated");
}

std::string ServiceTrustListHost::hostName() {
  // Zero-filled and given one byte less than its size, so the text stays terminated even when the
  // name is truncated.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    // A failing call gives an empty name rather than an exception.
    return {};
  }
  std::string text = name;
  // Only the first label is kept: "node1.lab" gives "node1", and a name without a dot comes back
  // whole because find gives npos.
  return text.substr(0, text.find('.'));
}

std::string ServiceTrustListHost::domainName() {
  // Same bounded, zero-filled buffer as hostName; the domain is returned whole.
  char name[256] = {};
  if (::getdomainname(name, sizeof name - 1) != 0) {
    return {};
  }
  return name;
}
