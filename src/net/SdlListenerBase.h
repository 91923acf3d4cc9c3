// Base of the listener processes, one per listening socket: opens the firewall port, creates,
// binds and registers the socket, answers the owner with SdlListenRsp or SdlListenErrRsp, turns
// every accepted socket into a connection process (createConnection of the concrete class),
// and serves the owner's close and hand-over. While the process's descriptors are near its
// open-files limit it takes nothing: connections wait in the kernel's queue and are taken once
// descriptors are free again. Queue-reader thread of the network service.
#pragma once

#include <ace/INET_Addr.h>

#include <string>

#include "net/DescriptorReserve.h"
#include "net/SdlDoSConnectionsMap.h"
#include "net/SdlNetworkBase.h"
#include "runtime/SdlState.h"
#include "runtime/SdlTimer.h"

// Ends a pause of the accepts: the listener looks at its descriptors again.
class SdlAcceptPauseTimer : public SdlTimer {
 public:
  SdlAcceptPauseTimer() : SdlTimer(myType) {}
  SdlSignal* createCopy() const override { return new SdlAcceptPauseTimer(*this); }
  unsigned traceFlag() override { return SdlSystemLog::traceSdlNetworkServiceEvents; }
  static SdlSignalTypeOf<SdlAcceptPauseTimer> myType;
};

class SdlListenerBase : public SdlNetworkBase {
 public:
  // How long the accepts pause when descriptors run short before the listener looks again.
  static constexpr unsigned kAcceptPauseMillis = 100;

  SdlListenerBase(SdlProcessType type, const SdlProcessId& parent, const SdlProcessId& owner);
  ~SdlListenerBase() override;

  virtual void createConnection(const int& fd, const ACE_INET_Addr& remote,
                                const ACE_INET_Addr& local) = 0;
  virtual void createConnection(const int& fd, const ACE_INET_Addr& remote,
                                const ACE_INET_Addr& local, const char* data, int length) = 0;

  // SdlEventHandler
  void handleAcceptComplete(int fd) override;

  void StartTransition(SdlSignal& signal);
  void wfListenReq_SdlListenReq(SdlSignal& signal);
  void active_SdlCloseReq(SdlSignal& signal);
  void active_SdlReassociateReq(SdlSignal& signal);
  void active_SdlReassociateAck(SdlSignal& signal);
  void active_SdlAcceptPauseTimer(SdlSignal& signal);
  void wfCloseAck_SdlCloseAck(SdlSignal& signal);

  void sendListenErrRsp(const SdlListenReq& request, int error);
  void closeSocket();
  int getLocalHostname(int family, std::string& out);

  template <class Table, class T>
  static void declareRows(Table& FSM);

  static SdlState mWFListenReq;
  static SdlState mActive;
  static SdlState mClosing;
  static SdlState mWFCloseAck;

  int mFamily = AF_INET;
  int mProtocol = 6;
  int mTos = 0;
  bool mTcpNoDelay = false;
  std::string mIPAddress;
  unsigned mPort = 0;
  int mErrno = 0;
  unsigned mAppCorr = 0;
  int mListenBacklog = 5;
  SdlProcessId mOwnerPid;
  SdlStringBuffer mProtocolName;
  int mListenHandle = -1;
  SdlDoSConnectionsMap mDoSConnectionsMap;
  unsigned mDataRateInterval = 0;
  unsigned mDataRateAllowed = 0;
  SdlTCPKeepalive mTCPKeepalive;

 private:
  // What one accept did: handled one connection (taken, refused or aborted by its peer), found
  // the queue empty, found descriptors short, or closed the listening socket.
  enum class Accepted { kOne, kNone, kShort, kClosed };

  bool listen(const SdlListenReq& req);
  bool openFirewall(const SdlListenReq& req);
  bool chooseAddress(const SdlListenReq& req, ACE_INET_Addr& bindAddr);
  // Takes one connection (or datagram) unless descriptors are short; `draining` while the
  // pause timer empties the queue, where an empty queue is no error.
  Accepted acceptOne(bool draining);
  // Accepts stop until the pause timer finds descriptors free.
  void pauseAccepts();
  void stopAcceptPause();
  // Closes the listening socket on an accept error nothing can mend, and tells the owner.
  void acceptFailed();

  DescriptorReserve mDescriptorReserve;
  // Accepts are paused; the pause timer runs.
  bool mAcceptPaused = false;
};

template <class Table, class T>
void SdlListenerBase::declareRows(Table& FSM) {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&T::StartTransition, 1);
  FSM.state(mWFListenReq);
  FSM.input(SdlListenReq::myType.id);
  FSM.transition(&T::wfListenReq_SdlListenReq, 1);
  FSM.state(mActive);
  FSM.input(SdlCloseReq::myType.id);
  FSM.transition(&T::active_SdlCloseReq, 1);
  FSM.input(SdlReassociateReq::myType.id);
  FSM.transition(&T::active_SdlReassociateReq, 1);
  FSM.input(SdlReassociateAck::myType.id);
  FSM.transition(&T::active_SdlReassociateAck, 1);
  FSM.input(SdlAcceptPauseTimer::myType.id);
  FSM.transition(&T::active_SdlAcceptPauseTimer, 1);
  FSM.state(mClosing);
  FSM.input(kAllSignals);
  FSM.transition(&T::consumeSignal, 1);
  FSM.state(mWFCloseAck);
  FSM.input(SdlCloseAck::myType.id);
  FSM.transition(&T::wfCloseAck_SdlCloseAck, 1);
  FSM.input(kAllSignals);
  FSM.transition(&T::consumeSignal, 1);
  FSM.definitionDone();
}
