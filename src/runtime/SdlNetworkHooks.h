// The hook points through which the runtime core reaches the services built above it: the
// network service (the twelve network process types), the resolver (process number 5) and the
// link control (remote nodes). The network area implements this interface and installs it with
// SdlService::installNetworkHooks before initService; without it the core runs alone: signals
// for the resolver are traced as errors and deleted, remote signals meet "Remote SdlLink not
// active". Called from the engine thread (init), the router thread and handler threads.
#pragma once

#include <cstdint>

#include "runtime/SdlLinkId.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlTypes.h"

class ACE_INET_Addr;
class SdlSignal;

class SdlNetworkHooks {
 public:
  virtual ~SdlNetworkHooks() = default;

  // SdlService::initService steps, in this order; false fails the start-up.
  virtual bool initResolverService(int numThreads) = 0;
  virtual bool initNetworkService(SdlMsgQueueType queueType) = 0;
  virtual void createLinkControl(const SdlProcessId& parent, const ACE_INET_Addr& listen) = 0;

  // Router: which local process numbers belong to the hooks' services. Each enqueue takes the
  // signal's ownership.
  virtual bool isNetworkProcess(SdlProcessNumber number) const = 0;
  virtual void enqueueNetworkSignal(SdlSignal* signal) = 0;
  virtual bool isLinkControl(SdlProcessNumber number) const = 0;
  virtual void enqueueLinkControlSignal(SdlSignal* signal) = 0;
  virtual void enqueueResolverSignal(SdlSignal* signal) = 0;
  // A signal for another node; 0 when the link took it (and its ownership).
  virtual int sendRemote(SdlSignal* signal) = 0;

  // Link control: a process stopped; state of the link a remote signal came over (0 in service).
  virtual void processStopped(const SdlProcessId& pid) = 0;
  // Link-state watches (SdlLinkISV / SdlLinkOOS); 0 when at least one link matched.
  virtual int registerLinkStatus(const SdlProcessId& pid, SdlLinkId linkId) = 0;
  virtual int unregisterLinkStatus(const SdlProcessId& pid, SdlLinkId linkId) = 0;
  virtual int getLinkServiceState(SdlNodeId node, SdlAppId app, std::uint32_t linkInstance) = 0;

  // The network service's TCP, TLS and UDP service processes.
  virtual SdlProcessId tcpServicePid() const = 0;
  virtual SdlProcessId sslTcpServicePid() const = 0;
  virtual SdlProcessId udpServicePid() const = 0;
};
