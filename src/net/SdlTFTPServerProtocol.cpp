// Lock-step sending of one runtime TFTP transfer: requests, DATA blocks, ACKs, the end.
#include "net/SdlTFTPServerProtocol.h"

#include <cstring>
#include <vector>

#include "net/SdlSocket.h"

// A namespace-scope object, so it is built during static initialization; each createCopy call
// hands the asking socket a new SdlTFTPServerProtocol bound to it.
SdlTFTPServerProtocolFactory sdlTFTPServerProtocolFactory("SdlTFTPServerProtocol");

namespace {

// An ACK is a two-byte opcode followed by a two-byte block number, the two fields nextPacketFor
// reads, so each read armed during a transfer asks for exactly this many bytes.
constexpr int kAckSize = 4;
// The signed-file envelope keeps its header length, big-endian, at bytes 8 and 9.
constexpr long kEnvelopeLengthAt = 8;

}  // namespace

void SdlTFTPServerProtocol::start(const char* data, int dataSize, const sockaddr_storage* addr,
                                  socklen_t addrLen) {
  // Only a complete datagram (bytes and sender address) is processed; otherwise nothing happens
  // and no read is armed here.
  if (data != nullptr && dataSize != 0 && addr != nullptr && addrLen != 0) {
    handleReadComplete(data, dataSize, addr, addrLen);
  }
}

void SdlTFTPServerProtocol::handleReadReq(SdlReadReq& req) {
  // The request is copied so it outlives the signal; the copy is dropped again when initiateRead
  // returns false.
  mCurReadSignal.reset(static_cast<SdlReadReq*>(req.createCopy()));
  if (!mSdlSocket->initiateRead(req.numBytes, req.allowPartialRead, kMaxRead)) {
    mCurReadSignal.reset();
  }
}

void SdlTFTPServerProtocol::handleReadComplete(const char* data, int dataSize,
                                               const sockaddr_storage* addr, socklen_t addrLen) {
  // With no transfer running, a datagram is not parsed at all: it goes to the owner as a
  // low-priority SdlDataInd carrying the socket's correlation id and the sender's address.
  if (!initWrite) {
    SdlDataInd ind;
    ind.appCorr = mSdlSocket->getAppCorrId();
    if (data != nullptr && dataSize > 0) {
      ind.sdlDataBuffer.setBuffer(data, dataSize);
    }
    if (addr != nullptr && addrLen > 0) {
      ind.addr.set_addr(const_cast<sockaddr_storage*>(addr), static_cast<int>(addrLen));
    }
    mSdlSocket->lowPriorityOutput(ind, mSdlSocket->getOwnerPid());
    return;
  }
  if (!fromClient(addr, addrLen)) {
    // docs/design.md §7: only the peer that opened the transfer; others get error 5 and the
    // transfer goes on (the send's completion arms the next receive).
    ACE_INET_Addr stranger;
    stranger.set_addr(const_cast<sockaddr_storage*>(addr), static_cast<int>(addrLen));
    // Code 5 selects "Unknown transfer ID" in TFTPErrMsgs; the packet is a separate vector, so
    // currPkt still holds the transfer's last block for a later resend.
    const std::vector<char> error = TFTPTransfer::errorPacket(5);
    if (!sendTo(error.data(), static_cast<int>(error.size()), stranger)) {
      // If even the error cannot be handed to the socket, the running transfer ends and its
      // requester gets WRITEFAILURE.
      finish(WRITEFAILURE);
    }
    return;
  }
  handleReadACK(data, dataSize);
}

// Matches the sender against the address of the SdlWriteReq that opened the transfer, using
// ACE_INET_Addr equality; false whenever no request is held or the address is missing.
bool SdlTFTPServerProtocol::fromClient(const sockaddr_storage* addr, socklen_t addrLen) const {
  if (addr == nullptr || addrLen == 0 || !mCurWriteSignal) {
    return false;
  }
  ACE_INET_Addr from;
  from.set_addr(const_cast<sockaddr_storage*>(addr), static_cast<int>(addrLen));
  return from == mCurWriteSignal->addr;
}

void SdlTFTPServerProtocol::handleWriteReq(SdlWriteReq& req) {
  // Copied first, so every early return frees it through the unique_ptr.
  std::unique_ptr<SdlWriteReq> copy(static_cast<SdlWriteReq*>(req.createCopy()));
  // A second request during a transfer ends the running one with WRITEFAILURE to its requester;
  // the new request is then freed and gets no response of its own.
  if (initWrite && mCurWriteSignal) {
    finish(WRITEFAILURE);
    return;
  }
  std::unique_ptr<TFTPTransfer> transfer = TFTPTransfer::fromDataBuffer(copy->sdlDataBuffer);
  // Both are set before the parse result is checked, so finish can still address WRITEFAILURE to
  // this requester when the image cannot be read.
  initWrite = true;
  mCurWriteSignal = std::move(copy);
  if (!transfer) {
    finish(WRITEFAILURE);
    return;
  }
  mTftpTransfer = std::move(transfer);
  // A RESPONSECODE transfer is one ERROR packet of kPacketSize bytes; the status reports whether
  // the socket accepted the send, and the transfer ends at once.
  if (mTftpTransfer->getDataSource() == RESPONSECODE) {
    const char* packet = mTftpTransfer->errorResponse();
    const bool sent = packet != nullptr && sendPacket(packet, TFTPTransfer::kPacketSize);
    finish(sent ? WRITESUCCESS : WRITEFAILURE);
    return;
  }
  // A FILESYSTEM transfer swaps the image's buffer for the file's first chunk; a BUFFER transfer
  // sends the bytes carried in the image.
  if (mTftpTransfer->getDataSource() == FILESYSTEM && !startFile()) {
    finish(WRITEFAILURE);
    return;
  }
  int length = 0;
  // No block has been sent yet, so nextPacketFor checks no ACK and builds the first DATA block;
  // with empty data it returns null and finalBlock sends a DATA block with no payload instead.
  const char* packet = mTftpTransfer->nextPacketFor(nullptr, 0, length);
  if (packet == nullptr) {
    packet = mTftpTransfer->finalBlock(length);
  }
  if (!sendPacket(packet, length)) {
    finish(WRITEFAILURE);
  }
}

bool SdlTFTPServerProtocol::startFile() {
  // Reads the first chunk of up to kChunkSize bytes from the file named in the transfer.
  if (!filereader.init(kChunkSize, mTftpTransfer->getFilePath())) {
    return false;
  }
  const char* chunk = filereader.readBufferData();
  long bytes = filereader.getBytesReadInBuffer();
  long skip = 0;
  if (mTftpTransfer->getIsSkipEnvelope()) {
    // The envelope's length must lie inside what was read, and inside the file.
    if (bytes < kEnvelopeLengthAt + 2) {
      return false;
    }
    // Big-endian, so bytes 0x01 0x20 give a skip of 288: from a 1048576-byte chunk, 1048288 bytes
    // after the envelope become the data.
    skip = (static_cast<unsigned char>(chunk[kEnvelopeLengthAt]) << 8) |
           static_cast<unsigned char>(chunk[kEnvelopeLengthAt + 1]);
    if (skip > bytes) {
      return false;
    }
  }
  mTftpTransfer->setData(chunk + skip, static_cast<size_t>(bytes - skip), false);
  // setData always resets the source to BUFFER; without restoring FILESYSTEM here, refill would
  // never read past the first chunk.
  mTftpTransfer->setDataSource(FILESYSTEM);
  refill();
  return true;
}

void SdlTFTPServerProtocol::refill() {
  if (!mTftpTransfer || mTftpTransfer->getDataSource() != FILESYSTEM) {
    return;
  }
  // Blocks are cut from the file's continuous data: a chunk's short tail waits for the next.
  while (mTftpTransfer->unsentBytes() < TFTPTransfer::kBlockSize &&
         filereader.getRemainingLength() > 0) {
    const char* chunk = filereader.readBufferData();
    mTftpTransfer->appendData(chunk, static_cast<size_t>(filereader.getBytesReadInBuffer()));
  }
}

void SdlTFTPServerProtocol::handleWriteComplete() {
  // Lock-step: every packet of a running transfer waits for its answer.
  if (initWrite && !mSdlSocket->initiateRead(kAckSize, false, kMaxRead)) {
    mCurReadSignal.reset();
  }
}

void SdlTFTPServerProtocol::handleReadACK(const char* data, int sizeOfData) {
  if (!mTftpTransfer) {
    return;
  }
  // Topped up before the ACK is checked, so a full block is ready whenever the file still has one.
  refill();
  int length = 0;
  const char* packet = mTftpTransfer->nextPacketFor(data, sizeOfData, length);
  if (packet == nullptr) {
    switch (mTftpTransfer->lastStop()) {
      // A transfer ends only on a DATA block shorter than kBlockSize: data exactly two blocks long
      // sends two full blocks, then after the second ACK an empty third one, and the third ACK
      // reaches here with nothing owed and succeeds.
      case TFTPTransfer::Stop::EndOfData:
        if (!mTftpTransfer->owesFinalBlock()) {
          finish(WRITESUCCESS);
          return;
        }
        packet = mTftpTransfer->finalBlock(length);
        break;
      default:
        // A client that gave up (ERROR), sent something else, or kept missing blocks has not
        // received the data.
        finish(WRITEFAILURE);
        return;
    }
  }
  if (!mCurWriteSignal) {
    return;
  }
  if (!sendPacket(packet, length)) {
    finish(WRITEFAILURE);
  }
}

bool SdlTFTPServerProtocol::sendPacket(const char* packet, int length) {
  return mCurWriteSignal && sendTo(packet, length, mCurWriteSignal->addr);
}

bool SdlTFTPServerProtocol::sendTo(const char* packet, int length, const ACE_INET_Addr& to) {
  sockaddr_storage address{};
  // Any family other than AF_INET takes the longer length; the zero-initialized storage leaves the
  // rest of the structure cleared.
  const unsigned addressLength = to.get_type() == AF_INET ? 16 : 28;
  std::memcpy(&address, to.get_addr(), addressLength);
  return mSdlSocket->initiateWrite(packet, length, &address, addressLength);
}

void SdlTFTPServerProtocol::finish(Write_Req_Status status) {
  // At most one SdlTFTPWriteRsp per transfer, with appCorr 0, sent to whoever sent the held
  // request.
  if (mCurWriteSignal) {
    SdlTFTPWriteRsp rsp;
    rsp.appCorr = 0;
    rsp.writeReqStatus = status;
    mSdlSocket->output(rsp, mCurWriteSignal->mSenderPid);
  }
  // Cleared even when no request was held; with initWrite false, the next datagram goes to the
  // owner again.
  mCurWriteSignal.reset();
  mTftpTransfer.reset();
  initWrite = false;
}
