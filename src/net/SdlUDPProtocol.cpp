// Datagram receive and send queue of the UDP protocol.
#include "net/SdlUDPProtocol.h"

#include <cstring>
#include <mutex>

#include "net/SdlSocket.h"

// A namespace-scope factory built during static initialization; each createCopy binds a new
// SdlUDPProtocol to the asking socket.
SdlUDPProtocolFactory sdlUDPProtocolFactory("SdlUDPProtocol");

void SdlUDPProtocol::start() {
  // A read already pending serves as well: the refusal needs no answer.
  (void)mSdlSocket->initiateRead(SdlUdpMaxMsgLength, true, SdlUdpMaxMsgLength);
}

void SdlUDPProtocol::start(const char* data, int dataSize, const sockaddr_storage* addr,
                           socklen_t addrLen) {
  // A connection opened by a datagram delivers it first, and handleReadComplete re-arms the read;
  // otherwise the read is simply armed.
  if (data != nullptr && dataSize != 0 && addr != nullptr && addrLen != 0) {
    handleReadComplete(data, dataSize, addr, addrLen);
  } else {
    start();
  }
}

void SdlUDPProtocol::handleReadComplete(const char* data, int dataSize,
                                        const sockaddr_storage* addr, socklen_t addrLen) {
  SdlDataInd ind;
  ind.appCorr = mSdlSocket->getAppCorrId();
  // Datagrams are not matched to read requests, so appReadCorr is always 0.
  ind.appReadCorr = 0;
  if (data != nullptr && dataSize > 0) {
    ind.sdlDataBuffer.setBuffer(data, dataSize);
  }
  if (addr != nullptr && addrLen > 0) {
    ind.addr.set_addr(const_cast<sockaddr_storage*>(addr), static_cast<int>(addrLen));
  }
  mSdlSocket->lowPriorityOutput(ind, mSdlSocket->getOwnerPid());
  // Re-armed right after handing the datagram on, so receiving never waits for the owner.
  start();
}

void SdlUDPProtocol::handleWriteReq(SdlWriteReq& req) {
  WritePtr copy(static_cast<SdlWriteReq*>(req.createCopy()));
  {
    std::scoped_lock guard(mWriteMutex);
    // While a send is in progress, new requests queue behind it in arrival order; only the request
    // that becomes current starts a send, and it does so outside the lock.
    if (mCurWriteSignal) {
      mWriteQueue.push_back(std::move(copy));
      return;
    }
    mCurWriteSignal = std::move(copy);
  }
  handleWriteReq(true);
}

void SdlUDPProtocol::handleWriteComplete() {
  {
    std::scoped_lock guard(mWriteMutex);
    // A completed send frees its request and promotes the queue head, so at most one send is
    // outstanding at a time.
    mCurWriteSignal.reset();
    if (mWriteQueue.empty()) {
      return;
    }
    mCurWriteSignal = std::move(mWriteQueue.front());
    mWriteQueue.pop_front();
  }
  handleWriteReq(true);
}

void SdlUDPProtocol::handleWriteReq(bool initWrite) {
  if (!initWrite) {
    return;
  }
  SdlWriteReq* current = nullptr;
  {
    std::scoped_lock guard(mWriteMutex);
    current = mCurWriteSignal.get();
  }
  if (current == nullptr) {
    return;
  }
  sockaddr_storage to{};
  // Any family other than AF_INET takes the longer address length.
  const unsigned length = current->addr.get_type() == AF_INET ? 16 : 28;
  std::memcpy(&to, current->addr.get_addr(), length);
  if (!mSdlSocket->initiateWrite(current->sdlDataBuffer.mBuffer, current->sdlDataBuffer.mLen, &to,
                                 length)) {
    // A refused send only drops the current request.
    cleanupWriteSignal();
  }
}

void SdlUDPProtocol::cleanupWriteSignal() {
  std::scoped_lock guard(mWriteMutex);
  mCurWriteSignal.reset();
}
