// The trust area's hosts over the running service, which only the daemon sees together: the
// TrustListHost of the trust-list update (the service's file cache and throttle, the TFTP
// transfer and HTTP connection counts, the alarm, the host's names) and the service's
// trust-list update hook over the trust area's update. Configuration thread.
#pragma once

#include <functional>
#include <string>

#include "service/ServiceHooks.h"
#include "trust/ITLFileUpdate.h"
#include "trust/TrustService.h"

class CServiceModule;

class ServiceTrustListHost : public TrustListHost {
 public:
  ServiceTrustListHost(CServiceModule& service, std::function<long()> transfersInProgress);

  // TrustListHost
  tftp::TFTPCache* cache() override;
  bool servingIdle() override;
  void throttle() override;
  void listen() override;
  void regenerated() override;
  std::string hostName() override;
  std::string domainName() override;

 private:
  CServiceModule& m_service;
  const std::function<long()> m_transfersInProgress;
};

// The service's trust-list update after the first full build, through the trust area's.
class TrustListUpdateHook : public TrustListUpdater {
 public:
  // TrustListUpdater
  void update(bool forceRegenITL) override { m_update.update(forceRegenITL); }

 private:
  TrustListUpdate m_update;
};
