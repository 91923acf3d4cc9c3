// The alarm monitor that writes every occurrence it receives to the local system log (facility
// local4, the severity as level) as one line with a sequence number, the host name, the UTC
// time stamp, the facility, the severity, the alarm name, the parameters and the description.
// Registered as "Event Log". Writes on the raising thread, or, in queue mode, hands the line
// to a writer thread of its own. handleEvent runs under the alarm mutex and m_cs.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "alarm/AlarmLineFormat.h"
#include "alarm/AlarmMonitorBase.h"

// One queued line.
struct EvenyLogAlarmStruct {
  static constexpr int kLineSize = 2048;
  char strBuf[kLineSize] = {};
  AlarmDefStruct::Severity severity = AlarmDefStruct::Debug;
};

class EventLogAlarmMonitor : public AlarmMonitorBase {
 public:
  static constexpr int kBodySize = 1025;
  static constexpr int kAlertDetailLimit = 824;
  static constexpr int kHostNameSize = 256;

  EventLogAlarmMonitor(const char* _SourceName, bool bSpawnThread);
  // Unregisters itself, stops the writer thread and drops the lines still queued.
  ~EventLogAlarmMonitor() override;

  void handleEvent(AlarmDefStruct& alarmDefStruct, const char* alarmDefinitionXML) override;

  void FacilityName(const char*);
  void SubFacilityName(const char* SubFacilityName_);
  const char* SubFacilityName() const { return m_SubFacilityName; }
  const char* hostName() const { return m_HostName; }
  // 1 with the host's (domain-qualified) name in DeviceID, 0 when it cannot be read.
  static int GetHostName(char* DeviceID);
  static void AlarmThreadProc(EventLogAlarmMonitor* pParameter);

 private:
  static void writeLine(const char* line, AlarmDefStruct::Severity severity);

  std::mutex m_cs;  // held for the whole of handleEvent
  char m_FacilityName[alarm_line::kFacilityNameSize] = {};
  char m_SubFacilityName[alarm_line::kFacilityNameSize] = {};
  int LogCnt = 0;  // guarded by m_cs

  std::mutex mMutex;
  std::condition_variable mSignalNotification;                       // bound to mMutex
  bool mStopThread = false;                                          // guarded by mMutex
  bool mThreadStopped = false;                                       // guarded by mMutex
  std::deque<std::unique_ptr<EvenyLogAlarmStruct>> pendingMessages;  // guarded by mMutex

  // Constant after construction.
  const bool mbSpawnThread;
  char m_HostName[kHostNameSize] = {};
  std::thread mThread;
};
