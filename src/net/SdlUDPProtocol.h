// The datagram protocol of a UDP connection, by the name "SdlUDPProtocol": every received
// datagram goes to the owner as an SdlDataInd with its source address, the receive being
// re-armed at once; the owner's SdlWriteReq datagrams are sent one at a time, each to its own
// address, in arrival order. Called on the network service's queue-reader thread.
#pragma once

#include <list>
#include <memory>

#include "net/SdlNetworkServiceSigs.h"
#include "net/SdlSocketProtocol.h"
#include "runtime/SdlMutex.h"

class SdlUDPProtocol : public SdlSocketProtocol {
 public:
  // The runtime constant for the largest datagram a UDP protocol asks for.
  static constexpr int SdlUdpMaxMsgLength = 65536;

  SdlUDPProtocol(SdlSocket* socket, SdlSocketProtocolFactory* factory)
      : SdlSocketProtocol(socket, factory) {}

  // SdlSocketProtocol
  void start() override;
  void start(const char* data, int dataSize, const sockaddr_storage* addr,
             socklen_t addrLen) override;
  void handleWriteReq(SdlWriteReq& req) override;
  void handleReadComplete(const char*, int) override {}
  void handleReadComplete(const char* data, int dataSize, const sockaddr_storage* addr,
                          socklen_t addrLen) override;
  void handleWriteComplete() override;

 private:
  using WritePtr = std::unique_ptr<SdlWriteReq>;

  // Starts the send of the current request; a refused send drops it.
  void handleWriteReq(bool initWrite);
  void cleanupWriteSignal();

  SdlMutex mWriteMutex;
  std::list<WritePtr> mWriteQueue;  // guarded by mWriteMutex
  WritePtr mCurWriteSignal;         // guarded by mWriteMutex
};

class SdlUDPProtocolFactory : public SdlSocketProtocolFactory {
 public:
  explicit SdlUDPProtocolFactory(const char* name) : SdlSocketProtocolFactory(name) {}
  SdlSocketProtocol* createCopy(SdlSocket* socket) override {
    return new SdlUDPProtocol(socket, this);
  }
};

// The process-wide factory, registered with the network service when it is built.
extern SdlUDPProtocolFactory sdlUDPProtocolFactory;
