// A request context's own steps: readied when drawn from the pool, released when its request
// ends, and the request worker's step that opens the transfer socket before routing.
#include "tftp/CReqContext.h"

#include "platform/trace/SDITrace.h"

#include <pthread.h>

#include <cstdio>

namespace tftp {
namespace {

unsigned long threadId() { return static_cast<unsigned long>(::pthread_self()); }

}  // namespace

void CReqContext::resetForRequest(RequestType rt, std::time_t now) {
  resetTransfer();
  m_szFileName.clear();
  m_szOrigFileName.clear();
  m_bThreadIncremented = false;
  m_bAwaitingRelease = false;
  m_inTransport = false;
  m_request = rt;
  m_state = INIT;
  m_LastUpdateTime = 0;
  m_InitialUpdateTime = 0;
  m_InitialRequestTime = now;
  char tag[64];
  std::snprintf(tag, sizeof tag, "%p~%d~%s~%d", static_cast<void*>(this), m_iMemID, "0", 0);
  m_CorrelationTagBuff = tag;
  if (m_engine) {
    m_engine->initialize();
  }
}

void CReqContext::release(std::time_t now) {
  tracef(SDI_TFTP_SERVE | SDI_LEVEL_DETAILED, "TID[%08lx] CReqContext::~CReqContext[%s]destructor",
         threadId(), m_CorrelationTagBuff.c_str());
  if (m_engine) {
    // Leaves its descriptor group, then closes the transfer socket.
    m_engine->shutdown();
  }
  releaseRouting();
  resetTransfer();
  m_szFileName.clear();
  m_szOrigFileName.clear();
  m_InitialRequestTime = now;
  m_state = DELETED;
}

bool CReqContext::TFTPProxyRun() {
  tracef(SDI_TFTP_SERVE | SDI_LEVEL_ENTRY_EXIT, "TID[%08lx] CReqContext::TFTPProxyRun(), [%s]",
         threadId(), m_CorrelationTagBuff.c_str());
  if (!m_engine || !m_engine->setupTransport()) {
    return false;
  }
  return tftp();
}

}  // namespace tftp
