// The start signal ("Start") every new process receives first, at high priority; a threaded
// process starts its reader thread when it arrives. Marshals as the header image only.
#pragma once

#include "runtime/SdlSignal.h"

class SdlStartSig : public SdlSignal {
 public:
  SdlStartSig() : SdlSignal(myType) {}
  SdlSignal* createCopy() const override { return new SdlStartSig(*this); }
  unsigned traceFlag() override;

  static SdlSignalTypeOf<SdlStartSig> myType;
};
using SdlStartSigType = SdlSignalTypeOf<SdlStartSig>;
