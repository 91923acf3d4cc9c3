// What the bytes of one socket mean: SdlSocketProtocol is the per-socket protocol object a
// connection process hands its requests and completions to; SdlSocketProtocolFactory the named,
// process-wide factory registered with the network service that makes one per socket. Every call
// into a protocol comes from the network service's queue-reader thread.
#pragma once

#include <sys/socket.h>

class SdlSocket;
class SdlReadReq;
class SdlWriteReq;
class SdlSendfileReq;
class SdlSocketProtocol;

class SdlSocketProtocolFactory {
 public:
  explicit SdlSocketProtocolFactory(const char* name);
  SdlSocketProtocolFactory(const SdlSocketProtocolFactory&) = delete;
  SdlSocketProtocolFactory& operator=(const SdlSocketProtocolFactory&) = delete;
  virtual ~SdlSocketProtocolFactory() = default;

  // A new protocol bound to `socket`; the socket owns it.
  virtual SdlSocketProtocol* createCopy(SdlSocket* socket) = 0;

  const char* getSocketProtocolName() const { return mSocketProtocolName; }
  void incrementNumConnections() { ++mNumConnections; }
  void decrementNumConnections() { --mNumConnections; }

  char mSocketProtocolName[255] = {};
  int mNumConnections = 0;
};

class SdlSocketProtocol {
 public:
  SdlSocketProtocol(SdlSocket* socket, SdlSocketProtocolFactory* factory)
      : mSdlSocket(socket), mSdlSocketProtocolFactory(factory) {}
  SdlSocketProtocol(const SdlSocketProtocol&) = delete;
  SdlSocketProtocol& operator=(const SdlSocketProtocol&) = delete;
  virtual ~SdlSocketProtocol() = default;

  virtual void start() = 0;
  virtual void start(const char* data, int length, const sockaddr_storage* addr,
                     socklen_t addrLen) = 0;
  virtual void stop() {}
  virtual void handleReadReq(SdlReadReq& req);
  virtual void handleWriteReq(SdlWriteReq& req) = 0;
  virtual void handleSendfileReq(SdlSendfileReq& req);
  virtual void handleReadComplete(const char* data, int length) = 0;
  virtual void handleReadComplete(const char* data, int length, const sockaddr_storage* addr,
                                  socklen_t addrLen) = 0;
  virtual void handleWriteComplete() = 0;

  SdlSocket* sdlSocket() const { return mSdlSocket; }
  const char* getSocketProtocolName() const {
    return mSdlSocketProtocolFactory->getSocketProtocolName();
  }

 protected:
  SdlSocket* mSdlSocket;
  SdlSocketProtocolFactory* mSdlSocketProtocolFactory;
};
