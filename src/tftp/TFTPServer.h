// Serves static files of the TFTP folder over UDP: one thread waits on the listening socket and
// on every transfer socket, admits read requests, drives each transfer's DATA/ACK exchange and
// runs the once-a-second retransmission check. start/stop from the owning (service) thread;
// everything else runs on the server's own thread.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace tftp {

class TftpEngineHooks;
class TFTPEngine;
struct CReqContext;

class TFTPServer {
 public:
  explicit TFTPServer(TftpEngineHooks& hooks);
  ~TFTPServer();
  TFTPServer(const TFTPServer&) = delete;
  TFTPServer& operator=(const TFTPServer&) = delete;

  // Binds the listening socket to address (port 0 picks one) and starts the server thread;
  // false with errno set when the socket cannot be bound.
  [[nodiscard]] bool start(const sockaddr_storage& address, socklen_t length);
  void stop();
  // Marks the listening socket and every transfer socket opened from now on with the DSCP value
  // (0-63); the value goes in the upper six bits of the IPv4 TOS byte / IPv6 traffic class.
  void setDSCP(int dscp);
  // The most transfers that run at once; a read request beyond it is answered with ERROR 3.
  void setMaximumServingCount(int count) { m_maxServing = count; }
  // The port the server listens on (host order), 0 before start.
  [[nodiscard]] std::uint16_t port() const;

 private:
  struct Transfer;
  void run();
  void admit();
  void checkStale();
  void dropStopped();

  TftpEngineHooks& m_hooks;
  int m_listenSock = -1;
  int m_wakeFd = -1;
  std::atomic<bool> m_stopping{false};
  std::atomic<int> m_dscp{0};
  std::atomic<int> m_maxServing{500};
  std::thread m_thread;
  // Server thread only.
  std::vector<std::unique_ptr<Transfer>> m_transfers;
  std::unique_ptr<Transfer> m_next;  // the context the next datagram is read into
};

}  // namespace tftp
