// Read, write and sendfile queues of the default protocol.
#include "net/SdlDefaultSocketProtocol.h"

#include "net/SdlSocket.h"

namespace {

// Files up to this size are sent in the same segments as their header.
constexpr size_t kHeaderJoinsFileBytes = 16384;

}  // namespace

// Sendfile requests travel through the write queue as SdlWriteReq and are told apart only by
// signal id.
bool SdlDefaultSocketProtocol::isSendfile(const SdlWriteReq& req) {
  return req.mSignalId == SdlSendfileReq::myType.id;
}

// --- reads

bool SdlDefaultSocketProtocol::startRead(const SdlReadReq& req) {
  // A read asks for at most SdlTcpMaxMsgLength bytes, unless a partial read is allowed.
  return mSdlSocket->initiateRead(req.numBytes, req.allowPartialRead, SdlTcpMaxMsgLength);
}

void SdlDefaultSocketProtocol::handleReadReq(SdlReadReq& req) {
  // The caller's signal is not kept, so a copy is queued; only one read is outstanding at a time.
  ReadPtr copy(static_cast<SdlReadReq*>(req.createCopy()));
  SdlReadReq* current = nullptr;
  {
    SdlRecursiveMutexGuard guard(readMutex);
    if (mCurReadSignal) {
      mReadQueue.push_back(std::move(copy));
      return;
    }
    mCurReadSignal = std::move(copy);
    current = mCurReadSignal.get();
  }
  // The read starts outside the lock. If it does not start, the slot is emptied and nothing is
  // answered.
  if (!startRead(*current)) {
    SdlRecursiveMutexGuard guard(readMutex);
    mCurReadSignal.reset();
  }
}

void SdlDefaultSocketProtocol::handleReadComplete(const char* data, int size) {
  ReadPtr served;
  SdlReadReq* next = nullptr;
  {
    SdlRecursiveMutexGuard guard(readMutex);
    // The served request and its successor are swapped under the lock, and the reply is sent
    // outside it.
    served = std::move(mCurReadSignal);
    if (!mReadQueue.empty()) {
      mCurReadSignal = std::move(mReadQueue.front());
      mReadQueue.pop_front();
      next = mCurReadSignal.get();
    }
  }
  // After stop() the queue still advances, but no SdlReadRsp goes out; a size of 0 or less yields
  // an empty buffer.
  if (activeProtocol && served) {
    SdlReadRsp rsp;
    if (size > 0) {
      rsp.sdlDataBuffer.setBuffer(data, size);
    }
    rsp.appReadCorr = served->appReadCorr;
    rsp.appCorr = mSdlSocket->mAppCorr;
    mSdlSocket->output(rsp, served->mSenderPid);
  }
  if (next != nullptr && !startRead(*next)) {
    SdlRecursiveMutexGuard guard(readMutex);
    mCurReadSignal.reset();
  }
}

// --- writes and sendfiles

void SdlDefaultSocketProtocol::handleWriteReq(SdlWriteReq& req) {
  // A write or sendfile arriving while another is in progress waits in arrival order.
  WritePtr copy(static_cast<SdlWriteReq*>(req.createCopy()));
  SdlWriteReq* current = nullptr;
  {
    SdlRecursiveMutexGuard guard(writeMutex);
    if (mCurWriteSignal) {
      mWriteQueue.push_back(std::move(copy));
      return;
    }
    mCurWriteSignal = std::move(copy);
    current = mCurWriteSignal.get();
  }
  if (!startWrite(*current)) {
    SdlRecursiveMutexGuard guard(writeMutex);
    mCurWriteSignal.reset();
  }
}

void SdlDefaultSocketProtocol::handleSendfileReq(SdlSendfileReq& req) {
  auto* copy = static_cast<SdlSendfileReq*>(req.createCopy());
  // A cleared flag makes startWrite send the header first; handleWriteReq takes its own copy, so
  // this one is deleted.
  copy->mHeaderFlag = false;
  handleWriteReq(*copy);
  delete copy;
}

bool SdlDefaultSocketProtocol::startWrite(SdlWriteReq& req) {
  const SdlDataBuffer& bytes = req.sdlDataBuffer;
  if (!isSendfile(req)) {
    return mSdlSocket->initiateWrite(bytes.mBuffer, bytes.mLen);
  }
  auto& send = static_cast<SdlSendfileReq&>(req);
  if (bytes.mLen > 0 && !send.mHeaderFlag) {
    // A small file leaves in the header's segment; a large one gains nothing from waiting, and
    // an empty one would leave nothing to carry the header out.
    const size_t fileBytes = send.mFileRange.mRangeBytes;
    // For example, a 10000-byte range waits to leave with the header, while a 20000-byte or empty
    // range writes the header at once.
    const bool started = fileBytes > 0 && fileBytes <= kHeaderJoinsFileBytes
                             ? mSdlSocket->initiateHeaderWrite(bytes.mBuffer, bytes.mLen)
                             : mSdlSocket->initiateWrite(bytes.mBuffer, bytes.mLen);
    if (started) {
      return true;
    }
    // A header that cannot be written is reported with error -1 as unsigned.
    sendfileError(send, static_cast<unsigned>(-1));
    return false;
  }
  int error = 0;
  // Reached when there is no header or it has already gone; the range and offset select the bytes
  // sent.
  if (mSdlSocket->initiateSendfile(send.mFilePath.text(), send.mOpenedFile, error, send.mFileRange,
                                   static_cast<unsigned>(send.mOffset))) {
    return true;
  }
  sendfileError(send, static_cast<unsigned>(error));
  return false;
}

void SdlDefaultSocketProtocol::sendfileError(const SdlSendfileReq& req, unsigned error) {
  SdlSendfileErrRsp rsp;
  rsp.appCorr = req.appCorr;
  rsp.appSendCorr = req.appSendCorr;
  rsp.mFilePath.setBuffer(req.mFilePath.text());
  rsp.mErrno = error;
  mSdlSocket->output(rsp, req.mSenderPid);
}

void SdlDefaultSocketProtocol::sendfileDone(const SdlSendfileReq& req) {
  SdlSendfileRsp rsp;
  rsp.appCorr = req.appCorr;
  rsp.appSendCorr = req.appSendCorr;
  rsp.mFilePath.setBuffer(req.mFilePath.text());
  rsp.mClientIPAddress = req.mClientIPAddress;
  mSdlSocket->output(rsp, req.mSenderPid);
}

void SdlDefaultSocketProtocol::handleWriteComplete() {
  SdlWriteReq* current = nullptr;
  {
    SdlRecursiveMutexGuard guard(writeMutex);
    // A plain write completes silently. A sendfile completes twice: first for its header, when the
    // flag flips and the same request restarts for the file, then for the file, answered with
    // SdlSendfileRsp.
    if (mCurWriteSignal) {
      SdlWriteReq& served = *mCurWriteSignal;
      if (isSendfile(served)) {
        auto& send = static_cast<SdlSendfileReq&>(served);
        if (send.sdlDataBuffer.mLen > 0 && !send.mHeaderFlag) {
          // The header is out; the file follows with the same request.
          send.mHeaderFlag = true;
          current = &send;
        } else {
          sendfileDone(send);
        }
      }
      if (current == nullptr) {
        mCurWriteSignal.reset();
      }
    }
    // When no request continues, the next queued one starts outside the lock; an empty queue
    // leaves the slot free.
    if (current == nullptr) {
      if (mWriteQueue.empty()) {
        return;
      }
      mCurWriteSignal = std::move(mWriteQueue.front());
      mWriteQueue.pop_front();
      current = mCurWriteSignal.get();
    }
  }
  if (!startWrite(*current)) {
    SdlRecursiveMutexGuard guard(writeMutex);
    mCurWriteSignal.reset();
  }
}
