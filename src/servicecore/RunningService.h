// What the builders ask of the running service object: its exception policy (which may end the
// process while "ExitOnException" holds), the trust-list reset flags it keeps in the database,
// and whether it holds built configuration files. The service installs itself at start-up;
// until then nothing is done and no file is held, as before a service object exists (tools and
// tests). Any thread.
#pragma once

#include <memory>

namespace odbc {
class SQLException;
}

class RunningService {
 public:
  virtual ~RunningService() = default;
  // The database's failure, then as below.
  virtual void handleException(const odbc::SQLException& e) = 0;
  virtual void handleException() = 0;
  // Global setting 57 (trust-list recovery) or 58 (restart for this node's redistributed
  // certificate) in the database: 1 becomes 0; 0 becomes 1 for 58 only.
  virtual void updateITLresetNotifyDB(int globalsettingEnumValue) = 0;
  // The cache of built configuration files holds at least one file.
  [[nodiscard]] virtual bool configFilesCached() = 0;
};
using RunningServicePtr = std::unique_ptr<RunningService>;

// The installed service, or the stand-in that does nothing and holds nothing. Any thread.
[[nodiscard]] RunningService& runningService();
// Start-up, before any build: the service object replaces the stand-in.
void installRunningService(RunningServicePtr service);
