// The link control: listening, first-message checks, routing to the links, polling, sending,
// administration and queries.
#include "net/SdlLinkControl.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "net/SdlLinkProtocol.h"
#include "net/SdlLinkSigs.h"
#include "net/SdlLinkTrace.h"
#include "net/SdlNetworkService.h"
#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"

SdlProcessType SdlLinkControl::myType =
    SdlProcessControl::createProcessType("SdlLinkControl", sizeof(SdlLinkControl));
SdlStateMachine<SdlLinkControl> SdlLinkControl::FSM{myType.name(), myType.number(), 113};
SdlState SdlLinkControl::wait{"wait"};
bool SdlLinkControl::mInitialized = false;

namespace {

constexpr unsigned kPollMillis = 10000;
constexpr unsigned kListenRetryMillis = 10000;
constexpr unsigned kFirstMessageMillis = 5000;

SdlLinkId idOf(SdlNodeId node, SdlAppId app) {
  SdlLinkId id;
  id.nodeId = node;
  id.appId = app;
  return id;
}

}  // namespace

SdlLinkControl::SdlLinkControl(const SdlProcessId& parent, const ACE_INET_Addr& linkAddress)
    : SdlThreadedProcess(myType, parent, true, nullptr, nullptr, CodeYellowTypeNone),
      serverAddress(linkAddress) {
  if (!mInitialized) {
    SdlNetworkService::addProtocolFactory(&sdlLinkProtocolFactory);
    initSdlStateMachine();
    mInitialized = true;
  }
  noThrYield = true;
}

// Clearing the map destroys every remaining link while the mutex is held, so a query or send
// running on another thread cannot see a half-destroyed link.
SdlLinkControl::~SdlLinkControl() {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  sdlLinks.clear();
}

SdlLinkControl* SdlLinkControl::create(const SdlProcessId& parent, SdlProcessId& id,
                                       const ACE_INET_Addr& linkAddress) {
  // The function-local mutex serializes creation, so the one-time setup guarded by mInitialized in
  // the constructor runs for only one instance, even when several threads create controls at once.
  static std::mutex creation;
  std::scoped_lock guard(creation);
  try {
    // The out parameter id is written only when startProcess succeeds. A state machine exception
    // is logged, if a system log exists, and reported as nullptr.
    auto* control = new SdlLinkControl(parent, linkAddress);
    id = control->startProcess();
    return control;
  } catch (const SdlExceptionStateMachine& e) {
    if (SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    }
    return nullptr;
  }
}

void SdlLinkControl::initSdlStateMachine() {
  using L = SdlLinkControl;
  // In the start state only the start signal is accepted, and StartTransition moves the machine to
  // wait. Every later signal is then matched against the rows of the wait state.
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&L::StartTransition, 1);
  FSM.state(wait);
  const std::pair<SdlSignalId, void (L::*)(SdlSignal&)> rows[] = {
      {SdlListenRsp::myType.id, &L::wait_SdlListenRsp},
      {SdlListenErrRsp::myType.id, &L::wait_SdlListenErrRsp},
      {SdlListenTimer::myType.id, &L::wait_SdlListenTimer},
      {SdlConnectionInd::myType.id, &L::wait_SdlConnectionInd},
      {SdlDataInd::myType.id, &L::wait_SdlDataInd},
      {SdlLinkDoSTimer::myType.id, &L::wait_SdlLinkDoSTimer},
      {SdlCloseInd::myType.id, &L::wait_SdlCloseInd},
      {SdlConnectRsp::myType.id, &L::wait_SdlConnectRsp},
      {SdlConnectErrRsp::myType.id, &L::wait_SdlConnectErrRsp},
      {SdlReConnectTimer::myType.id, &L::wait_SdlReConnectTimer},
      {SdlPollReqTimer::myType.id, &L::wait_SdlPollReqTimer},
      {SdlCloseRsp::myType.id, &L::wait_SdlCloseRsp},
      {SdlGetHostByNameRsp::myType.id, &L::wait_SdlGetHostByNameRsp},
      {SdlGetHostByNameErr::myType.id, &L::wait_SdlGetHostByNameErr},
      {SdlGetHostByNameTimer::myType.id, &L::wait_SdlGetHostByNameTimer},
  };
  // Each row registers one input with its handler in the wait state. The catch-all input is
  // registered after all of them.
  for (const auto& [id, handler] : rows) {
    FSM.input(id);
    FSM.transition(handler, 1);
  }
  // Answers about connections already gone, and anything else, are dropped.
  FSM.input(kAllSignals);
  FSM.transition(&L::consumeSignal, 1);
  FSM.definitionDone();
}

// --- input and listening

void SdlLinkControl::enqueueSignal(SdlSignal* signal) {
  const SdlSignalId id = signal->mSignalId;
  // The poll tick and the first-message timer get high priority, so they are not stuck behind a
  // backlog of signal traffic.
  if (id == SdlPollReqTimer::myType.id || id == SdlLinkDoSTimer::myType.id) {
    signal->mPriority = kHighPriority;
  } else if (id == SdlDataInd::myType.id) {
    const auto* ind = static_cast<SdlDataInd*>(signal);
    MsgHeader header;
    // A data indication is low priority only when its header reads as an SdlSig message. Polls,
    // version information and unreadable data are high priority, so link supervision keeps going
    // under load.
    const bool isSignal =
        sdl_link::readHeader(
            ind->sdlDataBuffer.mBuffer,
            static_cast<size_t>(ind->sdlDataBuffer.mLen > 0 ? ind->sdlDataBuffer.mLen : 0),
            header) &&
        header.msgType == SdlSig;
    signal->mPriority = isSignal ? kLowPriority : kHighPriority;
  } else if (id == SdlWriteReq::myType.id) {
    signal->mPriority = kLowPriority;
  } else {
    signal->mPriority = kNormalPriority;
  }
  // On a true result from inputSignal the signal is deleted here.
  if (inputSignal(signal, SdlSystemLog::SignalThreadedWithPriorities, 0, 0, 0, 0, 0, 0)) {
    delete signal;
  }
}

void SdlLinkControl::StartTransition(SdlSignal&) { nextState(wait); }

bool SdlLinkControl::startAcceptor() {
  // exchange makes this a one-shot: a second call returns false without listening again. The same
  // flag gates startLink and startAllLinks.
  if (activeFlag.exchange(true)) {
    return false;
  }
  char host[64] = "";
  serverAddress.get_host_addr(host, sizeof host);
  linkStateTrace("<Listening> SdlLinkControl is listening at the following address: [%s:%d]", host,
                 serverAddress.get_port_number());
  sendListenRequest();
  return true;
}

void SdlLinkControl::sendListenRequest() {
  SdlListenReq req;
  req.portTag.setBuffer(SdlService::myAppName.c_str());
  req.protocolName.setBuffer("SdlLinkProtocol");
  req.listenPort = serverAddress.get_port_number();
  // The listen request asks for a backlog of 5, the link TOS and no Nagle delay. Protocol 6 is TCP
  // over IPv4, and the application name serves as the port tag.
  req.listenBacklog = 5;
  req.tos = SdlService::mSdlLinkTOS;
  req.tcpNoDelay = true;
  req.mFamily = AF_INET;
  req.mProtocol = 6;
  output(req, SdlProcessId("SdlTCPService"));
}

// A successful listen records the listener process and its IP address, stops any retry timer, and
// starts the 10 s poll tick that reschedules itself from then on. Polling therefore begins only
// after listening succeeds.
void SdlLinkControl::wait_SdlListenRsp(SdlSignal& signal) {
  auto& rsp = static_cast<SdlListenRsp&>(signal);
  mListenPID = rsp.mSenderPid;
  if (rsp.ipAddress.mLen > 0) {
    mIpAddress.setBuffer(rsp.ipAddress.text());
  }
  SdlListenTimer listen;
  stopTimer(listen);
  SdlPollReqTimer poll;
  startTimer(poll, kPollMillis);
}

// A failed listen is retried every 10 s, through SdlListenTimer, until it succeeds.
void SdlLinkControl::wait_SdlListenErrRsp(SdlSignal& signal) {
  linkErrorTrace("SdlLinkControl::wait_SdlListenErrRsp - error on acceptor. ErrorCode: %d",
                 static_cast<SdlListenErrRsp&>(signal).mErrno);
  SdlListenTimer timer;
  startTimer(timer, kListenRetryMillis);
}

void SdlLinkControl::wait_SdlListenTimer(SdlSignal&) { sendListenRequest(); }

// --- accepted connections and their first message

void SdlLinkControl::wait_SdlConnectionInd(SdlSignal& signal) {
  auto& ind = static_cast<SdlConnectionInd&>(signal);
  // Waiting connections are keyed by the process instance of their TCP connection process. The
  // first-message timer carries that same instance as its parameter, so either path can find the
  // entry.
  const unsigned instance = ind.mSenderPid.mSdlProcessInstance;
  {
    SdlRecursiveMutexGuard guard(linkControlMutex);
    // The entry is stored before the acknowledgement goes out, so a first data indication that
    // follows can find it.
    mWaitingConnectionMap[instance] = ind;
  }
  SdlLinkDoSTimer timer;
  timer.setTimerParm(instance);
  startTimer(timer, kFirstMessageMillis);
  SdlConnectionAck ack;
  output(ack, ind.mSenderPid);
}

void SdlLinkControl::wait_SdlDataInd(SdlSignal& signal) {
  auto& data = static_cast<SdlDataInd&>(signal);
  ++totalNumSignalsReceived;
  SdlRecursiveMutexGuard guard(linkControlMutex);
  // Data from a connection already bound to a link goes straight to that link's handler. If the
  // link has no handler, the data is dropped and the connection is left open.
  auto mapped = mTCPPid2SdlLinkMap.find(data.mSenderPid);
  if (mapped != mTCPPid2SdlLinkMap.end()) {
    if (SdlLinkHandler* handler = mapped->second->handler()) {
      handler->process(data);
    }
    return;
  }
  const unsigned instance = data.mSenderPid.mSdlProcessInstance;
  auto waiting = mWaitingConnectionMap.find(instance);
  // Data from a connection that is neither bound nor waiting, for example one whose 5 s
  // first-message timer already fired, is answered with a close request.
  if (waiting == mWaitingConnectionMap.end()) {
    char who[64];
    linkErrorTrace(
        "SdlLinkControl::wait_SdlDataInd()- sender(%s) not found in WaitingConnectionMap",
        data.mSenderPid.printBrief(who, sizeof who));
    SdlCloseReq close;
    output(close, data.mSenderPid);
    return;
  }
  SdlLinkDoSTimer timer;
  timer.setTimerParm(instance);
  // The entry is taken out and its timer stopped before the first message is checked. Whether or
  // not the check passes, the connection is no longer waiting.
  stopTimer(timer);
  SdlConnectionInd ind = waiting->second;
  mWaitingConnectionMap.erase(waiting);
  if (!readConnectionAttempt(ind, data)) {
    SdlCloseReq close;
    output(close, data.mSenderPid);
  }
}

bool SdlLinkControl::readConnectionAttempt(SdlConnectionInd& ind, SdlDataInd& data) {
  const char* bytes = data.sdlDataBuffer.mBuffer;
  const size_t size =
      data.sdlDataBuffer.mLen > 0 ? static_cast<size_t>(data.sdlDataBuffer.mLen) : 0;
  size_t pos = 0;
  std::uint32_t total = 0;
  std::uint32_t type = 0;
  std::uint32_t node = 0;
  std::uint32_t app = 0;
  const unsigned port = serverAddress.get_port_number();
  // The first message must be exactly 16 bytes: four 32-bit words holding the total size, the
  // type, the node id and the app id. The total-size word is read but not compared. The port in
  // these traces is this node's listening port, not the peer's.
  if (size != 16 || !sdl_link::get32(bytes, size, pos, total) ||
      !sdl_link::get32(bytes, size, pos, type) || type != ConnectionAttempt ||
      !sdl_link::get32(bytes, size, pos, node) || !sdl_link::get32(bytes, size, pos, app)) {
    linkErrorTrace(
        "<SdlLinkControl::readConnectionAttempt - Error trying to read ConnectionAttempt "
        "message.> TCPAddress: [%s:%u]",
        ind.peerIPAddress.text(), port);
    return false;
  }
  linkStateTrace(
      "<SdlLinkControl - Link Connection Attempt Message Received.> SdlNodeId: %u, "
      "SdlAppId: %u TCPAddress: [%s:%u]",
      node, app, ind.peerIPAddress.text(), port);
  // The ids the peer announces must name a configured link. The link then applies its own checks,
  // such as side and address, in acceptConnectionAttempt.
  SdlLink* link = findLink(idOf(node, app));
  if (link == nullptr) {
    linkErrorTrace(
        "<Unknown SdlLink Connection attempt rejected by this node. Check database.> "
        "TCPAddress: [%s:%u]",
        ind.peerIPAddress.text(), port);
    return false;
  }
  // The stored indication takes the data sender as its TCP process, so the link handler writes
  // back to the process that actually delivered the first message.
  ind.mSenderPid = data.mSenderPid;
  if (!link->acceptConnectionAttempt(ind)) {
    linkErrorTrace("<SdlLinkControl - acceptConnectAttempt() Failed.> TCPAddress: [%s:%u]",
                   ind.peerIPAddress.text(), port);
    return false;
  }
  // Only after acceptance does the connection get bound to the link. From then on its data goes to
  // the handler directly.
  mTCPPid2SdlLinkMap[data.mSenderPid] = link;
  return true;
}

// The timer parameter is the TCP process instance. If the first message already arrived, the entry
// is gone and the firing does nothing.
void SdlLinkControl::wait_SdlLinkDoSTimer(SdlSignal& signal) {
  const unsigned instance = static_cast<SdlTimer&>(signal).getTimerParm();
  SdlRecursiveMutexGuard guard(linkControlMutex);
  auto waiting = mWaitingConnectionMap.find(instance);
  if (waiting != mWaitingConnectionMap.end()) {
    SdlCloseReq close;
    output(close, waiting->second.mSenderPid);
    mWaitingConnectionMap.erase(waiting);
  }
}

void SdlLinkControl::wait_SdlCloseInd(SdlSignal& signal) {
  auto& ind = static_cast<SdlCloseInd&>(signal);
  {
    SdlRecursiveMutexGuard guard(linkControlMutex);
    // The mapping is erased before the handler runs. When the handler's close path later asks the
    // control to close this connection, the mapping is no longer found, so no close request goes
    // to a connection the peer has already closed.
    auto mapped = mTCPPid2SdlLinkMap.find(ind.mSenderPid);
    if (mapped != mTCPPid2SdlLinkMap.end()) {
      SdlLink* link = mapped->second;
      mTCPPid2SdlLinkMap.erase(mapped);
      if (SdlLinkHandler* handler = link->handler()) {
        handler->process(ind);
      }
    } else if (mWaitingConnectionMap.erase(ind.mSenderPid.mSdlProcessInstance) != 0) {
      SdlLinkDoSTimer timer;
      timer.setTimerParm(ind.mSenderPid.mSdlProcessInstance);
      stopTimer(timer);
    }
  }
  // Every close indication is acknowledged, including one from a connection this control no longer
  // knows.
  SdlCloseAck ack;
  output(ack, ind.mSenderPid);
}

// --- the links' replies and timers

SdlLink* SdlLinkControl::findByCorrelation(std::uint32_t correlation) {
  // This is a linear search over all links. A reply or timer whose correlation matches no link,
  // such as one for a removed link, yields nullptr and is ignored by the callers.
  for (auto& [id, link] : sdlLinks) {
    if (link->correlation() == correlation) {
      return link.get();
    }
  }
  return nullptr;
}

void SdlLinkControl::wait_SdlConnectRsp(SdlSignal& signal) {
  auto& rsp = static_cast<SdlConnectRsp&>(signal);
  SdlRecursiveMutexGuard guard(linkControlMutex);
  SdlLink* link = findByCorrelation(rsp.appCorr);
  // The handler refuses the response on the server side, or when it is not connecting. In that
  // case, and when no link matches, the new connection is closed instead of bound.
  if (link != nullptr && link->handler() != nullptr && link->handler()->process(rsp)) {
    mTCPPid2SdlLinkMap[rsp.mSenderPid] = link;
    return;
  }
  // Nobody wants this connection any more.
  SdlCloseReq close;
  output(close, rsp.mSenderPid);
}

void SdlLinkControl::wait_SdlConnectErrRsp(SdlSignal& signal) {
  auto& rsp = static_cast<SdlConnectErrRsp&>(signal);
  SdlRecursiveMutexGuard guard(linkControlMutex);
  if (SdlLink* link = findByCorrelation(rsp.appCorr); link != nullptr && link->handler()) {
    link->handler()->process(rsp);
  }
}

void SdlLinkControl::wait_SdlReConnectTimer(SdlSignal& signal) {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  // The reconnect timer carries the link correlation as its parameter, not a connection instance.
  SdlLink* link = findByCorrelation(static_cast<SdlTimer&>(signal).getTimerParm());
  if (link != nullptr && link->handler() != nullptr) {
    link->handler()->processReconnectTimer();
  }
}

void SdlLinkControl::wait_SdlPollReqTimer(SdlSignal&) {
  {
    SdlRecursiveMutexGuard guard(linkControlMutex);
    // Every started link gets one tick. The handler itself decides whether an idle connection
    // needs a poll request.
    for (auto& [id, link] : sdlLinks) {
      if (link->handler() != nullptr) {
        link->handler()->processPollTick();
      }
    }
  }
  // The next tick is scheduled after the lock is released, so polling repeats every 10 s for as
  // long as the process runs.
  SdlPollReqTimer poll;
  startTimer(poll, kPollMillis);
}

void SdlLinkControl::wait_SdlCloseRsp(SdlSignal&) {}

void SdlLinkControl::wait_SdlGetHostByNameRsp(SdlSignal& signal) {
  auto& rsp = static_cast<SdlGetHostByNameRsp&>(signal);
  SdlRecursiveMutexGuard guard(linkControlMutex);
  if (SdlLink* link = findByCorrelation(rsp.appCorr); link != nullptr && link->handler()) {
    link->handler()->process(rsp);
  }
}

void SdlLinkControl::wait_SdlGetHostByNameErr(SdlSignal& signal) {
  auto& err = static_cast<SdlGetHostByNameErr&>(signal);
  SdlRecursiveMutexGuard guard(linkControlMutex);
  if (SdlLink* link = findByCorrelation(err.appCorr); link != nullptr && link->handler()) {
    link->handler()->process(err);
  }
}

void SdlLinkControl::wait_SdlGetHostByNameTimer(SdlSignal& signal) {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  SdlLink* link = findByCorrelation(static_cast<SdlTimer&>(signal).getTimerParm());
  if (link != nullptr && link->handler() != nullptr) {
    link->handler()->processGetHostByNameTimer();
  }
}

// --- sending and closing

int SdlLinkControl::send(SdlSignal* signal) {
  // The link is chosen by the destination's node and app ids. A zero or local destination fails
  // validation and is reported as NotFound, not as its specific validation code.
  const SdlLinkId id = idOf(signal->mDestinationPid.mSdlNodeId, signal->mDestinationPid.mSdlAppId);
  SdlRecursiveMutexGuard guard(linkControlMutex);
  SdlLink* link = validateNodeId(id) == Ok ? findLink(id) : nullptr;
  if (link == nullptr) {
    return NotFound;
  }
  return link->send(signal) ? Ok : SendFailed;
}

void SdlLinkControl::closeConnection(const SdlProcessId& tcpPid) {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  // Both maps are cleared for this connection. A close request goes out only if the connection was
  // bound to a link, so a second call for the same connection sends nothing.
  mWaitingConnectionMap.erase(tcpPid.mSdlProcessInstance);
  if (mTCPPid2SdlLinkMap.erase(tcpPid) != 0) {
    SdlCloseReq close;
    output(close, tcpPid);
  }
}

// --- administration

int SdlLinkControl::validateNodeId(const SdlLinkId& id) {
  // A zero in either part gives ZeroLinkId, and that check comes first. For example, {0, 5} is
  // ZeroLinkId even when 5 is this node's app id.
  if (id.nodeId == 0 || id.appId == 0) {
    return ZeroLinkId;
  }
  if (id.nodeId == SdlService::myNodeId && id.appId == SdlService::myAppId) {
    return LocalLinkId;
  }
  return Ok;
}

SdlLink* SdlLinkControl::findLink(const SdlLinkId& id) {
  auto it = sdlLinks.find(id);
  return it != sdlLinks.end() ? it->second.get() : nullptr;
}

int SdlLinkControl::add(SdlNodeId node, SdlAppId app, const char* address, int port) {
  // A null address becomes an empty string. The address is cut to 1024 characters and upper-cased
  // before being traced and stored.
  std::string upper(address != nullptr ? address : "");
  upper = upper.substr(0, 1024);
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  linkStateTrace("LinkAdmin - Add Sdl Link - NodeId: %u AppId: %u, NodeAddress: %s", node, app,
                 upper.c_str());
  const SdlLinkId id = idOf(node, app);
  // Validation happens before the lock is taken, because it reads only the ids and this node's own
  // identity.
  if (const int invalid = validateNodeId(id); invalid != Ok) {
    linkErrorTrace("LinkAdmin - add - Invalid LinkId. NodeId: %u, AppId: %u", node, app);
    return invalid;
  }
  SdlRecursiveMutexGuard guard(linkControlMutex);
  if (findLink(id) != nullptr) {
    linkErrorTrace("LinkAdmin - add - Duplicate Links. NodeId: %u, AppId: %u", node, app);
    return DuplicateLinkId;
  }
  auto link = std::make_unique<SdlLink>(id, upper.c_str(), port, this);
  // Status registrations made earlier with a matching selector are replayed on the new link, once
  // per counted request. For example, a process that registered {0,0} twice is registered twice
  // with the new link, so two unregistrations are needed to clear it.
  for (const auto& [pid, ids] : monitoringReq) {
    for (const auto& [selector, count] : ids) {
      if (watches(selector, id)) {
        for (int i = 0; i < count; ++i) {
          link->registerLinkStatus(pid);
        }
      }
    }
  }
  sdlLinks[id] = std::move(link);
  return Ok;
}

int SdlLinkControl::remove(SdlNodeId node, SdlAppId app) {
  linkStateTrace("LinkAdmin - Remove Sdl Link - NodeId: %u, AppId: %u", node, app);
  SdlRecursiveMutexGuard guard(linkControlMutex);
  auto it = sdlLinks.find(idOf(node, app));
  if (it == sdlLinks.end()) {
    linkErrorTrace("LinkAdmin - Remove Sdl Link - Invalid Link Id - NodeId: %u, AppId: %u", node,
                   app);
    return NotFound;
  }
  // Deleting the link closes its connection, which drops the connection's mapping.
  SdlLink* removed = it->second.get();
  std::unique_ptr<SdlLink> link = std::move(it->second);
  sdlLinks.erase(it);
  link.reset();
  // Any binding still pointing at the removed link is dropped. The comparison uses only the
  // pointer value, so the freed object is never dereferenced.
  for (auto mapped = mTCPPid2SdlLinkMap.begin(); mapped != mTCPPid2SdlLinkMap.end();) {
    mapped = mapped->second == removed ? mTCPPid2SdlLinkMap.erase(mapped) : std::next(mapped);
  }
  return Ok;
}

int SdlLinkControl::startLink(SdlNodeId node, SdlAppId app) {
  // A link can be started only after startAcceptor has run.
  if (!activeFlag) {
    return LinkControlNotActive;
  }
  linkStateTrace("LinkAdmin - Start Sdl Link - NodeId: %u AppId: %u", node, app);
  SdlRecursiveMutexGuard guard(linkControlMutex);
  SdlLink* link = findLink(idOf(node, app));
  if (link == nullptr) {
    linkErrorTrace("LinkAdmin - Start Sdl Link - Invalid Link Id - NodeId: %u, AppId: %u", node,
                   app);
    return NotFound;
  }
  return link->start() ? Ok : CouldNotStart;
}

int SdlLinkControl::stopLink(SdlNodeId node, SdlAppId app) {
  linkStateTrace("LinkAdmin - Stop Sdl Link - NodeId: %u, AppId: %u", node, app);
  SdlRecursiveMutexGuard guard(linkControlMutex);
  SdlLink* link = findLink(idOf(node, app));
  if (link == nullptr) {
    linkErrorTrace("LinkAdmin - Stop Sdl Link - Invalid Link Id - NodeId: %u, AppId: %u", node,
                   app);
    return NotFound;
  }
  link->stop();
  return Ok;
}

bool SdlLinkControl::startAllLinks() {
  if (!activeFlag) {
    return false;
  }
  SdlRecursiveMutexGuard guard(linkControlMutex);
  bool all = true;
  for (auto& [id, link] : sdlLinks) {
    // The call comes before && so that every link is started even after an earlier one fails. The
    // result is true only if all of them started.
    all = link->start() && all;
  }
  return all;
}

void SdlLinkControl::stopAllLinks() {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  for (auto& [id, link] : sdlLinks) {
    link->stop();
  }
}

int SdlLinkControl::allowSignal(SdlNodeId node, SdlAppId app, const char* signalName) {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  SdlLink* link = findLink(idOf(node, app));
  if (link == nullptr || signalName == nullptr) {
    return NotFound;
  }
  link->allowSignal(signalName);
  return Ok;
}

// --- queries

SdlLinkControl::ServiceState SdlLinkControl::getLinkServiceState(SdlNodeId node, SdlAppId app,
                                                                 unsigned instance) {
  const SdlLinkId id = idOf(node, app);
  if (validateNodeId(id) != Ok) {
    return ServiceStateUnknown;
  }
  SdlRecursiveMutexGuard guard(linkControlMutex);
  SdlLink* link = findLink(id);
  if (link == nullptr) {
    return ServiceStateUnknown;
  }
  // An instance of 0 accepts any incarnation. Otherwise it must match the link's current
  // incarnation. For example, a caller holding incarnation 3 is told OutOfService once the link
  // has come back as incarnation 4.
  if (link->getLinkState() != SdlLinkHandler::InService ||
      (instance != 0 && instance != link->instance())) {
    return OutOfService;
  }
  return InService;
}

SdlLinkControl::AdminState SdlLinkControl::getLinkAdminState(SdlNodeId node, SdlAppId app) {
  const SdlLinkId id = idOf(node, app);
  if (validateNodeId(id) != Ok) {
    return NotProvisioned;
  }
  SdlRecursiveMutexGuard guard(linkControlMutex);
  SdlLink* link = findLink(id);
  if (link == nullptr) {
    return NotProvisioned;
  }
  // The admin state reflects only whether the link currently has a handler, meaning it was started
  // and not stopped.
  return link->handler() != nullptr ? Enabled : Disabled;
}

// Elements are appended, and the caller's list is not cleared first.
void SdlLinkControl::getAllLinks(std::list<SdlLinkElement>& links) {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  for (auto& [id, link] : sdlLinks) {
    SdlLinkElement element;
    element.nodeid = id.nodeId;
    element.appid = id.appId;
    element.port = link->port();
    element.nodename = link->hostName();
    element.linkAdminState = link->handler() != nullptr ? Enabled : Disabled;
    element.linkServiceState =
        link->getLinkState() == SdlLinkHandler::InService ? InService : OutOfService;
    links.push_back(element);
  }
}

void SdlLinkControl::getRemoteHostname(SdlNodeId node, SdlAppId app, char* buffer, int length) {
  // With a null buffer, a length below 2 or an invalid id, the buffer is left untouched. With an
  // unknown link, it holds an empty string.
  if (buffer == nullptr || length < 2 || validateNodeId(idOf(node, app)) != Ok) {
    return;
  }
  buffer[0] = '\0';
  SdlRecursiveMutexGuard guard(linkControlMutex);
  if (SdlLink* link = findLink(idOf(node, app))) {
    // At most length-2 characters are copied, and the terminator is placed at that index. With a
    // length of 10, for example, the buffer gets 8 characters and a terminator at index 8, and the
    // last byte is never written.
    std::strncpy(buffer, link->hostName(), static_cast<size_t>(length - 2));
    buffer[length - 2] = '\0';
  }
}

bool SdlLinkControl::watches(const SdlLinkId& selector, const SdlLinkId& id) const {
  // A zero part in the selector acts as a wildcard. For example, selector {5,0} matches links
  // {5,1} and {5,2}, and {0,0} matches every link.
  return (selector.nodeId == 0 || selector.nodeId == id.nodeId) &&
         (selector.appId == 0 || selector.appId == id.appId);
}

int SdlLinkControl::registerLinkStatus(const SdlProcessId& pid, const SdlLinkId& id) {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  // The request is counted even when no link matches it yet, so a later add replays it. The
  // NotFound result reports only that nothing matched now.
  ++monitoringReq[pid][id];
  bool matched = false;
  for (auto& [linkId, link] : sdlLinks) {
    if (watches(id, linkId)) {
      link->registerLinkStatus(pid);
      matched = true;
    }
  }
  return matched ? Ok : NotFound;
}

int SdlLinkControl::unregisterLinkStatus(const SdlProcessId& pid, const SdlLinkId& id) {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  auto watcher = monitoringReq.find(pid);
  if (watcher == monitoringReq.end()) {
    return NotFound;
  }
  auto entry = watcher->second.find(id);
  if (entry == watcher->second.end()) {
    return NotFound;
  }
  // The count for this selector is reduced by one and removed at zero. The process's outer entry
  // stays, even when it becomes empty.
  if (--entry->second <= 0) {
    watcher->second.erase(entry);
  }
  bool matched = false;
  for (auto& [linkId, link] : sdlLinks) {
    if (watches(id, linkId)) {
      link->unregisterLinkStatus(pid);
      matched = true;
    }
  }
  // Only an exact selector that matches no link reports NotFound. A wildcard selector reports Ok
  // even when no link matches.
  const bool exact = id.nodeId != 0 && id.appId != 0;
  return exact && !matched ? NotFound : Ok;
}

void SdlLinkControl::processStopped(const SdlProcessId& pid) {
  SdlRecursiveMutexGuard guard(linkControlMutex);
  // Links are told only when the stopped process had status requests recorded here.
  if (monitoringReq.erase(pid) != 0) {
    for (auto& [id, link] : sdlLinks) {
      link->processStopped(pid);
    }
  }
}

const char* SdlLinkControl::returnCodeToString(int code) {
  switch (code) {
    case Ok:
      return "Ok";
    case LocalLinkId:
      return "LocalLinkId";
    case ZeroLinkId:
      return "ZeroLinkId";
    case DuplicateLinkId:
      return "DuplicateLinkId";
    case DuplicateNodeAddress:
      return "DuplicateNodeAddress";
    case NotFound:
      // The NotFound code is reported as "EntryNotFound".
      return "EntryNotFound";
    case InvalidNodeAddress:
      return "InvalidNodeAddress";
    case CouldNotStart:
      return "CouldNotStart";
    case SendFailed:
      return "SendFailed";
    case AlreadyActive:
      return "AlreadyActive";
    case LinkControlNotActive:
      return "LinkControlNotActive";
    default:
      return "SdlLinkControl::returnCodeToString - Unknown return Code";
  }
}

const char* SdlLinkControl::adminStateToString(int state) {
  switch (state) {
    case Enabled:
      return "Enabled";
    case Disabled:
      return "Disabled";
    case NotProvisioned:
      return "NotProvisioned";
    default:
      return "SdlLinkControl::adminStateToString - Unknown admin state";
  }
}

const char* SdlLinkControl::serviceStateToString(int state) {
  switch (state) {
    case InService:
      return "InService";
    case OutOfService:
      return "OutOfService";
    case ServiceStateUnknown:
      return "ServiceStateUnknown";
    default:
      return "SdlLinkControl::serviceStateToString - Unknown service state";
  }
}
