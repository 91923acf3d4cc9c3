// The free tracef of application code, forwarding to trace instance 0 (whatever object is
// installed there); any thread.
#include "platform/trace/SDITrace.h"

#include <cstdarg>

#include "platform/trace/FastSprintfBuf.h"
#include "platform/trace/SDIGOFSingleton.h"

int tracef(SDI_SystemBitType bits, const char* format, ...) {
  if (format == nullptr) {
    return 0;
  }
  // A variadic virtual cannot take a va_list: format here, pass the text through "%s", so an
  // installed trace object (the runtime's interceptor) still gets the call.
  char text[SDIBase::kLineBufferSize];
  FastSprintfBuf buf(text, sizeof text);
  va_list args;
  va_start(args, format);
  FAST_vsnprintf(buf, format, args);
  va_end(args);
  return SDIGOFSingleton<SDIBase>::instance(SDI_CIID_APP)->tracef(bits, "%s", text);
}
