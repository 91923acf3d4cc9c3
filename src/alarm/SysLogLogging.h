// The alarm library's local system-log writer: one per process (instance()), which opens the
// local system log once (empty identity, LOG_NDELAY, default facility local1) and supplies the
// lock that every local system-log write of the library holds, so that lines of different
// writers never interleave. Lock order: the alarm mutex, a monitor's lock, then `mutex`.
#pragma once

#include <mutex>

class SysLogLogging {
 public:
  static SysLogLogging& instance();

  // Writes `text` with `priority` (facility and level) while holding `mutex`.
  void log(int priority, const char* text);

  std::mutex mutex;

  SysLogLogging(const SysLogLogging&) = delete;
  SysLogLogging& operator=(const SysLogLogging&) = delete;

 private:
  SysLogLogging();
  ~SysLogLogging();
};
