// Application trace lines of the TLS family (context, certificate store, listener, connector,
// connection): one formatted line through the runtime's trace log, when there is one. Any
// thread that drives a TLS call.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

inline void sslAppTrace(const SdlProcessBase* process, int appMask, int traceMask,
                        const char* format, ...) __attribute__((format(printf, 4, 5)));

inline void sslAppTrace(const SdlProcessBase* process, int appMask, int traceMask,
                        const char* format, ...) {
  if (SdlService::sdlSystemLog == nullptr) {
    return;
  }
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  SdlService::sdlSystemLog->appTrace(process, appMask, traceMask, line);
}

// Masks the TLS lines use: detail (0x800 application, 0x400000 level) and error (0x10000).
inline constexpr int kSslAppMask = 0x800;
inline constexpr int kSslDetail = 0x400000;
inline constexpr int kSslError = 0x10000;
