// The alarm library's static API, its result codes and failure messages, and raising an alarm.
// Every operation takes the one process-wide mutex (reRead reads outside it); see the header.
#include "alarm/AlarmInterface.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "alarm/AlarmInterfaceImpl.h"
#include "alarm/AlarmUtility.h"
#include "alarm/CatalogAlarms.h"
#include "alarm/SysLogLogging.h"

// Serialises every static call, every object call and every send, including each monitor's
// handling; only the no-argument reRead releases it during its slow read.
std::mutex AlarmInterface::mAlarmInterfaceMutex;
// Set only by a successful init and reset by terminate, so it is null whenever m_bInitialized is
// false.
std::unique_ptr<AlarmInterfaceImpl> AlarmInterface::mAlarmInterfaceImpl;
// Atomic because reRead tests it before taking the mutex.
std::atomic<bool> AlarmInterface::m_bInitialized{false};

namespace {

// logEventf formats into this many bytes, so vsnprintf cuts a message to 254 characters plus the
// terminator.
constexpr int kMessageSize = 255;
constexpr int kMarkedNameSize = 70;

// The target is one of AlarmDefStruct's fixed name fields, so the copy is bounded by kNameSize.
void setName(char* field, const std::string& text) {
  AlarmUtility().safeStrCpy(field, text.c_str(), AlarmDefStruct::kNameSize);
}

// "<prefix><name>" as the send marks a value, cut as its 70-character buffer cuts it.
std::string marked(const char* prefix, const char* name) {
  char buffer[kMarkedNameSize] = {};
  const AlarmUtility util;
  util.safeStrCpy(buffer, prefix, kMarkedNameSize);
  util.safeStrCat(buffer, name, kMarkedNameSize);
  return buffer;
}

// Compares each caller value with the alarm's declarations and renames it as the monitors
// should see it.
void markValue(AlarmValue& value, const ParamListMap& declarations) {
  // The lookup uses the caller's parameter name, which leads to three cases: undeclared, declared
  // with the same type, or declared with another type.
  const auto declared = declarations.find(value.getAlarmParamName());
  if (declared == declarations.end()) {
    const std::string name = marked("UNKNOWN_PARAMNAME:", value.getAlarmParamName());
    // Both the name and its display text take the marker, so monitors see the unknown name under
    // either.
    value.setAlarmParamName(name.c_str());
    value.setAlarmParamNameText(name.c_str());
  } else if (declared->second->mParamType == value.getAlarmValueType()) {
    // On a type match only the display text comes from the declaration; the caller's name stays as
    // it is.
    value.setAlarmParamNameText(declared->second->mParamNameText.c_str());
  } else {
    // On a type mismatch the marker wraps the declared display text, not the caller's name.
    const std::string name = marked("UNKNOWN_PARAMTYPE:", declared->second->mParamNameText.c_str());
    value.setAlarmParamName(name.c_str());
    value.setAlarmParamNameText(name.c_str());
  }
}

}  // namespace

void AlarmInterface::logEvent(int level, const char* errorText) {
  // The level is ORed with the LOCAL4 facility, so callers pass a bare priority such as LOG_ERR.
  SysLogLogging::instance().log(LOG_LOCAL4 | level, errorText);
}

void AlarmInterface::logEventf(const char* format, ...) {
  char message[kMessageSize] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  logEvent(LOG_ERR, message);
}

int AlarmInterface::init(const char* appId, CConfigurationData* pCon) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  // The null check comes before the initialised check, so a null pCon returns kInvalidConfigObject
  // even after a successful init.
  if (pCon == nullptr) {
    logEvent(LOG_ERR, "Alarm Interface initialization failed: Invalid Config Object");
    return kInvalidConfigObject;
  }
  if (m_bInitialized) {
    return kAlreadyInitialized;
  }
  // A database exception out of the settings read leaves no half-made dispatcher behind.
  auto impl = std::make_unique<AlarmInterfaceImpl>();
  const int result = impl->doInit(appId, pCon);
  if (result != 0) {
    logEventf("Alarm Interface initialization failed: %d App is %s", result,
              appId != nullptr ? appId : "");
    return result;
  }
  // The dispatcher is published only after doInit returns 0, so a failed init leaves the library
  // uninitialised and can be retried.
  mAlarmInterfaceImpl = std::move(impl);
  m_bInitialized = true;
  return kOk;
}

int AlarmInterface::bind(const char* catalogId) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  if (!m_bInitialized) {
    return kNotInitialized;
  }
  const int result = mAlarmInterfaceImpl->doBind(catalogId);
  if (result != 0) {
    logEventf("Alarm Interface bind failed for catalog: %d %s", result,
              catalogId != nullptr ? catalogId : "");
  }
  return result;
}

int AlarmInterface::unBind(const char* catalogId) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  return m_bInitialized ? mAlarmInterfaceImpl->doUnBind(catalogId) : kNotInitialized;
}

int AlarmInterface::registerMonitor(AlarmMonitorBase* alarmMonitor, const char* monitorName) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  if (!m_bInitialized) {
    return kNotInitialized;
  }
  const int result = mAlarmInterfaceImpl->doRegisterMonitor(alarmMonitor, monitorName);
  // Result 11 goes back to the caller like any other result, but it is not logged.
  if (result != 0 && result != 11) {
    logEventf("Alarm Interface Monitor Registration failed: %d for Monitor %s", result,
              monitorName != nullptr ? monitorName : "");
  }
  return result;
}

int AlarmInterface::unregisterMonitor(AlarmMonitorBase* alarmMonitor) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  return m_bInitialized ? mAlarmInterfaceImpl->doUnregisterMonitor(alarmMonitor) : kNotInitialized;
}

int AlarmInterface::reRead() {
  if (!m_bInitialized) {
    return kNotInitialized;
  }
  // The read may take long (database, name resolution): it runs without the mutex into fresh
  // records, which are installed under the mutex, so a send sees old or new settings whole.
  MonitorMap fresh;
  CConfigurationData* source = nullptr;
  {
    std::scoped_lock lock(mAlarmInterfaceMutex);
    // The current monitors are copied as the starting point for the read, and the source pointer
    // is taken under the mutex.
    fresh = mAlarmInterfaceImpl->monitors();
    source = mAlarmInterfaceImpl->configData();
  }
  // Sends keep running on the installed records while this read runs.
  const int result = source->GetMonitorInformation(fresh);
  if (result != 0) {
    return result;
  }
  std::scoped_lock lock(mAlarmInterfaceMutex);
  // The flag is tested again because terminate may have run during the read; in that case the
  // fresh records are dropped.
  if (!m_bInitialized) {
    return kNotInitialized;
  }
  mAlarmInterfaceImpl->installMonitors(std::move(fresh));
  MonitorMap& installed = const_cast<MonitorMap&>(mAlarmInterfaceImpl->monitors());
  // SetMonitor receives the map that is now installed, not the moved-from local.
  mAlarmInterfaceImpl->SetMonitor(installed);
  return kOk;
}

int AlarmInterface::reRead(const std::string& dbString) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  if (!m_bInitialized) {
    return kNotInitialized;
  }
  const std::string record = dbString;  // the configuration source reads its own copy
  return mAlarmInterfaceImpl->doReRead(record);
}

int AlarmInterface::terminate() {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  if (!m_bInitialized) {
    return kNotInitialized;
  }
  // The dispatcher is destroyed and the flag cleared whatever doTerminate returns.
  const int result = mAlarmInterfaceImpl->doTerminate();
  mAlarmInterfaceImpl.reset();
  m_bInitialized = false;
  return result;
}

// If this returns early, m_catalogName stays empty, so hasCatalog is false and every later send
// returns kNotSent.
AlarmInterface::AlarmInterface(const char* catalogId) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  if (!m_bInitialized) {
    logEvent(LOG_ERR, "Alarm Interface not initialized");
    return;
  }
  const int result = mAlarmInterfaceImpl->findCatalog(catalogId);
  if (result != 0) {
    logEventf("Unknown Alarm Catalog %d %s", result, catalogId != nullptr ? catalogId : "");
    return;
  }
  // These three keys are refused by setAppInfo, so application parameters cannot shadow them.
  mStdRunTimeParametersMap["AppID"] = mAlarmInterfaceImpl->appIdParam();
  mStdRunTimeParametersMap["NodeID"] = mAlarmInterfaceImpl->nodeIdParam();
  mStdRunTimeParametersMap["ClusterID"] = mAlarmInterfaceImpl->clusterIdParam();
  // The name is set last, so it is set only once the catalog has been found.
  m_catalogName = catalogId;
}

AlarmInterface::~AlarmInterface() {
  mAppRunTimeParametersMap.clear();
  mStdRunTimeParametersMap.clear();
}

int AlarmInterface::send(const char* alarmId, AlarmDefStruct::Severity severity,
                         AlarmValueVector& vAlarmValue) {
  AlarmValuePtrVector pointers;
  // Only pointers are collected, so markValue renames the caller's own elements in place.
  pointers.reserve(vAlarmValue.size());
  for (auto& value : vAlarmValue) {
    pointers.push_back(&value);
  }
  return sendPointers(alarmId, severity, pointers);
}

int AlarmInterface::send(const char* alarmId, AlarmDefStruct::Severity severity,
                         AlarmValuePtrVector& vAlarmValue) {
  return sendPointers(alarmId, severity, vAlarmValue);
}

int AlarmInterface::sendPointers(const char* alarmId, AlarmDefStruct::Severity severity,
                                 AlarmValuePtrVector& values) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  // After terminate an object still holds its catalog name but the dispatcher is gone.
  if (alarmId == nullptr || alarmId[0] == '\0' || !hasCatalog() || !m_bInitialized) {
    doBackupSend(alarmId, values);
    return kNotSent;
  }
  try {
    return doPreSend(alarmId, severity, values);
  } catch (...) {
    doBackupSend(alarmId, values);
    return kOk;
  }
}

int AlarmInterface::doPreSend(const char* alarmId, AlarmDefStruct::Severity severity,
                              AlarmValuePtrVector& vAlarmValue) {
  AlarmDefStruct occurrence;
  ParamListMap declarations;
  // The reserve covers the caller's values and both parameter maps, so the pushes below never
  // reallocate.
  occurrence.vParams.reserve(vAlarmValue.size() + mStdRunTimeParametersMap.size() +
                             mAppRunTimeParametersMap.size());
  const int found = mAlarmInterfaceImpl->getAlarmIfWillTrace(m_catalogName, alarmId, occurrence,
                                                             declarations, severity);
  // Result 43 ends the send with kOk before a timestamp or names are filled in.
  if (found == 43) {
    return kOk;
  }
  occurrence.lTimeStamp = std::time(nullptr);
  // Any other nonzero result still sends, flagged as a definition error with severity Error and
  // the values left unmarked.
  const bool definitionError = found != 0;
  if (!definitionError) {
    setName(occurrence.strCatalog, m_catalogName);
    setName(occurrence.strName, alarmId);
    for (AlarmValue* value : vAlarmValue) {
      markValue(*value, declarations);
      occurrence.vParams.push_back(value);
    }
  } else {
    // For example, result 32 on catalog "pump" gives strCatalog "UNKNOWN_CATALOG:pump"; result 34
    // on alarm "Hot" gives strName "UNKNOWN_ALARM:Hot".
    setName(occurrence.strCatalog,
            found == 32 ? "UNKNOWN_CATALOG:" + m_catalogName : m_catalogName);
    setName(occurrence.strName, found == 34 ? std::string("UNKNOWN_ALARM:") + alarmId : alarmId);
    occurrence.severity = AlarmDefStruct::Error;
    occurrence.vParams.insert(occurrence.vParams.end(), vAlarmValue.begin(), vAlarmValue.end());
  }
  // The standard parameters follow the caller's values in key order (AppID, ClusterID, NodeID),
  // and the application parameters come after them.
  for (const auto& [name, value] : mStdRunTimeParametersMap) {
    occurrence.vParams.push_back(value);
  }
  for (const auto& [name, value] : mAppRunTimeParametersMap) {
    occurrence.vParams.push_back(value.get());
  }
  std::string unused;
  return mAlarmInterfaceImpl->doSend(occurrence, unused, definitionError);
}

bool AlarmInterface::willTrace(const char* alarmId) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  if (alarmId == nullptr || alarmId[0] == '\0' || !hasCatalog() || !m_bInitialized) {
    return false;
  }
  return mAlarmInterfaceImpl->willTrace(m_catalogName, alarmId);
}

int AlarmInterface::setAppInfo(const AlarmValue& alarmValue, const char* paramNameText,
                               const char*) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  if (!hasCatalog() || !m_bInitialized) {
    return kNotInitialized;
  }
  const std::string key = alarmValue.getAlarmParamName();
  // A name already used by a standard or application parameter is logged and refused with 51,
  // leaving the existing value in place.
  if (mStdRunTimeParametersMap.count(key) != 0 || mAppRunTimeParametersMap.count(key) != 0) {
    logEvent(LOG_ERR, "Alarm Interface SetAppInfo failed: Param already exist");
    return 51;
  }
  // The object keeps its own copy, so the caller's value may go away after this returns.
  auto copy = std::make_unique<AlarmValue>(alarmValue);
  copy->setAlarmParamNameText(paramNameText);
  mAppRunTimeParametersMap[key] = std::move(copy);
  return kOk;
}

int AlarmInterface::deleteAppInfo(const char* paramName) {
  std::scoped_lock lock(mAlarmInterfaceMutex);
  // A null or empty name gets the same kNotInitialized as a missing catalog; a name that is not
  // stored returns 61.
  if (paramName == nullptr || paramName[0] == '\0' || !hasCatalog() || !m_bInitialized) {
    return kNotInitialized;
  }
  const auto it = mAppRunTimeParametersMap.find(paramName);
  if (it == mAppRunTimeParametersMap.end()) {
    return 61;
  }
  mAppRunTimeParametersMap.erase(it);
  return kOk;
}
