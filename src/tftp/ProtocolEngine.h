// The abstract base of a transfer engine: the peer a request came from, whether its transfer
// runs on asynchronous I/O, and the operations the listen thread, request workers, I/O workers
// and timer call in turn. One engine belongs to one request (CReqContext) for the request's life.
#pragma once

#include <sys/socket.h>

#include <atomic>

namespace tftp {

struct CReqContext;

class ProtocolEngine {
 public:
  explicit ProtocolEngine(CReqContext& request) : m_cReq(&request) {}
  ProtocolEngine(const ProtocolEngine&) = delete;
  ProtocolEngine& operator=(const ProtocolEngine&) = delete;
  virtual ~ProtocolEngine() = default;

  // Readies a reused engine: not in asynchronous I/O, no peer.
  virtual void initialize();
  virtual void shutdown() {}
  [[nodiscard]] virtual const char* getClassName() const = 0;
  [[nodiscard]] virtual int getTransportHandle() const = 0;
  virtual int getRequest() = 0;
  virtual bool sendNAK(int errorCode) = 0;
  virtual bool startAsyncIO() = 0;
  virtual bool stopAsyncIO() = 0;

  [[nodiscard]] bool inAsyncIO() const { return m_bInAsyncIO; }
  [[nodiscard]] const sockaddr_storage& remoteAddress() const { return m_remote_addr; }

 protected:
  std::atomic<bool> m_bInAsyncIO{false};
  int m_recvSize = 0;
  CReqContext* m_cReq;
  sockaddr_storage m_remote_addr{};
  socklen_t m_remote_len = 0;
};

}  // namespace tftp
