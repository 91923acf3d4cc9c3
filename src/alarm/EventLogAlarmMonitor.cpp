// Alarm occurrences as local system-log lines.
// handleEvent on the raising thread; in queue mode the writer thread writes the lines.
#include "alarm/EventLogAlarmMonitor.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "alarm/AlarmInterface.h"
#include "alarm/AlarmUtility.h"
#include "alarm/SysLogLogging.h"
#include "platform/ThreadMonitor.h"

// When the host name cannot be read, m_HostName is left empty, so each line has an empty host
// field. The writer thread starts only in queue mode.
EventLogAlarmMonitor::EventLogAlarmMonitor(const char* _SourceName, bool bSpawnThread)
    : AlarmMonitorBase(_SourceName), mbSpawnThread(bSpawnThread) {
  if (GetHostName(m_HostName) == 0) {
    m_HostName[0] = '\0';
  }
  if (mbSpawnThread) {
    mThread = std::thread(&EventLogAlarmMonitor::AlarmThreadProc, this);
  }
  FacilityName(nullptr);
}

// Unregistering comes first. The stop flag is then set under mMutex so the writer's wait predicate
// sees it. The writer checks the flag before the queue, so lines still queued here are never
// written and are cleared below.
EventLogAlarmMonitor::~EventLogAlarmMonitor() {
  AlarmInterface::unregisterMonitor(this);
  if (mThread.joinable()) {
    {
      std::scoped_lock lock(mMutex);
      mStopThread = true;
    }
    mSignalNotification.notify_all();
    // The writer never blocks (the local log drops what it cannot take), so the join ends.
    mThread.join();
  }
  std::scoped_lock lock(mMutex);
  pendingMessages.clear();
}

// The argument is ignored: the facility name is always the fixed alarm_line value, cut to
// kFacilityNameSize.
void EventLogAlarmMonitor::FacilityName(const char*) {
  AlarmUtility().safeStrCpy(m_FacilityName, alarm_line::kFacilityName,
                            alarm_line::kFacilityNameSize);
}

void EventLogAlarmMonitor::SubFacilityName(const char* SubFacilityName_) {
  alarm_line::subFacilityName(m_SubFacilityName, SubFacilityName_);
}

int EventLogAlarmMonitor::GetHostName(char* DeviceID) {
  char host[kHostNameSize + 1] = {};
  // The buffer is zeroed and has one byte more than gethostname may fill, so the name stays
  // terminated even when it is cut.
  if (::gethostname(host, kHostNameSize) != 0) {
    SysLogLogging::instance().log(LOG_LOCAL1 | LOG_ERR, "Unable to resolve the host name");
    return 0;
  }
  std::string name = host;
  // Only a bare name is qualified. A name with a dot is kept as it is, and "(none)" or an empty
  // domain adds nothing, so "host" with domain "lab" becomes "host.lab".
  if (!name.empty() && name.find('.') == std::string::npos) {
    char domain[kHostNameSize + 1] = {};
    if (::getdomainname(domain, kHostNameSize) != 0) {
      SysLogLogging::instance().log(LOG_LOCAL1 | LOG_ERR, "Unable to resolve the domain name");
    } else if (std::strcmp(domain, "(none)") != 0 && domain[0] != '\0') {
      // An empty domain name would leave a bare trailing dot: the host name stands alone.
      name += ".";
      name += domain;
    }
  }
  AlarmUtility().safeStrCpy(DeviceID, name.c_str(), kHostNameSize);
  return 1;
}

void EventLogAlarmMonitor::writeLine(const char* line, AlarmDefStruct::Severity severity) {
  SysLogLogging::instance().log(LOG_LOCAL4 | static_cast<int>(severity), line);
}

void EventLogAlarmMonitor::handleEvent(AlarmDefStruct& alarmDefStruct, const char*) {
  std::scoped_lock guard(m_cs);
  const AlarmUtility util;
  char body[kBodySize];
  alarm_line::body(body, kBodySize - 1, kAlertDetailLimit, alarmDefStruct);
  char header[alarm_line::kHeaderSize];
  alarm_line::header(header, m_FacilityName, alarmDefStruct);

  auto record = std::make_unique<EvenyLogAlarmStruct>();
  record->severity = alarmDefStruct.severity;
  char* line = record->strBuf;
  const int size = EvenyLogAlarmStruct::kLineSize;
  // The line reads "N: host: stamp: header body", with each part appended and cut at kLineSize.
  // LogCnt counts from 0 under m_cs, so numbers do not repeat within one monitor.
  std::snprintf(line, size, "%d: ", LogCnt++);
  util.safeStrCat(line, m_HostName, size);
  util.safeStrCat(line, ": ", size);
  util.safeStrCat(line, alarm_line::utcStamp(alarmDefStruct.lTimeStamp).c_str(), size);
  util.safeStrCat(line, ": ", size);
  util.safeStrCat(line, header, size);
  util.safeStrCat(line, body, size);

  if (!mbSpawnThread || !mThread.joinable()) {
    // Without a writer thread, queue mode falls back to writing here rather than dropping.
    writeLine(line, record->severity);
    return;
  }
  {
    std::scoped_lock lock(mMutex);
    pendingMessages.push_back(std::move(record));
  }
  // Notified after mMutex is released, so the woken writer can take the lock at once.
  mSignalNotification.notify_one();
}

void EventLogAlarmMonitor::AlarmThreadProc(EventLogAlarmMonitor* pParameter) {
  ThreadMonitor watchdog("EventLogAlarmMonitor::AlarmThreadProc", true);
  EventLogAlarmMonitor& self = *pParameter;
  for (;;) {
    std::unique_ptr<EvenyLogAlarmStruct> record;
    {
      std::unique_lock lock(self.mMutex);
      self.mSignalNotification.wait(
          lock, [&] { return self.mStopThread || !self.pendingMessages.empty(); });
      // The stop flag wins over pending lines, so shutdown does not drain the queue.
      if (self.mStopThread) {
        break;
      }
      record = std::move(self.pendingMessages.front());
      self.pendingMessages.pop_front();
    }
    try {
      writeLine(record->strBuf, record->severity);
    } catch (...) {
      // A failed write loses the line; the thread goes on.
    }
  }
  // mThreadStopped is set under mMutex once the loop has ended.
  std::scoped_lock lock(self.mMutex);
  self.mThreadStopped = true;
}
