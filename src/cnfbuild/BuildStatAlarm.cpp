// The "BuildStat" alarm and the group-change abort of long builds.
#include "cnfbuild/BuildStatAlarm.h"

#include "notify/CQtftpChangeNotifyServer.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/ServiceAlarms.h"

AlarmValueVector buildStatValues(const BuildStatistics& statistics) {
  using Kind = BuildStatistics::Kind;
  // TotalTime is the sum of the five per-kind times, not a separately measured span: units 120,
  // devices 300, softkeys 10, dial rules 5 and policies 15 give 450.
  const int totalTime = statistics.time(Kind::Units) + statistics.time(Kind::Devices) +
                        statistics.time(Kind::Softkeys) + statistics.time(Kind::Dialrules) +
                        statistics.time(Kind::FeatureControlPolicies);
  AlarmValueVector values;
  values.emplace_back("DeviceCount", statistics.count(Kind::Devices));
  values.emplace_back("DeviceTime", statistics.time(Kind::Devices));
  values.emplace_back("UnitCount", statistics.count(Kind::Units));
  values.emplace_back("UnitTime", statistics.time(Kind::Units));
  values.emplace_back("SoftkeyCount", statistics.count(Kind::Softkeys));
  values.emplace_back("SoftkeyTime", statistics.time(Kind::Softkeys));
  values.emplace_back("FeatureControlPolicyCount", statistics.count(Kind::FeatureControlPolicies));
  values.emplace_back("FeatureControlPolicyTime", statistics.time(Kind::FeatureControlPolicies));
  values.emplace_back("DialruleCount", statistics.count(Kind::Dialrules));
  values.emplace_back("DialruleTime", statistics.time(Kind::Dialrules));
  values.emplace_back("TotalTime", totalTime);
  values.emplace_back("BuildStatus", "Completed");
  return values;
}

// Always reads the process-wide statistics instance, so every caller reports the same accumulated
// figures.
void SendBuildStatAlarm() {
  AlarmValueVector values = buildStatValues(BuildStatistics::instance());
  serviceAlarms().raise(ServiceAlarms::Catalog::Tftp, "BuildStat", values);
}

bool groupChangePending() { return CQtftpChangeNotifyServer::instance()->groupChange(); }

bool abortForGroupChange(bool groupChangePending, const char* abortFormat, int countSoFar,
                         const std::function<void()>& sendAlarm) {
  // With no pending change the build goes on, and nothing is counted, traced or raised.
  if (!groupChangePending) {
    return false;
  }
  // The abort is counted before the trace, so the traced count already includes this abort.
  const int aborts = BuildStatistics::instance().addAbort();
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, abortFormat, countSoFar, aborts);
  // The alarm is raised on every abort, so a build that gives way still reports the statistics it
  // gathered so far.
  sendAlarm();
  return true;
}
