// The base of the transfer engines: what every engine resets for a new request.
#include "tftp/ProtocolEngine.h"

namespace tftp {

void ProtocolEngine::initialize() {
  m_bInAsyncIO = false;
  m_recvSize = 0;
  m_remote_addr = sockaddr_storage{};
  m_remote_len = 0;
}

}  // namespace tftp
