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
  // parameter gives the current value of a service parameter by name.
  explicit TftpServingServer(std::function<long(const char*)> parameter)
      : m_parameter(std::move(parameter)) {}

  // TftpServing
  bool listen(const std::string& ipv4, const std::string& ipv6, bool enableIpv6) override;
  void checkListen(bool) override {}
  void updateDSCP(bool) override;
  void stopListen() override { m_server.stop(); }
  void socketReady(int) override {}

  // tftp::TftpEngineHooks
  void servingFileWarning(const tftp::ServingFileWarning& warning) override;
  void segmentSent() override;
  void segmentAcknowledged() override;
  void requestProcessed() override;
  void requestReceived() override;
  void requestOverflow() override;
  void requestAborted() override;
  long transfersInProgress() override;
  std::time_t now() override { return std::time(nullptr); }
  void transferStopped(tftp::CReqContext&) override {}

 private:
  const std::function<long(const char*)> m_parameter;
  tftp::TFTPServer m_server{*this};
};
