// The application-trace object the service installs as trace instance 0 before anything
// traces: once the runtime's signal-trace log runs (switchToSdl), every line the trace settings
// admit goes into that log as an application line, interleaved with the signal trace, and a
// line they refuse is dropped; before that, and while no trace file is configured, the text
// goes to standard output. Any thread.
#pragma once

#include <atomic>

#include "runtime/SDIBaseFileDirect.h"

class SdlSystemLog;

class SdiSdlForceIntercept : public SDIBaseFileDirect {
 public:
  SdiSdlForceIntercept();

  // Routes lines into the runtime's signal-trace log from now on; call after
  // SdlService::initService has succeeded.
  void switchToSdl();

  // SDIBase
  int tracef(int mask, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  int tracef(SDI_SystemBitType mask, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  int trace(SDI_SystemBitType mask, const char* text) override;
  int trace(int mask, const char* text) override;
  int traceArgs(SDI_SystemBitType mask, const char* format, va_list args) override
      __attribute__((format(printf, 3, 0)));
  int traceFunction(const char* functionName, SDI_SystemBitType mask, bool entering) override;
  int traceFunction(const char* tag, const char* functionName, SDI_SystemBitType mask,
                    bool entering) override;
  int traceFunction(const char* tag, const char* address, const char* device,
                    const char* functionName, SDI_SystemBitType mask, bool entering) override;
  int traceLayer(const char* tag, const char* address, const char* device, int userMask, int level,
                 const char* text) override;
  int traceLayer(const char* tag, const char* address, const char* device, SDI_SystemBitType mask,
                 const char* text) override;
  int mapTrace(const char* tag, const char* device, const char* mapName,
               const char* mapValue) override;
  int traceString(const char* tag, const char* address, const char* device, int mask,
                  const char* text) override;

 private:
  int vtracefIntercept(SDI_SystemBitType mask, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  enum class Route { kLog, kDrop, kStdout };
  // Where a line goes: `admits` asks the trace file's settings (only once the log runs).
  template <class Admits>
  Route route(Admits admits) const;
  // One layer line of this device and masks; `stdoutFormat` writes it when it goes there.
  void layerLine(const char* device, SDI_SystemBitType userMask, SDI_SystemBitType level,
                 const char* text, const char* stdoutFormat);

  std::atomic<bool> mSwitchOccured{false};
  // The signal-trace log taken at the switch; read by every tracing thread.
  std::atomic<SdlSystemLog*> mLog{nullptr};
};
