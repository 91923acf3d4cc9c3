// The process-wide local system-log writer of the alarm library.
// Opened on first use, closed at process exit; writes take `mutex`.
#include "alarm/SysLogLogging.h"

#include <syslog.h>

#include "alarm/LocalSyslog.h"

SysLogLogging& SysLogLogging::instance() {
  static SysLogLogging logging;
  return logging;
}

SysLogLogging::SysLogLogging() { LocalSyslog::instance().open("", LOG_NDELAY, LOG_LOCAL1); }

SysLogLogging::~SysLogLogging() { LocalSyslog::instance().close(); }

void SysLogLogging::log(int priority, const char* text) {
  std::scoped_lock lock(mutex);
  LocalSyslog::instance().write(priority, text);
}
