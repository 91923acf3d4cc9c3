// The runtime's asynchronous socket layer: the table of registered non-blocking sockets, the
// readiness path (SIGRTMAX handler -> pipe -> sigpoll handler thread -> list -> sigpoll worker
// thread, which performs the I/O), the network queue read by the queue-reader thread on which
// every network process and every completion runs, and the registry of socket-protocol
// factories. One per runtime, created by the network hooks at start-up, never destroyed.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "net/AsyncOperation.h"
#include "runtime/SdlMsgQueue.h"
#include "runtime/SdlMutex.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlTypes.h"

class ACE_INET_Addr;
class SdlProcessBase;
class SdlSocketProtocolFactory;

class SdlNetworkService {
 public:
  static constexpr int kMaxFactories = 32;
  // Written into the readiness pipe when the kernel fell back to SIGIO: the real-time signal
  // queue overflowed, so any socket may have lost its readiness signal.
  static constexpr int kRescanAll = -1;

  explicit SdlNetworkService(SdlMsgQueueType queueType);
  SdlNetworkService(const SdlNetworkService&) = delete;
  SdlNetworkService& operator=(const SdlNetworkService&) = delete;

  // Starts the three threads and the TCP service process; false on any failure.
  bool init();
  static SdlNetworkService* instance() { return mInstance.load(); }

  // Router entry for the network process types; the queue owns the signal from then on.
  void enqueueSignal(SdlSignal* signal);

  // Socket requests of the network processes; true when accepted or completed at once.
  bool asyncOpen(int fd, const SdlProcessId& pid, const SdlSignalTagBase& tag, int protocol,
                 const char* caller);
  bool asyncListenRequest(int fd, const SdlProcessId& pid, const SdlSignalTagBase& tag, int backlog,
                          int protocol);
  bool asyncConnectRequest(int fd, const SdlProcessId& pid, const SdlSignalTagBase& tag,
                           const ACE_INET_Addr& remote);
  bool asyncReadRequest(int fd, const SdlProcessId& pid, const SdlSignalTagBase& tag,
                        int sizeOfRead, bool allowPartialRead);
  bool asyncWriteRequest(int fd, const SdlProcessId& pid, const SdlSignalTagBase& tag,
                         const char* buffer, int sizeOfBuffer,
                         const sockaddr_storage* addr = nullptr, socklen_t addrLen = 0,
                         bool moreFollows = false);
  bool asyncSendfileRequest(int fd, const SdlProcessId& pid, const SdlSignalTagBase& tag,
                            int fileFD, size_t sizeOfFile, off_t offset, bool needsTracking);
  void asyncClose(int fd, const SdlProcessId& pid, const SdlSignalTagBase& tag);
  // Forgets a descriptor its owner is about to close, without a close completion (the owner is
  // being deleted); a later descriptor with the same number can then be registered.
  void dropSocket(int fd, const SdlProcessId& pid);
  bool isRegistered(int fd);
  // The bytes that have come in so far on the socket of a plain TCP connection process: those
  // its reads took and those the kernel still holds (FIONREAD); nothing is read. An owner that
  // counts the bytes its read answers brought sees from the difference whether any are on their
  // way to it, wherever they wait: in the socket, in a read's buffer or in an answer it has not
  // handled yet. -1 when `connection` is no connection with an open socket. Any thread.
  std::int64_t arrivedBytes(const SdlProcessId& connection);

  // Worker and queue-reader operations.
  void processFd(int fd);
  void processAsyncOperation(AsyncOperation* operation);

  // Protocol factories.
  static bool addProtocolFactory(SdlSocketProtocolFactory* factory);
  static SdlSocketProtocolFactory* getSocketProtocolFactory(const char* name);
  static const char* get_family(const ACE_INET_Addr& addr);

  // Trace lines under the network service's own id.
  static void asyncEventDump(const SdlProcessId& owner, int fd, const char* event);
  // Whether the network events trace is on: dump texts are made only then.
  static bool netEventsTraced();
  static void netErrorTrace(const SdlProcessId& owner, int fd, const char* text);
  static void errorTrace(const char* text);

  SdlProcessId mSdlTCPServicePid;
  SdlProcessId mSdlUDPServicePid;
  SdlProcessId mSdlSSLTCPServicePid;
  // Switch of the connection-rate refusals; never turned on by this service.
  static std::atomic<bool> mDoSFlag;
  static std::atomic<int> mTLSHandshakeTimeout;

 private:
  static void* queueReaderInit(void* self);
  static void* sigpollHandlerInit(void* self);
  static void* sigpollWorkerInit(void* self);
  static void sigpollHandler(int signo, siginfo_t* info, void* context);
  void queueReader();
  void sigpollHandlerThread();
  void sigpollWorkerThread();
  void processSdlSignal(SdlSignal* signal, int depth);
  void processStopSignal(SdlSignal* signal, int depth);
  void logDestinationNotActive(SdlSignal* signal);
  void postAsyncOperation(AsyncOperation* operation);

  // With mAsyncMutex held.
  AsyncSocket* findSocket(int fd, const SdlProcessId& pid, const char* what);
  bool completeAsyncOperation(AsyncSocket& socket, AsyncOperation& operation);
  enum class IoResult { Done, Progress, Wait };
  IoResult completeIo(AsyncSocket& socket, AsyncOperation& operation);
  void closeIt(int fd, const SdlSignalTagBase& tag, const char* text);
  bool startIo(AsyncSocket& socket, std::unique_ptr<AsyncOperation> operation, bool isRead);
  void deliver(SdlProcessBase* owner, AsyncOperation& operation);

  static std::atomic<SdlNetworkService*> mInstance;
  static std::atomic<int> mSigpollWriteFd;
  // Set by the signal handler when the pipe had no room for a descriptor.
  static std::atomic<bool> mRescanPending;

  SdlRecursiveMutex mAsyncMutex;
  std::map<int, std::unique_ptr<AsyncSocket>> mAsyncSocketList;  // guarded by mAsyncMutex
  SdlMsgQueue sdlMsgQueue;
  std::atomic<bool> mIsStopped{false};
  SdlCondition mSigQueueCond;
  std::list<int> mSigQueue;  // guarded by mSigQueueCond
  int mSigpollPipe[2] = {-1, -1};
};
