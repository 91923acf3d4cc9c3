// The TFTP server: the UDP listening sockets (IPv4, IPv6, or one dual-stack socket), the listen
// thread that reads read requests and admits them within the serving limit (ERROR 3 beyond it
// or while sending is blocked), the request workers and the transfer transport it owns, and
// their supervision. listen, retryListen, stopListen, checkAndRestartListenThreads,
// superviseListen and updateDSCP run on the configuration thread; socketReady and readinessLost
// on the main thread (the readiness-signal hand-off); everything else on the server's own
// threads.
#pragma once

#include "servicecore/PortBindReport.h"
#include "servicecore/ThreadSignalEvent.h"
#include "tftp/CReqContext.h"
#include "tftp/CReqProcessThreads.h"
#include "tftp/MemPool.h"
#include "tftp/NetworkService.h"
#include "tftp/TftpServerHooks.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace tftp {

class RequestPoller;

class TFTPServer : private TftpEngineHooks {
 public:
  static constexpr std::uint16_t kTftpPort = 69;

  // port: 69 in service; tests pass 0 for a port of the system's choice.
  explicit TFTPServer(TftpServerHooks& hooks, std::uint16_t port = kTftpPort);
  ~TFTPServer() override;
  TFTPServer(const TFTPServer&) = delete;
  TFTPServer& operator=(const TFTPServer&) = delete;

  // Starts serving on the given addresses ("" = none configured; unroutable addresses are to be
  // passed as ""). False when the first socket cannot be bound or the threads cannot start.
  [[nodiscard]] bool listen(const std::string& TftpIpAddress, const std::string& TftpIpv6Address,
                            bool bEnableIpv6);
  // Re-opens closed sockets and renews the listen thread; true when nothing is left to retry.
  bool retryListen(bool bEnableIpv6);
  // Stops listening; with bShutdown the TFTP service ends for good (workers, transport, pool).
  void stopListen(bool bShutdown);
  // Restarts a listen thread whose heartbeat is a minute old.
  void checkAndRestartListenThreads();
  // Every 30 seconds: unless the listen thread is in its pause (isSleepInvoked, under
  // TFTPEngine::sleepLock), restarts it when stalled and re-opens what is flagged for a retry.
  // Never waits for the pause to end.
  void superviseListen(bool bEnableIpv6);
  // Re-applies the DSCP value to the open listening sockets.
  void updateDSCP(bool bEnableIpv6);

  // Main thread: a transfer socket is ready / real-time readiness signals were lost.
  void socketReady(int fd) { m_network.socketReady(fd); }
  void socketQueued(int fd) { m_network.socketQueued(fd); }
  void wakeQueued() { m_network.wakeQueued(); }
  void readinessLost() { m_network.rescan(); }

  [[nodiscard]] bool retryPending() const { return m_bRetryListen; }
  [[nodiscard]] long servingCount();
  [[nodiscard]] unsigned restartCount() const { return tftpRestartCount; }
  [[nodiscard]] bool listenThreadRunning();
  // The local port of listening socket slot (0 or 1) in host order; 0 when it is closed.
  [[nodiscard]] std::uint16_t port(int slot);
  [[nodiscard]] MemPool& pool() { return m_pool; }
  [[nodiscard]] NetworkService& networkService() { return m_network; }
  [[nodiscard]] CReqProcessThreads& requestWorkers() { return m_workers; }
  // Seconds since the listen thread's last heartbeat is set back by age (a supervision aid).
  void ageHeartbeat(std::time_t age) { m_TFTPThreadTime = m_TFTPThreadTime - age; }

  // TftpEngineHooks (the engine of a listen thread that met a closed socket): waits `pause`, or
  // until listening stops; the heartbeat is fresh when it returns.
  void pauseListening(std::chrono::seconds pause) override;

  // A listen thread is in its pause after meeting a closed listening socket.
  static inline std::atomic<bool> isSleepInvoked{false};

 private:
  struct ListenThread;

  [[nodiscard]] sockaddr_storage firstSocketAddress(bool bEnableIpv6) const;
  [[nodiscard]] bool TFTPBind(sockaddr_storage addr, int slot, bool bIPv6);
  void setDSCP(int sock, int idscp, bool ipv6);
  [[nodiscard]] bool startListenThread();
  void stopListenThread(int waitSeconds);
  void closeSocket(int slot);
  void TFTPServerListenThread(ListenThread& self);
  bool recvMessage(RequestPoller& reqPoller, ListenThread& self, CReqContext*& spare);
  // The socket-error branch of recvMessage: what the listen thread does next.
  enum class Failure { kNextSocket, kNewPass, kEndThread };
  Failure receiveFailed(RequestPoller& reqPoller, int i, const CReqContext& spare, int error);
  void admit(CReqContext*& spare);
  void refuseBusy(CReqContext& request);
  [[nodiscard]] CReqContext* newCReqContext(RequestType rt);
  void destroyRequest(CReqContext* request);
  // The request's transfer stopped: it gives back its serving count and awaits its release.
  void finished(CReqContext& request);
  // The request's context is back in the pool: whatever it still held is given back.
  void returned(CReqContext& request);
  // Finished requests whose contexts are not yet back in the pool.
  [[nodiscard]] unsigned finishedCount();
  void decrementCount(RequestType rt);
  // Caller holds m_buildwait_mutex.
  void decrementCountLocked(RequestType rt);

  // TftpEngineHooks: the counters, alarm and clock go to the service; the transport's events go
  // to the transfer transport.
  void servingFileWarning(const ServingFileWarning& warning) override;
  void segmentSent() override { m_hooks.segmentSent(); }
  void segmentAcknowledged() override { m_hooks.segmentAcknowledged(); }
  void requestProcessed() override { m_hooks.requestProcessed(); }
  void requestReceived() override { m_hooks.requestReceived(); }
  void requestOverflow() override { m_hooks.requestOverflow(); }
  void requestAborted() override { m_hooks.requestAborted(); }
  long transfersInProgress() override { return servingCount(); }
  std::time_t now() override { return m_hooks.now(); }
  void transferStopped(CReqContext& request) override;
  bool transferStarted(CReqContext& request) override;
  void transferClosing(CReqContext& request) override;
  int transferDscp() override { return m_hooks.dscp(); }

  // Constant after construction.
  TftpServerHooks& m_hooks;
  const std::uint16_t m_port;

  // The serving counts, and the finished requests not yet back in the pool; m_buildwait_cv is
  // signalled when a serving count drops to zero.
  std::mutex m_buildwait_mutex;
  long m_lNumConnection[2] = {0, 0};  // guarded by m_buildwait_mutex
  long m_lNumFinished = 0;            // guarded by m_buildwait_mutex
  ThreadSignalEvent m_buildwait_cv;

  // Destroyed in reverse order: the workers stop before the transport, both before the pool.
  MemPool m_pool;
  NetworkService m_network;
  CReqProcessThreads m_workers;

  // Configuration thread, and the listen thread closing a failing socket.
  std::mutex m_listenLock;
  int m_TFTPlistenSocks[2] = {-1, -1};           // guarded by m_listenLock
  std::shared_ptr<ListenThread> m_listenThread;  // guarded by m_listenLock
  std::string m_TftpIpAddress;                   // configuration thread
  std::string m_TftpIpv6Address;                 // configuration thread
  // A busy port on the console; the service's configuration check, which tries to listen again
  // after a failure, runs every 30 seconds.
  static constexpr unsigned kListenRetrySeconds = 30;
  PortBindReport m_bindReport;  // configuration thread

  // Counts the stops of listen threads, so that a paused listen thread wakes at its stop.
  std::mutex m_pauseMutex;
  unsigned m_listenStops = 0;  // guarded by m_pauseMutex
  std::condition_variable m_pauseCv;

  std::atomic<bool> m_bShutdown{false};
  std::atomic<bool> m_bRetryListen{false};
  std::atomic<bool> m_bStopListen{false};
  std::atomic<std::time_t> m_TFTPThreadTime;
  std::atomic<unsigned> tftpRestartCount{0};
};

}  // namespace tftp
