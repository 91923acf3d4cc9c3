// The TFTP protocol engine of one read request: reads and checks the request from the listening
// socket, refuses it with ERROR packets, sends the file as DATA blocks from the transfer's own
// socket and consumes the client's ACKs. Listen thread: initialize, getRequest, isReadRequest,
// sendNAK. Request worker: openTransferSocket, startAsyncIO, asyncWrite(false). Then I/O worker
// (processMessage) and timer (asyncWrite(true), stopAsyncIO), serialised by the transfer lock.
#pragma once

#include "servicecore/RWLock.h"
#include "tftp/ProtocolEngine.h"
#include "tftp/TftpPacket.h"

#include <mutex>
#include <string>

namespace tftp {

class TftpEngineHooks;

class TFTPEngine : public ProtocolEngine {
 public:
  TFTPEngine(CReqContext& request, TftpEngineHooks& hooks);
  ~TFTPEngine() override;

  // ProtocolEngine
  void initialize() override;
  void shutdown() override;
  [[nodiscard]] const char* getClassName() const override { return "TFTPEngine"; }
  [[nodiscard]] int getTransportHandle() const override { return m_ConnectSock; }
  int getRequest() override;
  bool sendNAK(int errorCode) override;
  bool startAsyncIO() override;
  bool stopAsyncIO() override;

  // The listening socket the next request is read from (not owned).
  void setServerSocket(int fd) { m_pServerSock = fd; }
  [[nodiscard]] bool isReadRequest();
  // Opens the transfer's own non-blocking UDP socket on an ephemeral port of the family of the
  // peer; false with errno set when that fails.
  [[nodiscard]] bool openTransferSocket();
  // Opens the transfer's own UDP socket on the local address of the listening socket the request
  // came in on and an ephemeral port, with a 5-second receive time-out and the DSCP mark; false
  // (alarmed and counted in "RequestsAborted") when that fails.
  [[nodiscard]] bool setupTransport();
  bool asyncWrite(bool retry);
  bool asyncRead();
  // Handles the datagram waiting on the transfer socket; false when none is waiting, when the
  // transfer is not running, or when the datagram ended it with a failure.
  bool processMessage();
  // Handles every datagram waiting on the transfer socket, up to kMaxAcksPerReadiness, taken
  // with one receive and handled in arrival order as processMessage handles one; false when
  // none was waiting, when the transfer is not running, or when a datagram ended it.
  bool processReady();
  static constexpr int kMaxAcksPerReadiness = 8;

  enum class StaleCheck { kWaiting, kResent, kAbandoned };
  // One look of the retransmission sweep at this transfer: resends the current block when its
  // last send is more than 3 seconds old, abandons the transfer when the block was first sent
  // more than 25 seconds ago or when block 1 was already resent once.
  StaleCheck checkStale();

  [[nodiscard]] const std::string& mode() const { return m_pMode; }
  [[nodiscard]] int opcode() const { return m_iopcode; }
  // Held by whoever drives the transfer (I/O worker, timer) so that the two never race.
  [[nodiscard]] std::recursive_mutex& transferLock() { return m_transferLock; }

  // Held for writing by a listen thread while it pauses after meeting a closed listening socket
  // (with TFTPServer::isSleepInvoked set); the listen-thread supervision looks for it.
  static inline RWLock sleepLock;

 private:
  enum class AckReceipt { kAck, kStranger, kFailed, kNothing };
  int pauseOnClosedSocket();
  AckReceipt receiveAck();
  // Judges a received datagram (got bytes, or -1 with error) whose first bytes are in m_msgbuf.
  AckReceipt checkAck(ssize_t got, int error, const sockaddr_storage& from, socklen_t fromLen);
  // Acts on the ACK in m_msgbuf; the result of processMessage.
  bool handleAck();
  // Takes up to max (1 to kMaxAcksPerReadiness) waiting datagrams with one receive and handles
  // them in order: processMessage and processReady.
  bool handleWaiting(int max);
  bool sendTo(const void* bytes, std::size_t size, int fd, const sockaddr_storage& to,
              socklen_t toLen);
  void writeCorrelationTag();
  void warn(const char* errorName, int error, const char* reason);
  bool advance();
  void closeTransferSocket();
  bool abortTransport(const char* reason);
  void markDscp();

  TftpEngineHooks& m_hooks;
  std::recursive_mutex m_transferLock;
  int m_ConnectSock = -1;
  int m_pServerSock = -1;
  std::string m_pMode;
  int m_iopcode = 0;
  char m_msgbuf[kPacketSize] = {};
};

}  // namespace tftp
