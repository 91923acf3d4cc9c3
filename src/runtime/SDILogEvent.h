// The syslog writer of the start-up phase (change of user, trace settings): one RFC 3164 record
// per call, facility local7, written by our own code to the local syslog socket "/dev/log" (a
// UNIX datagram socket, reached through platformPath so that tests listen on their own). One
// process-wide instance through ACE_Singleton<SDILogEvent, ACE_Mutex>; any thread.
#pragma once

#include <ace/Guard_T.h>
#include <ace/Recursive_Thread_Mutex.h>

#include <string>

enum _SDILogEventSeverity_ {
  SDILog_Emergency = 0,
  SDILog_Alert = 1,
  SDILog_Critical = 2,
  SDILog_Error = 3,
  SDILog_Warning = 4,
  SDILog_Notice = 5,
  SDILog_Information = 6,
  SDILog_Debug = 7,
};

class SDILogEvent {
 public:
  // Source name from the running executable's file name (up to its first "."), facility local7.
  SDILogEvent();
  SDILogEvent(const SDILogEvent&) = delete;
  SDILogEvent& operator=(const SDILogEvent&) = delete;

  // The message is formatted once (at most 254 characters) and sent as the record's text.
  void LogEvent(_SDILogEventSeverity_ severity, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  void setSourceName(const char* name);
  std::string sourceName();

  // The record LogEvent sends for `message` (priority, time stamp, host, source name, text).
  std::string formatRecord(_SDILogEventSeverity_ severity, const char* message);

  static constexpr const char* kSyslogSocket = "/dev/log";

 private:
  ACE_Recursive_Thread_Mutex m_hTraceCriticalSection;
  char m_strSourceName[80];  // guarded by m_hTraceCriticalSection
  int m_iLocal;
};
