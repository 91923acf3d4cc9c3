// Routing of application-trace lines: into the signal-trace log when it runs and the trace
// file's settings admit the line, else to standard output (1500-byte stack buffer).
#include "runtime/SdiSdlForceIntercept.h"

#include <cstdio>

#include "platform/trace/FastSprintfBuf.h"
#include "platform/trace/SDIFile.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

namespace {

constexpr std::size_t kStdoutLineSize = 1400;

}  // namespace

SdiSdlForceIntercept::SdiSdlForceIntercept() = default;

void SdiSdlForceIntercept::switchToSdl() {
  mLog.store(SdlService::sdlSystemLog, std::memory_order_release);
  mSwitchOccured = true;
}

int SdiSdlForceIntercept::vtracefIntercept(SDI_SystemBitType mask, const char* format,
                                           va_list args) {
  if (format == nullptr) {
    return 0;
  }
  SdlSystemLog* log = mLog.load(std::memory_order_acquire);
  SDIFile* f = file();
  if (log != nullptr && f != nullptr && f->willTrace(mask)) {
    va_list copy;
    va_copy(copy, args);
    int written = log->appTracef(nullptr, format, &copy, true);
    va_end(copy);
    return written;
  }
  char text[kStdoutLineSize];
  FastSprintfBuf buf(text, sizeof text);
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
  return traceLayer(nullptr, nullptr, nullptr, mask, text);
}

int SdiSdlForceIntercept::trace(int mask, const char* text) {
  return trace(static_cast<SDI_SystemBitType>(mask), text);
}

int SdiSdlForceIntercept::traceFunction(const char*, SDI_SystemBitType, bool) { return 0; }

int SdiSdlForceIntercept::traceFunction(const char*, const char*, SDI_SystemBitType, bool) {
  return 0;
}

int SdiSdlForceIntercept::traceFunction(const char*, const char*, const char*, const char*,
                                        SDI_SystemBitType, bool) {
  return 0;
}

int SdiSdlForceIntercept::mapTrace(const char*, const char*, const char*, const char*) { return 0; }

SdlSystemLog* SdiSdlForceIntercept::layerLog(const char* device, SDI_SystemBitType userMask,
                                             SDI_SystemBitType level) const {
  SdlSystemLog* log = mLog.load(std::memory_order_acquire);
  SDIFile* f = file();
  return log != nullptr && f != nullptr && f->willTraceLayer(device, userMask, level >> 16)
             ? log
             : nullptr;
}

int SdiSdlForceIntercept::traceLayer(const char*, const char*, const char* device,
                                     SDI_SystemBitType mask, const char* text) {
  if (text == nullptr) {
    return 0;
  }
  const SDI_SystemBitType userMask = userMaskPart(mask);
  const SDI_SystemBitType level = systemMaskPart(mask);
  if (SdlSystemLog* log = layerLog(device, userMask, level)) {
    log->appTrace(nullptr, static_cast<int>(userMask), static_cast<int>(level), text);
  } else {
    std::printf("SDI Trace: %s\n", text);
  }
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
  if (SdlSystemLog* log = layerLog(device, static_cast<SDI_SystemBitType>(userMask),
                                   static_cast<SDI_SystemBitType>(level))) {
    log->appTrace(nullptr, userMask, level, text);
  } else {
    std::printf("%s\n", text);
  }
  return 0;
}
