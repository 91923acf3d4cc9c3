// Listening on the HTTP port, the hand-over of connections and the throttle state.
#include "http/HTTPServer.h"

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

// The process type is registered by name with the size of the object the runtime makes for each
// process.
SdlProcessType HTTPServer::myType =
    SdlProcessControl::createProcessType("HTTPServer", sizeof(HTTPServer));
SdlStateMachine<HTTPServer> HTTPServer::FSM{myType.name(), myType.number(), 113};
SdlState HTTPServer::listening{"listening"};
SdlState HTTPServer::throttle{"throttle"};
// Connections handed to a normal connection process and not yet reported done; it is compared with
// the hooks' maximum serving count to decide the throttle.
std::atomic<unsigned> HTTPServer::HTTPConnectionCount{0};
// Connections reported persistent; PersistentConnectionInd moves each one here out of
// HTTPConnectionCount, so they do not count toward the throttle threshold.
std::atomic<unsigned> HTTPServer::ProxyConnectionCount{0};
// The state machine table is static and built once by the first constructor; create's lock keeps
// two constructors from building it together.
bool HTTPServer::mInitialized = false;

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_SERVE | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr int kFamilyIpv4 = 2;
constexpr int kFamilyIpv6 = 10;

// Renders a process id in its short form, for traces.
std::string brief(const SdlProcessId& pid) {
  std::string text;
  pid.printBrief(text);
  return text;
}

}  // namespace

// The first instance builds the shared table before any signal can arrive; later instances only
// register the protocol factory again.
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
  // Serialises construction, and with it the check and set of mInitialized.
  static std::mutex creationLock;
  std::scoped_lock guard(creationLock);
  // A state machine exception from construction or start is logged, and the null id tells the
  // caller no server was started.
  try {
    auto* process = new HTTPServer(parent, isIpv6Enabled, hooks);
    return process->startProcess();
  } catch (const SdlExceptionStateMachine& e) {
    SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    return SdlProcessId();
  }
}

// Each row binds one signal in one state to one handler. The listening_throttle_ handlers are
// shared by both states. SdlReassociateInd has a row only in listening, and ListenStateReq only in
// throttle, the state it leaves.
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
      {&listening, SdlConnectionInd::myType.id,        &HTTPServer::listening_SdlConnectionInd},
      {&listening, UpdateReqCount::myType.id,          &HTTPServer::listening_throttle_UpdateReqCount},
      {&listening, PersistentConnectionInd::myType.id, &HTTPServer::listening_throttle_PersistentConnectionInd},
      {&listening, SdlReassociateInd::myType.id,       &HTTPServer::listening_SdlReassociateInd},
      {&listening, SdlReassociateRsp::myType.id,       &HTTPServer::listening_throttle_SdlReassociateRsp},
      {&listening, SdlCloseInd::myType.id,             &HTTPServer::listening_throttle_SdlCloseInd},
      {&listening, SdlListenRsp::myType.id,            &HTTPServer::listening_throttle_SdlListenRsp},
      {&listening, SdlListenErrRsp::myType.id,         &HTTPServer::listening_throttle_SdlListenErrRsp},
      {&listening, SdlCloseRsp::myType.id,             &HTTPServer::listening_throttle_SdlCloseRsp},
      {&listening, ThrottleStateReq::myType.id,        &HTTPServer::listening_throttle_ThrottleStateReq},
      {&throttle,  SdlConnectionInd::myType.id,        &HTTPServer::throttle_SdlConnectionInd},
      {&throttle,  UpdateReqCount::myType.id,          &HTTPServer::listening_throttle_UpdateReqCount},
      {&throttle,  PersistentConnectionInd::myType.id, &HTTPServer::listening_throttle_PersistentConnectionInd},
      {&throttle,  SdlReassociateRsp::myType.id,       &HTTPServer::listening_throttle_SdlReassociateRsp},
      {&throttle,  SdlCloseRsp::myType.id,             &HTTPServer::listening_throttle_SdlCloseRsp},
      {&throttle,  ThrottleStateReq::myType.id,        &HTTPServer::listening_throttle_ThrottleStateReq},
      {&throttle,  ListenStateReq::myType.id,          &HTTPServer::throttle_ListenStateReq},
      {&throttle,  SdlCloseInd::myType.id,             &HTTPServer::listening_throttle_SdlCloseInd},
      {&throttle,  SdlListenRsp::myType.id,            &HTTPServer::listening_throttle_SdlListenRsp},
      {&throttle,  SdlListenErrRsp::myType.id,         &HTTPServer::listening_throttle_SdlListenErrRsp},
      {&SdlState::star, StopServiceReq::myType.id,          &HTTPServer::star_StopServiceReq},
      {&SdlState::star, StopServiceRsp::myType.id,          &HTTPServer::star_StopServiceRsp},
      {&SdlState::star, ListenTimer::myType.id,             &HTTPServer::star_ListenTimer},
  };
  // clang-format on
  for (const Row& row : rows) {
    FSM.state(*row.state);
    FSM.input(row.signal);
    FSM.transition(row.handler, 1);
  }
  // Seals the table after the last row; signals are dispatched only through the finished table.
  FSM.definitionDone();
}

void HTTPServer::startTransition(SdlSignal&) {
  SDIScope scope("HTTPServer::startTransition", SDI_TFTP_SERVE);
  // A negative DSCP stops the port from opening, but only after the connection processes exist.
  const int dscp = m_hooks.dscpForPhoneServices();
  const int family = isIPV6Enabled ? kFamilyIpv6 : kFamilyIpv4;
  tracef(kDetail, isIPV6Enabled ? "IPV6 enabled" : "IPV6 not enabled so using IPV4");
  tracef(kDetail, "HTTP Listen Port parameters:");
  tracef(kDetail, "iDSCPforHTTP = %d", dscp);
  tracef(kDetail, "mFamily = %d", family);
  tracef(kDetail, "isIPV6Enabled = %d", isIPV6Enabled ? 1 : 0);
  // Both pools are built before the listen, so the first connection already finds processes in
  // each rotation.
  for (int i = 0; i < kNormalProcesses; ++i) {
    freeProcessorList.push_back(HTTPConnection::create(mkProcessId, false));
  }
  for (int i = 0; i < kThrottleProcesses; ++i) {
    throttleProcessorList.push_back(HTTPConnection::create(mkProcessId, true));
  }
  // With no listen request and no retry timer, the server stays in the start state with no port.
  if (dscp < 0) {
    tracef(kError, "ERROR::DSCP cannot be negative. Unable to open HTTP Listen Port");
    return;
  }
  sendListenRequest();
}

// Sent at start and again by every ListenTimer, so each retry reads the DSCP from the hooks
// afresh. Protocol 6 is the IP protocol number of TCP.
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

// The listener's id is kept so that its close can be recognised and it can be closed at stop. The
// server starts in throttle with serviceThrottle set, so every connection gets a throttle process
// until ListenStateReq clears it. Until then UpdateReqCount cannot return it to listening.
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

// Handled only in the start state; the timer leads to star_ListenTimer, which sends the same
// request again.
void HTTPServer::start_SdlListenErrRsp(SdlSignal& signal) {
  // The configuration thread waits for the port before it builds anything (and before TFTP
  // listens), so the listen is tried again until it succeeds.
  m_bindReport.failed(listenAddress(), static_cast<SdlListenErrRsp&>(signal).mErrno);
  ListenTimer retry;
  startTimer(retry, kListenRetryMs);
}

// Rows under SdlState::star bind the timer for both the first listen and a listen after the
// listener closed.
void HTTPServer::star_ListenTimer(SdlSignal&) { sendListenRequest(); }

// The count rises before the check, so the connection that reaches the maximum is still served
// normally. For example, with a maximum of 100, the 100th goes to a normal process and the server
// moves to throttle, so the 101st is answered by a throttle process. serviceThrottle stays false,
// so falling below the maximum returns to listening.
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

// Every connection indication is acknowledged and counted as a connect request, whichever state
// takes it.
void HTTPServer::acknowledge(const SdlProcessId& connection) {
  tracef(kDetail, "Printing the sender PID = %s", brief(connection).c_str());
  SdlConnectionAck ack;
  output(ack, connection);
  PerfMonCache::add(PERF_HTTP_CONNECT_REQUESTS, 1, true);
}

void HTTPServer::handleConnection(const SdlProcessId& connection) {
  handleConnection(connection, freeProcessorList);
}

// Round robin: the front process takes the connection and moves to the back under the lock. For
// example, [A, B, C] hands the connection to A and becomes [B, C, A].
void HTTPServer::handleConnection(const SdlProcessId& connection,
                                  std::list<SdlProcessId>& rotation) {
  SdlProcessId next;
  {
    std::scoped_lock guard(accessMutex);
    next = rotation.front();
    rotation.splice(rotation.end(), rotation, rotation.begin());
  }
  reassociate(connection, next);
}

// Tells the connection to deliver its further signals to the chosen connection process.
void HTTPServer::reassociate(const SdlProcessId& connection, const SdlProcessId& to) {
  tracef(kDetail,
         "Sending a Reassociate Request to Reassociate the newly created HTTPConnectionInfo "
         "object to the network/client");
  SdlReassociateReq req;
  req.newHandlePID = to;
  output(req, connection);
}

// Throttled connections leave HTTPConnectionCount unchanged, so throttle traffic cannot keep the
// server throttled.
void HTTPServer::throttle_SdlConnectionInd(SdlSignal& signal) {
  const SdlProcessId connection = signal.mSenderPid;
  acknowledge(connection);
  handleConnection(connection, throttleProcessorList);
}

// Saturates at zero: compare_exchange_weak reloads the value on failure, so concurrent callers
// each take exactly one. For example, 5 becomes 4 and returns 4, while 0 stays 0 and returns 0.
unsigned HTTPServer::decrement(std::atomic<unsigned>& count) {
  unsigned now = count.load();
  while (now != 0 && !count.compare_exchange_weak(now, now - 1)) {
  }
  return now == 0 ? 0 : now - 1;
}

// A proxy client was already moved out of HTTPConnectionCount when it was reported persistent, so
// only ProxyConnectionCount drops. The HTTP count is just read for the state check. For example,
// with a maximum of 100, a normal client ending at 100 leaves 99, and the server returns to
// listening.
void HTTPServer::listening_throttle_UpdateReqCount(SdlSignal& signal) {
  const SdlProcessId sender = signal.mSenderPid;
  const ConnectionInfo& info = static_cast<UpdateReqCount&>(signal).connectionInfo;
  tracef(kDetail, "Printing the PID of sender = %s", brief(sender).c_str());
  if (info.isThrottleResponse) {
    // Throttled connections are not counted, and their process stays in the rotation.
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

// The state is not re-evaluated here even when the count falls below the maximum; the next
// UpdateReqCount does that.
void HTTPServer::listening_throttle_PersistentConnectionInd(SdlSignal&) {
  decrement(HTTPConnectionCount);
  ++ProxyConnectionCount;
}

// A connection coming back goes to the next normal process without being counted again.
void HTTPServer::listening_SdlReassociateInd(SdlSignal& signal) {
  handleConnection(signal.mSenderPid);
}

void HTTPServer::listening_throttle_SdlReassociateRsp(SdlSignal& signal) {
  tracef(kDetail, "HTTPServer::SdlReassociateRsp - Reassociation Successfull");
  tracef(kDetail, "Printing the PID of sender = %s", brief(signal.mSenderPid).c_str());
}

// Closes from connections are only traced. Only the listener's own close, matched by its
// remembered id, leads to an acknowledgement and a relisten.
void HTTPServer::listening_throttle_SdlCloseInd(SdlSignal& signal) {
  tracef(kDetail, "HTTPServer::listening_SdlCloseInd - Received a CloseInd from PID = %s",
         brief(signal.mSenderPid).c_str());
  if (ListenRspSender.isNull() || signal.mSenderPid != ListenRspSender) {
    return;
  }
  // The listener gave up its socket on an accept error, most often for want of a descriptor
  // while many connections are open. Left closed, the port would refuse every client until
  // the service restarts; it is opened again, in the state the server is in.
  tracef(kError, "HTTP Listen Port %u closed, errno[%d], listening again in %u ms", kHttpPort,
         static_cast<SdlCloseInd&>(signal).mErrno, kRelistenMs);
  SdlCloseAck ack;
  output(ack, ListenRspSender);
  // Cleared so that a later close from the old id no longer matches.
  ListenRspSender = SdlProcessId();
  ListenTimer retry;
  startTimer(retry, kRelistenMs);
}

// The state is left as it is, so a throttle in force when the port closed continues.
void HTTPServer::listening_throttle_SdlListenRsp(SdlSignal& signal) {
  ListenRspSender = signal.mSenderPid;
  tracef(kSignificant, "HTTP Listen Port %u open again, PID = %s", kHttpPort,
         brief(ListenRspSender).c_str());
}

// Each refusal retries after kRelistenMs, without limit.
void HTTPServer::listening_throttle_SdlListenErrRsp(SdlSignal& signal) {
  tracef(kError, "HTTP Listen Port %u refused, errno[%d], retry in %u ms", kHttpPort,
         static_cast<SdlListenErrRsp&>(signal).mErrno, kRelistenMs);
  ListenTimer retry;
  startTimer(retry, kRelistenMs);
}

void HTTPServer::listening_throttle_SdlCloseRsp(SdlSignal& signal) {
  tracef(kDetail, "HTTPServer::SdlCloseRsp - Received CloseRsp from PID = %s",
         brief(signal.mSenderPid).c_str());
}

// Sets the throttle requested by the service, which UpdateReqCount cannot end.
void HTTPServer::listening_throttle_ThrottleStateReq(SdlSignal&) {
  serviceThrottle = true;
  nextState(throttle);
}

// Returns to listening whatever the count. If the count is already at the maximum, the next
// connection throttles the server again.
void HTTPServer::throttle_ListenStateReq(SdlSignal&) {
  serviceThrottle = false;
  nextState(listening);
}

// The retry timer is stopped first, so a port waiting to open again is not reopened after the
// close.
void HTTPServer::star_StopServiceReq(SdlSignal&) {
  tracef(kDetail, "Received a StopServiceReq signal from parent");
  tracef(kDetail, "Send SdlCloseReq to PID = %s", brief(ListenRspSender).c_str());
  // A port being opened again stays closed.
  ListenTimer retry;
  stopTimer(retry);
  SdlCloseReq close;
  output(close, ListenRspSender);
}
