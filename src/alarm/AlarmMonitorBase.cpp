// The source name every monitor keeps from its construction.
#include "alarm/AlarmMonitorBase.h"

#include "alarm/AlarmUtility.h"

AlarmMonitorBase::AlarmMonitorBase(const char* sourceName) {
  AlarmUtility().safeStrCpy(m_sourceName, sourceName, kSourceNameSize);
}
