// Start-up and routing of the network area through the core's hook points.
#include "net/SdlNetworkHooksImpl.h"

#include "net/SdlLinkControl.h"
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

// Connects the network area to the core runtime. install() registers one hooks object with
// SdlService for the life of the process, the init calls create the resolver and network services,
// and createLinkControl sets up the link control. From then on, the core routes network-process
// signals to the network service, link-control signals to the link control, resolver signals to
// the resolver, and remote sends and link-status calls to the link control. A signal whose target
// was never created is deleted, and queries answer -1, an unknown state or a default id.
SdlNetworkHooksImpl* SdlNetworkHooksImpl::install() {
  // Never destroyed: the network and resolver threads run until the process ends.
  static SdlNetworkHooksImpl* hooks = new SdlNetworkHooksImpl;
  SdlService::installNetworkHooks(hooks);
  return hooks;
}

// Replaces any earlier resolver and returns init's result as it is; the object stays set even when
// init fails.
bool SdlNetworkHooksImpl::initResolverService(int numThreads) {
  mResolver = std::make_unique<SdlResolverService>();
  return mResolver->init(numThreads);
}

// Like the resolver, the service stays set even when init fails, so signals are still queued to
// it.
bool SdlNetworkHooksImpl::initNetworkService(SdlMsgQueueType queueType) {
  mNetwork = std::make_unique<SdlNetworkService>(queueType);
  return mNetwork->init();
}

void SdlNetworkHooksImpl::createLinkControl(const SdlProcessId& parent,
                                            const ACE_INET_Addr& listen) {
  SdlProcessId id;
  mLinkControl = SdlLinkControl::create(parent, id, listen);
}

// Matches the eight plain TCP and UDP service, listener, connector and connection types by number.
bool SdlNetworkHooksImpl::isNetworkProcess(SdlProcessNumber number) const {
  return number == SdlTCPService::myType.number() || number == SdlTCPListener::myType.number() ||
         number == SdlTCPConnector::myType.number() ||
         number == SdlTCPConnection::myType.number() || number == SdlUDPService::myType.number() ||
         number == SdlUDPListener::myType.number() || number == SdlUDPConnector::myType.number() ||
         number == SdlUDPConnection::myType.number();
}

// The hook owns the signal: it is queued or, with no network service, deleted.
void SdlNetworkHooksImpl::enqueueNetworkSignal(SdlSignal* signal) {
  if (mNetwork) {
    mNetwork->enqueueSignal(signal);
  } else {
    delete signal;
  }
}

bool SdlNetworkHooksImpl::isLinkControl(SdlProcessNumber number) const {
  // Without a link control no number counts as one, so no signal is routed there.
  return mLinkControl != nullptr && number == SdlLinkControl::myType.number();
}

void SdlNetworkHooksImpl::enqueueLinkControlSignal(SdlSignal* signal) {
  if (mLinkControl != nullptr) {
    mLinkControl->enqueueSignal(signal);
  } else {
    delete signal;
  }
}

void SdlNetworkHooksImpl::enqueueResolverSignal(SdlSignal* signal) {
  if (mResolver) {
    mResolver->enqueueSignal(signal);
  } else {
    delete signal;
  }
}

// -1 tells the caller no link control exists; otherwise the link control's own result is returned.
int SdlNetworkHooksImpl::sendRemote(SdlSignal* signal) {
  return mLinkControl != nullptr ? mLinkControl->send(signal) : -1;
}

void SdlNetworkHooksImpl::processStopped(const SdlProcessId& pid) {
  if (mLinkControl != nullptr) {
    mLinkControl->processStopped(pid);
  }
}

int SdlNetworkHooksImpl::registerLinkStatus(const SdlProcessId& pid, SdlLinkId id) {
  return mLinkControl != nullptr ? mLinkControl->registerLinkStatus(pid, id) : -1;
}

int SdlNetworkHooksImpl::unregisterLinkStatus(const SdlProcessId& pid, SdlLinkId id) {
  return mLinkControl != nullptr ? mLinkControl->unregisterLinkStatus(pid, id) : -1;
}

int SdlNetworkHooksImpl::getLinkServiceState(SdlNodeId node, SdlAppId app, std::uint32_t instance) {
  return mLinkControl != nullptr ? mLinkControl->getLinkServiceState(node, app, instance)
                                 : SdlLinkControl::ServiceStateUnknown;
}

// Default ids come back until the network service exists.
SdlProcessId SdlNetworkHooksImpl::tcpServicePid() const {
  return mNetwork ? mNetwork->mSdlTCPServicePid : SdlProcessId();
}

SdlProcessId SdlNetworkHooksImpl::sslTcpServicePid() const {
  return mNetwork ? mNetwork->mSdlSSLTCPServicePid : SdlProcessId();
}

SdlProcessId SdlNetworkHooksImpl::udpServicePid() const {
  return mNetwork ? mNetwork->mSdlUDPServicePid : SdlProcessId();
}
