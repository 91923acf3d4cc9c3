// The stop signal a stopping process of a delete-on-stop type sends itself; the router raises it
// to delete priority and, on taking it, deletes the process named in the payload. The payload
// (a process pointer) never travels: the image is the header only.
#pragma once

#include <sstream>

#include "runtime/SdlProcessType.h"
#include "runtime/SdlSignal.h"

class SdlProcessBase;

class SdlProcessStop : public SdlSignal {
 public:
  SdlProcessStop() : SdlSignal(myType) {}
  SdlProcessStop(SdlProcessBase* process, SdlProcessType type)
      : SdlSignal(myType), sdlProcessBase(process), sdlProcessType(type) {}
  SdlSignal* createCopy() const override { return new SdlProcessStop(*this); }
  unsigned traceFlag() override;
  void dumpData(std::ostringstream& out) override;
  using SdlSignal::dumpData;

  SdlProcessBase* sdlProcessBase = nullptr;
  SdlProcessType sdlProcessType;

  static SdlSignalTypeOf<SdlProcessStop> myType;
};
using SdlProcessStopType = SdlSignalTypeOf<SdlProcessStop>;
