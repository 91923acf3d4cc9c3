// Routing of application-trace lines: into the signal-trace log when it runs and the trace
// file's settings admit the line; nowhere when they refuse it, so that an operator who turns
// the trace down gets no flood of lines on standard output instead; to standard output before
// the switch or without a trace file (1500-byte stack buffer).
#include "runtime/SdiSdlForceIntercept.h"

#include <cstdio>

#include "platform/trace/FastSprintfBuf.h"
#include "platform/trace/SDIFile.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

namespace {

// Size of the stack buffer that standard-output lines are formatted into.
constexpr std::size_t kStdoutLineSize = 1400;

}  // namespace

SdiSdlForceIntercept::SdiSdlForceIntercept() = default;

void SdiSdlForceIntercept::switchToSdl() {
  // The release store pairs with the acquire loads in route and the kLog branches, so a thread
  // that sees the pointer also sees the log it points to.
  mLog.store(SdlService::sdlSystemLog, std::memory_order_release);
  mSwitchOccured = true;
}

template <class Admits>
SdiSdlForceIntercept::Route SdiSdlForceIntercept::route(Admits admits) const {
  // Before the switch the pointer is null and the trace file's settings are not consulted at all.
  if (mLog.load(std::memory_order_acquire) == nullptr) {
    return Route::kStdout;
  }
  // With no trace file there are no settings to ask, so the line goes to standard output even
  // after the switch.
  SDIFile* f = file();
  if (f == nullptr) {
    return Route::kStdout;
  }
  return admits(*f) ? Route::kLog : Route::kDrop;
}

void SdiSdlForceIntercept::layerLine(const char* device, SDI_SystemBitType userMask,
                                     SDI_SystemBitType level, const char* text,
                                     const char* stdoutFormat) {
  // willTraceLayer receives the level's upper 16 bits; for example, level 0x00030000 is passed as
  // 3.
  switch (route([&](SDIFile& f) { return f.willTraceLayer(device, userMask, level >> 16); })) {
    case Route::kLog:
      // The pointer is loaded again here; route has just seen it non-null.
      mLog.load(std::memory_order_acquire)
          ->appTrace(nullptr, static_cast<int>(userMask), static_cast<int>(level), text);
      break;
    case Route::kDrop:
      break;
    case Route::kStdout:
      // stdoutFormat gets the text as its only argument.
      std::printf(stdoutFormat, text);
      break;
  }
}

int SdiSdlForceIntercept::vtracefIntercept(SDI_SystemBitType mask, const char* format,
                                           va_list args) {
  // A null format writes nothing and counts as 0 characters.
  if (format == nullptr) {
    return 0;
  }
  switch (route([mask](SDIFile& f) { return f.willTrace(mask); })) {
    case Route::kLog: {
      va_list copy;
      // appTracef takes a pointer to a va_list; giving it a copy leaves args itself unconsumed.
      // The result is appTracef's count.
      va_copy(copy, args);
      const int written =
          mLog.load(std::memory_order_acquire)->appTracef(nullptr, format, &copy, true);
      va_end(copy);
      return written;
    }
    // A line refused by willTrace is dropped, not printed.
    case Route::kDrop:
      return 0;
    case Route::kStdout:
      break;
  }
  char text[kStdoutLineSize];
  FastSprintfBuf buf(text, sizeof text);
  // The standard-output path consumes args once and returns 0 whatever it printed.
  FAST_vsnprintf(buf, format, args);
  std::printf("SDI Trace: %s\n", text);
  return 0;
}

int SdiSdlForceIntercept::traceArgs(SDI_SystemBitType mask, const char* format, va_list args) {
  return vtracefIntercept(mask, format, args);
}

int SdiSdlForceIntercept::tracef(int mask, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = vtracefIntercept(static_cast<SDI_SystemBitType>(mask), format, args);
  va_end(args);
  return written;
}

int SdiSdlForceIntercept::tracef(SDI_SystemBitType mask, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = vtracefIntercept(mask, format, args);
  va_end(args);
  return written;
}

int SdiSdlForceIntercept::trace(SDI_SystemBitType mask, const char* text) {
  // Plain trace goes through the layer path with no device, so its mask is split and filtered by
  // willTraceLayer, not willTrace.
  return traceLayer(nullptr, nullptr, nullptr, mask, text);
}

int SdiSdlForceIntercept::trace(int mask, const char* text) {
  return trace(static_cast<SDI_SystemBitType>(mask), text);
}

// Function-entry and map traces are discarded on every route and return 0.
int SdiSdlForceIntercept::traceFunction(const char*, SDI_SystemBitType, bool) { return 0; }

int SdiSdlForceIntercept::traceFunction(const char*, const char*, SDI_SystemBitType, bool) {
  return 0;
}

int SdiSdlForceIntercept::traceFunction(const char*, const char*, const char*, const char*,
                                        SDI_SystemBitType, bool) {
  return 0;
}

int SdiSdlForceIntercept::mapTrace(const char*, const char*, const char*, const char*) { return 0; }

int SdiSdlForceIntercept::traceLayer(const char*, const char*, const char* device,
                                     SDI_SystemBitType mask, const char* text) {
  if (text == nullptr) {
    return 0;
  }
  // The combined mask is split into user and system parts; lines printed to standard output carry
  // the "SDI Trace: " prefix.
  layerLine(device, userMaskPart(mask), systemMaskPart(mask), text, "SDI Trace: %s\n");
  return 0;
}

int SdiSdlForceIntercept::traceString(const char* tag, const char* address, const char* device,
                                      int mask, const char* text) {
  return traceLayer(tag, address, device, static_cast<SDI_SystemBitType>(mask), text);
}

int SdiSdlForceIntercept::traceLayer(const char*, const char*, const char* device, int userMask,
                                     int level, const char* text) {
  if (text == nullptr) {
    return 0;
  }
  layerLine(device, static_cast<SDI_SystemBitType>(userMask), static_cast<SDI_SystemBitType>(level),
            text, "%s\n");
  return 0;
}
