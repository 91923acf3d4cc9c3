// The "BuildStat" alarm with the builder's statistics, and the rule by which a long build gives
// way to a pending group change. The full build, the device builds and the builds of all files of
// a group kind call them on the configuration thread; request-time device builds on the TFTP and
// HTTP request threads.
#pragma once

#include "alarm/AlarmValue.h"

#include <functional>

class BuildStatistics;

// The trace of a build of all units given up for a group change (unit count, abort count).
inline constexpr const char* kUnitBuildAbortFormat =
    "Aborting Build After(%d) Units, GROUP_BUILD in the Queue. Abort Count(%d)";

// The twelve parameters of "BuildStat" in their order: the counts and times of devices, units,
// softkey templates, feature control policies and dial plans, "TotalTime" (their five times) and
// "BuildStatus" "Completed". The service profiles are not part of it.
AlarmValueVector buildStatValues(const BuildStatistics& statistics);

// Raises "BuildStat" in the TFTP catalog with the service's statistics.
void SendBuildStatAlarm();

// Whether a group change waits in the change-notification event list.
bool groupChangePending();

// The test before each file of a long build and once after the last: with a group change
// pending, counts an abort, traces abortFormat with countSoFar and the new abort count, raises
// "BuildStat" (through sendAlarm, which tests replace) and returns true (the build stops); else
// false.
bool abortForGroupChange(bool groupChangePending, const char* abortFormat, int countSoFar,
                         const std::function<void()>& sendAlarm = SendBuildStatAlarm);
