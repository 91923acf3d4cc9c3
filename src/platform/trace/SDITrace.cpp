// The free tracef of application code, forwarding to trace instance 0 (whatever object is
// installed there); any thread.
#include "platform/trace/SDITrace.h"

#include <cstdarg>

#include "platform/trace/SDIGOFSingleton.h"

int tracef(SDI_SystemBitType bits, const char* format, ...) {
  if (format == nullptr) {
    return 0;
  }
  // The installed object takes the arguments as they are: the runtime's interceptor formats a
  // line once, and only when it writes it.
  va_list args;
  va_start(args, format);
  const int written =
      SDIGOFSingleton<SDIBase>::instance(SDI_CIID_APP)->traceArgs(bits, format, args);
  va_end(args);
  return written;
}
