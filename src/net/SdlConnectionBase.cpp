// Connection state machine, close protocol, hand-over, and the read/write/sendfile bookkeeping.
#include "net/SdlConnectionBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/SdlNetworkService.h"
#include "net/SdlNetworkServiceSigs.h"
#include "runtime/SdlMutex.h"

// Shared by every connection object; handlers compare mCurrentState.mId with these states' ids to
// pick a path.
SdlState SdlConnectionBase::active{"active"};
SdlState SdlConnectionBase::initing{"initing"};
SdlState SdlConnectionBase::wfConnAck{"wfConnAck"};
SdlState SdlConnectionBase::closing{"closing"};
SdlState SdlConnectionBase::wfCloseAck{"wfCloseAck"};

namespace {
// Dereferences the instance without a check; the destructor asks instance() and checks it itself.
SdlNetworkService& net() { return *SdlNetworkService::instance(); }
}  // namespace

SdlConnectionBase::SdlConnectionBase(const SdlProcessId& parentPid, const SdlProcessId& ownerPid,
                                     int handle, const char* peerIPAddress, unsigned peerPort,
                                     const char* localIPAddress, unsigned localPort,
                                     unsigned appCorr, const SdlStringBuffer& protocolName,
                                     SdlProcessType processType, int family, int protocol,
                                     const SdlDoSConnectionsMap* pDoSConnectionsMap,
                                     unsigned dataRateInterval, unsigned dataRateAllowed,
                                     const char* rxbuf, int rxlen)
    : SdlSocket(protocolName, parentPid, processType),
      mFamily(family),
      mProtocol(protocol),
      mHandle(handle) {
  mOwnerPid = ownerPid;
  mPeerIPAddress.setBuffer(peerIPAddress);
  mPeerPort = peerPort;
  mLocalIPAddress.setBuffer(localIPAddress);
  mLocalPort = localPort;
  mAppCorr = appCorr;
  if (peerIPAddress != nullptr && peerIPAddress[0] != '\0') {
    mPeerAddr.set(static_cast<u_short>(peerPort), peerIPAddress, 1,
                  std::string(peerIPAddress).find(':') != std::string::npos ? AF_INET6 : AF_INET);
  }
  if (pDoSConnectionsMap != nullptr) {
    mDoSConnectionsMap = *pDoSConnectionsMap;
  }
  // The rate limit is made only when both interval and allowance are non-zero.
  if (dataRateInterval != 0 && dataRateAllowed != 0) {
    mDataRateLimitMap.createDoSData(mkProcessId, dataRateInterval, dataRateAllowed, false, 0);
  }
  // These bytes, received before this object existed, are handed to the protocol's start in
  // doStart.
  if (rxbuf != nullptr && rxlen > 0) {
    mRxBuf.setBuffer(rxbuf, rxlen);
  }
}

// A held sendfile file is released first; the socket is taken off the network service, when one
// exists, before its descriptor is closed.
SdlConnectionBase::~SdlConnectionBase() {
  closeSendfile();
  if (mHandle != -1) {
    if (SdlNetworkService* service = SdlNetworkService::instance()) {
      service->dropSocket(mHandle, mkProcessId);
    }
    close(mHandle);
  }
}

// A shared opened file is only released, and its descriptor is closed with the last holder; a
// descriptor opened here is closed here. mSendfileFD starts at 0, which the > 0 test skips.
void SdlConnectionBase::closeSendfile() {
  if (mSendfileFile) {
    mSendfileFile.reset();
    mSendfileFD = -1;
  } else if (mSendfileFD > 0) {
    close(mSendfileFD);
    mSendfileFD = -1;
  }
}

// --- start and accept

void SdlConnectionBase::start(const char* caller) {
  // When the service refuses the socket the process is stopped, yet the state still moves to
  // initing.
  if (!net().asyncOpen(mHandle, mkProcessId, curTag(), mProtocol, caller)) {
    stopProcess(true);
  }
  nextState(initing);
}

void SdlConnectionBase::StartTransition(SdlSignal&) { start("SdlConnectionBase::StartTransition"); }

// The incoming connection is announced to the owner, whose ack or rejection is then awaited.
void SdlConnectionBase::initing_SdlConnectionInd(SdlSignal& signal) {
  output(signal, mOwnerPid);
  nextState(wfConnAck);
}

// The owner's correlation replaces the constructor's before the state turns active and the
// protocol starts.
void SdlConnectionBase::wfConnAck_SdlConnectionAck(SdlSignal& signal) {
  auto& ack = static_cast<SdlConnectionAck&>(signal);
  mAppCorr = ack.appCorr;
  nextState(active);
  doStart();
  // With mDoSIgnore set, the peer's address and family go to ignoreAddr of the connection map.
  if (ack.mDoSIgnore) {
    mDoSConnectionsMap.ignoreAddr(mPeerIPAddress.text(), mFamily);
  }
}

void SdlConnectionBase::wfConnAck_SdlConnectionRej(SdlSignal&) {
  nextState(closing);
  closeStream();
  stopProcess(true);
}

// An outgoing connection may carry its own rate limit; the owner is answered before the protocol
// starts.
void SdlConnectionBase::initing_SdlConnectReq(SdlSignal& signal) {
  auto& req = static_cast<SdlConnectReq&>(signal);
  if (req.mDataRateInterval != 0 && req.mDataRateAllowed != 0) {
    mDataRateLimitMap.createDoSData(mkProcessId, req.mDataRateInterval, req.mDataRateAllowed, false,
                                    0);
  }
  outputSdlConnectionRsp();
  nextState(active);
  doStart();
}

void SdlConnectionBase::initing_SdlConnectionErrInd(SdlSignal& signal) {
  output(signal, mOwnerPid);
  closeStream();
  stopProcess(true);
}

void SdlConnectionBase::outputSdlConnectionRsp() {
  SdlConnectRsp rsp;
  rsp.peerIPAddress.setBuffer(mPeerIPAddress.text());
  rsp.peerPort = mPeerPort;
  rsp.localIPAddress.setBuffer(mLocalIPAddress.text());
  rsp.localPort = mLocalPort;
  rsp.appCorr = mAppCorr;
  rsp.mFamily = mFamily;
  output(rsp, mOwnerPid);
}

void SdlConnectionBase::doStart() {
  if (!mSdlSocketProtocol) {
    // No protocol registered under the requested name: nothing can serve the owner's requests.
    initiateClose(0);
    return;
  }
  // Bytes received earlier go with the peer's address: 16 bytes (sockaddr_in) for IPv4, otherwise
  // 28 (sockaddr_in6), copied into a storage block that holds either.
  if (mRxBuf.mLen > 0) {
    sockaddr_storage peer{};
    const int length = mPeerAddr.get_type() == AF_INET ? 16 : 28;
    std::memcpy(&peer, mPeerAddr.get_addr(), length);
    mSdlSocketProtocol->start(mRxBuf.mBuffer, mRxBuf.mLen, &peer, length);
  } else {
    mSdlSocketProtocol->start();
  }
}

// --- requests in active

void SdlConnectionBase::active_SdlReadReq(SdlSignal& signal) {
  if (mSdlSocketProtocol) {
    mSdlSocketProtocol->handleReadReq(static_cast<SdlReadReq&>(signal));
  }
}

void SdlConnectionBase::active_SdlWriteReq(SdlSignal& signal) {
  if (mSdlSocketProtocol) {
    mSdlSocketProtocol->handleWriteReq(static_cast<SdlWriteReq&>(signal));
  }
}

void SdlConnectionBase::active_SdlSendfileReq(SdlSignal& signal) {
  if (mSdlSocketProtocol) {
    mSdlSocketProtocol->handleSendfileReq(static_cast<SdlSendfileReq&>(signal));
  }
}

void SdlConnectionBase::active_SdlSendfileUpdate(SdlSignal& signal) {
  auto& update = static_cast<SdlSendfileUpdate&>(signal);
  // Only a shrinking size is taken: for a 100-byte transfer, a file grown to 150 keeps 100, and
  // one cut to 60 makes it 60.
  if (update.fileBytes < mSendfileSize.load()) {
    mSendfileSize = update.fileBytes;
  }
}

void SdlConnectionBase::active_SdlReassociateReq(SdlSignal& signal) {
  auto& req = static_cast<SdlReassociateReq&>(signal);
  // Only the current owner may hand the connection over; requests from any other process are
  // ignored.
  if (req.mSenderPid != mOwnerPid) {
    return;
  }
  // The response goes out before mOwnerPid changes and so reaches the old owner; the indication
  // that follows reaches the new one.
  SdlReassociateRsp rsp;
  rsp.origOwnerPid = mOwnerPid;
  rsp.newOwnerPid = req.newHandlePID;
  output(rsp, mOwnerPid);
  mOwnerPid = req.newHandlePID;
  SdlReassociateInd ind;
  ind.peerIPAddress.setBuffer(mPeerIPAddress.text());
  ind.peerPort = mPeerPort;
  ind.localIPAddress.setBuffer(mLocalIPAddress.text());
  ind.localPort = mLocalPort;
  ind.appCorr = mAppCorr;
  ind.mFamily = mFamily;
  output(ind, mOwnerPid);
}

void SdlConnectionBase::active_SdlReassociateAck(SdlSignal& signal) {
  auto& ack = static_cast<SdlReassociateAck&>(signal);
  if (ack.mModifyAppCorr) {
    mAppCorr = ack.appCorr;
  }
}

// --- closing

void SdlConnectionBase::active_SdlCloseReq(SdlSignal& signal) {
  // The response goes to whoever asked; when that is not the owner, the owner gets SdlCloseInd and
  // its SdlCloseAck is awaited in wfCloseAck. Either way the state has left active, so
  // initiateClose sends no second indication.
  SdlCloseRsp rsp;
  rsp.appCorr = mAppCorr;
  output(rsp, signal.mSenderPid);
  if (signal.mSenderPid == mOwnerPid) {
    nextState(closing);
  } else {
    SdlCloseInd ind;
    ind.appCorr = mAppCorr;
    output(ind, mOwnerPid);
    nextState(wfCloseAck);
  }
  initiateClose(0);
}

// A repeated close request while closing is dropped without a response.
void SdlConnectionBase::closing_SdlCloseReq(SdlSignal&) {}

void SdlConnectionBase::wfCloseAck_SdlCloseAck(SdlSignal&) { stopProcess(true); }

void SdlConnectionBase::closeStream() {
  if (mSdlSocketProtocol) {
    mSdlSocketProtocol->stop();
  }
  net().asyncClose(mHandle, mkProcessId, curTag());
  // The peer leaves the connection counts as soon as its stream is closed.
  mDoSConnectionsMap.removeAddr(mPeerIPAddress.text(), mFamily);
}

void SdlConnectionBase::initiateClose(int error) {
  closeStream();
  // Only from active does a close tell the owner, with the error, and wait for its ack; from any
  // other state the stream is just closed.
  if (mCurrentState.mId == active.mId) {
    nextState(wfCloseAck);
    SdlCloseInd ind;
    ind.appCorr = mAppCorr;
    ind.mErrno = error;
    output(ind, mOwnerPid);
  }
}

void SdlConnectionBase::handleCloseComplete(int, int error) {
  // Serialises with the process's other handlers that hold mProcessMutex.
  SdlRecursiveMutexGuard guard(mProcessMutex);
  // The owner's close already took the peer out of the connection counts.
  if (mCurrentState.mId == active.mId) {
    initiateClose(error);
  } else if (mSdlSocketProtocol) {
    mSdlSocketProtocol->stop();
  }
  closeSendfile();
  // In closing, the close completion ends the process; mStopped keeps a stop already made from
  // running again. In wfCloseAck the owner's ack does it instead.
  if (mCurrentState.mId == closing.mId && !mStopped) {
    stopProcess(true);
  }
}

// --- the operations the protocol starts

bool SdlConnectionBase::initiateRead(int numberBytes, bool allowPartialRead, int maxMsgLength) {
  // A size out of range closes the connection: with maxMsgLength 1024, 2000 or -1 closes it, while
  // 1024 is allowed.
  if (numberBytes < 0 || numberBytes > maxMsgLength) {
    mReadInProgress = false;
    initiateClose(0);
    return false;
  }
  // Only one read runs at a time; a second request while one is pending is refused without
  // closing.
  if (mReadInProgress) {
    return false;
  }
  mReadInProgress = true;
  if (!readIt(numberBytes, allowPartialRead)) {
    // A refused request must not leave the connection waiting for a read that never comes.
    mReadInProgress = false;
    return false;
  }
  return true;
}

bool SdlConnectionBase::initiateWrite(const char* buffer, int numberBytes) {
  if (mWriteInProgress) {
    return false;
  }
  mWriteInProgress = true;
  if (!writeIt(buffer, numberBytes)) {
    mWriteInProgress = false;
    return false;
  }
  return true;
}

bool SdlConnectionBase::initiateHeaderWrite(const char* buffer, int numberBytes) {
  // writeIt reads mMoreFollows inside initiateWrite, so the flag is set only around that call and
  // is cleared whether or not the write started.
  mMoreFollows = true;
  const bool started = initiateWrite(buffer, numberBytes);
  mMoreFollows = false;
  return started;
}

bool SdlConnectionBase::initiateWrite(const char* buffer, int numberBytes,
                                      const sockaddr_storage* addr, unsigned addrLen) {
  if (mWriteInProgress) {
    return false;
  }
  mWriteInProgress = true;
  if (!writeIt(buffer, numberBytes, addr, addrLen)) {
    mWriteInProgress = false;
    return false;
  }
  return true;
}

bool SdlConnectionBase::initiateSendfile(const char* filePath, const SharedOpenedFile& opened,
                                         int& error, FileRange& range, unsigned) {
  // A refusal because a write is under way leaves error at 0, which tells it apart from an open
  // failure.
  error = 0;
  if (mWriteInProgress) {
    return false;
  }
  // Any earlier file is released before a new one is taken.
  closeSendfile();
  if (opened == nullptr) {
    mSendfileFD = open(filePath, O_RDONLY | O_CLOEXEC);
  } else if (opened->fd() >= 0) {
    // Sent from the opened file itself, held (not duplicated) until the transfer ends; whoever
    // opened it has looked at it already.
    mSendfileFile = opened;
    mSendfileFD = opened->fd();
  } else {
    // An earlier open that failed reports its own errno through the same path as a failed open
    // here.
    mSendfileFD = -1;
    errno = opened->error();
  }
  if (mSendfileFD < 0) {
    error = errno;
    mSendfileFD = -1;
    netErrorTrace("initiateSendfile: Unable to open file");
    return false;
  }
  struct stat st {};
  // Only a descriptor opened here is checked with fstat; on failure it is released and its errno
  // returned.
  if (!mSendfileFile && fstat(mSendfileFD, &st) != 0) {
    error = errno;
    closeSendfile();
    netErrorTrace("initiateSendfile: Unable to stat file");
    return false;
  }
  mWriteInProgress = true;
  // The range gives the length and the start; afterwards mSendfileSize can only shrink, through
  // SdlSendfileUpdate.
  mSendfileSize = range.mRangeBytes;
  mSendfileOffset = range.mStartRange;
  // Tracking is asked for only above kSendfileTrackingBytes (100 MiB): 104857600 bytes go
  // untracked, 104857601 tracked.
  if (!sendIt(mSendfileSize.load() > kSendfileTrackingBytes)) {
    // On refusal both the flag and the file are released, so the next request can start.
    mWriteInProgress = false;
    closeSendfile();
    return false;
  }
  return true;
}

bool SdlConnectionBase::writeIt(const char* buffer, int size) {
  return net().asyncWriteRequest(mHandle, mkProcessId, curTag(), buffer, size, nullptr, 0,
                                 mMoreFollows);
}

bool SdlConnectionBase::writeIt(const char* buffer, int size, const sockaddr_storage* addr,
                                unsigned addrLen) {
  return net().asyncWriteRequest(mHandle, mkProcessId, curTag(), buffer, size, addr, addrLen);
}

bool SdlConnectionBase::readIt(int numBytes, bool allowPartialRead) {
  return net().asyncReadRequest(mHandle, mkProcessId, curTag(), numBytes, allowPartialRead);
}

bool SdlConnectionBase::sendIt(bool needsTracking) {
  return net().asyncSendfileRequest(mHandle, mkProcessId, curTag(), mSendfileFD,
                                    mSendfileSize.load(), mSendfileOffset, needsTracking);
}

// --- completions

void SdlConnectionBase::handleWriteComplete(int) {
  SdlRecursiveMutexGuard guard(mProcessMutex);
  // Completions that arrive after a close, or with no write pending, are dropped.
  if (mCurrentState.mId == active.mId && mWriteInProgress) {
    mWriteInProgress = false;
    if (mSdlSocketProtocol) {
      mSdlSocketProtocol->handleWriteComplete();
    }
  }
}

void SdlConnectionBase::handleSendfileComplete(int fd) {
  SdlRecursiveMutexGuard guard(mProcessMutex);
  // The file is released first; from there on it completes like a write, including the check for
  // the active state.
  closeSendfile();
  handleWriteComplete(fd);
}

void SdlConnectionBase::updateSendfileOperation(AsyncOperation* operation) {
  const size_t size = mSendfileSize.load();
  // After a change the target becomes the new size but never less than what was already sent: with
  // 80 sent and a new size of 60 it is 80, which ends the transfer. Tracking stops after the first
  // change.
  if (operation->mFileBytes != size) {
    operation->mFileBytes = size > operation->mBytesSent ? size : operation->mBytesSent;
    operation->mNeedsSendfileTracking = false;
  }
}

void SdlConnectionBase::sendDoSInd(const char* address) {
  SdlDoSInd ind;
  ind.appCorr = mAppCorr;
  ind.peerIPAddress.setBuffer(address);
  output(ind, mOwnerPid);
}

void SdlConnectionBase::handleReadComplete(int, const char* data, int size) {
  SdlRecursiveMutexGuard guard(mProcessMutex);
  if (mCurrentState.mId != active.mId || !mReadInProgress) {
    return;
  }
  // The read's byte count is checked against the data-rate limit; over it, the connection closes
  // and the owner gets SdlDoSInd with the peer's address.
  if (mDataRateLimitMap.checkAddr(mPeerAddr, static_cast<unsigned>(size), nullptr)) {
    mReadInProgress = false;
    if (mSdlSocketProtocol) {
      mSdlSocketProtocol->handleReadComplete(data, size);
    }
    return;
  }
  // closing is set first, so initiateClose sends no SdlCloseInd; handleCloseComplete then stops
  // the process.
  nextState(closing);
  initiateClose(0);
  sendDoSInd(mPeerIPAddress.text());
}

void SdlConnectionBase::handleReadComplete(int, const char* data, int size,
                                           const sockaddr_storage* addr, unsigned addrLen) {
  SdlRecursiveMutexGuard guard(mProcessMutex);
  if (mCurrentState.mId != active.mId || !mReadInProgress) {
    return;
  }
  // Each datagram brings its own sender, which becomes mPeerAddr before the check and counts as 1
  // against the limit.
  mPeerAddr.set_addr(const_cast<sockaddr_storage*>(addr), static_cast<int>(addrLen));
  mReadInProgress = false;
  if (mDataRateLimitMap.checkAddr(mPeerAddr, 1, nullptr)) {
    if (mSdlSocketProtocol) {
      mSdlSocketProtocol->handleReadComplete(data, size, addr, addrLen);
    }
    return;
  }
  // Over the limit, the sender is reported as text and its datagram dropped; the protocol is
  // started again instead of the connection being closed.
  char text[64] = "";
  mPeerAddr.get_host_addr(text, sizeof text);
  sendDoSInd(text);
  if (mSdlSocketProtocol) {
    mSdlSocketProtocol->start();
  }
}
