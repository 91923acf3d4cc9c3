// Helpers of the alarm tests: a catalog written into the test's QTFTP_ROOT, a monitor that
// records what it receives, a capture socket standing in for the local system log, and a
// library set up from in-memory settings (torn down again at the end of the test).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "alarm/AlarmInterface.h"
#include "alarm/AlarmInterfaceImpl.h"
#include "alarm/AlarmMonitorBase.h"
#include "alarm/CRegistryConfigData.h"
#include "alarm/LocalSyslog.h"
#include "support/TempRoot.h"

namespace qtftp::test {

inline void writeCatalog(const TempRoot& root, const std::string& name, const std::string& xml) {
  const auto dir = root.makeDir(AlarmInterfaceImpl::kCatalogFolder);
  std::ofstream(dir / (name + ".xml")) << xml;
}

// What a monitor saw of one occurrence, copied during handleEvent.
struct Seen {
  std::string catalog;
  std::string name;
  int severity;
  std::string description;
  bool alternateLog;
  std::vector<std::string> params;  // "name|nameText|value"
};

class RecordingMonitor : public AlarmMonitorBase {
 public:
  explicit RecordingMonitor(bool allowUnknown = true)
      : AlarmMonitorBase("Norva Tftp"), m_allowUnknown(allowUnknown) {}
  void handleEvent(AlarmDefStruct& a, const char*) override {
    Seen seen{a.strCatalog,
              a.strName,
              a.severity,
              a.strDescription != nullptr ? a.strDescription : "<null>",
              a.bAlternateLogMonitorPresent,
              {}};
    for (const AlarmValue* v : a.vParams) {
      seen.params.push_back(std::string(v->getAlarmParamName()) + "|" + v->getAlarmParamNameText() +
                            "|" + v->getAlarmValueStr());
    }
    events.push_back(seen);
    if (throwOnEvent) {
      throw 1;
    }
  }
  bool AllowUnknownAlarms() const override { return m_allowUnknown; }

  std::vector<Seen> events;
  bool throwOnEvent = false;

 private:
  const bool m_allowUnknown;
};

// A UNIX datagram socket at the local system log's path under the test's root.
class SyslogCapture {
 public:
  explicit SyslogCapture(const TempRoot& root) {
    root.makeDir("/dev");
    const std::string path = (root.path() / "dev/log").string();
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ADD_FAILURE() << "cannot bind " << path;
    }
    // A connection left from an earlier test of this process would point at a dead socket.
    LocalSyslog::instance().close();
  }
  ~SyslogCapture() { ::close(m_fd); }
  SyslogCapture(const SyslogCapture&) = delete;
  SyslogCapture& operator=(const SyslogCapture&) = delete;

  // The next line within `limit`, or nothing.
  std::optional<std::string> next(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) {
      return std::nullopt;
    }
    char buffer[8192];
    const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
    return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, n));
  }
  // Every line that arrives until none comes for `quiet`.
  std::vector<std::string> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200)) {
    std::vector<std::string> lines;
    while (auto line = next(quiet)) {
      lines.push_back(*line);
    }
    return lines;
  }

 private:
  int m_fd = -1;
};

// Initialises the library from in-memory settings: every monitor named, enabled, threshold
// `threshold`. Terminates it when the object goes.
class AlarmLibrary {
 public:
  explicit AlarmLibrary(std::vector<std::string> monitors,
                        AlarmDefStruct::Severity threshold = AlarmDefStruct::Debug) {
    m_config.SetClusterInfo("cluster-1");
    for (const auto& name : monitors) {
      m_config.SetMonitorInformation(name.c_str(), threshold, "", 1);
    }
    result = AlarmInterface::init("Norva Tftp", &m_config);
  }
  ~AlarmLibrary() { AlarmInterface::terminate(); }
  AlarmLibrary(const AlarmLibrary&) = delete;
  AlarmLibrary& operator=(const AlarmLibrary&) = delete;

  CRegistryConfigData& config() { return m_config; }
  int result = -1;

 private:
  CRegistryConfigData m_config{"Norva Tftp"};
};

}  // namespace qtftp::test
