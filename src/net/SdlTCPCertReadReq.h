// The signal that tells the TLS service to (re)load the client certificate pairs from the four
// files it names. Used by one thread at a time, like every signal.
#pragma once

#include "runtime/SdlProcessBase.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlSignal.h"

class SdlTCPCertReadReq : public SdlSignal {
 public:
  SdlTCPCertReadReq() : SdlSignal(myType) {}
  SdlSignal* createCopy() const override { return new SdlTCPCertReadReq(*this); }
  unsigned traceFlag() override { return SdlSystemLog::traceSdlStartStop; }
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlSignal::dumpData;

  SdlProcessBase* sdlProcessBase = nullptr;
  SdlProcessType sdlProcessType;
  char RSACertPath[100] = {};
  char ECDSAKeyPath[100] = {};
  char ECDSACertPath[100] = {};
  char RSAKeyPath[100] = {};
  static SdlSignalTypeOf<SdlTCPCertReadReq> myType;
};
