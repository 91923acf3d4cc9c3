// The builder's host over the running service object: its file cache, security mode, send
// block, full-build flag and exception handling, the change-notification server's group-change
// mark, the "BuildStat" alarm and the trust-list host. Any thread.
#pragma once

#include <functional>
#include <memory>

#include "cnfbuild/BuildHost.h"
#include "cnfbuild/CAConfig.h"
#include "service/ServiceHooks.h"

class CServiceModule;

class ServiceBuildHost : public BuildHost {
 public:
  // transfersInProgress: the TFTP transfers now running (the trust-list update waits for none).
  ServiceBuildHost(CServiceModule& service, std::function<long()> transfersInProgress);
  ~ServiceBuildHost() override;

  // BuildHost
  tftp::TFTPCache& cache() override;
  bool clusterIsSecure() override;
  int buildCnfType() override;
  bool sendBlocked() override;
  SendBlockPtr blockSend() override;
  void setInBuildAll(bool running) override;
  bool inBuildAll() override;
  std::string fileSearchPath() override;
  bool groupChangePending() override;
  void sendBuildStatAlarm() override;
  TrustListHost& trustListHost() override;
  void buildCAConfig() override;
  // BuildFailureHandling
  void handleException(const odbc::SQLException& e) override;
  void handleException() override;

 private:
  CServiceModule& m_service;
  const std::unique_ptr<TrustListHost> m_trustListHost;
  CAConfigFileCache m_caConfigCache;
};

// The service's full build (start-up and the parameters' rebuild) through the installed builder:
// BUILD_ALL from an empty cache with the default request.
class FullBuildHook : public FileBuilder {
 public:
  // FileBuilder
  bool buildAll() override;
};
