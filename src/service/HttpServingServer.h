// The HTTP server as the service's HttpServing hook: the engine thread creates the server once
// the runtime runs; the configuration thread's throttle pair becomes ThrottleStateReq and
// ListenStateReq to it, and shut-down its StopServiceReq. It also answers the server's questions
// (serving limit, DSCP) and passes on its listen report. Any thread; the server id is set once.
#pragma once

#include <atomic>
#include <functional>

#include "http/HttpServiceHooks.h"
#include "runtime/SdlProcessId.h"
#include "service/ServiceHooks.h"

class SdlSignal;

class HttpServingServer : public HttpServing, public HttpServiceHooks {
 public:
  // parameter gives a service parameter by name; listened is called once the port listens.
  HttpServingServer(std::function<long(const char*)> parameter, std::function<void()> listened)
      : m_parameter(std::move(parameter)), m_listened(std::move(listened)) {}

  // HttpServing
  bool willListen() override { return true; }
  bool start(bool enableIpv6) override;
  bool throttle() override;
  bool listen() override;
  bool stop() override;

  // HttpServiceHooks
  unsigned maximumServingCount() override;
  int dscpForPhoneServices() override;
  void listening() override { m_listened(); }

 private:
  // Hands `signal` to the runtime for the server; false (signal dropped) before the server runs.
  bool post(SdlSignal& signal);

  const std::function<long(const char*)> m_parameter;
  const std::function<void()> m_listened;
  std::atomic<bool> m_started{false};
  SdlProcessId m_server;  // written once before m_started is set
};
