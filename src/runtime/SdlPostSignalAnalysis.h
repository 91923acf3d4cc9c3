// The post-signal analysis hook asked after every handled signal: whether to raise an alarm
// from it. Switched off in this system (will_post_signal_analysis answers false).
#pragma once

#include <string>

bool will_post_signal_analysis();
bool post_signal_analysis(void* process, const std::string& state, const std::string& signalName,
                          const std::string& sender, const std::string& destination,
                          std::string& alarmMessage, std::string& alarmClass,
                          std::string& alarmName, std::string& alarmSeverity);
