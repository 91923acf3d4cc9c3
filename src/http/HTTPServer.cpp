// Listening on the HTTP port, the hand-over of connections and the throttle state.
#include "http/HTTPServer.h"

#include <algorithm>
#include <string>

#include "http/HTTPConnection.h"
#include "http/TFTPTCPProtocol.h"
#include "net/SdlNetworkService.h"
#include "net/SdlNetworkServiceSigs.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "servicecore/PerfMonCache.h"
#include "servicecore/RARAClusterSigs.h"

SdlProcessType HTTPServer::myType =
    SdlProcessControl::createProcessType("HTTPServer", sizeof(HTTPServer));
SdlStateMachine<HTTPServer> HTTPServer::FSM{myType.name(), myType.number(), 113};
SdlState HTTPServer::listening{"listening"};
SdlState HTTPServer::throttle{"throttle"};
std::atomic<unsigned> HTTPServer::HTTPConnectionCount{0};
std::atomic<unsigned> HTTPServer::ProxyConnectionCount{0};
bool HTTPServer::mInitialized = false;

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr int kFamilyIpv4 = 2;
constexpr int kFamilyIpv6 = 10;

std::string brief(const SdlProcessId& pid) {
  std::string text;
  pid.printBrief(text);
  return text;
}

}  // namespace

HTTPServer::HTTPServer(const SdlProcessId& parent, bool isIpv6Enabled, HttpServiceHooks& hooks)
    : SdlProcess(myType, parent), isIPV6Enabled(isIpv6Enabled), m_hooks(hooks) {
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
  // Known by name before the listen request names it; a second registration changes nothing.
  SdlNetworkService::addProtocolFactory(&tftpTCPProtocolFactory);
}

SdlProcessId HTTPServer::create(const SdlProcessId& parent, bool isIpv6Enabled,
                                HttpServiceHooks& hooks) {
  static std::mutex creationLock;
  std::scoped_lock guard(creationLock);
  try {
    auto* process = new HTTPServer(parent, isIpv6Enabled, hooks);
    return process->startProcess();
  } catch (const SdlExceptionStateMachine& e) {
    SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    return SdlProcessId();
  }
}

void HTTPServer::initSdlStateMachine() {
  using Handler = void (HTTPServer::*)(SdlSignal&);
  struct Row {
    const SdlState* state;
    SdlSignalId signal;
    Handler handler;
  };
  // clang-format off
  const Row rows[] = {
      {&SdlState::start, SdlStartSig::myType.id,            &HTTPServer::startTransition},
      {&SdlState::start, SdlListenRsp::myType.id,           &HTTPServer::start_SdlListenRsp},
      {&SdlState::start, SdlListenErrRsp::myType.id,        &HTTPServer::start_SdlListenErrRsp},
      {&SdlState::start, ListenTimer::myType.id,            &HTTPServer::start_ListenTimer},
      {&listening, SdlConnectionInd::myType.id,        &HTTPServer::listening_SdlConnectionInd},
      {&listening, UpdateReqCount::myType.id,          &HTTPServer::listening_throttle_UpdateReqCount},
      {&listening, PersistentConnectionInd::myType.id, &HTTPServer::listening_throttle_PersistentConnectionInd},
      {&listening, SdlReassociateInd::myType.id,       &HTTPServer::listening_SdlReassociateInd},
      {&listening, SdlReassociateRsp::myType.id,       &HTTPServer::listening_throttle_SdlReassociateRsp},
      {&listening, SdlCloseInd::myType.id,             &HTTPServer::listening_SdlCloseInd},
      {&listening, SdlCloseRsp::myType.id,             &HTTPServer::listening_throttle_SdlCloseRsp},
      {&listening, ThrottleStateReq::myType.id,        &HTTPServer::listening_throttle_ThrottleStateReq},
      {&listening, HTTPReadTimer::myType.id,           &HTTPServer::listening_throttle_HTTPReadTimer},
      {&throttle,  SdlConnectionInd::myType.id,        &HTTPServer::throttle_SdlConnectionInd},
      {&throttle,  HTTPReadTimer::myType.id,           &HTTPServer::listening_throttle_HTTPReadTimer},
      {&throttle,  UpdateReqCount::myType.id,          &HTTPServer::listening_throttle_UpdateReqCount},
      {&throttle,  PersistentConnectionInd::myType.id, &HTTPServer::listening_throttle_PersistentConnectionInd},
      {&throttle,  SdlReassociateRsp::myType.id,       &HTTPServer::listening_throttle_SdlReassociateRsp},
      {&throttle,  SdlCloseRsp::myType.id,             &HTTPServer::listening_throttle_SdlCloseRsp},
      {&throttle,  ThrottleStateReq::myType.id,        &HTTPServer::listening_throttle_ThrottleStateReq},
      {&throttle,  ListenStateReq::myType.id,          &HTTPServer::throttle_ListenStateReq},
      {&SdlState::star, StopServiceReq::myType.id,          &HTTPServer::star_StopServiceReq},
      {&SdlState::star, StopServiceRsp::myType.id,          &HTTPServer::star_StopServiceRsp},
  };
  // clang-format on
  for (const Row& row : rows) {
    FSM.state(*row.state);
    FSM.input(row.signal);
    FSM.transition(row.handler, 1);
  }
  FSM.definitionDone();
}

void HTTPServer::startTransition(SdlSignal&) {
  SDIScope scope("HTTPServer::startTransition", SDI_TFTP_SERVE);
  const int dscp = m_hooks.dscpForPhoneServices();
  const int family = isIPV6Enabled ? kFamilyIpv6 : kFamilyIpv4;
  tracef(kDetail, isIPV6Enabled ? "IPV6 enabled" : "IPV6 not enabled so using IPV4");
  tracef(kDetail, "HTTP Listen Port parameters:");
  tracef(kDetail, "iDSCPforHTTP = %d", dscp);
  tracef(kDetail, "mFamily = %d", family);
  tracef(kDetail, "isIPV6Enabled = %d", isIPV6Enabled ? 1 : 0);
  for (int i = 0; i < kNormalProcesses; ++i) {
    freeProcessorList.push_back(HTTPConnection::create(mkProcessId, false));
  }
  for (int i = 0; i < kThrottleProcesses; ++i) {
    freeThrottleProcessorList.push_back(HTTPConnection::create(mkProcessId, true));
  }
  if (dscp < 0) {
    tracef(kError, "ERROR::DSCP cannot be negative. Unable to open HTTP Listen Port");
    return;
  }
  sendListenRequest();
}

void HTTPServer::sendListenRequest() {
  SdlListenReq req;
  req.portTag.setBuffer("TFTP-HTTP");
  req.listenAddress.setBuffer(listenAddress());
  req.protocolName.setBuffer(tftpTCPProtocolFactory.getSocketProtocolName());
  req.listenPort = kHttpPort;
  req.appCorr = 0;
  req.listenBacklog = kListenBacklog;
  req.tos = m_hooks.dscpForPhoneServices();
  req.tcpNoDelay = true;
  req.mFamily = isIPV6Enabled ? kFamilyIpv6 : kFamilyIpv4;
  req.mProtocol = 6;
  output(req, SdlService::getSdlTCPService());
}

void HTTPServer::start_SdlListenRsp(SdlSignal& signal) {
  SDIScope scope("HTTPServer::start_SdlListenRsp", SDI_TFTP_SERVE);
  ListenRspSender = signal.mSenderPid;
  tracef(kDetail, "TCP Port creation sucessful, PID = %s", brief(ListenRspSender).c_str());
  m_bindReport.bound(listenAddress());
  serviceThrottle = true;
  nextState(throttle);
  m_hooks.listening();
  tracef(kDetail, "starting HTTPserver in throttle state");
}

void HTTPServer::start_SdlListenErrRsp(SdlSignal& signal) {
  // The configuration thread waits for the port before it builds anything (and before TFTP
  // listens), so the listen is tried again until it succeeds.
  m_bindReport.failed(listenAddress(), static_cast<SdlListenErrRsp&>(signal).mErrno);
  ListenTimer retry;
  startTimer(retry, kListenRetryMs);
}

void HTTPServer::start_ListenTimer(SdlSignal&) { sendListenRequest(); }

void HTTPServer::listening_SdlConnectionInd(SdlSignal& signal) {
  const SdlProcessId connection = signal.mSenderPid;
  acknowledge(connection);
  const unsigned count = ++HTTPConnectionCount;
  handleConnection(connection);
  const unsigned maximum = m_hooks.maximumServingCount();
  tracef(kDetail, "Maximum serving count for HTTP connection is  = %u", maximum);
  if (count >= maximum) {
    tracef(kDetail, "Reached MAX_SERVE_COUNT changing HTTPServer state to throttle");
    nextState(throttle);
  }
  tracef(kDetail, "HTTPConnectionCount = %u", count);
  PerfMonCache::set(PERF_REQUESTS_IN_PROGRESS, count);
}

void HTTPServer::acknowledge(const SdlProcessId& connection) {
  tracef(kDetail, "Printing the sender PID = %s", brief(connection).c_str());
  SdlConnectionAck ack;
  output(ack, connection);
  PerfMonCache::add(PERF_HTTP_CONNECT_REQUESTS, 1, true);
}

void HTTPServer::handleConnection(const SdlProcessId& connection) {
  SdlProcessId next;
  {
    std::scoped_lock guard(accessMutex);
    next = freeProcessorList.front();
    freeProcessorList.splice(freeProcessorList.end(), freeProcessorList, freeProcessorList.begin());
  }
  reassociate(connection, next);
}

void HTTPServer::reassociate(const SdlProcessId& connection, const SdlProcessId& to) {
  tracef(kDetail,
         "Sending a Reassociate Request to Reassociate the newly created HTTPConnectionInfo "
         "object to the network/client");
  SdlReassociateReq req;
  req.newHandlePID = to;
  output(req, connection);
}

void HTTPServer::throttle_SdlConnectionInd(SdlSignal& signal) {
  const SdlProcessId connection = signal.mSenderPid;
  acknowledge(connection);
  SdlProcessId free;
  {
    std::scoped_lock guard(accessMutex);
    if (freeThrottleProcessorList.empty()) {
      throttleResponseQueue.push_back(connection);
      HTTPReadTimer wait(connection);
      startTimer(wait, kThrottleQueueWaitMs);
      return;
    }
    free = freeThrottleProcessorList.front();
    freeThrottleProcessorList.pop_front();
    throttleProcessorList.push_back(free);
  }
  reassociate(connection, free);
}

void HTTPServer::listening_throttle_HTTPReadTimer(SdlSignal& signal) {
  const SdlProcessId connection = static_cast<HTTPReadTimer&>(signal).tcpPID;
  {
    std::scoped_lock guard(accessMutex);
    const auto queued =
        std::find(throttleResponseQueue.begin(), throttleResponseQueue.end(), connection);
    if (queued == throttleResponseQueue.end()) {
      // Handed to a throttle process meanwhile.
      return;
    }
    throttleResponseQueue.erase(queued);
  }
  tracef(kDetail, "Connection %s waited %u ms for a throttle process. Closing it.",
         brief(connection).c_str(), kThrottleQueueWaitMs);
  SdlCloseReq close;
  output(close, connection);
}

unsigned HTTPServer::decrement(std::atomic<unsigned>& count) {
  unsigned now = count.load();
  while (now != 0 && !count.compare_exchange_weak(now, now - 1)) {
  }
  return now == 0 ? 0 : now - 1;
}

void HTTPServer::listening_throttle_UpdateReqCount(SdlSignal& signal) {
  const SdlProcessId sender = signal.mSenderPid;
  const ConnectionInfo& info = static_cast<UpdateReqCount&>(signal).connectionInfo;
  tracef(kDetail, "Printing the PID of sender = %s", brief(sender).c_str());
  if (info.isThrottleResponse) {
    SdlProcessId waiting;
    {
      std::scoped_lock guard(accessMutex);
      if (throttleResponseQueue.empty()) {
        tracef(kDetail, "Removing the PID of sender = %s from the throttle connection list",
               brief(sender).c_str());
        throttleProcessorList.remove(sender);
        freeThrottleProcessorList.push_back(sender);
        return;
      }
      waiting = throttleResponseQueue.front();
      throttleResponseQueue.pop_front();
    }
    HTTPReadTimer wait(waiting);
    stopTimer(wait);
    reassociate(waiting, sender);
    return;
  }
  const unsigned count =
      info.clientType == PROXY_CLIENT ? HTTPConnectionCount.load() : decrement(HTTPConnectionCount);
  if (info.clientType == PROXY_CLIENT) {
    decrement(ProxyConnectionCount);
  }
  // A throttle the service asked for ends only with its ListenStateReq.
  if (count < m_hooks.maximumServingCount() && !serviceThrottle) {
    nextState(listening);
  }
  tracef(kDetail, "HTTPConnectionCount = %u, PersistentConnectionCount = %u", count,
         ProxyConnectionCount.load());
}

void HTTPServer::listening_throttle_PersistentConnectionInd(SdlSignal&) {
  decrement(HTTPConnectionCount);
  ++ProxyConnectionCount;
}

void HTTPServer::listening_SdlReassociateInd(SdlSignal& signal) {
  handleConnection(signal.mSenderPid);
}

void HTTPServer::listening_throttle_SdlReassociateRsp(SdlSignal& signal) {
  tracef(kDetail, "HTTPServer::SdlReassociateRsp - Reassociation Successfull");
  tracef(kDetail, "Printing the PID of sender = %s", brief(signal.mSenderPid).c_str());
}

void HTTPServer::listening_SdlCloseInd(SdlSignal& signal) {
  tracef(kDetail, "HTTPServer::listening_SdlCloseInd - Received a CloseInd from PID = %s",
         brief(signal.mSenderPid).c_str());
}

void HTTPServer::listening_throttle_SdlCloseRsp(SdlSignal& signal) {
  tracef(kDetail, "HTTPServer::SdlCloseRsp - Received CloseRsp from PID = %s",
         brief(signal.mSenderPid).c_str());
}

void HTTPServer::listening_throttle_ThrottleStateReq(SdlSignal&) {
  serviceThrottle = true;
  nextState(throttle);
}

void HTTPServer::throttle_ListenStateReq(SdlSignal&) {
  serviceThrottle = false;
  nextState(listening);
}

void HTTPServer::star_StopServiceReq(SdlSignal&) {
  tracef(kDetail, "Received a StopServiceReq signal from parent");
  tracef(kDetail, "Send SdlCloseReq to PID = %s", brief(ListenRspSender).c_str());
  SdlCloseReq close;
  output(close, ListenRspSender);
}
