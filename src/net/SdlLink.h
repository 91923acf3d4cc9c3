// One link of this runtime node to a peer node: its configuration (peer ids, address, port,
// which side waits), its handler once started, its incarnation number, and the processes that
// watch it (told SdlLinkISV / SdlLinkOOS). Owned by the link control; called under its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "net/SdlLinkHandler.h"
#include "runtime/SdlLinkId.h"
#include "runtime/SdlMutex.h"

class SdlLinkControl;

class SdlLink {
 public:
  SdlLink(const SdlLinkId& remote, const char* hostName, int port, SdlLinkControl* parent);
  ~SdlLink();
  SdlLink(const SdlLink&) = delete;
  SdlLink& operator=(const SdlLink&) = delete;

  bool start();
  void stop();
  SdlLinkHandler::LinkState getLinkState() const;
  bool send(SdlSignal* signal);
  void closeConnection(const SdlProcessId& tcpPid);
  bool acceptConnectionAttempt(SdlConnectionInd& ind);
  SdlLinkHandler* handler() const { return sdlLinkHandler.get(); }

  void sendLinkISV();
  void sendLinkOOS();
  void registerLinkStatus(const SdlProcessId& pid);
  void unregisterLinkStatus(const SdlProcessId& pid);
  void processStopped(const SdlProcessId& pid);
  void allowSignal(const std::string& name);

  std::uint32_t correlation() const { return mCorrelation; }
  std::uint32_t instance() const { return mLinkInstance.load(); }
  void countSent();
  const SdlLinkId& remoteId() const { return remoteSdlLinkId; }
  const char* hostName() const { return remoteHostName; }
  int port() const { return remoteServerPort; }
  bool isServer() const { return serverFlag; }

 private:
  void notify(SdlSignal& signal);

  bool serverFlag;
  std::unique_ptr<SdlLinkHandler> sdlLinkHandler;
  SdlLinkId remoteSdlLinkId;
  char remoteHostName[65] = {};
  int remoteServerPort;
  SdlMutex registrationMutex;
  std::map<SdlProcessId, int> regProcesses;  // guarded by registrationMutex
  std::atomic<std::uint32_t> mLinkInstance{0};
  std::set<std::string> mAllowedSignals;
  SdlLinkControl* mParent;
  const std::uint32_t mCorrelation;
};
