// Start, throttle, listen and stop of the HTTP server from the service's threads.
#include "service/HttpServingServer.h"

#include "http/HTTPServer.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "service/CServiceModule.h"
#include "servicecore/RARAClusterSigs.h"

bool HttpServingServer::start(bool enableIpv6) {
  if (m_started) {
    return true;
  }
  // No connection manager is built: the server has no parent to report to, and needs none.
  m_server = HTTPServer::create(SdlProcessId(), enableIpv6, *this);
  if (m_server.isNull()) {
    tracef(SDI_TFTP_SERVE | SDI_LEVEL_ERROR, "HTTPServer::create failed");
    return false;
  }
  m_started = true;
  return true;
}

bool HttpServingServer::post(SdlSignal& signal) {
  if (!m_started || SdlService::sdlRouter == nullptr) {
    return false;
  }
  SdlSignal* copy = signal.createCopy();
  copy->mDestinationPid = m_server;
  copy->mPriority = kNormalPriority;
  // The router owns what it is given.
  SdlService::sdlRouter->enqueueSignal(copy);
  return true;
}

bool HttpServingServer::throttle() {
  ThrottleStateReq req;
  return post(req);
}

bool HttpServingServer::listen() {
  ListenStateReq req;
  return post(req);
}

bool HttpServingServer::stop() {
  StopServiceReq req;
  return post(req);
}

unsigned HttpServingServer::maximumServingCount() { return MaximumServingCount.load(); }

int HttpServingServer::dscpForPhoneServices() {
  return static_cast<int>(m_parameter("DSCPForSCCPPhoneServices"));
}
