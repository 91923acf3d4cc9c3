// The signals of the link between runtime nodes: SdlLinkISV / SdlLinkOOS tell a watching
// process that the link to a peer went into or out of service (within the node only), and the
// link control's timers. Used by one thread at a time, like every signal.
#pragma once

#include "runtime/SdlLinkId.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlSystemLog.h"
#include "runtime/SdlTimer.h"

template <class S>
class SdlLinkStatusSig : public SdlSignal {
 public:
  SdlLinkStatusSig() : SdlSignal(S::myType) {}
  SdlSignal* createCopy() const override { return new S(static_cast<const S&>(*this)); }
  unsigned traceFlag() override { return SdlSystemLog::traceSdlAdminSigs; }
  int dataSize() override { return 0; }
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlSignal::dumpData;
  SdlLinkId sdlLinkId;
};

class SdlLinkISV : public SdlLinkStatusSig<SdlLinkISV> {
 public:
  static SdlSignalTypeOf<SdlLinkISV> myType;
};

class SdlLinkOOS : public SdlLinkStatusSig<SdlLinkOOS> {
 public:
  static SdlSignalTypeOf<SdlLinkOOS> myType;
};

// A timer of the link control with nothing but its key.
template <class T>
class SdlLinkTimer : public SdlTimer {
 public:
  SdlLinkTimer() : SdlTimer(T::myType) {}
  SdlSignal* createCopy() const override { return new T(static_cast<const T&>(*this)); }
  unsigned traceFlag() override { return SdlSystemLog::traceSdlNetworkServiceEvents; }
};

class SdlListenTimer : public SdlLinkTimer<SdlListenTimer> {
 public:
  static SdlSignalTypeOf<SdlListenTimer> myType;
};
class SdlPollReqTimer : public SdlLinkTimer<SdlPollReqTimer> {
 public:
  static SdlSignalTypeOf<SdlPollReqTimer> myType;
};
class SdlLinkDoSTimer : public SdlLinkTimer<SdlLinkDoSTimer> {
 public:
  static SdlSignalTypeOf<SdlLinkDoSTimer> myType;
};
class SdlReConnectTimer : public SdlLinkTimer<SdlReConnectTimer> {
 public:
  static SdlSignalTypeOf<SdlReConnectTimer> myType;
};
class SdlGetHostByNameTimer : public SdlLinkTimer<SdlGetHostByNameTimer> {
 public:
  static SdlSignalTypeOf<SdlGetHostByNameTimer> myType;
};
