// Base of every listener and connector process: the socket operations they share (create,
// bind, reuse, no-delay, type of service, keep-alive, address look-ups), reporting failures in
// one set of words, and the network event and error trace lines under the process's own id.
// Runs on the network service's queue-reader thread, like every network process.
#pragma once

#include <ace/INET_Addr.h>

#include <mutex>
#include <utility>

#include "net/AsyncOperation.h"
#include "net/SdlNetworkServiceSigs.h"
#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlStateMachine.h"

class SdlNetworkBase : public SdlProcess, public SdlEventHandler {
 public:
  SdlNetworkBase(SdlProcessType type, const SdlProcessId& parent) : SdlProcess(type, parent) {}
  ~SdlNetworkBase() override = default;

  int tcpsocket(int family, int& error, const char* who);
  int udpsocket(int family, int& error, const char* who);
  int setReuseAddr(int fd, int& error, const char* who);
  int tcpbind(int fd, const ACE_INET_Addr& addr, int& error);
  int udpbind(int fd, const ACE_INET_Addr& addr, int& error);
  int setTcpNoDelay(int fd, bool on, int& error, bool isListen);
  void setTos(int fd, int tos, const ACE_INET_Addr& addr, int& error, bool isListen);
  void setKeepAlive(int fd, const SdlTCPKeepalive& keepalive, int& error, bool isListen);
  int getLocalAddress(int fd, int family, ACE_INET_Addr& addr, int& error, const char* who);
  int getPeerAddress(int fd, int family, ACE_INET_Addr& addr, int& error, const char* who);

  void netEventTrace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void netErrorTrace(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The network service's trace tag of the signal being handled.
  static const SdlSignalTagBase& curTag();
};

// Builds and starts a network process of class T under T's own creation mutex; a state table
// that cannot be declared is traced and answers the all-zero id.
template <class T, class... Args>
SdlProcessId createNetworkProcess(Args&&... args) {
  static std::mutex creation;
  std::scoped_lock guard(creation);
  try {
    T* process = new T(std::forward<Args>(args)...);
    return process->startProcess();
  } catch (const SdlExceptionStateMachine& e) {
    if (SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    }
    return SdlProcessId();
  }
}
