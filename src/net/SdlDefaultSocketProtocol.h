// Plain stream semantics through signals, for connections created with the protocol name
// "DefaultSocketProtocol" or none: each SdlReadReq is answered with SdlReadRsp, each SdlWriteReq
// is written, each SdlSendfileReq writes its header then its file range and is answered with
// SdlSendfileRsp or SdlSendfileErrRsp. Requests of one kind wait in arrival order. Called on
// the network service's queue-reader thread only.
#pragma once

#include <list>
#include <memory>

#include "net/SdlNetworkServiceSigs.h"
#include "net/SdlSocketProtocol.h"
#include "runtime/SdlMutex.h"

class SdlDefaultSocketProtocol : public SdlSocketProtocol {
 public:
  // The runtime constant for the largest read a stream protocol asks for.
  static constexpr int SdlTcpMaxMsgLength = 16384;

  SdlDefaultSocketProtocol(SdlSocket* socket, SdlSocketProtocolFactory* factory)
      : SdlSocketProtocol(socket, factory) {}

  // SdlSocketProtocol
  void start() override {}
  void start(const char*, int, const sockaddr_storage*, socklen_t) override {}
  void stop() override { activeProtocol = false; }
  void handleReadReq(SdlReadReq& req) override;
  void handleWriteReq(SdlWriteReq& req) override;
  void handleSendfileReq(SdlSendfileReq& req) override;
  void handleReadComplete(const char* data, int size) override;
  void handleReadComplete(const char*, int, const sockaddr_storage*, socklen_t) override {}
  void handleWriteComplete() override;

 private:
  using WritePtr = std::unique_ptr<SdlWriteReq>;
  using ReadPtr = std::unique_ptr<SdlReadReq>;

  static bool isSendfile(const SdlWriteReq& req);
  bool startRead(const SdlReadReq& req);
  // Starts the current write or sendfile; false when it did not start (answered if a sendfile).
  bool startWrite(SdlWriteReq& req);
  void sendfileError(const SdlSendfileReq& req, unsigned error);
  void sendfileDone(const SdlSendfileReq& req);

  bool activeProtocol = true;
  SdlRecursiveMutex writeMutex;
  WritePtr mCurWriteSignal;         // guarded by writeMutex
  std::list<WritePtr> mWriteQueue;  // guarded by writeMutex
  SdlRecursiveMutex readMutex;
  ReadPtr mCurReadSignal;         // guarded by readMutex
  std::list<ReadPtr> mReadQueue;  // guarded by readMutex
};

class SdlDefaultSocketProtocolFactory : public SdlSocketProtocolFactory {
 public:
  explicit SdlDefaultSocketProtocolFactory(const char* name) : SdlSocketProtocolFactory(name) {}
  SdlSocketProtocol* createCopy(SdlSocket* socket) override {
    return new SdlDefaultSocketProtocol(socket, this);
  }
};
