// The answer to a signal whose destination does not exist: it carries the undeliverable
// signal's id and name back to its sender, at high priority and with its tag. Never answered
// itself. Marshals the header image and the name (the id is looked up by the receiver).
#pragma once

#include <sstream>

#include "runtime/SdlDataBuffer.h"
#include "runtime/SdlSignal.h"

class SdlProcessNE : public SdlSignal {
 public:
  SdlProcessNE() : SdlSignal(myType) {}
  SdlProcessNE(SdlSignalId signalId, const char* signalName)
      : SdlSignal(myType), srcSignalId(signalId), srcSignalName(signalName) {}
  SdlSignal* createCopy() const override { return new SdlProcessNE(*this); }
  unsigned traceFlag() override;
  void dumpData(SdlDumpDataBuffer& line) override;
  using SdlSignal::dumpData;
  void insert(std::ostringstream& out) override;
  void extract(std::istringstream& in) override;
  template <class F>
  void fields(F& f) {
    f(srcSignalName);
  }
  void afterRead();
  using SdlSignal::extract;
  using SdlSignal::insert;

  SdlSignalId srcSignalId = 0;
  SdlStringBuffer srcSignalName;

  static SdlSignalTypeOf<SdlProcessNE> myType;
};
using SdlProcessNEType = SdlSignalTypeOf<SdlProcessNE>;
