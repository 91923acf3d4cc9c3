// The service's routing services for TFTP requests.
#include "service/TftpRoutingServices.h"

#include <mutex>

#include "service/CServiceModule.h"
#include "tftp/CReqContext.h"
#include "tftp/TFTPServer.h"

tftp::TFTPCache& TftpRoutingServices::cache() { return m_service.cache(); }

int TftpRoutingServices::ParamListPrint(char* buf, int bufsize) {
  // The parameter source belongs to the configuration thread; a serving thread lists nothing.
  if (buf != nullptr && bufsize > 0) {
    buf[0] = '\0';
  }
  return 0;
}

void TftpRoutingServices::releaseRequest(tftp::CReqContext& request) {
  // Never back to the pool while the worker that routed it still holds it.
  { std::scoped_lock worker(request.m_workerLock); }
  request.release(now());
  m_server.pool().putToMemPool(&request);
}

bool TftpRoutingServices::shuttingDown() { return m_service.m_isTerminate; }
