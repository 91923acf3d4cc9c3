// The network area's side of the runtime core's hook points: creates the resolver service and
// the network service and the link control at start-up and routes the signals of the network
// process types (TCP, UDP, TLS), of the link control and of process number 5 to them; remote
// sends, link-state watches and link queries go to the link control. Installed once, before
// SdlService::initService, by the daemon or a test (install()); called from the engine thread
// (start-up), the router thread and any sending thread.
#pragma once

#include <memory>

#include "runtime/SdlNetworkHooks.h"

class SdlLinkControl;
class SdlNetworkService;
class SdlResolverService;

class SdlNetworkHooksImpl : public SdlNetworkHooks {
 public:
  // Installs a process-wide instance into SdlService (kept for the life of the process).
  static SdlNetworkHooksImpl* install();

  // SdlNetworkHooks
  bool initResolverService(int numThreads) override;
  bool initNetworkService(SdlMsgQueueType queueType) override;
  void createLinkControl(const SdlProcessId& parent, const ACE_INET_Addr& listen) override;
  bool isNetworkProcess(SdlProcessNumber number) const override;
  void enqueueNetworkSignal(SdlSignal* signal) override;
  bool isLinkControl(SdlProcessNumber number) const override;
  void enqueueLinkControlSignal(SdlSignal* signal) override;
  void enqueueResolverSignal(SdlSignal* signal) override;
  int sendRemote(SdlSignal* signal) override;
  void processStopped(const SdlProcessId& pid) override;
  int registerLinkStatus(const SdlProcessId& pid, SdlLinkId linkId) override;
  int unregisterLinkStatus(const SdlProcessId& pid, SdlLinkId linkId) override;
  int getLinkServiceState(SdlNodeId node, SdlAppId app, std::uint32_t linkInstance) override;
  SdlProcessId tcpServicePid() const override;
  SdlProcessId sslTcpServicePid() const override;
  SdlProcessId udpServicePid() const override;

  SdlResolverService* resolver() const { return mResolver.get(); }
  // The link control, once the runtime has created it; null before.
  SdlLinkControl* linkControl() const { return mLinkControl; }

 private:
  // Made once at start-up on the engine thread, read-only afterwards.
  std::unique_ptr<SdlResolverService> mResolver;
  std::unique_ptr<SdlNetworkService> mNetwork;
  // A runtime process: the router owns it (it is never stopped).
  SdlLinkControl* mLinkControl = nullptr;
};
