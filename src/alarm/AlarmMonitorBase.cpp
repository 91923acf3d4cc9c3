// The source name every monitor keeps from its construction.
// The virtual defaults live in the header; see it for the threads that call a monitor.
#include "alarm/AlarmMonitorBase.h"

#include "alarm/AlarmUtility.h"

AlarmMonitorBase::AlarmMonitorBase(const char* sourceName) {
  AlarmUtility().safeStrCpy(m_sourceName, sourceName, kSourceNameSize);
}
