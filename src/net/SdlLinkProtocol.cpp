// Message framing and the write queue of a link connection.
#include "net/SdlLinkProtocol.h"

#include <mutex>
#include <string>

#include "net/SdlSocket.h"

// The factory that gives each link socket its own SdlLinkProtocol through createCopy.
SdlLinkProtocolFactory sdlLinkProtocolFactory("SdlLinkProtocol");

void SdlLinkProtocol::start() {
  // Each message is read in two steps: first exactly the 8-byte header, then its body.
  mReadingHeader = true;
  (void)mSdlSocket->initiateRead(sdl_link::kHeaderSize, false, 16384);
}

void SdlLinkProtocol::deliver(const char* body, int size) {
  // The header is written back in network byte order ahead of the body, so the owner receives one
  // whole message, e.g. 8 + 8 bytes for a 16-byte poll.
  std::string message;
  sdl_link::put32(message, static_cast<std::uint32_t>(mCurHeader.totalSize));
  sdl_link::put32(message, static_cast<std::uint32_t>(mCurHeader.msgType));
  if (size > 0) {
    message.append(body, static_cast<size_t>(size));
  }
  SdlDataInd ind;
  ind.appCorr = mSdlSocket->getAppCorrId();
  ind.sdlDataBuffer.setBuffer(message.data(), static_cast<int>(message.size()));
  mSdlSocket->lowPriorityOutput(ind, mSdlSocket->getOwnerPid());
}

void SdlLinkProtocol::handleReadComplete(const char* data, int size) {
  if (mReadingHeader) {
    if (!sdl_link::readHeader(data, static_cast<size_t>(size), mCurHeader)) {
      return;
    }
    // A message that is only a header has no body to read, so it is delivered at once and the next
    // header read starts.
    if (mCurHeader.totalSize == sdl_link::kHeaderSize) {
      deliver(nullptr, 0);
      start();
      return;
    }
    // For a totalSize of 16, the next read asks for the 8 body bytes.
    mReadingHeader = false;
    // A count below 0 or above the limit makes the connection close itself.
    (void)mSdlSocket->initiateRead(mCurHeader.totalSize - sdl_link::kHeaderSize, false,
                                   sdl_link::kMaxMessage);
    return;
  }
  deliver(data, size);
  start();
}

void SdlLinkProtocol::handleWriteReq(SdlWriteReq& req) {
  WritePtr copy(static_cast<SdlWriteReq*>(req.createCopy()));
  {
    std::scoped_lock guard(mWriteMutex);
    // Only one write is outstanding at a time; later requests wait in the queue until
    // handleWriteComplete.
    if (mCurWriteSignal) {
      MsgHeader header;
      const bool isSignal =
          sdl_link::readHeader(copy->sdlDataBuffer.mBuffer,
                               static_cast<size_t>(copy->sdlDataBuffer.mLen), header) &&
          header.msgType == SdlSig;
      // Poll and version messages overtake queued signals.
      if (isSignal) {
        mWriteQueue.push_back(std::move(copy));
      } else {
        mWriteQueue.push_front(std::move(copy));
      }
      return;
    }
    mCurWriteSignal = std::move(copy);
  }
  startWrite();
}

void SdlLinkProtocol::startWrite() {
  SdlWriteReq* current = nullptr;
  {
    std::scoped_lock guard(mWriteMutex);
    current = mCurWriteSignal.get();
  }
  // The write starts outside the lock; a refused write drops the current request.
  if (current != nullptr &&
      !mSdlSocket->initiateWrite(current->sdlDataBuffer.mBuffer, current->sdlDataBuffer.mLen)) {
    cleanupWriteSignal();
  }
}

void SdlLinkProtocol::cleanupWriteSignal() {
  std::scoped_lock guard(mWriteMutex);
  mCurWriteSignal.reset();
}

void SdlLinkProtocol::handleWriteComplete() {
  {
    std::scoped_lock guard(mWriteMutex);
    // Completion frees the finished request and promotes the queue's head, which is the newest
    // control message if any were queued.
    mCurWriteSignal.reset();
    if (mWriteQueue.empty()) {
      return;
    }
    mCurWriteSignal = std::move(mWriteQueue.front());
    mWriteQueue.pop_front();
  }
  startWrite();
}
