// Start-up and routing of the network area through the core's hook points.
#include "net/SdlNetworkHooksImpl.h"

#include "net/SdlNetworkService.h"
#include "net/SdlResolverService.h"
#include "net/SdlSSLTCPConnection.h"
#include "net/SdlSSLTCPConnector.h"
#include "net/SdlSSLTCPListener.h"
#include "net/SdlSSLTCPService.h"
#include "net/SdlTCPConnection.h"
#include "net/SdlTCPConnector.h"
#include "net/SdlTCPListener.h"
#include "net/SdlTCPService.h"
#include "net/SdlUDPConnection.h"
#include "net/SdlUDPConnector.h"
#include "net/SdlUDPListener.h"
#include "net/SdlUDPService.h"
#include "runtime/SdlService.h"

SdlNetworkHooksImpl* SdlNetworkHooksImpl::install() {
  // Never destroyed: the network and resolver threads run until the process ends.
  static SdlNetworkHooksImpl* hooks = new SdlNetworkHooksImpl;
  SdlService::installNetworkHooks(hooks);
  return hooks;
}

bool SdlNetworkHooksImpl::initResolverService(int numThreads) {
  mResolver = std::make_unique<SdlResolverService>();
  return mResolver->init(numThreads);
}

bool SdlNetworkHooksImpl::initNetworkService(SdlMsgQueueType queueType) {
  mNetwork = std::make_unique<SdlNetworkService>(queueType);
  return mNetwork->init();
}

void SdlNetworkHooksImpl::createLinkControl(const SdlProcessId&, const ACE_INET_Addr&) {}

bool SdlNetworkHooksImpl::isNetworkProcess(SdlProcessNumber number) const {
  return number == SdlTCPService::myType.number() || number == SdlTCPListener::myType.number() ||
         number == SdlTCPConnector::myType.number() ||
         number == SdlTCPConnection::myType.number() || number == SdlUDPService::myType.number() ||
         number == SdlUDPListener::myType.number() || number == SdlUDPConnector::myType.number() ||
         number == SdlUDPConnection::myType.number();
}

void SdlNetworkHooksImpl::enqueueNetworkSignal(SdlSignal* signal) {
  if (mNetwork) {
    mNetwork->enqueueSignal(signal);
  } else {
    delete signal;
  }
}

bool SdlNetworkHooksImpl::isLinkControl(SdlProcessNumber) const { return false; }

void SdlNetworkHooksImpl::enqueueLinkControlSignal(SdlSignal* signal) { delete signal; }

void SdlNetworkHooksImpl::enqueueResolverSignal(SdlSignal* signal) {
  if (mResolver) {
    mResolver->enqueueSignal(signal);
  } else {
    delete signal;
  }
}

// No link is ever opened: the router reports "Remote SdlLink not active" and keeps the signal.
int SdlNetworkHooksImpl::sendRemote(SdlSignal*) { return -1; }

void SdlNetworkHooksImpl::processStopped(const SdlProcessId&) {}

int SdlNetworkHooksImpl::registerLinkStatus(const SdlProcessId&, SdlLinkId) { return -1; }

int SdlNetworkHooksImpl::unregisterLinkStatus(const SdlProcessId&, SdlLinkId) { return -1; }

int SdlNetworkHooksImpl::getLinkServiceState(SdlNodeId, SdlAppId, std::uint32_t) { return 0; }

SdlProcessId SdlNetworkHooksImpl::tcpServicePid() const {
  return mNetwork ? mNetwork->mSdlTCPServicePid : SdlProcessId();
}

SdlProcessId SdlNetworkHooksImpl::sslTcpServicePid() const {
  return mNetwork ? mNetwork->mSdlSSLTCPServicePid : SdlProcessId();
}

SdlProcessId SdlNetworkHooksImpl::udpServicePid() const {
  return mNetwork ? mNetwork->mSdlUDPServicePid : SdlProcessId();
}
