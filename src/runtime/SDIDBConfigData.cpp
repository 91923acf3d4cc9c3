// Reading the trace settings: one query per step, values bound as parameters (docs/design.md §7),
// every failure mapped to its result code and logged to the local syslog.
#include "runtime/SDIDBConfigData.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ace/Mutex.h>
#include <ace/Singleton.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

#include "platform/PlatformPath.h"
#include "platform/Preferences.h"
#include "platform/dbl/Connector.h"
#include "platform/dbl/ProcessNodeId.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIUtility.h"
#include "runtime/SDILogEvent.h"

// The process environment, which posix_spawn passes to the version program unchanged.
extern char** environ;

namespace {

// The product version is asked once per process.
std::atomic<bool> gVersionRead{false};

// The default for prefs.get, so a key that is not set compares equal to it and keeps the database
// value.
constexpr const char* kUndefined = "undefined";

// A single placeholder takes the parameter name; the node name and tkService '11' are fixed in the
// text.
constexpr const char* kEnterpriseParameterQuery =
    "SELECT ProcessConfig.* FROM ProcessNode INNER JOIN ProcessConfig ON ProcessNode.pkid = "
    "ProcessConfig.fkProcessNode WHERE (((ProcessNode.Name)='EnterpriseWideData') AND "
    "((ProcessConfig.tkService)='11') AND ((ProcessConfig.ParamName)=?))";

// One SDILogEvent per process, created by ACE on first use.
SDILogEvent& syslog() { return *ACE_Singleton<SDILogEvent, ACE_Mutex>::instance(); }

// Runs the version program (no shell) and returns the first line it prints.
bool runVersionProgram(const std::string& path, std::string& firstLine) {
  // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
  // end.
  int fds[2];
  if (::pipe(fds) != 0) {
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* const argv[] = {const_cast<char*>("productversion"), const_cast<char*>("master"), nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // On a failed spawn no child exists, so there is nothing to wait for.
  if (spawned != 0) {
    ::close(fds[0]);
    return false;
  }
  // The parent's write end is already closed, so read reports end of file once the child closes
  // its stdout.
  char text[512];
  size_t used = 0;
  // Reads until end of file, an error, or 511 bytes, keeping one byte for the terminator; longer
  // output is cut.
  for (ssize_t n;
       used < sizeof text - 1 && (n = ::read(fds[0], text + used, sizeof text - 1 - used)) > 0;) {
    used += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  text[used] = '\0';
  // Without a newline the whole text read becomes the line.
  firstLine.assign(text, strcspn(text, "\n"));
  // A program that could not be executed ends with 127 and prints nothing.
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 127 && used == 0);
}

}  // namespace

// The state of one Read(): the texts its failure messages name.
class SDIDBConfigData::Steps {
 public:
  // The service type is printed as its number in every message.
  explicit Steps(DBLTypeService type) : service(std::to_string(static_cast<int>(type))) {}
  std::string service;
  std::string note;
  std::string step;
};

SDIDBConfigData::SDIDBConfigData(DBLTypeService serviceType) : m_ServiceType(serviceType) {}

SDIDBConfigData::~SDIDBConfigData() { releaseDevices(); }

// Each m_DeviceList entry points into the buffer held by the m_deviceNames entry of the same
// index, so both are cleared together.
void SDIDBConfigData::releaseDevices() {
  for (unsigned i = 0; i < kMaxDevices; ++i) {
    m_DeviceList[i] = nullptr;
    m_deviceNames[i].reset();
  }
  m_iDeviceCnt = 0;
}

void SDIDBConfigData::readVersion() {
  // Only the first call in the process runs the program. Later calls log m_Version as this object
  // holds it.
  if (gVersionRead.exchange(true)) {
    syslog().LogEvent(SDILog_Debug, "Using cached Version Num=%s", m_Version);
    return;
  }
  const std::string program = platform::platformPath(kVersionProgram);
  std::string line;
  // On failure `line` stays empty, so m_Version is set to "".
  if (!runVersionProgram(program, line)) {
    syslog().LogEvent(SDILog_Warning, "Error in issuing command: %s", program.c_str());
  }
  SDIUtility::safeStrCpy(m_Version, line.c_str(), sizeof m_Version);
  syslog().LogEvent(SDILog_Debug, "Retrieved Version Num=%s", m_Version);
}

// Logs the text as critical, keeps it in m_failure, and hands back the result code for Read to
// return.
int SDIDBConfigData::fail(int result, std::string text) {
  syslog().LogEvent(SDILog_Critical, "%s", text.c_str());
  m_failure = std::move(text);
  return result;
}

// Steps run in a fixed order. The node id gives the node name, and the node name selects the trace
// row. TypeService gives the file name and the application name, which in turn picks the
// preferences read last. Returns 0 on success or when only the preferences fail, and a k… code
// otherwise.
int SDIDBConfigData::Read() {
  Steps s(m_ServiceType);
  const char* S = s.service.c_str();
  // The exception's line: the step it broke, its kind and its text.
  auto failed = [&](const char* kind, const char* text) {
    if (!s.note.empty()) {
      syslog().LogEvent(SDILog_Debug, "%s", s.note.c_str());
    }
    return "SDIDBConfigData::Read failed at " + s.step + ". ServiceID=" + S + ". " + kind + "=" +
           text;
  };
  // Cleared so that a successful read leaves no failure text from an earlier one.
  m_failure.clear();
  try {
    s.note = std::string("Setting up database connection. ServiceID=") + S;
    s.step = "step=Geting processNodeID";
    std::string key = dbl::util::ProcessNodeId(nullptr).str();
    // An empty id becomes the text "NULL" in the query and in messages.
    if (key.empty()) {
      key = "NULL";
    }

    s.note = std::string("Database connection established. ServiceID=") + S + ", NodeID=" + key;
    s.step = "step=SELECT Name from ProcessNode";
    dbl::Connector db(dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
    // Binds each value to the next '?' starting at 1: integral values with setInt, everything else
    // with setString. Example: (std::string(m_nodeID), int) binds index 1 as a string and index 2
    // as an int.
    auto query = [&db](const std::string& sql, auto&&... values) {
      dbl::PreparedStatementPtr statement = db.prepareStatement(sql);
      [[maybe_unused]] int index = 1;
      (
          [&] {
            if constexpr (std::is_integral_v<std::decay_t<decltype(values)>>) {
              statement->setInt(index++, values);
            } else {
              statement->setString(index++, values);
            }
          }(),
          ...);
      return db.executeQuery(statement);
    };

    dbl::XResultSetPtr rs = query("SELECT Name from ProcessNode where pkid=?", key);
    if (rs == nullptr || !rs->next()) {
      return fail(kNoProcessNode,
                  std::string("Error retrieving local node name from the database. No record.  "
                              "ServiceID=") +
                      S + " NodeID=" + key);
    }
    SDIUtility::safeStrCpy(m_nodeID, rs->getString("Name").c_str(), sizeof m_nodeID);
    s.note = std::string("Retrieved VXM Server Name. ServiceID=") + S + ", NodeName=" + m_nodeID;

    s.step = "step=SELECT compression rec from ProcessConfig";
    int compression = 0;
    rs = query(kEnterpriseParameterQuery, std::string("EnableTraceCompression"));
    // A missing row is logged but is not a failure; compression is enabled only when ParamValue is
    // exactly 1.
    if (rs != nullptr && rs->next()) {
      compression = rs->getInt("ParamValue");
    } else {
      syslog().LogEvent(SDILog_Critical,
                        "SDIDBConfigData::Read failed to retrieve EnableSDITraceCompression. No "
                        "Record. ServiceID=%s",
                        S);
    }
    m_bCompressionEnabled = compression == 1;
    s.note.clear();
    syslog().LogEvent(SDILog_Debug, "Retrieved CompressionEnabled=%s, ServiceID=%s",
                      m_bCompressionEnabled ? "enabled" : "disabled", S);

    s.step = "step=SELECT ProcessNodeService rec";
    rs = query(
        "SELECT ProcessNodeService.* FROM ProcessNodeService INNER JOIN ProcessNode ON "
        "ProcessNode.pkid = ProcessNodeService.fkProcessNode WHERE (((ProcessNode.Name)=?) AND "
        "((ProcessNodeService.tkService)=?))",
        std::string(m_nodeID), static_cast<int>(m_ServiceType));
    if (rs == nullptr || !rs->next()) {
      return fail(kNoTraceRow,
                  "SDIDBConfigData::Read failed to retrieve trace config data. No Record.");
    }
    // Columns are read as int and cast to unsigned long, so a negative value wraps.
    m_uSysLevel = static_cast<unsigned long>(rs->getInt("TraceLevel"));
    m_uUserMask = static_cast<unsigned long>(rs->getInt("UserCategories"));
    m_uNumFiles = static_cast<unsigned long>(rs->getInt("NumFiles"));
    m_uFileNumLines = static_cast<unsigned long>(rs->getInt("NumLines"));
    m_uFileNumMinutes = static_cast<unsigned long>(rs->getInt("NumMinutes"));
    m_uFileSize = static_cast<unsigned>(rs->getInt("MaxFileSize"));
    m_bEnableTrace = rs->getBoolean("Enable");
    m_bNondeviceTrace = rs->getBoolean("IncludeNonDeviceTraces");
    m_bDevicetypeTrace = rs->getBoolean("DeviceTypeMonitorFlag");
    m_bDevicenameTrace = rs->getBoolean("DeviceNameMonitorFlag");
    m_bFileTrace = rs->getBoolean("FileTraceFlag");
    m_bStringTrace = rs->getBoolean("OutputDebugStringFlag");
    syslog().LogEvent(
        SDILog_Debug, "Retrieved TraceConfig. ServiceID=%s, Trace=%d, Level=%d, FileSize=%d", S,
        m_bEnableTrace ? 1 : 0, static_cast<int>(m_uSysLevel), static_cast<int>(m_uFileSize));

    s.step = "step=SELECT TypeService rec";
    rs = query("SELECT Name, traceName, FileName from TypeService where enum = ?",
               static_cast<int>(m_ServiceType));
    if (rs == nullptr || !rs->next()) {
      return fail(kNoTypeServiceRow,
                  "SDIDBConfigData::Read failed to retrieve trace file data. No Record.");
    }
    const std::string appName = rs->getString("Name");
    SDIUtility::safeStrCpy(m_tempTraceName, rs->getString("traceName").c_str(),
                           sizeof m_tempTraceName);
    SDIUtility::safeStrCpy(m_TraceFile, rs->getString("FileName").c_str(), sizeof m_TraceFile);
    // Cleared here; only the "sdiramfs" preference can fill it again.
    m_TraceFinalPath[0] = '\0';
    syslog().LogEvent(SDILog_Debug,
                      "Retrieved Trace File Path. ServiceID=%s, FileName=%s, AppName=%s", S,
                      m_TraceFile, appName.c_str());

    s.step = "step=SELECT ProcessNode rec";
    rs = query(kEnterpriseParameterQuery, std::string("ClusterID"));
    // Only a null result fails. With no row, m_clusterID keeps whatever it held before.
    if (rs == nullptr) {
      return fail(kNoClusterIdResult, "SDIDBConfigData::Read failed to retrieve ClusterID");
    }
    if (rs->next()) {
      SDIUtility::safeStrCpy(m_clusterID, rs->getString("ParamValue").c_str(), sizeof m_clusterID);
    } else {
      syslog().LogEvent(SDILog_Critical,
                        "SDIDBConfigData::Read failed to retrieve ClusterID. No Record.");
    }
    m_clusterNodeID[0] = '\0';

    readVersion();

    // Emptied before refilling, so a repeated Read does not add to the previous list.
    releaseDevices();
    if (m_bDevicenameTrace) {
      s.step = "step=SELECT Device rec";
      rs = query("SELECT Name from Device where DeviceLevelTraceFlag='t' order by Name");
      // Stops after kMaxDevices names and ignores further rows; each name is cut to
      // kDeviceNameSize - 1 characters.
      while (rs != nullptr && m_iDeviceCnt < kMaxDevices && rs->next()) {
        auto entry = std::make_unique<char[]>(kDeviceNameSize);
        SDIUtility::safeStrCpy(entry.get(), rs->getString("Name").c_str(), kDeviceNameSize);
        m_DeviceList[m_iDeviceCnt] = entry.get();
        m_deviceNames[m_iDeviceCnt] = std::move(entry);
        ++m_iDeviceCnt;
      }
    }

    // User categories take the low 16 bits and the level moves to the high bits. Example:
    // TraceLevel 64 and UserCategories 15 give 0x40000F, which is SDI_LEVEL_DETAILED with all four
    // SDI_TFTP_ categories.
    m_uMaskTrace = (m_uUserMask & 0xFFFF) | (m_uSysLevel << 16);
    m_bShowTimeTrace = true;
    m_bShowTraceLevel = true;
    m_bShowUserMask = true;
    // Set to false whatever NumLines and NumMinutes held.
    m_bSupportNumLines = false;
    m_bSupportNumMinutes = false;

    // The "sdi" preference overrides the trace folder from the database, and "sdiramfs" supplies
    // the final path; both are skipped when TypeService gives no name.
    if (!appName.empty()) {
      s.step = "step=Accessing prefs";
      vxm::util::Preferences prefs(vxm::util::Preferences::PLATFORM, appName + ".output");
      const std::string folder = prefs.get("sdi", kUndefined);
      if (folder != kUndefined) {
        SDIUtility::safeStrCpy(m_TraceFile, folder.c_str(), sizeof m_TraceFile);
        syslog().LogEvent(SDILog_Debug, "Retrieved from Preferences. ServiceID=%s, FileName=%s", S,
                          m_TraceFile);
      } else {
        syslog().LogEvent(SDILog_Warning,
                          "SDIDBConfigData::Read failed to retrieve SDI folder location, will use "
                          "location in DB. ServiceID=%s, NodeName=%s",
                          S, m_nodeID);
      }
      m_TraceFinalPath[0] = '\0';
      const std::string finalPath = prefs.get("sdiramfs", kUndefined);
      if (finalPath != kUndefined) {
        SDIUtility::safeStrCpy(m_TraceFinalPath, finalPath.c_str(), sizeof m_TraceFinalPath);
        syslog().LogEvent(SDILog_Debug,
                          "Retrieved Final Trace Path from Preferences. ServiceID=%s, FileName=%s",
                          S, m_TraceFinalPath);
      }
    }
    return 0;
  } catch (const odbc::SQLException& e) {
    return fail(kSqlException, failed("odbc::SQLException", e.what()));
  } catch (const dbl::util::ProcessNodeIdException& e) {
    return fail(kProcessNodeIdException, failed("ProccessNodeIdException", e.text.c_str()));
  } catch (const vxm::util::PreferencesException& e) {
    // The settings read so far stand: logged, not a failure of the read.
    syslog().LogEvent(SDILog_Critical, "%s",
                      failed("PreferencesException", e.text.c_str()).c_str());
    return 0;
  } catch (const std::exception& e) {
    // Catches the remaining standard exceptions; anything not derived from std::exception leaves
    // Read.
    return fail(kStdException, failed("std::SQLException", e.what()));
  }
}
