// The network service: threads, readiness path, network queue and dispatch, the socket
// operations and their completions, the factory registry and the trace routines.
#include "net/SdlNetworkService.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <ace/INET_Addr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/SdlConnectionBase.h"
#include "net/SdlDefaultSocketProtocol.h"
#include "net/SdlNetworkServiceSigs.h"
#include "net/SdlSSLTCPService.h"
#include "net/SdlTCPService.h"
#include "net/SdlTFTPServerProtocol.h"
#include "net/SdlUDPProtocol.h"
#include "net/SdlUDPService.h"
#include "runtime/SdlOS.h"
#include "runtime/SdlProcessBase.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlProcessNE.h"
#include "runtime/SdlProcessStop.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"
#include "runtime/SdlThreadMonitor.h"

// Set by the constructor. The static callbacks and other threads use it to reach the single
// service object.
std::atomic<SdlNetworkService*> SdlNetworkService::mInstance{nullptr};
// Holds -1 until init has made the sigpoll pipe non-blocking. While it is negative, the signal
// handler writes nothing.
std::atomic<int> SdlNetworkService::mSigpollWriteFd{-1};
// Set by the signal handler when it cannot write a descriptor number into the pipe. The handler
// thread clears it and turns its next read into a rescan of every registered socket.
std::atomic<bool> SdlNetworkService::mRescanPending{false};
// Both are touched by the signal handler.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
std::atomic<bool> SdlNetworkService::mDoSFlag{false};
std::atomic<int> SdlNetworkService::mTLSHandshakeTimeout{0};

namespace {

// Factory registry: a slot is filled before the count is raised, so a lookup that reads the
// count without the mutex sees only complete slots.
SdlRecursiveMutex& factoryMutex() {
  // A function-local static, so it is built on first use, whichever static initialiser calls
  // addProtocolFactory first.
  static SdlRecursiveMutex m;
  return m;
}
// Slots are filled in order. Only the first gNextFactory slots are ever read.
SdlSocketProtocolFactory* gFactories[SdlNetworkService::kMaxFactories] = {};
// Count of filled slots. It is written only under factoryMutex, but getSocketProtocolFactory reads
// it without the mutex.
std::atomic<int> gNextFactory{0};

// The identity the service traces under, and the parent given to the TCP, UDP and TLS services:
// process 1, instance 1, on this node and application.
SdlProcessId serviceId() { return SdlProcessId(SdlService::myNodeId, SdlService::myAppId, 1, 1); }

// The signals whose delivery says "socket ready": the kernel's readiness signal and SIGIO, which
// it sends instead when the real-time signal queue is full.
bool changeReadinessSignals(int how) {
  // Returns true when pthread_sigmask accepts the change. init calls it once with SIG_UNBLOCK and
  // once with SIG_BLOCK, around the start of the handler thread.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGRTMAX);
  sigaddset(&set, SIGIO);
  return pthread_sigmask(how, &set, nullptr) == 0;
}

// A peer gone in the middle of a sendfile must give EPIPE, not end the process: these threads
// never take SIGPIPE, whatever mask the thread that started the service had.
void blockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  // The result is ignored: if the mask cannot be changed, the thread keeps whatever it inherited.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// SA_SIGINFO passes the siginfo_t that carries si_fd. SA_RESTART restarts system calls the signal
// interrupts. The full sa_mask blocks every other signal while the handler runs, so the handler
// never nests.
bool installHandler(int signo, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&action.sa_mask);
  return sigaction(signo, &action, nullptr) == 0;
}

// Traces at most the first 64 bytes in hex after a header with the owner and descriptor. With 70
// bytes it shows 64 and ends with " ...]". With 5 bytes it shows "01020304 05]".
void rawDataDump(const SdlProcessId& owner, int fd, bool read, const char* data, size_t count) {
  if (!SdlNetworkService::netEventsTraced()) {
    return;
  }
  char line[1000];
  int n = std::snprintf(line, sizeof line, "(%u,%u,%u,%u) fd: %d %sLen: %zu [", owner.mSdlNodeId,
                        owner.mSdlAppId, owner.mSdlProcessNumber, owner.mSdlProcessInstance, fd,
                        read ? "- Read - " : "- Write - ", count);
  const size_t shown = count < 64 ? count : 64;
  // The check on n keeps at least 16 bytes free in the line, so the closing " ...]" always fits.
  for (size_t i = 0; i < shown && n < static_cast<int>(sizeof line) - 16; ++i) {
    // A space goes after every fourth byte, except after the last byte shown.
    n += std::snprintf(line + n, sizeof line - n, (i % 4 == 3 && i + 1 < shown) ? "%02x " : "%02x",
                       static_cast<unsigned char>(data[i]));
  }
  std::snprintf(line + n, sizeof line - n, count > 64 ? " ...]" : "]");
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->traceSdlNetEvent(serviceId(), line);
  }
}

}  // namespace

// Publishes this object as the process-wide instance as soon as it is built, before init starts
// any thread.
SdlNetworkService::SdlNetworkService(SdlMsgQueueType queueType) : sdlMsgQueue(queueType) {
  mInstance = this;
}

// --- start-up and threads

bool SdlNetworkService::init() {
  // Only the sigpoll handler thread takes the readiness signals: it is started while they are
  // unblocked here and inherits that mask; every other thread keeps them blocked. A readiness
  // signal interrupts the thread that takes it: on the queue reader or the worker it would
  // steal time from the I/O of every connection, on the handler thread it only ends the wait
  // on the pipe that it is about to read anyway.
  if (!installHandler(SIGRTMAX, &SdlNetworkService::sigpollHandler) ||
      !installHandler(SIGIO, &SdlNetworkService::sigpollHandler)) {
    errorTrace("Unable to sigaction SIGRTMAX");
    return false;
  }
  // The queue reader is started before the readiness signals are unblocked, so it inherits the
  // calling thread's mask.
  if (SdlOS::create(&SdlNetworkService::queueReaderInit, this) == -1) {
    errorTrace("Unable to start tcp queue reader.");
    return false;
  }
  // O_CLOEXEC keeps the pipe out of any program the process execs. If creating it fails, init
  // returns before any readiness signal is unblocked.
  if (pipe2(mSigpollPipe, O_CLOEXEC) != 0) {
    char line[256];
    std::snprintf(line, sizeof line, "Unable to create sigpoll pipe. errstring: %s",
                  std::strerror(errno));
    errorTrace(line);
    return false;
  }
  // The handler runs on the thread that drains the pipe: a full pipe must not block it.
  fcntl(mSigpollPipe[1], F_SETFL, fcntl(mSigpollPipe[1], F_GETFL) | O_NONBLOCK);
  // The write end is published only after it is non-blocking, so the handler can never write to a
  // blocking pipe.
  mSigpollWriteFd = mSigpollPipe[1];
  // Unblocked only on this thread and only long enough to create the handler thread, which
  // inherits the unblocked mask.
  if (!changeReadinessSignals(SIG_UNBLOCK)) {
    errorTrace("Unable to unblock SIGRTMAX");
    return false;
  }
  // The handler thread only moves numbers from the pipe; FIFO scheduling keeps the pipe drained
  // under load. Without the right to real-time scheduling it runs at the default policy.
  const bool handlerStarted = SdlOS::create(&SdlNetworkService::sigpollHandlerInit, this,
                                            sched_get_priority_max(SCHED_FIFO), SCHED_FIFO) != -1 ||
                              SdlOS::create(&SdlNetworkService::sigpollHandlerInit, this) != -1;
  // Re-blocked whether or not the handler thread started, so this thread and the worker created
  // next keep the signals blocked.
  if (!changeReadinessSignals(SIG_BLOCK)) {
    errorTrace("Unable to block SIGRTMAX");
    return false;
  }
  if (!handlerStarted) {
    errorTrace("Unable to start sigpoll handler thread.");
    return false;
  }
  if (SdlOS::create(&SdlNetworkService::sigpollWorkerInit, this) == -1) {
    errorTrace("Unable to start sigpoll worker thread.");
    return false;
  }
  // Registers the UDP and TFTP protocol factories, so getSocketProtocolFactory can find them by
  // name.
  addProtocolFactory(&sdlUDPProtocolFactory);
  addProtocolFactory(&sdlTFTPServerProtocolFactory);
  mSdlTCPServicePid = SdlTCPService::create(serviceId());
  mSdlUDPServicePid = SdlUDPService::create(serviceId());
  mSdlSSLTCPServicePid = SdlSSLTCPService::create(serviceId());
  // init succeeds only when all three service processes were created.
  return !mSdlTCPServicePid.isNull() && !mSdlUDPServicePid.isNull() &&
         !mSdlSSLTCPServicePid.isNull();
}

// Thread entry for the queue reader. The trace block lives for the whole thread, and SIGPIPE stays
// blocked for the socket calls the process handlers make here.
void* SdlNetworkService::queueReaderInit(void* self) {
  blockSigpipe();
  SdlSystemLog::createTraceBlock();
  static_cast<SdlNetworkService*>(self)->queueReader();
  SdlSystemLog::deleteTraceBlock();
  return nullptr;
}

// The handler thread does no socket I/O and no tracing, so it sets up neither SIGPIPE blocking nor
// a trace block.
void* SdlNetworkService::sigpollHandlerInit(void* self) {
  static_cast<SdlNetworkService*>(self)->sigpollHandlerThread();
  return nullptr;
}

void* SdlNetworkService::sigpollWorkerInit(void* self) {
  blockSigpipe();
  SdlSystemLog::createTraceBlock();
  static_cast<SdlNetworkService*>(self)->sigpollWorkerThread();
  SdlSystemLog::deleteTraceBlock();
  return nullptr;
}

// Runs in signal context, so it uses only write() and atomics. errno is saved and restored because
// write() can change it under the code the signal interrupted.
void SdlNetworkService::sigpollHandler(int signo, siginfo_t* info, void*) {
  const int saved = errno;
  // A SIGIO, or a signal without siginfo, names no usable descriptor, so it asks for a rescan of
  // every socket.
  const int fd = (signo == SIGIO || info == nullptr) ? kRescanAll : info->si_fd;
  const int out = mSigpollWriteFd.load();
  if (out >= 0 && write(out, &fd, sizeof fd) != static_cast<ssize_t>(sizeof fd)) {
    // A full pipe still holds numbers to read: the thread rescans every socket after them.
    mRescanPending = true;
  }
  errno = saved;
}

// Each pipe read yields one descriptor number, or kRescanAll. End of file or a read error other
// than EINTR ends the thread. A short read of part of an int is dropped.
void SdlNetworkService::sigpollHandlerThread() {
  SdlThreadMonitor monitor("SdlNetworkService::sigpollHandlerThread");
  for (;;) {
    int fd = 0;
    ssize_t n = read(mSigpollPipe[0], &fd, sizeof fd);
    if (n != static_cast<ssize_t>(sizeof fd)) {
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return;
      }
      continue;
    }
    // The list of descriptors is built before mSigQueueCond is taken. mAsyncMutex is released
    // before mSigQueueCond is locked, so this thread never holds both locks.
    std::vector<int> ready;
    // The flag is cleared before the scan, so an overflow that happens during the scan sets it
    // again for the next read.
    if (mRescanPending.exchange(false)) {
      fd = kRescanAll;
    }
    if (fd == kRescanAll) {
      SdlRecursiveMutexGuard guard(mAsyncMutex);
      for (const auto& entry : mAsyncSocketList) {
        ready.push_back(entry.first);
      }
    } else {
      ready.push_back(fd);
    }
    mSigQueueCond.lock();
    // After a rescan a descriptor can be queued more than once. processFd skips unknown
    // descriptors, and an operation that cannot move simply waits.
    mSigQueue.insert(mSigQueue.end(), ready.begin(), ready.end());
    mSigQueueCond.signal();
    mSigQueueCond.unlock();
  }
}

// The only consumer of mSigQueue. The second empty check covers a wake-up with nothing queued.
// processFd runs without the queue lock, so the handler thread can keep appending.
void SdlNetworkService::sigpollWorkerThread() {
  SdlThreadMonitor monitor("SdlNetworkService::sigpollWorkerThread");
  for (;;) {
    mSigQueueCond.lock();
    if (mSigQueue.empty()) {
      mSigQueueCond.wait();
    }
    if (mSigQueue.empty()) {
      mSigQueueCond.unlock();
      continue;
    }
    const int fd = mSigQueue.front();
    mSigQueue.pop_front();
    mSigQueueCond.unlock();
    processFd(fd);
  }
}

void SdlNetworkService::queueReader() {
  SdlThreadMonitor monitor("SdlNetworkService");
  SdlMsgQueueBase& queue = sdlMsgQueue.queue();
  while (!mIsStopped) {
    int d = 0, h = 0, n = 0, l = 0, lw = 0, lz = 0, db = 0, priority = 0;
    // Reports which priority the item came from in priority, and the matching depth in d, h or lw.
    // A null item just loops again until mIsStopped is set.
    void* item = queue.getSignalFromAQueue(d, h, n, l, lw, lz, db, priority);
    if (item == nullptr) {
      continue;
    }
    try {
      switch (priority) {
        // Only items at kLowPriority are AsyncOperation objects. Every other priority carries an
        // SdlSignal, so the cast depends on the priority being right.
        case kDeletePriority:
          processStopSignal(static_cast<SdlSignal*>(item), d);
          break;
        case kHighPriority:
          processSdlSignal(static_cast<SdlSignal*>(item), h);
          break;
        case kLowPriority:
          processAsyncOperation(static_cast<AsyncOperation*>(item));
          break;
        case kLowestPriority:
          processSdlSignal(static_cast<SdlSignal*>(item), lw);
          break;
        default:
          break;
      }
    } catch (...) {
      // A handler's failure must not end the thread every network process runs on.
    }
  }
}

// --- network queue

void SdlNetworkService::enqueueSignal(SdlSignal* signal) {
  // SdlProcessStop gets the delete priority and every other signal the lowest. If enqueuing fails,
  // the signal is deleted, so the caller never keeps ownership.
  signal->mPriority =
      signal->mSignalId == SdlProcessStop::myType.id ? kDeletePriority : kLowestPriority;
  if (!sdlMsgQueue.queue().enqueueSignal(signal, signal->mPriority)) {
    delete signal;
  }
}

void SdlNetworkService::postAsyncOperation(AsyncOperation* operation) {
  // Same ownership rule as for signals: an operation the queue refuses is deleted here.
  if (!sdlMsgQueue.queue().enqueueSignal(operation, kLowPriority)) {
    delete operation;
  }
}

// Delivers to the destination on the queue reader thread. If inputSignal returns true, the signal
// is deleted here; if it returns false, it is not deleted here.
void SdlNetworkService::processSdlSignal(SdlSignal* signal, int depth) {
  SdlProcessBase* process = SdlProcessControl::getProcessInstance(signal->mDestinationPid);
  if (process == nullptr) {
    logDestinationNotActive(signal);
    delete signal;
    return;
  }
  if (process->inputSignal(signal, SdlSystemLog::SignalRouterThread, -1, depth, -1, -1, -1, -1)) {
    delete signal;
  }
}

// Traces the loss, then sends an SdlProcessNE back to the sender through the router. An
// SdlProcessNE is never answered, so two missing processes cannot bounce answers between them.
void SdlNetworkService::logDestinationNotActive(SdlSignal* signal) {
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace("Destination process does not exist", signal, "NA");
  }
  if (signal->mSignalId == SdlProcessNE::myType.id || SdlService::sdlRouter == nullptr) {
    return;
  }
  auto* answer = new SdlProcessNE(signal->mSignalId, signal->mSignalName);
  // The answer is addressed as if it came from the missing process, and it carries the original
  // tag so the sender can match it to its request.
  answer->mSenderPid = signal->mDestinationPid;
  answer->mDestinationPid = signal->mSenderPid;
  answer->mPriority = kHighPriority;
  answer->mSdlSignalTag = signal->mSdlSignalTag;
  SdlService::sdlRouter->enqueueSignal(answer);
}

void SdlNetworkService::processStopSignal(SdlSignal* signal, int depth) {
  auto* stop = static_cast<SdlProcessStop*>(signal);
  // The state is noted before the process is deleted, so the trace after the deletion can still
  // report it.
  SdlState noted = SdlState::start;
  if (SdlProcessBase* process = stop->sdlProcessBase; process != nullptr) {
    noted = process->mCurrentState;
    // The worker may be calling updateSendfileOperation on this process under mAsyncMutex:
    // holding it while deleting keeps the object alive for that call.
    process->mProcessMutex.lock();
    process->mProcessMutex.unlock();
    SdlRecursiveMutexGuard guard(mAsyncMutex);
    delete process;
  }
  SdlSystemLog* log = SdlService::sdlSystemLog;
  // The trace uses the noted state because the process object no longer exists.
  if (log != nullptr && SdlService::passesTraceFilter(signal->traceFlag())) {
    log->traceSignal(noted, *signal, SdlSystemLog::SignalRouterThread, -1, depth, -1, -1, -1, -1,
                     1);
  }
  delete signal;
}

// --- socket requests

AsyncSocket* SdlNetworkService::findSocket(int fd, const SdlProcessId& pid, const char* what) {
  // Callers must hold mAsyncMutex; every caller shown takes it first. The result is null, with a
  // trace, for an unknown descriptor or a caller that does not own it.
  auto it = mAsyncSocketList.find(fd);
  char text[128];
  if (it == mAsyncSocketList.end()) {
    std::snprintf(text, sizeof text, "Async %s - unknown socket", what);
    asyncEventDump(pid, fd, text);
    return nullptr;
  }
  if (it->second->mPid != pid) {
    std::snprintf(text, sizeof text, "Async %s - caller is not fd owner", what);
    asyncEventDump(pid, fd, text);
    return nullptr;
  }
  return it->second.get();
}

// Registers a descriptor with this service. It refuses a descriptor that is already registered.
// Then it asks the kernel for a SIGRTMAX carrying si_fd on readiness, and makes the socket
// non-blocking. Any failing step leaves the descriptor unregistered.
bool SdlNetworkService::asyncOpen(int fd, const SdlProcessId& pid, const SdlSignalTagBase&,
                                  int protocol, const char* caller) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  char text[512];
  if (mAsyncSocketList.count(fd) != 0) {
    std::snprintf(text, sizeof text, "Async Open - already exists, asyncOpen caller(%s)", caller);
    asyncEventDump(pid, fd, text);
    return false;
  }
  const char* failed = nullptr;
  // The steps run in order and stop at the first failure, whose errno goes into the trace.
  if (fcntl(fd, F_SETOWN, getpid()) < 0) {
    failed = "asyncOpen - fcntl F_SETOWN failed. errno: %d";
  } else if (fcntl(fd, F_SETFL, O_ASYNC) < 0) {
    failed = "asyncOpen - fcntl F_SETFL, FASYNC failed. errno: %d";
  } else if (fcntl(fd, F_SETSIG, SIGRTMAX) < 0) {
    failed = "asyncOpen - fcntl F_SETSIG, SIGPOLL failed. errno: %d";
  } else {
    int on = 1;
    if (ioctl(fd, FIONBIO, &on) < 0) {
      failed = "asyncOpen - ioctl FIONBIO failed setting socket in non blocking mode. errno: %d";
    }
  }
  if (failed != nullptr) {
    std::snprintf(text, sizeof text, failed, errno);
    netErrorTrace(pid, fd, text);
    return false;
  }
  auto socket = std::make_unique<AsyncSocket>();
  socket->mPid = pid;
  socket->mFd = fd;
  socket->mProtocol = protocol;
  mAsyncSocketList[fd] = std::move(socket);
  std::snprintf(text, sizeof text, "Async Open - asyncOpen caller(%s)", caller);
  asyncEventDump(pid, fd, text);
  return true;
}

// For protocol 6 (TCP) it calls listen(); for others it only records the operation. The stored
// listen operation stays on the socket for as long as the socket is registered.
bool SdlNetworkService::asyncListenRequest(int fd, const SdlProcessId& pid,
                                           const SdlSignalTagBase& tag, int backlog, int protocol) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  AsyncSocket* socket = findSocket(fd, pid, "Listen");
  if (socket == nullptr) {
    return false;
  }
  if (socket->mListenOperation) {
    asyncEventDump(pid, fd, "Async Listen - already listening on socket");
    return false;
  }
  if (protocol == 6 && listen(fd, backlog) != 0) {
    asyncEventDump(pid, fd, "Async Listen - Error starting listener");
    return false;
  }
  socket->mListenOperation =
      std::make_unique<AsyncOperation>(AsyncOperation::AsyncListen, pid, tag, fd);
  socket->mListenOperation->mProtocol = socket->mProtocol;
  return true;
}

// Starts a non-blocking connect for TCP. EINPROGRESS is the normal result, and completion then
// waits for the readiness signal.
bool SdlNetworkService::asyncConnectRequest(int fd, const SdlProcessId& pid,
                                            const SdlSignalTagBase& tag,
                                            const ACE_INET_Addr& remote) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  AsyncSocket* socket = findSocket(fd, pid, "Connect");
  if (socket == nullptr) {
    return false;
  }
  if (socket->mConnectOperation) {
    asyncEventDump(pid, fd, "Async Connect - already connecting on socket");
    return false;
  }
  bool connected = false;
  if (socket->mProtocol == 6) {
    // 16 and 28 are the sizes of sockaddr_in and sockaddr_in6.
    const socklen_t length = remote.get_type() == AF_INET ? 16 : 28;
    if (connect(fd, static_cast<const sockaddr*>(remote.get_addr()), length) == 0) {
      connected = true;
    } else if (errno != EINPROGRESS) {
      char text[256];
      std::snprintf(text, sizeof text, "Async Connect - connection error - errno: %s",
                    std::strerror(errno));
      asyncEventDump(pid, fd, text);
      return false;
    }
  }
  socket->mConnectOperation =
      std::make_unique<AsyncOperation>(AsyncOperation::AsyncConnect, pid, tag, fd);
  socket->mConnectOperation->mProtocol = socket->mProtocol;
  if (socket->mProtocol != 6 || connected) {
    // Nothing more will happen on the socket to report it: complete now.
    return completeAsyncOperation(*socket, *socket->mConnectOperation);
  }
  return true;
}

// One pending read per socket. The operation's buffer holds sizeOfRead bytes, and startIo tries
// the read at once before leaving it to wait for readiness.
bool SdlNetworkService::asyncReadRequest(int fd, const SdlProcessId& pid,
                                         const SdlSignalTagBase& tag, int sizeOfRead,
                                         bool allowPartialRead) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  AsyncSocket* socket = findSocket(fd, pid, "Read");
  if (socket == nullptr || socket->mReadOperation || sizeOfRead < 0) {
    return false;
  }
  asyncEventDump(pid, fd, "Async Read Initiated - asyncReadRequest");
  auto operation = std::make_unique<AsyncOperation>(AsyncOperation::AsyncRead, pid, tag, fd);
  operation->mProtocol = socket->mProtocol;
  operation->mAllowPartialRead = allowPartialRead;
  operation->mData.allocate(static_cast<size_t>(sizeOfRead));
  return startIo(*socket, std::move(operation), true);
}

// The caller's bytes are copied, so its buffer can be reused as soon as this returns. A
// destination address, used by sendto for UDP, is clipped to the size of sockaddr_storage.
bool SdlNetworkService::asyncWriteRequest(int fd, const SdlProcessId& pid,
                                          const SdlSignalTagBase& tag, const char* buffer,
                                          int sizeOfBuffer, const sockaddr_storage* addr,
                                          socklen_t addrLen, bool moreFollows) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  AsyncSocket* socket = findSocket(fd, pid, "Write");
  if (socket == nullptr || socket->mWriteOperation || sizeOfBuffer < 0) {
    return false;
  }
  asyncEventDump(pid, fd, "Async Write Initiated - asyncWriteRequest");
  auto operation = std::make_unique<AsyncOperation>(AsyncOperation::AsyncWrite, pid, tag, fd);
  operation->mProtocol = socket->mProtocol;
  operation->mData.allocate(static_cast<size_t>(sizeOfBuffer));
  if (sizeOfBuffer > 0) {
    std::memcpy(operation->mData.buf.get(), buffer, sizeOfBuffer);
  }
  operation->mData.wrPtr = static_cast<size_t>(sizeOfBuffer);
  operation->mMoreFollows = moreFollows;
  if (addr != nullptr && addrLen != 0) {
    operation->mAddrLen = addrLen > sizeof(sockaddr_storage) ? sizeof(sockaddr_storage) : addrLen;
    std::memcpy(&operation->mAddr, addr, operation->mAddrLen);
  }
  return startIo(*socket, std::move(operation), false);
}

// A sendfile uses the same write slot as asyncWriteRequest, so a socket has at most one of the two
// pending.
bool SdlNetworkService::asyncSendfileRequest(int fd, const SdlProcessId& pid,
                                             const SdlSignalTagBase& tag, int fileFD,
                                             size_t sizeOfFile, off_t offset, bool needsTracking) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  AsyncSocket* socket = findSocket(fd, pid, "Write");
  if (socket == nullptr || socket->mWriteOperation) {
    return false;
  }
  asyncEventDump(pid, fd, "Async Write Initiated - asyncSendfileRequest");
  auto operation = std::make_unique<AsyncOperation>(AsyncOperation::AsyncSendfile, pid, tag, fd);
  operation->mProtocol = socket->mProtocol;
  operation->mFileFD = fileFD;
  operation->mFileBytes = sizeOfFile;
  operation->mFileOffset = offset;
  operation->mNeedsSendfileTracking = needsTracking;
  return startIo(*socket, std::move(operation), false);
}

// Tries the I/O at once. If the operation is posted, the queue owns it. If an error or the peer's
// close was seen, the socket is closed and false returned. Otherwise the operation waits in the
// socket's read or write slot for the worker.
bool SdlNetworkService::startIo(AsyncSocket& socket, std::unique_ptr<AsyncOperation> operation,
                                bool isRead) {
  // A false result also comes when the owning process is gone. Unless the socket is closing, the
  // operation is then parked in its slot.
  if (completeAsyncOperation(socket, *operation)) {
    // Posted: the queue owns it now.
    operation.release();
    return true;
  }
  if (socket.mClosing) {
    // The tag is copied before the operation is freed, because closeIt still needs it.
    const SdlSignalTagBase tag = operation->mSignalTag;
    operation.reset();
    closeIt(socket.mFd, tag,
            isRead ? "Async Read - async close detected" : "Async Write - async close detected");
    return false;
  }
  (isRead ? socket.mReadOperation : socket.mWriteOperation) = std::move(operation);
  return true;
}

// Only the owner can close. This removes the registration and may post AsyncClosed; the descriptor
// itself is not closed in this code.
void SdlNetworkService::asyncClose(int fd, const SdlProcessId& pid, const SdlSignalTagBase& tag) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  if (findSocket(fd, pid, "Close") != nullptr) {
    closeIt(fd, tag, "Async Close - Initiated - asyncClose");
  }
}

// Removes the registration without posting any completion, and only for the owner.
void SdlNetworkService::dropSocket(int fd, const SdlProcessId& pid) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  auto it = mAsyncSocketList.find(fd);
  if (it != mAsyncSocketList.end() && it->second->mPid == pid) {
    mAsyncSocketList.erase(it);
  }
}

bool SdlNetworkService::isRegistered(int fd) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  return mAsyncSocketList.count(fd) != 0;
}

// Bytes the service has read on a TCP connection plus those still held by the kernel: with 1000
// read and 200 held, it returns 1200. It returns -1 if the process is not a connection, the socket
// is not its own or not TCP, or the ioctl fails.
std::int64_t SdlNetworkService::arrivedBytes(const SdlProcessId& connection) {
  // A network process is deleted only under this lock: the connection found stays whole here.
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  const auto* process =
      dynamic_cast<const SdlConnectionBase*>(SdlProcessControl::getProcessInstance(connection));
  if (process == nullptr) {
    return -1;
  }
  const auto it = mAsyncSocketList.find(process->mHandle);
  if (it == mAsyncSocketList.end() || it->second->mPid != connection ||
      it->second->mProtocol != 6) {
    return -1;
  }
  int held = 0;
  if (ioctl(process->mHandle, FIONREAD, &held) != 0 || held < 0) {
    return -1;
  }
  return static_cast<std::int64_t>(it->second->mBytesRead) + held;
}

// --- attempts

namespace {

// Whether a non-blocking connect on `fd` has ended, made or failed: the socket is writable or
// carries an error.
bool connectEnded(int fd) {
  // The zero timeout means poll never waits. A result of 1 (writable, error or hang-up) counts as
  // ended, and so does a poll failure other than EINTR.
  pollfd connection{fd, POLLOUT, 0};
  int ready = -1;
  do {
    ready = ::poll(&connection, 1, 0);
  } while (ready == -1 && errno == EINTR);
  return ready != 0;
}

}  // namespace

// A true result means the operation was posted, or that a connect is still in progress. A false
// result means the owner is gone, or the I/O is waiting or has failed; mClosing tells those two
// apart.
bool SdlNetworkService::completeAsyncOperation(AsyncSocket& socket, AsyncOperation& operation) {
  if (SdlProcessControl::getProcessInstance(socket.mPid) == nullptr) {
    asyncEventDump(socket.mPid, socket.mFd, "Unknown process");
    return false;
  }
  switch (operation.mType) {
    case AsyncOperation::AsyncListen:
      // Each readiness posts a fresh copy and leaves the stored listen operation in place, so
      // every later readiness posts another completion.
      postAsyncOperation(new AsyncOperation(AsyncOperation::AsyncListen, socket.mPid,
                                            operation.mSignalTag, socket.mFd));
      return true;
    case AsyncOperation::AsyncConnect: {
      // A readiness signal is no proof that the connect has ended: a rescan of every socket (the
      // signal queue overflowed) or a signal queued for an earlier socket of the same number
      // lands here too. The connect's own signal comes when it has.
      if (socket.mProtocol == 6 && !connectEnded(socket.mFd)) {
        asyncEventDump(socket.mPid, socket.mFd, "Async Connect - still in progress");
        return true;
      }
      // The connecting process registers the descriptor again when its connection starts.
      std::unique_ptr<AsyncSocket> owned = std::move(mAsyncSocketList[socket.mFd]);
      mAsyncSocketList.erase(owned->mFd);
      postAsyncOperation(owned->mConnectOperation.release());
      return true;
    }
    default:
      // Keep going while the kernel takes or gives bytes: a sendfile cut short by the end of its
      // file, or a read of less than asked, raises no further readiness signal.
      for (;;) {
        const IoResult result = completeIo(socket, operation);
        if (result != IoResult::Progress) {
          return result == IoResult::Done;
        }
      }
  }
}

// Makes one system call per call. Progress means bytes moved but the operation is not done. Wait
// means EAGAIN, an error or a close, the last two with mClosing set. Done means the operation was
// posted.
SdlNetworkService::IoResult SdlNetworkService::completeIo(AsyncSocket& socket, AsyncOperation& op) {
  const bool udp = socket.mProtocol == 17;
  ssize_t n = 0;
  SdlMessageBlock& data = op.mData;
  if (op.mType == AsyncOperation::AsyncRead) {
    if (data.bufSize == 0) {
      // A read of nothing is done at once; reading 0 bytes would look like the peer's close.
      data.buf[0] = '\0';
    } else {
      asyncEventDump(socket.mPid, socket.mFd, "sigpoll read");
      errno = 0;
      // Free space in the buffer: with bufSize 100, rdPtr 0 and wrPtr 40, up to 60 bytes are read.
      const size_t room = data.bufSize - (data.wrPtr - data.rdPtr);
      if (udp) {
        // recvfrom both reads and writes the length, so it is reset before each call.
        op.mAddrLen = sizeof op.mAddr;
        n = recvfrom(socket.mFd, data.buf.get() + data.wrPtr, room, 0,
                     reinterpret_cast<sockaddr*>(&op.mAddr), &op.mAddrLen);
      } else {
        n = read(socket.mFd, data.buf.get() + data.wrPtr, room);
      }
    }
  } else if (op.mType == AsyncOperation::AsyncSendfile) {
    // Lets the owning handler update the operation before each attempt. This runs under
    // mAsyncMutex, which processStopSignal takes before deleting a process.
    if (op.mNeedsSendfileTracking) {
      if (SdlProcessBase* owner = SdlProcessControl::getProcessInstance(socket.mPid)) {
        if (auto* handler = dynamic_cast<SdlEventHandler*>(owner)) {
          handler->updateSendfileOperation(&op);
        }
      }
      asyncEventDump(socket.mPid, socket.mFd, "Called updateSendfileOperation.");
    }
    // Clipped at zero. With 5000 of 5000 bytes sent, no sendfile is made, n stays 0 and the
    // operation completes below.
    const size_t remaining = op.mFileBytes > op.mBytesSent ? op.mFileBytes - op.mBytesSent : 0;
    if (remaining > 0) {
      asyncEventDump(socket.mPid, socket.mFd, "completeAsyncOperation - calling sendfile");
      errno = 0;
      // sendfile moves mFileOffset forward itself by the bytes sent.
      n = sendfile(socket.mFd, op.mFileFD, &op.mFileOffset, remaining);
      if (netEventsTraced()) {
        // errno is kept across the tracing calls, because the result check below reads it.
        const int error = errno;
        char text[100];
        std::snprintf(text, sizeof text,
                      "sendfile(%d, %d, %lld, %zu) sent now == %zd, sent already == %zu errno: %d "
                      "tracking[%d]",
                      socket.mFd, op.mFileFD, static_cast<long long>(op.mFileOffset), remaining, n,
                      op.mBytesSent, error, op.mNeedsSendfileTracking ? 1 : 0);
        asyncEventDump(socket.mPid, socket.mFd, text);
        errno = error;
      }
      if (n == 0) {
        // The file ended before the count: not the peer's close, a short file.
        socket.mErrno = EIO;
        socket.mClosing = true;
        return IoResult::Wait;
      }
    }
  } else if (op.mType == AsyncOperation::AsyncWrite && data.wrPtr > data.rdPtr) {
    asyncEventDump(socket.mPid, socket.mFd, "sigpoll write");
    errno = 0;
    if (udp) {
      // MSG_NOSIGNAL stops this call from raising SIGPIPE. MSG_MORE tells the kernel more data
      // follows, so it may hold back a partial segment.
      n = sendto(socket.mFd, data.buf.get() + data.rdPtr, data.wrPtr - data.rdPtr, MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&op.mAddr), op.mAddrLen);
    } else {
      n = send(socket.mFd, data.buf.get() + data.rdPtr, data.wrPtr - data.rdPtr,
               MSG_NOSIGNAL | (op.mMoreFollows ? MSG_MORE : 0));
    }
  }
  if (n < 0) {
    // Nothing can move now; the operation waits for the next readiness signal.
    if (errno == EAGAIN) {
      return IoResult::Wait;
    }
    if (udp && errno == EAFNOSUPPORT) {
      netErrorTrace(socket.mPid, socket.mFd,
                    "WARNING: UDP dest addr may be invalid! Closing UDP socket!");
    }
    // The errno is kept on the socket, and closeIt hands it on in the AsyncClosed completion.
    socket.mErrno = errno;
    socket.mClosing = true;
    return IoResult::Wait;
  }
  bool complete = false;
  if (op.mType == AsyncOperation::AsyncRead) {
    if (n == 0 && data.bufSize != 0) {
      asyncEventDump(socket.mPid, socket.mFd, "retVal 0");
      if (udp) {
        // An empty datagram is consumed; the read stays pending.
        return IoResult::Progress;
      }
      // A TCP read of 0 bytes is the peer's orderly close. mErrno 0 tells it apart from an error.
      socket.mErrno = 0;
      socket.mClosing = true;
      return IoResult::Wait;
    }
    rawDataDump(socket.mPid, socket.mFd, true, data.buf.get() + data.wrPtr, n);
    socket.mBytesRead += static_cast<std::uint64_t>(n);
    data.wrPtr += n;
    data.buf[data.wrPtr] = '\0';
    // Done when the buffer is full, or after any data if partial reads are allowed. With bufSize
    // 100 and 40 bytes read, strict mode returns Progress and the loop reads again.
    complete = data.wrPtr - data.rdPtr == data.bufSize || op.mAllowPartialRead;
  } else if (op.mType == AsyncOperation::AsyncSendfile) {
    op.mBytesSent += n;
    complete = op.mBytesSent >= op.mFileBytes;
    if (complete) {
      asyncEventDump(socket.mPid, socket.mFd, "Finished sending whole file.");
    }
  } else {
    rawDataDump(socket.mPid, socket.mFd, false, data.buf.get() + data.rdPtr, n);
    data.rdPtr += n;
    complete = data.rdPtr >= data.wrPtr;
  }
  if (!complete) {
    return IoResult::Progress;
  }
  // Detach from the socket's slot (when stored there) and hand it to the queue reader.
  std::unique_ptr<AsyncOperation>& slot =
      op.mType == AsyncOperation::AsyncRead ? socket.mReadOperation : socket.mWriteOperation;
  // The operation sits in the slot only when the worker called this. From startIo it is still held
  // by startIo's own pointer, which startIo releases after Done.
  if (slot.get() == &op) {
    slot.release();
  }
  postAsyncOperation(&op);
  return IoResult::Done;
}

// Caller holds mAsyncMutex. The socket and its pending operations are destroyed on return. A
// socket with a listen or connect operation gets no AsyncClosed completion.
void SdlNetworkService::closeIt(int fd, const SdlSignalTagBase& tag, const char* text) {
  auto it = mAsyncSocketList.find(fd);
  if (it == mAsyncSocketList.end()) {
    return;
  }
  std::unique_ptr<AsyncSocket> socket = std::move(it->second);
  mAsyncSocketList.erase(it);
  asyncEventDump(socket->mPid, fd, text);
  if (socket->mListenOperation || socket->mConnectOperation) {
    return;
  }
  auto* closed = new AsyncOperation(AsyncOperation::AsyncClosed, socket->mPid, tag, fd);
  closed->mProtocol = socket->mProtocol;
  closed->mErrno = socket->mErrno;
  postAsyncOperation(closed);
}

// Handles one readiness for fd in a fixed order: listen, then connect, then read, then write. A
// close detected by the read skips the write.
void SdlNetworkService::processFd(int fd) {
  SdlRecursiveMutexGuard guard(mAsyncMutex);
  auto it = mAsyncSocketList.find(fd);
  if (it == mAsyncSocketList.end()) {
    return;
  }
  AsyncSocket& socket = *it->second;
  if (socket.mListenOperation) {
    completeAsyncOperation(socket, *socket.mListenOperation);
    return;
  }
  if (socket.mConnectOperation) {
    completeAsyncOperation(socket, *socket.mConnectOperation);
    return;
  }
  if (socket.mReadOperation) {
    const SdlSignalTagBase tag = socket.mReadOperation->mSignalTag;
    // The result is not checked; mClosing alone decides whether to close.
    completeAsyncOperation(socket, *socket.mReadOperation);
    if (socket.mClosing) {
      closeIt(fd, tag, "sigpoll worker - async close detected");
      return;
    }
  }
  if (socket.mWriteOperation) {
    const SdlSignalTagBase tag = socket.mWriteOperation->mSignalTag;
    // Closes only when the write did not complete and an error or close was recorded.
    if (!completeAsyncOperation(socket, *socket.mWriteOperation) && socket.mClosing) {
      closeIt(fd, tag, "sigpoll worker - async close detected");
    }
  }
}

// --- completions

void SdlNetworkService::processAsyncOperation(AsyncOperation* operation) {
  // The operation is freed on every return path, including the one for an unknown owner.
  std::unique_ptr<AsyncOperation> owned(operation);
  SdlProcessBase* owner = SdlProcessControl::getProcessInstance(operation->mPid);
  if (owner == nullptr) {
    char text[256];
    const SdlProcessId& p = operation->mPid;
    std::snprintf(text, sizeof text, "Outstanding %s for unknown process. PID: [%u,%u,%u,%u]",
                  AsyncOperation::typeName(operation->mType), p.mSdlNodeId, p.mSdlAppId,
                  p.mSdlProcessNumber, p.mSdlProcessInstance);
    netErrorTrace(operation->mPid, operation->mFd, text);
    return;
  }
  deliver(owner, *operation);
}

void SdlNetworkService::deliver(SdlProcessBase* owner, AsyncOperation& op) {
  // An owner that is not an SdlEventHandler gets nothing; the operation is simply freed.
  auto* handler = dynamic_cast<SdlEventHandler*>(owner);
  if (handler == nullptr) {
    return;
  }
  const int fd = op.mFd;
  SdlMessageBlock& data = op.mData;
  switch (op.mType) {
    case AsyncOperation::AsyncWrite:
      asyncEventDump(op.mPid, fd, "Async Write Completed - calling handleWriteComplete");
      handler->handleWriteComplete(fd);
      break;
    case AsyncOperation::AsyncRead: {
      const char* bytes = data.buf.get() + data.rdPtr;
      // The handler gets the unread bytes from rdPtr up to wrPtr.
      const int size = static_cast<int>(data.wrPtr - data.rdPtr);
      if (op.mProtocol == 17) {
        asyncEventDump(op.mPid, fd, "Async Read Completed - calling UDP handleReadComplete");
        handler->handleReadComplete(fd, bytes, size, &op.mAddr, op.mAddrLen);
      } else {
        asyncEventDump(op.mPid, fd, "Async Read Completed - calling TCP handleReadComplete");
        handler->handleReadComplete(fd, bytes, size);
      }
      break;
    }
    case AsyncOperation::AsyncSendfile:
      asyncEventDump(op.mPid, fd, "Async Write Completed - calling handleSendfileComplete");
      handler->handleSendfileComplete(fd);
      break;
    case AsyncOperation::AsyncClosed:
      asyncEventDump(op.mPid, fd, "Async Close Completed - calling handleCloseComplete");
      handler->handleCloseComplete(fd, op.mErrno);
      break;
    case AsyncOperation::AsyncListen:
      asyncEventDump(op.mPid, fd, "Async Listen Completed - calling handleAcceptComplete");
      handler->handleAcceptComplete(fd);
      break;
    case AsyncOperation::AsyncConnect:
      asyncEventDump(op.mPid, fd, "Async Connect Completed - calling handleConnectComplete");
      handler->handleConnectComplete(fd);
      break;
  }
}

// --- factories

bool SdlNetworkService::addProtocolFactory(SdlSocketProtocolFactory* factory) {
  // A non-empty name that is already registered is refused. An empty name is never refused, even
  // though lookups by an empty name always return the default factory.
  SdlRecursiveMutexGuard guard(factoryMutex());
  const char* name = factory->getSocketProtocolName();
  if (getSocketProtocolFactory(name) != nullptr && name[0] != '\0') {
    return false;
  }
  const int next = gNextFactory.load();
  // A full table refuses further factories.
  if (next >= kMaxFactories) {
    // The table is full: refused rather than written past its end.
    return false;
  }
  gFactories[next] = factory;
  gNextFactory = next + 1;
  return true;
}

// Reads without the mutex. A null or empty name gives the built-in default factory, made on first
// call. Otherwise the first factory with that name is returned, or null if there is none.
SdlSocketProtocolFactory* SdlNetworkService::getSocketProtocolFactory(const char* name) {
  static SdlDefaultSocketProtocolFactory defaultFactory("DefaultSocketProtocol");
  if (name == nullptr || name[0] == '\0') {
    return &defaultFactory;
  }
  const int count = gNextFactory.load();
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(gFactories[i]->getSocketProtocolName(), name) == 0) {
      return gFactories[i];
    }
  }
  return nullptr;
}

const char* SdlNetworkService::get_family(const ACE_INET_Addr& addr) {
  if (addr.get_type() == AF_INET6) {
    return "AF_INET6";
  }
  // Any family other than IPv4 or IPv6 gives "AF_UNSPEC".
  return addr.get_type() == AF_INET ? "AF_INET" : "AF_UNSPEC";
}

// --- traces

bool SdlNetworkService::netEventsTraced() {
  // Network event traces need a system log, a non-zero trace flag and the net-events bit in the
  // data flags.
  return SdlService::sdlSystemLog != nullptr && SdlService::mTraceFlag != 0 &&
         (SdlService::mTraceDataFlags & SdlSystemLog::traceSdlNetEvents) != 0;
}

void SdlNetworkService::asyncEventDump(const SdlProcessId& owner, int fd, const char* event) {
  if (!netEventsTraced()) {
    return;
  }
  SdlSystemLog* log = SdlService::sdlSystemLog;
  if (log == nullptr) {
    return;
  }
  char line[1024];
  // snprintf cuts anything beyond the 1024-byte line.
  std::snprintf(line, sizeof line, "(%u,%u,%u,%u) fd: %d - %s", owner.mSdlNodeId, owner.mSdlAppId,
                owner.mSdlProcessNumber, owner.mSdlProcessInstance, fd, event);
  log->traceSdlNetEvent(serviceId(), line);
}

void SdlNetworkService::netErrorTrace(const SdlProcessId& owner, int fd, const char* text) {
  // Unlike the event traces, errors are logged whenever a system log exists, whatever the trace
  // flags.
  SdlSystemLog* log = SdlService::sdlSystemLog;
  if (log == nullptr) {
    return;
  }
  char line[1024];
  std::snprintf(line, sizeof line, "(%u,%u,%u,%u) fd: %d - %s", owner.mSdlNodeId, owner.mSdlAppId,
                owner.mSdlProcessNumber, owner.mSdlProcessInstance, fd, text);
  log->traceSdlNetErr(serviceId(), line);
}

void SdlNetworkService::errorTrace(const char* text) {
  if (SdlService::sdlSystemLog != nullptr) {
    // Traces with no signal and no extra text.
    SdlService::sdlSystemLog->sdlErrorTrace(text, nullptr, nullptr);
  }
}
