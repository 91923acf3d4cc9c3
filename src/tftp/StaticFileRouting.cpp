// Stand-in routing until the requested-file routing lands (it replaces this file): every
// request is served as a static file of the TFTP folder. Runs on a request worker.
#include "tftp/CReqContext.h"
#include "tftp/FileBlockSource.h"

namespace tftp {

bool CReqContext::tftp() {
  int error = 0;
  m_source = FileBlockSource::open(m_szFileName, &error);
  if (!m_source) {
    m_engine->sendNAK(error);
    return false;
  }
  m_Tx.fillCurrent(*m_source);
  if (!m_engine->startAsyncIO()) {
    return false;
  }
  // A failed first send stops the transfer, which hands the context to the clean-up thread.
  m_engine->asyncWrite(false);
  return true;
}

}  // namespace tftp
