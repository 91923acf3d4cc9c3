// Reading the alarm settings from the configuration database.
// Every read opens its own connector on the database layer's default data source.
#include "alarm/CDatabaseConfigData.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "alarm/AlarmMonitorBase.h"
#include "imdb/CDBString.h"
#include "platform/dbl/Connector.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

namespace {

// The application name is bound, never spliced into the text (docs/design.md §7).
constexpr const char* kServiceTypeQuery = "SELECT  Enum FROM  TypeService WHERE (Name=?);";
// Has no placeholder and is executed as it stands.
constexpr const char* kClusterIdQuery =
    "SELECT ParamValue FROM  ProcessConfig WHERE (ParamName='ClusterID');";
// One row per AlarmConfig row of the named service, with its node's name; which rows belong to
// this node is decided afterwards by address.
constexpr const char* kMonitorQuery =
    "SELECT  PN.Name AS nodename, TM.Name AS monitorname, AC.tkAlarmSeverity AS severity, "
    "AC.MonitorStatus, AC.Server, AC.fkProcessNodeService, AC.enableAlternativeLog FROM  "
    "AlarmConfig AC LEFT OUTER JOIN ProcessNodeService PNS ON AC.fkProcessNodeService = PNS.pkid "
    "LEFT OUTER JOIN TypeService TS ON TS.Enum = PNS.tkService LEFT OUTER JOIN TypeMonitor TM ON "
    "TM.Enum = AC.tkMonitor LEFT OUTER JOIN ProcessNode PN ON PN.pkid = PNS.fkProcessNode WHERE "
    "    (TS.Name = ?);";
// SetAppInfo returns 1 when the application's service has this type.
constexpr int kServiceTypeOfNoAlarms = 11;

// The first IPv4 address of `name`; a dotted address stands for itself.
std::optional<in_addr_t> resolveIPv4(const std::string& name) {
  in_addr address{};
  if (name.empty()) {
    return std::nullopt;
  }
  if (::inet_aton(name.c_str(), &address) != 0) {
    return address.s_addr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  // The lookup is limited to IPv4; only the first result is used, and the list is freed before
  // returning.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
    return std::nullopt;
  }
  const in_addr_t found = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(result);
  return found;
}

// The registry's name of a change record's monitor number.
std::string monitorName(long tkMonitor) {
  // Linear search; a number missing from the table gives "", and the settings are then filed under
  // an empty monitor name.
  static const std::pair<long, const char*> kNames[] = {
      {0, "Event Log"}, {1, "Sys Log"},        {2, "AST"},        {3, "SDI"},
      {4, "SDL"},       {5, "Data Collector"}, {6, "SNMP Traps"}, {9, "Audit Syslog"}};
  for (const auto& [number, name] : kNames) {
    if (number == tkMonitor) {
      return name;
    }
  }
  return "";
}

// The name is bound to the statement's only placeholder.
std::unique_ptr<odbc::ResultSet> query(dbl::Connector& connector, const char* sql,
                                       const std::string& name) {
  auto statement = connector.prepareStatement(sql);
  statement->setString(1, name);
  return statement->executeQuery();
}

}  // namespace

// gethostname is given one byte less than the zeroed buffer, so even a cut name stays terminated;
// on failure the name is emptied.
CDatabaseConfigData::CDatabaseConfigData(const char* appID_, const char* DSN, bool useDatabase)
    : mUseDatabase(useDatabase), mDSN(DSN != nullptr ? DSN : "") {
  mAppID = appID_ != nullptr ? appID_ : "";
  if (::gethostname(myHostName, sizeof(myHostName) - 1) != 0) {
    myHostName[0] = '\0';
  }
}

// These ids are kept as given; a SetAppInfo that reads the database replaces the node id and may
// replace the cluster id.
CDatabaseConfigData::CDatabaseConfigData(const char* appID, const char* clusterID,
                                         const char* nodeID, const char* DSN, bool useDatabase)
    : CDatabaseConfigData(appID, DSN, useDatabase) {
  mClusterID = clusterID != nullptr ? clusterID : "";
  mNodeID = nodeID != nullptr ? nodeID : "";
}

// Ignores its argument and always gives 11.
int CDatabaseConfigData::getAppType(const char*) const { return 11; }

// Without the database nothing is read or changed and 0 is returned. Otherwise the checks run in
// order: service type, node id from the host name, then cluster id. mAppID is stored only when all
// pass, so after a failure later reads still use the previous name.
int CDatabaseConfigData::SetAppInfo(const char* appID_) {
  if (!mUseDatabase) {
    return 0;
  }
  const std::string appName = appID_ != nullptr ? appID_ : "";
  // A failure to connect is left to the caller, as the library's initialisation expects.
  dbl::Connector connector(dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  try {
    int serviceType = -1;
    // With several rows the last Enum wins; with none the type stays -1 and passes the check.
    for (auto rows = query(connector, kServiceTypeQuery, appName); rows && rows->next();) {
      serviceType = rows->getInt("Enum");
    }
    if (serviceType == kServiceTypeOfNoAlarms) {
      return 1;
    }
    mNodeID = myHostName;
    if (mNodeID.empty()) {
      return 3;
    }
    // The last row wins; with no row the cluster id keeps its earlier value, so one given to the
    // constructor still passes the empty check.
    for (auto rows = connector.executeQuery(kClusterIdQuery); rows && rows->next();) {
      mClusterID = rows->getString("ParamValue");
    }
    if (mClusterID.empty()) {
      return 4;
    }
    mAppID = appName;
    return 0;
  } catch (const odbc::SQLException&) {
    return 85;
  }
}

// Without the database the in-memory map is handed out. Rows are matched by address, not by name:
// a node stored as a dotted address matches a host name that resolves to it.
int CDatabaseConfigData::GetMonitorInformation(MonitorMap& mapMonitorInfo_) {
  if (!mUseDatabase) {
    return CConfigurationData::GetMonitorInformation(mapMonitorInfo_);
  }
  const auto self = resolveIPv4(myHostName);
  if (!self) {
    return 82;
  }
  // Stays 86 unless at least one row of this node is applied; records of monitors no longer listed
  // remain in the map.
  int result = 86;
  dbl::Connector connector(dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  for (auto rows = query(connector, kMonitorQuery, mAppID); rows && rows->next();) {
    const auto node = resolveIPv4(rows->getString("nodename"));
    if (!node || *node != *self) {
      continue;
    }
    const std::string name = rows->getString("monitorname");
    const int severity = rows->getInt("severity");
    const int status = rows->getInt("MonitorStatus");
    // Overwritten for each matching row, so change records are later matched against the last
    // matching row's service key.
    fkLocalNodeService = rows->getString("fkProcessNodeService");
    const std::string servers = rows->getString("Server");
    const int alternateLog = rows->getInt("enableAlternativeLog");

    MonitorData& record = freshRecord(name);
    // The severity number becomes the enum value as it is.
    record.mAlarmSeverity = static_cast<AlarmDefStruct::Severity>(severity);
    record.mMonitorEnabled = status != 0;
    record.mEnableAlternativeLog = alternateLog != 0;
    splitServers(record, servers);
    result = 0;
  }
  mapMonitorInfo_ = mMonitorMap;
  return result;
}

int CDatabaseConfigData::GetMonitorInformation(MonitorMap& mapMonitorInfo_,
                                               const std::string& dbString) {
  // An empty change text changes nothing and hands out the current map.
  if (dbString.empty()) {
    mapMonitorInfo_ = mMonitorMap;
    return 0;
  }
  const CDBString record(dbString);
  const std::string action = record.getValue("action", 0);
  // Only inserts ("I") and updates ("U") of table alarmconfig are applied; anything else returns
  // 86 without touching the caller's map.
  if (record.getValue("table", 0) != "alarmconfig" || (action != "U" && action != "I")) {
    return 86;
  }
  const bool update = action == "U";
  // An update is matched by its old service key and old monitor, an insert by its new ones.
  const std::string key = update ? record.getOldValue("fkprocessnodeservice")
                                 : record.getNewValue("fkprocessnodeservice");
  int result = 86;
  // A change to another node's service applies nothing, yet the current map is still handed out,
  // with 86.
  if (key == fkLocalNodeService) {
    // A missing or non-numeric value parses as 0.
    const long severity = std::strtol(record.getNewValue("tkalarmseverity").c_str(), nullptr, 10);
    const std::string monitor =
        update ? record.getOldValue("tkmonitor") : record.getNewValue("tkmonitor");
    MonitorData& settings = freshRecord(monitorName(std::strtol(monitor.c_str(), nullptr, 10)));
    settings.mAlarmSeverity = static_cast<AlarmDefStruct::Severity>(severity);
    // Enabled only for the exact text "t".
    settings.mMonitorEnabled = record.getNewValue("monitorstatus") == "t";
    splitServers(settings, record.getNewValue("server"));
    // Runs under the alarm mutex: a remote syslog monitor takes its new servers at once.
    for (const auto& [name, one] : mMonitorMap) {
      // Every registered monitor that wants servers is handed the first slot of its own record,
      // not only the monitor that changed.
      AlarmMonitorBase* registered = one->mAlarmMonitor;
      if (registered != nullptr && registered->IsServerNameRequired()) {
        registered->ServerName(&one->mServer[0]);
      }
    }
    result = 0;
  }
  mapMonitorInfo_ = mMonitorMap;
  return result;
}

// The path flag is not written; the result is readFile's 0 or 6.
int CDatabaseConfigData::GetCatalogContent(const char* catalogId_, std::string& content, bool&) {
  return readFile(catalogId_, content);
}

// This overload has no status and always enables the monitor; the alternative-log flag keeps
// whatever freshRecord carried over.
int CDatabaseConfigData::SetMonitorInformation(const char* monitorName,
                                               AlarmDefStruct::Severity logSeverityLevel,
                                               const char* remoteServer) {
  MonitorData& record = freshRecord(monitorName != nullptr ? monitorName : "");
  record.mMonitorEnabled = true;
  record.mAlarmSeverity = logSeverityLevel;
  splitServers(record, remoteServer != nullptr ? remoteServer : "");
  return 0;
}
