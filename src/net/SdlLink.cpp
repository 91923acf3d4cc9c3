// Start, stop, sending and the watchers of one link.
#include "net/SdlLink.h"

#include <atomic>
#include <cstring>

#include "net/SdlLinkControl.h"
#include "net/SdlLinkSigs.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"

namespace {

// Skips 0 on wrap: if the counter yields 0, the next value, 1, is returned.
std::uint32_t nextCorrelation() {
  static std::atomic<std::uint32_t> next{1};
  std::uint32_t value = next++;
  return value != 0 ? value : next++;
}

// This node waits for the peer when its own ids are the lower ones.
bool waitsForPeer(const SdlLinkId& remote) {
  // For example, node 3 against node 5 waits; on equal nodes the app ids decide.
  if (SdlService::myNodeId != remote.nodeId) {
    return SdlService::myNodeId < remote.nodeId;
  }
  return SdlService::myAppId < remote.appId;
}

}  // namespace

SdlLink::SdlLink(const SdlLinkId& remote, const char* hostName, int port, SdlLinkControl* parent)
    : serverFlag(waitsForPeer(remote)),
      remoteSdlLinkId(remote),
      remoteServerPort(port),
      mParent(parent),
      mCorrelation(nextCorrelation()) {
  std::strncpy(remoteHostName, hostName != nullptr ? hostName : "", sizeof remoteHostName - 1);
}

SdlLink::~SdlLink() {
  if (sdlLinkHandler) {
    sdlLinkHandler->deleteLink();
  }
}

bool SdlLink::start() {
  // The handler is created lazily and given every signal allowed so far.
  if (!sdlLinkHandler) {
    sdlLinkHandler =
        std::make_unique<SdlLinkHandler>(this, remoteSdlLinkId.nodeId, remoteSdlLinkId.appId,
                                         remoteHostName, remoteServerPort, serverFlag, mParent);
    for (const std::string& name : mAllowedSignals) {
      sdlLinkHandler->allowSignal(name);
    }
  }
  const auto state = sdlLinkHandler->getLinkState();
  // Starts only from a fresh or fully closed state, so repeated calls do not restart a running
  // link.
  if (state == SdlLinkHandler::NotStarted || state == SdlLinkHandler::CloseComplete) {
    sdlLinkHandler->start();
  }
  return true;
}

void SdlLink::stop() {
  if (sdlLinkHandler) {
    sdlLinkHandler->closeConnection("Admin Close", true);
  }
}

SdlLinkHandler::LinkState SdlLink::getLinkState() const {
  return sdlLinkHandler ? sdlLinkHandler->getLinkState() : SdlLinkHandler::NotStarted;
}

bool SdlLink::send(SdlSignal* signal) { return sdlLinkHandler && sdlLinkHandler->enqueue(signal); }

void SdlLink::closeConnection(const SdlProcessId& tcpPid) { mParent->closeConnection(tcpPid); }

bool SdlLink::acceptConnectionAttempt(SdlConnectionInd& ind) {
  return sdlLinkHandler && sdlLinkHandler->acceptConnectionAttempt(ind);
}

void SdlLink::allowSignal(const std::string& name) {
  mAllowedSignals.insert(name);
  if (sdlLinkHandler) {
    sdlLinkHandler->allowSignal(name);
  }
}

void SdlLink::countSent() { ++mParent->totalNumSignalsSent; }

void SdlLink::notify(SdlSignal& signal) {
  // Watchers are copied under the lock so signals are routed without holding it.
  std::map<SdlProcessId, int> watchers;
  {
    std::scoped_lock guard(registrationMutex);
    watchers = regProcesses;
  }
  for (const auto& [pid, count] : watchers) {
    SdlSignal* copy = signal.createCopy();
    copy->mSenderPid = SdlProcessId(SdlService::myNodeId, SdlService::myAppId, 4, 1);
    copy->mDestinationPid = pid;
    SdlService::sdlRouter->enqueueSignal(copy);
  }
}

void SdlLink::sendLinkISV() {
  // The instance count wraps to 1, never 0.
  std::uint32_t next = mLinkInstance.load() + 1;
  mLinkInstance = next != 0 ? next : 1;
  SdlLinkISV isv;
  isv.sdlLinkId = remoteSdlLinkId;
  notify(isv);
}

void SdlLink::sendLinkOOS() {
  SdlLinkOOS oos;
  oos.sdlLinkId = remoteSdlLinkId;
  notify(oos);
}

void SdlLink::registerLinkStatus(const SdlProcessId& pid) {
  std::scoped_lock guard(registrationMutex);
  ++regProcesses[pid];
}

void SdlLink::unregisterLinkStatus(const SdlProcessId& pid) {
  std::scoped_lock guard(registrationMutex);
  auto it = regProcesses.find(pid);
  // Registrations are counted; the watcher stays until each one is undone, while processStopped
  // removes it at once.
  if (it != regProcesses.end() && --it->second <= 0) {
    regProcesses.erase(it);
  }
}

void SdlLink::processStopped(const SdlProcessId& pid) {
  std::scoped_lock guard(registrationMutex);
  regProcesses.erase(pid);
}
