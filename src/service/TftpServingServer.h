// The TFTP server as the service's TFTP serving hook: the configuration thread starts and stops
// listening through it, and the engine reaches the service's counters, alarms and clock through
// it. listen/stopListen from the configuration thread; the engine hooks from the server thread.
#pragma once

#include <functional>

#include "service/ServiceHooks.h"
#include "tftp/TFTPServer.h"
#include "tftp/TftpEngineHooks.h"

class TftpServingServer : public TftpServing, public tftp::TftpEngineHooks {
 public:
  // dscp gives the current "DSCPForSCCPPhoneConfig" value.
  explicit TftpServingServer(std::function<int()> dscp) : m_dscp(std::move(dscp)) {}

  // TftpServing
  bool listen(const std::string& ipv4, const std::string& ipv6, bool enableIpv6) override;
  void checkListen(bool) override {}
  void updateDSCP(bool) override { m_server.setDSCP(m_dscp()); }
  void stopListen() override { m_server.stop(); }
  void socketReady(int) override {}

  // tftp::TftpEngineHooks
  void servingFileWarning(const tftp::ServingFileWarning& warning) override;
  void segmentSent() override;
  void segmentAcknowledged() override;
  void requestProcessed() override;
  void requestAborted() override;
  long transfersInProgress() override;
  std::time_t now() override { return std::time(nullptr); }
  void transferStopped(tftp::CReqContext&) override {}

 private:
  const std::function<int()> m_dscp;
  tftp::TFTPServer m_server{*this};
};
