// The public face of the alarm library. The class-wide operations set the library up once per
// process (init with a configuration source, bind catalogs, register monitors, re-read the
// settings, terminate); an object stands for one bound catalog and raises its alarms by name
// (send). Any thread may call anything: one process-wide mutex serialises every operation and
// every send, through each monitor's handleEvent, so monitors must not call back in here.
#pragma once

#include <atomic>
#include <concepts>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "alarm/AlarmDefStruct.h"
#include "alarm/AlarmValue.h"

class AlarmInterfaceImpl;
class AlarmMonitorBase;
class CConfigurationData;

class AlarmInterface {
 public:
  using RunTimeParametersMap = std::map<std::string, AlarmValue*>;

  // Result codes.
  static constexpr int kOk = 0;
  static constexpr int kAlreadyInitialized = 5;
  static constexpr int kNotInitialized = 1001;
  static constexpr int kNotSent = 1002;
  static constexpr int kInvalidConfigObject = 1003;
  static constexpr int kMaxSendValues = 11;

  static int init(const char* appId, CConfigurationData* pCon);
  static int bind(const char* catalogId);
  static int unBind(const char* catalogId);
  static int registerMonitor(AlarmMonitorBase* alarmMonitor, const char* monitorName);
  static int unregisterMonitor(AlarmMonitorBase* alarmMonitor);
  // Reads the settings afresh (without the mutex) and installs them under the mutex; must not
  // overlap another reRead, init or terminate.
  static int reRead();
  // Applies one changed alarm-configuration record (a CDBString's text), under the mutex.
  static int reRead(const std::string& dbString);
  static int terminate();

  explicit AlarmInterface(const char* catalogId);
  ~AlarmInterface();
  AlarmInterface(const AlarmInterface&) = delete;
  AlarmInterface& operator=(const AlarmInterface&) = delete;

  // Raises `alarmId` of this object's catalog with up to eleven values; Null asks for the
  // catalog's severity. 0, or 1002 for an empty name or an object without catalog. The send
  // may rename the caller's values (unknown or mistyped parameters are marked).
  template <class... Values>
  requires(sizeof...(Values) <= kMaxSendValues &&
           (std::same_as<Values, AlarmValue> && ...)) int send(const char* alarmId,
                                                               AlarmDefStruct::Severity severity,
                                                               const Values&... values) {
    AlarmValuePtrVector pointers{const_cast<AlarmValue*>(&values)...};
    return sendPointers(alarmId, severity, pointers);
  }
  int send(const char* alarmId, AlarmDefStruct::Severity severity, AlarmValueVector& vAlarmValue);
  int send(const char* alarmId, AlarmDefStruct::Severity severity,
           AlarmValuePtrVector& vAlarmValue);

  bool willTrace(const char* alarmId);
  int setAppInfo(const AlarmValue& alarmValue, const char* paramNameText,
                 const char* paramHelpText);
  int deleteAppInfo(const char* paramName);

 private:
  int sendPointers(const char* alarmId, AlarmDefStruct::Severity severity,
                   AlarmValuePtrVector& values);
  // Caller holds the mutex.
  int doPreSend(const char* alarmId, AlarmDefStruct::Severity severity,
                AlarmValuePtrVector& vAlarmValue);
  void doBackupSend(const char*, AlarmValuePtrVector&) {}
  static void logEvent(int level, const char* errorText);
  static void logEventf(const char* format, ...) __attribute__((format(printf, 1, 2)));
  bool hasCatalog() const { return !m_catalogName.empty(); }

  static std::mutex mAlarmInterfaceMutex;
  static std::unique_ptr<AlarmInterfaceImpl> mAlarmInterfaceImpl;  // guarded by the mutex
  // Written under the mutex; reRead tests it without.
  static std::atomic<bool> m_bInitialized;

  RunTimeParametersMap mStdRunTimeParametersMap;  // values owned by the dispatcher
  std::map<std::string, std::unique_ptr<AlarmValue>> mAppRunTimeParametersMap;
  std::string m_catalogName;
};
