// The continuous read of the HTTP connections.
#include "http/TFTPTCPProtocol.h"

#include "net/SdlNetworkServiceSigs.h"
#include "net/SdlSocket.h"

TFTPTCPProtocolFactory tftpTCPProtocolFactory("TFTPTCPProtocol");

void TFTPTCPProtocol::readNext() {
  // The socket refuses a second read while one is outstanding, so repeating is harmless.
  static_cast<void>(mSdlSocket->initiateRead(kReadBytes, true, kMaxMessageLength));
}

void TFTPTCPProtocol::handleReadReq(SdlReadReq&) { readNext(); }

void TFTPTCPProtocol::handleReadComplete(const char* data, int sizeOfData) {
  SdlDataInd ind;
  ind.appCorr = mSdlSocket->getAppCorrId();
  ind.appReadCorr = 0;
  if (sizeOfData > 0) {
    ind.sdlDataBuffer.modifyDataBlock(sizeOfData, data);
  }
  mSdlSocket->output(ind, mSdlSocket->getOwnerPid());
  readNext();
}
