// What the TFTP server needs of the service beyond the engine's hooks: whether sending is blocked
// or the service is ending, the serving limit, the DSCP value of TFTP traffic, whether the
// platform has IPv6, and a way to raise the server's alarms. The service implements it; tests
// fake it. Called from the configuration thread, the listen thread and the request workers:
// implementations are thread-safe.
#pragma once

#include "alarm/AlarmValue.h"
#include "tftp/TftpEngineHooks.h"

namespace tftp {

class TftpServerHooks : public TftpEngineHooks {
 public:
  // While true, new read requests are refused with ERROR 3 (a rebuild or a throttle is on).
  [[nodiscard]] virtual bool sendBlocked() = 0;
  // The service is ending: the listen thread stops admitting.
  [[nodiscard]] virtual bool terminating() = 0;
  // "MaximumServingThreadCount": admitted requests that may be outstanding at once.
  [[nodiscard]] virtual unsigned maximumServingCount() = 0;
  // "DSCPForSCCPPhoneConfig" (0-63).
  [[nodiscard]] virtual int dscp() = 0;
  [[nodiscard]] virtual bool ipv6OnPlatform() = 0;
  // Raises alarm of the TFTP catalog with values.
  virtual void raiseAlarm(const char* alarm, AlarmValueVector& values) = 0;
};

}  // namespace tftp
