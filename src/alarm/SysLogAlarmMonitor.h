// The alarm monitor that forwards occurrences as syslog frames to up to five remote servers
// over UDP 514, TCP 601 (octet-counted) or TLS 6514, the transport read once from the
// platform's protocol file. handleEvent (raising thread, under the alarm mutex) only formats
// and queues; a sender thread builds and delivers the frames under the class-wide send mutex.
// Every network wait is bounded, so a stalled server delays only this monitor's own sends.
// Registered as "Sys Log".
#pragma once

#include <netinet/in.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "alarm/AlarmLineFormat.h"
#include "alarm/AlarmMonitorBase.h"

struct hostent;

// One server slot.
struct SyslogServer {
  static constexpr int kNameSize = 255;
  int m_SocketHandle = -1;
  SSL* m_ssl = nullptr;
  SSL_CTX* m_ctx = nullptr;  // owned with the session
  bool m_Connected = false;
  char m_ServerName[kNameSize] = {};
  int m_retryCount = 0;
  std::time_t m_retryCounterTime = 0;
};

// One queued occurrence.
struct SysLogAlarmDefStruct {
  char m_MessageHeader[alarm_line::kHeaderSize] = {};
  char alarmBuf[1501] = {};
  AlarmDefStruct::Severity severity = AlarmDefStruct::Debug;
  std::time_t lTimeStamp = 0;
};

class SysLogAlarmMonitor : public AlarmMonitorBase {
 public:
  static constexpr const char* kProtocolFile = "/usr/local/platform/conf/remoteSyslogProtocol.cnf";
  static constexpr const char* kTrustFolder = "/usr/local/platform/.security/tomcat/trust-certs/";
  static constexpr int kServers = 5;
  static constexpr size_t kQueueLimit = 20000;
  static constexpr int kFrameSize = 2048;
  static constexpr int kBodyLimit = 1500;
  static constexpr int kMaxPlainFrame = 998;
  static constexpr int kRetryAttempts = 3;
  static constexpr std::time_t kRetryWindow = 3600;
  // Bound of a connection, a TLS handshake and each send on a stream socket.
  static constexpr int kConnectSeconds = 3;
  static constexpr int kIoSeconds = 3;

  SysLogAlarmMonitor(const char* _SourceName, const char* ServerName_);
  // Unregisters itself, stops the sender thread, closes every slot, drops what is queued.
  ~SysLogAlarmMonitor() override;

  // AlarmMonitorBase
  void handleEvent(AlarmDefStruct& alarmDefStruct, const char* alarmDefinitionXML) override;
  void ServerName(const char* ServerName_) override;
  void AlternateLogSettings(bool bAlternateLog) override { m_bAlternateLog = bAlternateLog; }
  bool IsServerNameRequired() override { return true; }
  bool IsAlternateSyslogSettingsRequired() override { return true; }
  void ServerName(std::string* ServerNames) override;

  std::string ServerName() const;
  void FacilityName(const char*);
  const char* FacilityName() const { return m_FacilityName; }
  void SubFacilityName(const char* SubFacilityName_);
  const char* SubFacilityName() const { return m_SubFacilityName; }
  int setlogmask(int pmask);
  void sendEvent(int pri, long lTimeStamp, const char* fmt, ...)
      __attribute__((format(printf, 4, 5)));

  static bool isTcp() { return isTcpSocket; }
  static bool isTls() { return isTlsSocket; }
  size_t queued();

 private:
  void vsyslog(int pri, long lTimeStamp, const char* fmt, va_list ap)
      __attribute__((format(printf, 4, 0)));
  void deliver(const std::string& frame);        // under mSyslogMutex
  void connectSlot(SyslogServer& syslogServer);  // under mSyslogMutex
  void configureSlot(SyslogServer& slot, const std::string& name);
  void createSocket(const char* ident, int logstat, int logfac, SyslogServer& syslogServer,
                    hostent* host);
  void sslConnection(int sockFd, SyslogServer& syslogServer);
  static void closelog(SyslogServer& syslogServer);
  static hostent* getthreadsafehostname(const char* host, hostent* hostbuf, char* tmphstbuf,
                                        unsigned int hstbuflen);
  static void sendAlarmForFailedEvents(const char* ServerName, const char* sourceName);
  static void getSyslogCommunicationProtocol();
  static void SyslogAlarmThreadProc(SysLogAlarmMonitor* monitor);

  std::mutex mMutex;
  std::condition_variable mSignalNotification;                        // bound to mMutex
  std::deque<std::unique_ptr<SysLogAlarmDefStruct>> pendingMessages;  // guarded by mMutex
  bool mStopThread = false;                                           // guarded by mMutex
  bool mThreadStopped = false;                                        // guarded by mMutex

  // Serialises every frame and every change of the slots of all instances; taken under the
  // alarm mutex when settings are applied, never the other way round.
  static std::mutex mSyslogMutex;

  // Guarded by mSyslogMutex.
  sockaddr_in SyslogAddr{};
  int LogStat = 0;
  const char* LogTag = nullptr;
  int LogFacility = 184;  // local7
  int LogMask = 255;
  int LogCnt = 0;
  SyslogServer syslogServers[kServers];

  // Constant after construction.
  const std::string SourceName;
  char m_FacilityName[alarm_line::kFacilityNameSize] = {};
  char m_SubFacilityName[alarm_line::kFacilityNameSize] = {};

  std::atomic<bool> m_bAlternateLog{false};
  std::thread mThread;

  // Process-wide: the transport (written by constructors) and the queue-full warning state.
  static std::atomic<bool> isTcpSocket;
  static std::atomic<bool> isTlsSocket;
  static std::atomic<bool> bFirstAlert;
  static std::atomic<int> nCount;
};
