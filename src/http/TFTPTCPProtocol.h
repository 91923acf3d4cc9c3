// The socket protocol of the HTTP connections ("TFTPTCPProtocol"): one read of up to 4096 bytes
// stays outstanding from the owner's first SdlReadReq until the connection closes, and every
// chunk read goes to the owner at once as an unsolicited SdlDataInd. Writes and sendfiles are
// the default protocol's (one at a time, FIFO, a sendfile's header before its file, each
// sendfile answered), which this class inherits. Network service queue-reader thread only.
#pragma once

#include "net/SdlDefaultSocketProtocol.h"

class TFTPTCPProtocol : public SdlDefaultSocketProtocol {
 public:
  static constexpr int kReadBytes = 4096;
  static constexpr int kMaxMessageLength = 16384;

  TFTPTCPProtocol(SdlSocket* socket, SdlSocketProtocolFactory* factory)
      : SdlDefaultSocketProtocol(socket, factory) {}

  // SdlSocketProtocol
  void stop() override {}
  void handleReadReq(SdlReadReq& req) override;
  void handleReadComplete(const char* data, int sizeOfData) override;

 private:
  void readNext();
};

class TFTPTCPProtocolFactory : public SdlSocketProtocolFactory {
 public:
  explicit TFTPTCPProtocolFactory(const char* name) : SdlSocketProtocolFactory(name) {}
  SdlSocketProtocol* createCopy(SdlSocket* socket) override {
    return new TFTPTCPProtocol(socket, this);
  }
};

// The process-wide factory; the HTTP server registers it before it asks to listen.
extern TFTPTCPProtocolFactory tftpTCPProtocolFactory;
