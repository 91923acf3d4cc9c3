// The base of every alarm monitor (trace, event log, remote syslog): the dispatcher talks to a
// monitor only through these virtual operations. handleEvent runs on the raising thread under
// the alarm library's process-wide mutex; the settings calls come from registration and
// re-reads under the same mutex. A monitor must not raise alarms from these calls.
#pragma once

#include <string>

#include "alarm/AlarmDefStruct.h"

class AlarmMonitorBase {
 public:
  static constexpr int kSourceNameSize = 81;  // 80 characters and the terminator

  explicit AlarmMonitorBase(const char* sourceName);
  virtual ~AlarmMonitorBase() = default;
  AlarmMonitorBase(const AlarmMonitorBase&) = delete;
  AlarmMonitorBase& operator=(const AlarmMonitorBase&) = delete;

  // Delivers one occurrence; the library always passes null as the second argument.
  virtual void handleEvent(AlarmDefStruct& alarmDefStruct, const char* alarmDefinitionXML) = 0;
  virtual void ServerName(const char*) {}
  virtual void AlternateLogSettings(bool) {}
  virtual bool IsServerNameRequired() { return false; }
  virtual bool IsAlternateSyslogSettingsRequired() { return false; }
  // The monitor's five configured server strings.
  virtual void ServerName(std::string*) {}
  // Whether occurrences of undefined catalogs or alarms reach this monitor.
  virtual bool AllowUnknownAlarms() const { return true; }

  const char* sourceName() const { return m_sourceName; }

 protected:
  char m_sourceName[kSourceNameSize] = {};
  char m_monitorName[kSourceNameSize] = {};
};
