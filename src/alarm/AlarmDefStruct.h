// One alarm occurrence as the monitors receive it: catalog, name, severity, time, the catalog's
// texts (pointers into the bound catalog), the parameter values (borrowed from the sender) and
// the monitors the alarm's routing excludes. Built on the sending thread's stack for the
// duration of one send; monitors copy what they keep.
#pragma once

#include <ctime>
#include <map>
#include <string>

#include "alarm/AlarmValue.h"

struct AlarmDefStruct {
  enum Severity {
    Emergency = 0,
    Alert = 1,
    Critical = 2,
    Error = 3,
    Warning = 4,
    Notice = 5,
    Information = 6,
    Debug = 7,
    Null = 8,  // asks for the catalog entry's severity
  };

  static constexpr int kNameSize = 51;  // 50 characters and the terminator

  char strCatalog[kNameSize] = {};
  char strName[kNameSize] = {};
  Severity severity = Null;
  std::time_t lTimeStamp = 0;
  const char* strDescription = nullptr;
  const char* strExplanation = nullptr;
  const char* strRecommendedAction = nullptr;
  std::string strSubFacility;
  bool bAlternateLogMonitorPresent = false;
  const char* strKeyParameter = nullptr;
  AlarmValuePtrVector vParams;
  std::map<std::string, int> mRouteListMap;
};
