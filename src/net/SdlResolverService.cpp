// Resolver threads: host name, address and DNS record look-ups answered through the router.
#include "net/SdlResolverService.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <resolv.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>

#include "net/SdlResolverSigs.h"
#include "runtime/SdlOS.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "runtime/SdlState.h"
#include "runtime/SdlSystemLog.h"
#include "runtime/SdlThreadMonitor.h"

namespace {

// Resolves req.hostname with getaddrinfo, using the request's family and protocol as hints and no
// service, so no port is looked up. Either way it returns a newly allocated signal that the caller
// owns: an SdlGetHostByNameErr or an SdlGetHostByNameRsp, each carrying the request's correlation
// fields back.
SdlSignal* hostByName(const SdlGetHostByNameReq& req) {
  addrinfo hints{};
  hints.ai_family = req.mFamily;
  hints.ai_protocol = req.mProtocol;
  addrinfo* results = nullptr;
  const int code = getaddrinfo(req.hostname.text(), nullptr, &hints, &results);
  // A zero code with an empty list still counts as failure. The list is freed only when one was
  // returned.
  if (code != 0 || results == nullptr) {
    if (results != nullptr) {
      freeaddrinfo(results);
    }
    auto* err = new SdlGetHostByNameErr;
    err->appCorr = req.appCorr;
    err->reqType = req.reqType;
    err->hostname = req.hostname;
    err->dnsname = req.dnsname;
    err->dnsCount = req.dnsCount;
    err->portNum = req.portNum;
    err->questRequestor = req.questRequestor;
    err->serversUsed = req.serversUsed;
    err->context = req.context;
    err->contextId = req.contextId;
    err->isTcp = req.isTcp;
    err->mFamily = req.mFamily;
    return err;
  }
  auto* rsp = new SdlGetHostByNameRsp;
  // Each entry adds one text address, in getaddrinfo's order. Entries that share an address each
  // add it again.
  for (addrinfo* r = results; r != nullptr; r = r->ai_next) {
    // 48 bytes hold the longest IPv6 text. If inet_ntop fails, the text stays empty and an empty
    // string is added. Any family other than AF_INET is read as IPv6.
    char text[48] = "";
    const void* address =
        r->ai_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(r->ai_addr)->sin6_addr);
    inet_ntop(r->ai_family, address, text, sizeof text - 1);
    rsp->hostaddrs.emplace_back(text);
  }
  freeaddrinfo(results);
  rsp->appCorr = req.appCorr;
  rsp->hostname = req.hostname;
  rsp->dnsname = req.dnsname;
  rsp->mFamily = req.mFamily;
  rsp->mProtocol = req.mProtocol;
  rsp->nextQuery = req.nextQuery;
  rsp->dnsCount = req.dnsCount;
  rsp->portNum = req.portNum;
  rsp->questRequestor = req.questRequestor;
  rsp->serversUsed = req.serversUsed;
  rsp->context = req.context;
  rsp->contextId = req.contextId;
  rsp->prefDnsType = req.prefDnsType;
  return rsp;
}

// Reverse look-up: the text address is parsed into a zeroed sockaddr_storage, so the port stays 0.
// With NI_NAMEREQD, getnameinfo fails when no name is found instead of returning the numeric form,
// and that failure becomes an SdlGetHostByAddrErr.
SdlSignal* hostByAddr(const SdlGetHostByAddrReq& req) {
  sockaddr_storage storage{};
  storage.ss_family = static_cast<sa_family_t>(req.mFamily);
  void* address = req.mFamily == AF_INET
                      ? static_cast<void*>(&reinterpret_cast<sockaddr_in*>(&storage)->sin_addr)
                      : static_cast<void*>(&reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr);
  inet_pton(req.mFamily, req.hostaddr.text(), address);
  // 1025 bytes is the NI_MAXHOST size, so any host name getnameinfo returns fits.
  char host[1025] = "";
  // 16 and 28 are the sizes of sockaddr_in and sockaddr_in6.
  const socklen_t length = req.mFamily == AF_INET ? 16 : 28;
  if (getnameinfo(reinterpret_cast<sockaddr*>(&storage), length, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0) {
    auto* err = new SdlGetHostByAddrErr;
    err->appCorr = req.appCorr;
    err->hostaddr = req.hostaddr;
    err->mFamily = req.mFamily;
    return err;
  }
  auto* rsp = new SdlGetHostByAddrRsp;
  rsp->hostname.setBuffer(host);
  rsp->appCorr = req.appCorr;
  rsp->hostaddr = req.hostaddr;
  rsp->mFamily = req.mFamily;
  return rsp;
}

// Always answers with a response. retCode is 0 when do_dns_query returned a record list and -1
// when it returned null. dnsCount grows by one, so a request with dnsCount 2 is answered with 3.
SdlSignal* dnsRecords(const SdlDnsSrvRecordReq& req, res_state state) {
  auto* rsp = new SdlDnsSrvRecordRsp;
  rsp->answerSet = do_dns_query(state, req.target.text(), req.reqType);
  rsp->retCode = rsp->answerSet != nullptr ? 0 : -1;
  rsp->appCorr = req.appCorr;
  rsp->reqType = req.reqType;
  rsp->target = req.target;
  rsp->isTcp = req.isTcp;
  rsp->context = req.context;
  rsp->contextId = req.contextId;
  rsp->questRequestor = req.questRequestor;
  rsp->serversUsed = req.serversUsed;
  rsp->prefDnsType = req.prefDnsType;
  rsp->dnsCount = req.dnsCount + 1;
  return rsp;
}

}  // namespace

// running is set before any thread starts so each loop is entered. If a creation fails, threads
// already started keep running. A count of zero or less starts none and returns true.
bool SdlResolverService::init(int numThreads) {
  running = true;
  for (int i = 0; i < numThreads; ++i) {
    if (SdlOS::create(&SdlResolverService::resolveThreadInit, this) == -1) {
      return false;
    }
  }
  return true;
}

// Appends in FIFO order under the lock and wakes one waiting thread.
void SdlResolverService::enqueueSignal(SdlSignal* signal) {
  mCond.lock();
  mThreadQueue.push_back(signal);
  mCond.signal();
  mCond.unlock();
}

// The trace block is created and deleted on the resolver thread itself, around its whole loop.
void* SdlResolverService::resolveThreadInit(void* self) {
  SdlSystemLog::createTraceBlock();
  static_cast<SdlResolverService*>(self)->resolveThreadReader();
  SdlSystemLog::deleteTraceBlock();
  return nullptr;
}

void SdlResolverService::resolveThreadReader() {
  SdlThreadMonitor monitor("SdlResolverService thread.");
  // Function-local static: one instance is shared by all resolver threads.
  static SdlState started{"started"};
  // Each thread keeps its own resolver state: the library's is not shared safely.
  auto state = std::make_unique<struct __res_state>();
  std::memset(state.get(), 0, sizeof(struct __res_state));
  res_ninit(state.get());
  while (running) {
    SdlOS::yield();
    mCond.lock();
    // The loop re-checks after every wake-up, so a spurious wake-up or a request taken by another
    // thread puts it back to waiting.
    while (mThreadQueue.empty() && running) {
      mCond.wait();
    }
    // Once running is cleared, the thread leaves without taking further requests.
    if (!running) {
      mCond.unlock();
      break;
    }
    // The unique_ptr deletes the request at the end of each pass, including the continue paths.
    std::unique_ptr<SdlSignal> request(mThreadQueue.front());
    mThreadQueue.pop_front();
    const int depth = static_cast<int>(mThreadQueue.size());
    // The lock is released before the blocking look-up, so other threads can enqueue and dequeue
    // meanwhile.
    mCond.unlock();
    SdlSystemLog* log = SdlService::sdlSystemLog;
    if (log != nullptr && SdlService::passesTraceFilter(request->traceFlag())) {
      log->traceSignal(started, *request, SdlSystemLog::SignalRouterThread, -1, depth, -1, -1, -1,
                       -1, 1);
    }
    SdlSignal* answer = serve(*request, state.get());
    // Requests of unserved types give null and get no answer. Without a router, the answer is
    // deleted.
    if (answer == nullptr || SdlService::sdlRouter == nullptr) {
      delete answer;
      continue;
    }
    // Sender and destination are swapped so the answer goes back to the requester, with the same
    // tag and at high priority.
    answer->mSenderPid = request->mDestinationPid;
    answer->mDestinationPid = request->mSenderPid;
    answer->mSdlSignalTag = request->mSdlSignalTag;
    answer->mPriority = kHighPriority;
    SdlService::sdlRouter->enqueueSignal(answer);
  }
  res_nclose(state.get());
}

// Dispatches on the signal id. Each static_cast relies on the id matching the concrete type.
SdlSignal* SdlResolverService::serve(SdlSignal& request, struct __res_state* state) {
  if (request.mSignalId == SdlGetHostByNameReq::myType.id) {
    return hostByName(static_cast<SdlGetHostByNameReq&>(request));
  }
  if (request.mSignalId == SdlGetHostByAddrReq::myType.id) {
    return hostByAddr(static_cast<SdlGetHostByAddrReq&>(request));
  }
  if (request.mSignalId == SdlDnsSrvRecordReq::myType.id) {
    return dnsRecords(static_cast<SdlDnsSrvRecordReq&>(request), state);
  }
  return nullptr;
}
