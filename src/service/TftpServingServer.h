// The TFTP server as the service's TFTP serving hook: the configuration thread starts, supervises
// and stops listening through it, the main thread hands it the readiness of transfer sockets,
// and the server reaches the service's flags, parameters, counters, alarms and clock through
// it. listen/checkListen/updateDSCP/stopListen on the configuration thread, socketReady and
// readinessLost on the main thread, the server hooks on the server's threads.
#pragma once

#include "service/ServiceHooks.h"
#include "tftp/TFTPServer.h"
#include "tftp/TftpServerHooks.h"

class CServiceModule;

class TftpServingServer : public TftpServing, public tftp::TftpServerHooks {
 public:
  // Installs the service's routing services for the server's requests.
  explicit TftpServingServer(CServiceModule& service);

  // TftpServing
  bool listen(const std::string& ipv4, const std::string& ipv6, bool enableIpv6) override;
  void checkListen(bool enableIpv6) override;
  void updateDSCP(bool enableIpv6) override { m_server.updateDSCP(enableIpv6); }
  // Parked requests are answered and returned to the pool before the pool goes away.
  void stopListen() override;
  void socketReady(int fd) override { m_server.socketReady(fd); }
  void socketQueued(int fd) override { m_server.socketQueued(fd); }
  void wakeQueued() override { m_server.wakeQueued(); }
  void readinessLost() override { m_server.readinessLost(); }

  // tftp::TftpEngineHooks
  void servingFileWarning(const tftp::ServingFileWarning& warning) override;
  void segmentSent() override;
  void segmentAcknowledged() override;
  void requestProcessed() override;
  void requestReceived() override;
  void requestOverflow() override;
  void requestAborted() override;
  // Both interfaces ask it: the TFTP serving count.
  long transfersInProgress() override { return m_server.servingCount(); }
  std::time_t now() override { return std::time(nullptr); }
  void transferStopped(tftp::CReqContext&) override {}

  // tftp::TftpServerHooks
  bool sendBlocked() override;
  bool terminating() override;
  unsigned maximumServingCount() override;
  int dscp() override;
  bool ipv6OnPlatform() override;
  void raiseAlarm(const char* alarm, AlarmValueVector& values) override;

 private:
  CServiceModule& m_service;
  // Last: stopped and destroyed before anything it calls back into.
  tftp::TFTPServer m_server{*this};
};
