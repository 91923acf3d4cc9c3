// The signal-trace log the service installs: its filter for application lines asks the
// application trace's settings (trace instance 0), so that the runtime processes' own
// application lines obey the same settings as the service's. Any thread.
#pragma once

#include "runtime/SdlSystemLog.h"

class SdiSdlLogInterleaved : public SdlSystemLog {
 public:
  SdiSdlLogInterleaved(unsigned traceLineNumber, unsigned traceBufferSize)
      : SdlSystemLog(traceLineNumber, traceBufferSize) {}

  // SdlSystemLog
  bool willAppTrace(const SdlProcessBase* process, int appTraceMask, int traceMask) override;
  bool willAppTrace(const SdlProcessBase* process, int appTraceMask) override;
};
