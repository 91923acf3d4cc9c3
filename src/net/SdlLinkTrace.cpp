/*
 * Formats printf-style link traces into the system log. State traces are written only when tracing
 * is on and the link-state data flag is set; error traces are written whenever a log exists.
 */
#include "net/SdlLinkTrace.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

void linkStateTrace(const char* format, ...) {
  SdlSystemLog* log = SdlService::sdlSystemLog;
  if (log == nullptr || SdlService::mTraceFlag == 0 ||
      (SdlService::mTraceDataFlags & SdlSystemLog::traceSdlLinkState) == 0) {
    return;
  }
  char line[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut at 1023 characters.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log->sdlLinkStateTrace(line);
}

void linkErrorTrace(const char* format, ...) {
  if (SdlService::sdlSystemLog == nullptr) {
    return;
  }
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  SdlService::sdlSystemLog->sdlErrorTrace(line, nullptr, nullptr);
}
