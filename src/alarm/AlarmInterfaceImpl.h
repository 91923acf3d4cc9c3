// The one dispatcher behind the static AlarmInterface API: the bound catalogs, the registry of
// the monitors configured for this node (settings and the monitor registered under each name),
// the three run-time parameters, and the delivery of occurrences to the monitors that take
// them. It has no lock of its own: every operation runs under the AlarmInterface mutex.
#pragma once

#include <memory>
#include <string>

#include "alarm/AlarmDefStruct.h"
#include "alarm/CConfigurationData.h"
#include "alarm/CatalogAlarms.h"

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class XercesDOMParser;
class DOMDocument;
class DOMNode;
XERCES_CPP_NAMESPACE_END

class AlarmMonitorBase;
class DOMTreeErrorReport;

class AlarmInterfaceImpl {
 public:
  static constexpr const char* kCatalogFolder = "/usr/local/vx/conf/vxmservice/alarmcatalog/";
  static constexpr size_t kPathBufferSize = 500;

  AlarmInterfaceImpl();
  ~AlarmInterfaceImpl();
  AlarmInterfaceImpl(const AlarmInterfaceImpl&) = delete;
  AlarmInterfaceImpl& operator=(const AlarmInterfaceImpl&) = delete;

  int doInit(const char* appId, CConfigurationData* pCon);
  int doReRead();
  int doReRead(MonitorMap& tempMonitorMap, bool bSetMonitor);
  // One change record (CDBString text).
  int doReRead(const std::string& dbString);
  int doRegisterMonitor(AlarmMonitorBase* alarmMonitor, const char* monitorName);
  int doUnregisterMonitor(AlarmMonitorBase* alarmMonitor);
  // Makes `newMap` the registry (keeping the monitors registered now) and hands the registered
  // monitors their settings.
  void installMonitors(MonitorMap newMap);
  void SetMonitor(MonitorMap& myMonitorMap);
  const MonitorMap& monitors() const { return mMonitorMap; }
  CConfigurationData* configData() const { return mPConfigData; }

  // Catalogs.
  int doBind(const char* catalogId);
  int doUnBind(const char* catalogId);
  int findCatalog(const char* catalogId) const;
  std::string getAlarm(const std::string& catalogId, const char* alarmName, int* iRetCode) const;

  // Dispatch.
  int getAlarmIfWillTrace(const std::string& catalogId, const char* alarmName,
                          AlarmDefStruct& destParsedAlarmData, ParamListMap& pParamListMap,
                          AlarmDefStruct::Severity severity) const;
  bool willTrace(const std::string& catalogId, const char* alarmId) const;
  int doSend(AlarmDefStruct& alarmDefStruct, std::string& alarmDefinitionXML,
             bool bDefinitionError);
  int doTerminate();

  AlarmValue* appIdParam() const { return pAppIDParam.get(); }
  AlarmValue* nodeIdParam() const { return pNodeIDParam.get(); }
  AlarmValue* clusterIdParam() const { return pClusterIDParam.get(); }

 private:
  const ParsedAlarmData* findAlarm(const std::string& catalogId, const char* alarmName,
                                   int& result) const;
  bool anyMonitorTakes(const ParsedAlarmData& alarm) const;
  static bool takes(const MonitorData& record, AlarmDefStruct::Severity severity,
                    const std::map<std::string, int>& excluded, const std::string& name);

  int parseCatalog(const char* catalogId, const std::string& bytes);
  int readXMLData(xercesc::DOMDocument* pDoc, const char* catalogId);
  int readCatalogData(xercesc::DOMNode* pCatalogNode, const char* catalogId);
  int readAlarmNameSeverity(xercesc::DOMNode* pSeverityNode, ParsedAlarmData* alarm,
                            std::string& strAlarmName);
  int readParameters(xercesc::DOMNode* pParamListNode, ParsedAlarmData* alarm);
  int readRoutingList(xercesc::DOMNode* pRoutingListNode, ParsedAlarmData* alarm);
  int readStatedDefn(xercesc::DOMNode* pSingleAlarmNode, ParsedAlarmData* alarm);
  void setUpParser();

  MonitorMap mMonitorMap;
  std::map<std::string, std::unique_ptr<CatalogAlarms>> mAlarmCatalogMap;
  std::string mAppId;
  std::string mNodeId;
  std::string mClusterId;
  std::unique_ptr<AlarmValue> pAppIDParam;
  std::unique_ptr<AlarmValue> pNodeIDParam;
  std::unique_ptr<AlarmValue> pClusterIDParam;
  CConfigurationData* mPConfigData = nullptr;  // borrowed

  std::unique_ptr<DOMTreeErrorReport> errorHandler;
  std::unique_ptr<xercesc::XercesDOMParser> parser;
  bool mXmlInitialized = false;  // this object began the XML library's use and must end it
};
