// The service's side of change notification: ServiceNotifyHost answers the change-notification
// server's questions from the service (wake-up of the configuration thread, security mode,
// caconfig.json through the builder, the re-read of a UC service XML row, the exception policy);
// NotifyServerHook drives the server from the configuration thread through the service's
// ChangeNotifyServer seam. The builders' lookups (trust-list roles, enterprise phone services)
// are added by the daemon, which links the builders (DaemonNotifyHost).
#pragma once

#include "notify/CQtftpChangeNotifyServer.h"
#include "notify/ChangeNotifyHost.h"
#include "service/ServiceHooks.h"

class CServiceModule;

class ServiceNotifyHost : public ChangeNotifyHost {
 public:
  explicit ServiceNotifyHost(CServiceModule& module) : m_module(module) {}

  // ChangeNotifyHost
  void changesQueued() override;
  bool clusterIsSecure() override;
  void buildCAConfig() override;
  void refreshIMDB(int tableId, const std::string& whereClause) override;
  void handleException(const odbc::SQLException& e) override;
  void handleException() override;

 protected:
  CServiceModule& m_module;
};

class NotifyServerHook : public ChangeNotifyServer {
 public:
  // Installs `host` into the server; the server outlives the hook.
  NotifyServerHook(CQtftpChangeNotifyServer& server, ChangeNotifyHostPtr host);

  // ChangeNotifyServer
  bool startListener() override;
  bool clientRunning() override;
  int consumePendingChanges() override;
  bool startMonitor() override;
  bool running() override;
  bool restart() override;
  void shutdown() override;
  bool getEvent(CHANGE_NOTIFY& type, CNF_BUILD_INFO& info, CNF_OFFCLUSTER_INFO& ocInfo) override;
  bool hasWaitingEvent(const std::string& pkid) override;

 private:
  CQtftpChangeNotifyServer& m_server;
};
