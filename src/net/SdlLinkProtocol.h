// The socket protocol "SdlLinkProtocol" of a link connection: cuts the byte stream into whole
// messages (header, then body) delivered to the owner as one SdlDataInd each, and queues the
// outgoing messages, control messages ahead of signals. Queue-reader thread of the network
// service; mWriteMutex guards the write queue.
#pragma once

#include <list>
#include <memory>

#include "net/SdlLinkMessages.h"
#include "net/SdlNetworkServiceSigs.h"
#include "net/SdlSocketProtocol.h"
#include "runtime/SdlMutex.h"

class SdlLinkProtocol : public SdlSocketProtocol {
 public:
  SdlLinkProtocol(SdlSocket* socket, SdlSocketProtocolFactory* factory)
      : SdlSocketProtocol(socket, factory) {}

  // SdlSocketProtocol
  void start() override;
  void start(const char*, int, const sockaddr_storage*, socklen_t) override {}
  void handleWriteReq(SdlWriteReq& req) override;
  void handleReadComplete(const char* data, int size) override;
  void handleReadComplete(const char*, int, const sockaddr_storage*, socklen_t) override {}
  void handleWriteComplete() override;

 private:
  using WritePtr = std::unique_ptr<SdlWriteReq>;
  void startWrite();
  void cleanupWriteSignal();
  void deliver(const char* body, int size);

  MsgHeader mCurHeader;
  bool mReadingHeader = true;
  SdlMutex mWriteMutex;
  std::list<WritePtr> mWriteQueue;  // guarded by mWriteMutex
  WritePtr mCurWriteSignal;         // guarded by mWriteMutex
};

class SdlLinkProtocolFactory : public SdlSocketProtocolFactory {
 public:
  explicit SdlLinkProtocolFactory(const char* name) : SdlSocketProtocolFactory(name) {}
  SdlSocketProtocol* createCopy(SdlSocket* socket) override {
    return new SdlLinkProtocol(socket, this);
  }
};

extern SdlLinkProtocolFactory sdlLinkProtocolFactory;
