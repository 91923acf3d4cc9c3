// The dispatcher's monitor registry, initialisation, delivery and termination. The catalog
// operations are in AlarmInterfaceImplCatalog.cpp.
#include "alarm/AlarmInterfaceImpl.h"

#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "alarm/AlarmMonitorBase.h"
#include "alarm/DOMTreeErrorReport.h"

// Sets up the shared XML parser at construction. If that fails, `parser` stays null and every
// later `doBind` returns 31.
AlarmInterfaceImpl::AlarmInterfaceImpl() { setUpParser(); }

// `doTerminate` guards the XML library shutdown with `mXmlInitialized`, so running it here after
// an explicit terminate does not end the library twice.
AlarmInterfaceImpl::~AlarmInterfaceImpl() { doTerminate(); }

// The configuration pointer is stored before `appId` is checked, so a call that returns 1 for a
// null id still replaces `mPConfigData`. A nonzero result from `SetAppInfo` is passed back
// unchanged, and the identifiers and parameters are then left as they were.
int AlarmInterfaceImpl::doInit(const char* appId, CConfigurationData* pCon) {
  mPConfigData = pCon;
  if (appId == nullptr) {
    return 1;
  }
  if (const int result = mPConfigData->SetAppInfo(appId); result != 0) {
    return result;
  }
  mAppId = appId;
  mNodeId = mPConfigData->nodeId();
  mClusterId = mPConfigData->clusterId();
  // The three run-time parameters take the identifiers the configuration source reports after
  // `SetAppInfo` accepted the id. Any previous parameter objects are replaced.
  pAppIDParam = std::make_unique<AlarmValue>("AppID", mAppId, "App ID");
  pNodeIDParam = std::make_unique<AlarmValue>("NodeID", mNodeId, "Node ID");
  pClusterIDParam = std::make_unique<AlarmValue>("ClusterID", mClusterId, "Cluster ID");
  // A successful `doInit` returns whatever the first monitor read returns, so a failing read still
  // leaves the identifiers set.
  return doReRead();
}

int AlarmInterfaceImpl::doReRead() {
  MonitorMap fresh = mMonitorMap;  // a source that fails early leaves the map as it was
  const int result = mPConfigData->GetMonitorInformation(fresh);
  // The copy is installed whatever `result` says, so any entries the source changed before
  // reporting a failure are kept.
  installMonitors(std::move(fresh));
  return result;
}

// With `bSetMonitor` false, only the caller's map is filled and the registry is untouched. With it
// true, `tempMonitorMap` is ignored and the registry itself is re-read.
int AlarmInterfaceImpl::doReRead(MonitorMap& tempMonitorMap, bool bSetMonitor) {
  if (bSetMonitor) {
    return doReRead();
  }
  return mPConfigData->GetMonitorInformation(tempMonitorMap);
}

int AlarmInterfaceImpl::doReRead(const std::string& dbString) {
  MonitorMap fresh = mMonitorMap;
  const int result = mPConfigData->GetMonitorInformation(fresh, dbString);
  installMonitors(std::move(fresh));
  return result;
}

void AlarmInterfaceImpl::installMonitors(MonitorMap newMap) {
  // A record read afresh does not know which monitor is registered under its name now.
  for (auto& [name, record] : newMap) {
    // Records are matched by name. A name missing from `newMap` loses its registration when the
    // map is replaced. A record object that is the same in both maps already holds its monitor.
    const auto old = mMonitorMap.find(name);
    if (old != mMonitorMap.end() && old->second != record) {
      record->mAlarmMonitor = old->second->mAlarmMonitor.load();
    }
  }
  mMonitorMap = std::move(newMap);
}

int AlarmInterfaceImpl::doRegisterMonitor(AlarmMonitorBase* alarmMonitor, const char* monitorName) {
  if (monitorName == nullptr) {
    return 12;
  }
  if (alarmMonitor == nullptr) {
    return 13;
  }
  // Only names the configuration source supplied can be registered, so an unknown name returns 12
  // just as a null name does.
  const auto it = mMonitorMap.find(monitorName);
  if (it == mMonitorMap.end()) {
    return 12;
  }
  MonitorData& record = *it->second;
  if (record.mAlarmMonitor != nullptr) {
    return 11;
  }
  // The monitor gets its settings before it is stored, so it is configured before `doSend` can
  // reach it.
  if (alarmMonitor->IsServerNameRequired()) {
    alarmMonitor->ServerName(&record.mServer[0]);
  }
  if (alarmMonitor->IsAlternateSyslogSettingsRequired()) {
    alarmMonitor->AlternateLogSettings(record.mEnableAlternativeLog);
  }
  record.mAlarmMonitor = alarmMonitor;
  return 0;
}

int AlarmInterfaceImpl::doUnregisterMonitor(AlarmMonitorBase* alarmMonitor) {
  if (alarmMonitor == nullptr) {
    return 13;
  }
  // Nothing in `doRegisterMonitor` stops one monitor from being registered under two names. Only
  // the first such name in map order is cleared here.
  for (auto& [name, record] : mMonitorMap) {
    if (record->mAlarmMonitor == alarmMonitor) {
      record->mAlarmMonitor = nullptr;
      return 0;
    }
  }
  return 21;
}

void AlarmInterfaceImpl::SetMonitor(MonitorMap& myMonitorMap) {
  for (auto& [name, record] : myMonitorMap) {
    // Null records and names without a registered monitor are skipped.
    AlarmMonitorBase* monitor = record ? record->mAlarmMonitor.load() : nullptr;
    if (monitor == nullptr) {
      continue;
    }
    if (monitor->IsServerNameRequired()) {
      monitor->ServerName(&record->mServer[0]);
    }
    // Every registered monitor gets the alternate-log setting here. Registration, by contrast,
    // hands it only to monitors that ask for it through `IsAlternateSyslogSettingsRequired`.
    monitor->AlternateLogSettings(record->mEnableAlternativeLog);
  }
}

bool AlarmInterfaceImpl::takes(const MonitorData& record, AlarmDefStruct::Severity severity,
                               const std::map<std::string, int>& excluded,
                               const std::string& name) {
  // All four conditions must hold: registered, enabled, a severity at or below the record's
  // configured value, and the monitor's name not in `excluded`.
  return record.mAlarmMonitor != nullptr && record.mMonitorEnabled &&
         severity <= record.mAlarmSeverity && excluded.find(name) == excluded.end();
}

const ParsedAlarmData* AlarmInterfaceImpl::findAlarm(const std::string& catalogId,
                                                     const char* alarmName, int& result) const {
  const auto catalog = mAlarmCatalogMap.find(catalogId);
  if (catalog == mAlarmCatalogMap.end()) {
    result = 32;
    return nullptr;
  }
  // A null alarm name is looked up as the empty string, which matches a catalog entry that had no
  // Name attribute.
  const auto alarm = catalog->second->mAlarmMap.find(alarmName != nullptr ? alarmName : "");
  if (alarm == catalog->second->mAlarmMap.end()) {
    result = 34;
    return nullptr;
  }
  result = 0;
  return alarm->second.get();
}

bool AlarmInterfaceImpl::anyMonitorTakes(const ParsedAlarmData& alarm) const {
  for (const auto& [name, record] : mMonitorMap) {
    if (takes(*record, alarm.m_severity, alarm.m_routeListMap, name)) {
      return true;
    }
  }
  return false;
}

int AlarmInterfaceImpl::getAlarmIfWillTrace(const std::string& catalogId, const char* alarmName,
                                            AlarmDefStruct& destParsedAlarmData,
                                            ParamListMap& pParamListMap,
                                            AlarmDefStruct::Severity severity) const {
  int result = 0;
  const ParsedAlarmData* alarm = findAlarm(catalogId, alarmName, result);
  if (alarm == nullptr) {
    return result;
  }
  // `AlarmDefStruct::Null` means the sender asked for no severity, so the catalog's severity is
  // used instead.
  destParsedAlarmData.severity = severity == AlarmDefStruct::Null ? alarm->m_severity : severity;
  // The pre-check judges by the catalog's severity, whatever the sender asked for.
  if (!anyMonitorTakes(*alarm)) {
    return 43;
  }
  // These are pointers into strings owned by the bound catalog. They stay valid only until
  // `doUnBind` or `doTerminate` erases that catalog.
  destParsedAlarmData.strDescription = alarm->m_strDescription.c_str();
  destParsedAlarmData.strExplanation = alarm->m_strExplanation.c_str();
  destParsedAlarmData.strRecommendedAction = alarm->m_strRecommendedAction.c_str();
  destParsedAlarmData.strKeyParameter = alarm->m_strKeyParameter.c_str();
  for (const auto& [name, declaration] : alarm->m_paramListMap) {
    // The declarations stay owned by the catalog. The caller's map receives only raw pointers,
    // with the same lifetime as the strings above.
    pParamListMap.emplace(name, declaration.get());
  }
  for (const auto& [name, one] : alarm->m_routeListMap) {
    destParsedAlarmData.mRouteListMap.emplace(name, 1);
  }
  destParsedAlarmData.strSubFacility = alarm->m_strSubFacility;
  destParsedAlarmData.bAlternateLogMonitorPresent = alarm->m_bAlternateLogMonitorPresent;
  return 0;
}

bool AlarmInterfaceImpl::willTrace(const std::string& catalogId, const char* alarmId) const {
  int result = 0;
  const ParsedAlarmData* alarm = findAlarm(catalogId, alarmId, result);
  return alarm != nullptr && anyMonitorTakes(*alarm);
}

int AlarmInterfaceImpl::doSend(AlarmDefStruct& alarmDefStruct, std::string&,
                               bool bDefinitionError) {
  for (const auto& [name, record] : mMonitorMap) {
    AlarmMonitorBase* monitor = record->mAlarmMonitor;
    if (monitor == nullptr) {
      continue;
    }
    // For a definition error, each monitor decides only through `AllowUnknownAlarms`, and the
    // enabled flag, severity and route exclusions are not consulted. Otherwise the same test as
    // the pre-check is used, but with the occurrence's own severity.
    const bool deliver = bDefinitionError ? monitor->AllowUnknownAlarms()
                                          : takes(*record, alarmDefStruct.severity,
                                                  alarmDefStruct.mRouteListMap, name);
    if (deliver) {
      monitor->handleEvent(alarmDefStruct, nullptr);
    }
  }
  // The result is 0 whether or not any monitor received the occurrence.
  return 0;
}

int AlarmInterfaceImpl::doTerminate() {
  mMonitorMap.clear();
  mAlarmCatalogMap.clear();
  pAppIDParam.reset();
  pNodeIDParam.reset();
  pClusterIDParam.reset();
  // The parser and its error handler are released before `XMLPlatformUtils::Terminate`, because
  // XML library objects must not outlive the library. Nothing sets the parser up again, so a
  // `doBind` after this returns 31.
  parser.reset();
  errorHandler.reset();
  if (mXmlInitialized) {
    mXmlInitialized = false;
    xercesc::XMLPlatformUtils::Terminate();
  }
  mPConfigData = nullptr;
  mAppId.clear();
  mNodeId.clear();
  mClusterId.clear();
  return 0;
}
