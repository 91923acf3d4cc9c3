// The service's routing services for TFTP requests.
#include "service/TftpRoutingServices.h"

#include <mutex>

#include "platform/trace/SDITrace.h"
#include "service/CServiceModule.h"
#include "service/ServiceParameters.h"
#include "tftp/CReqContext.h"
#include "tftp/TFTPServer.h"

tftp::TFTPCache& TftpRoutingServices::cache() { return m_service.cache(); }

DeviceDirectory& TftpRoutingServices::devices() { return m_service.deviceLookups(); }

bool TftpRoutingServices::activationIdEnabled(const std::string& pkid) {
  return m_service.deviceLookups().activationIdEnabled(pkid);
}

std::uint32_t TftpRoutingServices::activeCapfNodeIp() {
  return m_service.deviceLookups().activeCapfNodeIp();
}

int TftpRoutingServices::ParamListPrint(char* buf, int bufsize) {
  if (buf == nullptr || bufsize <= 0) {
    return 0;
  }
  buf[0] = '\0';
  // A source of its own: the service's parameter source belongs to the configuration thread.
  try {
    DatabaseParameterSource source(nodeId);
    return ServiceParameters::ParamListPrint(source, buf, bufsize);
  } catch (...) {
    tracef(SDI_TFTP_SERVE | SDI_LEVEL_ERROR, "ParamListPrint: the parameters could not be read");
    buf[0] = '\0';
    return 0;
  }
}

bool TftpRoutingServices::HasWaitingEvent(const std::string& key) {
  return m_service.HasWaitingEvent(key);
}

void TftpRoutingServices::releaseRequest(tftp::CReqContext& request) {
  // Never back to the pool while the worker that routed it still holds it.
  { std::scoped_lock worker(request.m_workerLock); }
  request.release(now());
  m_server.pool().putToMemPool(&request);
}

bool TftpRoutingServices::shuttingDown() { return m_service.m_isTerminate; }
