// The alarm monitor that writes every occurrence it receives into the application trace as one
// layer line tagged "Alarm" plus the device's address or name. Registered as "SDI"; its
// handleEvent runs on the raising thread under the alarm mutex.
#pragma once

#include "alarm/AlarmMonitorBase.h"

class SDIAlarmMonitor : public AlarmMonitorBase {
 public:
  static constexpr int kTextSize = 1501;
  static constexpr int kTagSize = 139;

  explicit SDIAlarmMonitor(const char* sourceName) : AlarmMonitorBase(sourceName) {}
  // Unregisters itself; a second unregistration after the owner's does nothing.
  ~SDIAlarmMonitor() override;

  void handleEvent(AlarmDefStruct& alarmDefStruct, const char* alarmDefinitionXML) override;
};
