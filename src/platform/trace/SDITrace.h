// The free trace call of application code: tracef(bits, format, ...) writes one line through the
// application trace object (instance SDI_CIID_APP), whatever object is installed there. Any
// thread; never fails the caller.
#pragma once

#include "platform/trace/SDIMasks.h"

// Formats the line (cut at the trace object's line size) and hands it to
// SDIGOFSingleton<SDIBase>::instance(SDI_CIID_APP)->tracef; returns that call's result.
int tracef(SDI_SystemBitType bits, const char* format, ...) __attribute__((format(printf, 2, 3)));
