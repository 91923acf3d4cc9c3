// Base of the connector processes, one per outgoing connection attempt: resolves a host name
// through the resolver service when needed, creates and binds the local socket, starts the
// asynchronous connect with an optional time-out, and hands the connected socket to a new
// connection process (createConnection of the concrete class); every failure ends in one
// SdlConnectErrRsp. Queue-reader thread of the network service.
#pragma once

#include <ace/INET_Addr.h>

#include "net/SdlNetworkBase.h"
#include "net/SdlResolverSigs.h"
#include "runtime/SdlState.h"
#include "runtime/SdlTimer.h"

class SdlConnectTimer : public SdlTimer {
 public:
  SdlConnectTimer() : SdlTimer(myType) {}
  SdlSignal* createCopy() const override { return new SdlConnectTimer(*this); }
  unsigned traceFlag() override { return SdlSystemLog::traceSdlNetworkServiceEvents; }
  static SdlSignalTypeOf<SdlConnectTimer> myType;
};

class SdlConnectorBase : public SdlNetworkBase {
 public:
  SdlConnectorBase(const SdlProcessId& parentPid, const SdlProcessId& ownerPid,
                   SdlProcessType processType);
  ~SdlConnectorBase() override;

  virtual void createConnection(const ACE_INET_Addr& remoteAddr,
                                const ACE_INET_Addr& localAddr) = 0;

  bool prepareConnection(ACE_INET_Addr& localAddr);
  void connectionError();
  void connectionError(const char* errmsg);

  // SdlEventHandler
  void handleConnectComplete(int fd) override;

  void StartTransition(SdlSignal& signal);
  void connecting_SdlConnectReq(SdlSignal& signal);
  void connecting_SdlConnectTimer(SdlSignal& signal);
  void resolving_SdlGetHostByNameRsp(SdlSignal& signal);
  void resolving_SdlGetHostByNameErr(SdlSignal& signal);

  template <class Table, class T>
  static void declareRows(Table& FSM);

  static SdlState mResolving;
  static SdlState mConnecting;

  SdlProcessId mOwnerPid;
  SdlConnectReq mSdlConnectReq;
  int mSocketHandle = -1;
  int mFamily = AF_INET;
  int mProtocol = 6;
  int mErrno = 0;

 private:
  void connect(const ACE_INET_Addr& remote);
  void closeHandle();
  void answerError(int error);
};

template <class Table, class T>
void SdlConnectorBase::declareRows(Table& FSM) {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&T::StartTransition, 1);
  FSM.state(mResolving);
  FSM.input(SdlGetHostByNameRsp::myType.id);
  FSM.transition(&T::resolving_SdlGetHostByNameRsp, 1);
  FSM.input(SdlGetHostByNameErr::myType.id);
  FSM.transition(&T::resolving_SdlGetHostByNameErr, 1);
  FSM.state(mConnecting);
  FSM.input(SdlConnectReq::myType.id);
  FSM.transition(&T::connecting_SdlConnectReq, 1);
  FSM.input(SdlConnectTimer::myType.id);
  FSM.transition(&T::connecting_SdlConnectTimer, 1);
  FSM.definitionDone();
}
