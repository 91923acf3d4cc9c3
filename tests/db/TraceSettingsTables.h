// The tables the trace settings are read from (process nodes, their parameters and services,
// service types, devices), as the tests of the settings' readers create them in their database.
#pragma once

#include <string>
#include <vector>

namespace qtftp::test {

inline std::vector<std::string> traceSettingsTables() {
  return {
      "create table ProcessNode (pkid varchar(36), Name varchar(255))",
      "create table ProcessConfig (pkid varchar(36), fkProcessNode varchar(36), tkService "
      "integer, ParamName varchar(50), ParamValue varchar(255))",
      "create table ProcessNodeService (pkid varchar(36), fkProcessNode varchar(36), tkService "
      "integer, Enable integer, TraceLevel integer, UserCategories integer, NumFiles integer, "
      "NumLines integer, NumMinutes integer, MaxFileSize integer, IncludeNonDeviceTraces "
      "integer, DeviceTypeMonitorFlag integer, DeviceNameMonitorFlag integer, FileTraceFlag "
      "integer, OutputDebugStringFlag integer)",
      "create table TypeService (enum integer, Name varchar(50), traceName varchar(50), "
      "FileName varchar(255))",
      "create table Device (pkid varchar(36), Name varchar(129), DeviceLevelTraceFlag integer)"};
}

}  // namespace qtftp::test
