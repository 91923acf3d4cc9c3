// The sending side of one runtime TFTP read transfer at a time, by the name
// "SdlTFTPServerProtocol": while idle, received datagrams go to the owner (one per SdlReadReq);
// an SdlWriteReq carrying a TFTPTransfer image starts a transfer whose DATA blocks follow the
// client's ACKs, ended by one SdlTFTPWriteRsp to the requester. Packets from another peer than
// the transfer's client get ERROR 5 and the transfer goes on. Queue-reader thread only.
#pragma once

#include <memory>

#include "net/SdlNetworkServiceSigs.h"
#include "net/SdlSocketProtocol.h"
#include "net/TFTPTransfer.h"
#include "net/fileReader.h"

class SdlTFTPServerProtocol : public SdlSocketProtocol {
 public:
  static constexpr long kChunkSize = 1048576;
  static constexpr int kMaxRead = 16384;

  SdlTFTPServerProtocol(SdlSocket* socket, SdlSocketProtocolFactory* factory)
      : SdlSocketProtocol(socket, factory) {}

  // SdlSocketProtocol
  void start() override {}
  void start(const char* data, int dataSize, const sockaddr_storage* addr,
             socklen_t addrLen) override;
  void stop() override { activeProtocol = false; }
  void handleReadReq(SdlReadReq& req) override;
  void handleWriteReq(SdlWriteReq& req) override;
  void handleReadComplete(const char*, int) override {}
  void handleReadComplete(const char* data, int dataSize, const sockaddr_storage* addr,
                          socklen_t addrLen) override;
  void handleWriteComplete() override;

  void handleReadACK(const char* data, int sizeOfData);

 private:
  // Sends `packet` to the transfer's client; false when the socket refused.
  bool sendPacket(const char* packet, int length);
  bool sendTo(const char* packet, int length, const ACE_INET_Addr& to);
  // Tops the descriptor up from the file until a full block is ready or the file is done.
  void refill();
  bool startFile();
  void finish(Write_Req_Status status);
  bool fromClient(const sockaddr_storage* addr, socklen_t addrLen) const;

  bool activeProtocol = true;
  std::unique_ptr<SdlWriteReq> mCurWriteSignal;
  std::unique_ptr<SdlReadReq> mCurReadSignal;
  std::unique_ptr<TFTPTransfer> mTftpTransfer;
  fileReader filereader;
  bool initWrite = false;
};

class SdlTFTPServerProtocolFactory : public SdlSocketProtocolFactory {
 public:
  explicit SdlTFTPServerProtocolFactory(const char* name) : SdlSocketProtocolFactory(name) {}
  SdlSocketProtocol* createCopy(SdlSocket* socket) override {
    return new SdlTFTPServerProtocol(socket, this);
  }
};

// The process-wide factory, registered with the network service when it is built.
extern SdlTFTPServerProtocolFactory sdlTFTPServerProtocolFactory;
