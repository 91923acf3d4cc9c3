// The state of one TFTP read request: the names it asked for, its tag in traces, its send slots,
// the times and retry count of the block in flight. Drawn by the listen thread, then used by one
// request worker, then by the I/O worker and retransmission timer under the engine's transfer
// lock.
#pragma once

#include "tftp/CSendBuffer.h"

#include <ctime>
#include <string>

namespace tftp {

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

  // Readies the send state for a new request.
  void resetTransfer() {
    m_Tx.reset();
    m_source.reset();
    m_LastPacketSent = false;
    m_RetryCount = 0;
  }
};

}  // namespace tftp
