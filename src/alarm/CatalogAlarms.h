// The parsed form of one bound alarm catalog: every alarm's severity, texts, declared
// parameters and routing. Built by the dispatcher's bind and read under the alarm mutex; the
// occurrences of a send point into these strings while the catalog stays bound.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "alarm/AlarmDefStruct.h"
#include "alarm/AlarmValue.h"

// One declared parameter: its display text and the type a sender's value must have.
struct AlarmValueStaticData {
  std::string mParamNameText;
  ParamType mParamType = String;
};

using ParamListMap = std::map<std::string, const AlarmValueStaticData*>;

// One alarm definition.
struct ParsedAlarmData {
  AlarmDefStruct::Severity m_severity = AlarmDefStruct::Debug;
  std::string m_strDescription;
  std::string m_strSubFacility;
  bool m_bAlternateLogMonitorPresent = false;
  std::string m_strKeyParameter;
  std::map<std::string, std::unique_ptr<AlarmValueStaticData>> m_paramListMap;
  std::map<std::string, int> m_routeListMap;  // monitors that must not receive the alarm
  std::string m_strExplanation;
  std::string m_strRecommendedAction;
};

// One bound catalog.
struct CatalogAlarms {
  std::string alarmCatalogName;  // never filled
  std::map<std::string, std::unique_ptr<ParsedAlarmData>> mAlarmMap;

  void addAlarm(const std::string&, const std::string&) {}
};
