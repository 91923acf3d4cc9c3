// The state of one TFTP read request: the names it asked for, its tag in traces, its send slots,
// the times and retry count of the block in flight, and what the request pool and the transfer
// transport keep of it. Drawn from the pool (MemPool) by the listen thread, then used by one
// request worker, then by the I/O worker and retransmission sweep under the engine's transfer
// lock, and finally released by the clean-up thread (or the worker when no transfer started).
#pragma once

#include "tftp/CSendBuffer.h"
#include "tftp/TFTPEngine.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace tftp {

// The pool a context belongs to; only TFTP contexts are drawn in this system.
enum RequestType : int { TFTP = 0, HTTP = 1 };
enum REQUEST_STATE : int { INIT = 0, INIT_REQUEST = 1, IDLE = 2, REDIRECT = 3, DELETED = 4 };

struct CReqContext {
  int m_iMemID = 0;              // index in the request pool
  std::string m_szFileName;      // requested name after routing rewrites
  std::string m_szOrigFileName;  // requested name as received (after the wire fix-ups)
  std::string m_CorrelationTagBuff;
  CSendBuffer m_Tx;
  BlockSourcePtr m_source;  // the bytes being served
  bool m_LastPacketSent = false;
  std::time_t m_LastUpdateTime = 0;
  std::time_t m_InitialUpdateTime = 0;
  std::time_t m_InitialRequestTime = 0;
  int m_RetryCount = 0;

  // Pool and transport.
  RequestType m_request = TFTP;
  REQUEST_STATE m_state = INIT;
  // Holds one unit of the server's serving count (set at admission, given back on return).
  bool m_bThreadIncremented = false;
  // Created with the slot's first TFTP use and kept with the slot.
  std::unique_ptr<TFTPEngine> m_engine;
  // Its transfer socket was registered for readiness: from then on the transport releases it.
  bool m_inTransport = false;
  // Held by the request worker while it routes the request, so that the clean-up thread never
  // releases a context whose worker has not let go of it yet.
  std::mutex m_workerLock;

  // Readies the send state for a new request.
  void resetTransfer() {
    m_Tx.reset();
    m_source.reset();
    m_LastPacketSent = false;
    m_RetryCount = 0;
  }
  // Readies a drawn context for a new request of type rt at time now.
  void resetForRequest(RequestType rt, std::time_t now);
  // Releases what the request holds (its transfer socket, file, buffers); the context stays
  // valid for the next use of its slot.
  void release(std::time_t now);
  // The request worker's step: opens the transfer socket, then routes the request; true when
  // the context must stay alive (its transfer started or it was parked).
  bool TFTPProxyRun();
  // Routes the requested name: answers it, starts its transfer or parks it; true when the
  // context must stay alive.
  bool tftp();
};

}  // namespace tftp
