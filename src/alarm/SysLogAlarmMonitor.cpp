// Remote syslog delivery: the queue, the sender thread, frames, server slots, connections
// (UDP, TCP, TLS) and the failure texts written to the local system log.
#include "alarm/SysLogAlarmMonitor.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "alarm/AlarmInterface.h"
#include "alarm/AlarmUtility.h"
#include "alarm/LocalSyslog.h"
#include "alarm/SysLogLogging.h"
#include "platform/PlatformPath.h"
#include "platform/ThreadMonitor.h"
#include "platform/tls/TlsHelper.h"

// Static, so shared by every monitor: it serializes frame numbering, delivery, server-slot changes
// and the log mask.
std::mutex SysLogAlarmMonitor::mSyslogMutex;
// Set from the protocol file by each construction, so the last monitor built decides TCP, TLS or
// UDP for all of them.
std::atomic<bool> SysLogAlarmMonitor::isTcpSocket{false};
std::atomic<bool> SysLogAlarmMonitor::isTlsSocket{false};
// Also shared by all monitors: these throttle the queue-full text written from handleEvent.
std::atomic<bool> SysLogAlarmMonitor::bFirstAlert{true};
std::atomic<int> SysLogAlarmMonitor::nCount{0};

namespace {

constexpr const char* kQueueFull =
    "SysLogAlarmMonitor Queue is full please reduce any unwanted device alarms to allow the "
    "queue to be processed";
// OpenSSL cipher string: anonymous DH, low, export, MD5, RC4, 3DES and DSS suites are excluded,
// and the rest are ordered by strength.
constexpr const char* kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:!RC4:!3DES:!DSS:@STRENGTH";
constexpr int kFailureTextSize = 1501;
constexpr unsigned kHostBufferSize = 1024;

bool setBlocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 &&
         ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

void setTimeouts(int fd, int seconds) {
  const timeval limit{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
}

// A non-blocking connect finished within `seconds` without a pending error.
bool connectedWithin(int fd, int seconds) {
  pollfd p{fd, POLLOUT, 0};
  // A timeout or poll error is a failure. Once the socket is writable, SO_ERROR carries the
  // connect's result, which is zero on success.
  if (::poll(&p, 1, seconds * 1000) != 1) {
    return false;
  }
  int error = 0;
  socklen_t length = sizeof(error);
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// The TLS handshake, ended within `seconds` as a whole: the socket's read time-out bounds one
// read only, and a server that drips its flight a byte at a time would keep every read within
// it. The socket is non-blocking while the handshake runs and blocking again afterwards.
bool handshakeWithin(SSL* ssl, int fd, int seconds) {
  if (!setBlocking(fd, false)) {
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool done = false;
  for (;;) {
    const int result = SSL_connect(ssl);
    if (result == 1) {
      done = true;
      break;
    }
    const int error = SSL_get_error(ssl, result);
    // Only the want-read and want-write cases are retried; any other error ends the handshake as a
    // failure.
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    // Waits in the direction OpenSSL asked for, and for no longer than the time left.
    pollfd p{fd, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) {
      break;
    }
  }
  return setBlocking(fd, true) && done;
}

}  // namespace

// The retry windows start at construction. The protocol is read before the server names because
// connecting a slot takes the socket type and port from it. Names are split on '%' into up to
// kServers entries, and the sender thread starts last.
SysLogAlarmMonitor::SysLogAlarmMonitor(const char* _SourceName, const char* ServerName_)
    : AlarmMonitorBase(_SourceName), SourceName(_SourceName != nullptr ? _SourceName : "") {
  for (auto& slot : syslogServers) {
    slot.m_retryCounterTime = std::time(nullptr);
  }
  getSyslogCommunicationProtocol();
  if (ServerName_ != nullptr && ServerName_[0] != '\0') {
    std::string names[kServers];
    AlarmUtility().ParseDeLimitedSTRs(names, ServerName_, "%");
    ServerName(names);
  }
  FacilityName(nullptr);
  mThread = std::thread(&SysLogAlarmMonitor::SyslogAlarmThreadProc, this);
}

// Slots are closed only after the join, so the sender is no longer using them. The sender checks
// stop before the queue, so records still queued are dropped.
SysLogAlarmMonitor::~SysLogAlarmMonitor() {
  AlarmInterface::unregisterMonitor(this);
  {
    std::scoped_lock lock(mMutex);
    mStopThread = true;
  }
  mSignalNotification.notify_all();
  // Every wait of the sender is bounded, so the join ends.
  if (mThread.joinable()) {
    mThread.join();
  }
  {
    std::scoped_lock lock(mSyslogMutex);
    for (auto& slot : syslogServers) {
      closelog(slot);
    }
  }
  std::scoped_lock lock(mMutex);
  pendingMessages.clear();
}

// Only a first line of exactly "tcp" or "tls" selects a stream. A missing or empty file, or any
// other text, leaves both flags false, and UDP is used.
void SysLogAlarmMonitor::getSyslogCommunicationProtocol() {
  std::ifstream file(platform::platformPath(kProtocolFile));
  std::string line;
  if (!file || !std::getline(file, line)) {
    line.clear();
  }
  isTcpSocket = line == "tcp";
  isTlsSocket = line == "tls";
}

// The argument is ignored; the fixed alarm_line facility name is always used.
void SysLogAlarmMonitor::FacilityName(const char*) {
  AlarmUtility().safeStrCpy(m_FacilityName, alarm_line::kFacilityName,
                            alarm_line::kFacilityNameSize);
}

void SysLogAlarmMonitor::SubFacilityName(const char* SubFacilityName_) {
  alarm_line::subFacilityName(m_SubFacilityName, SubFacilityName_);
}

// A zero mask only reads: the current mask is returned and kept.
int SysLogAlarmMonitor::setlogmask(int pmask) {
  std::scoped_lock lock(mSyslogMutex);
  const int previous = LogMask;
  if (pmask != 0) {
    LogMask = pmask;
  }
  return previous;
}

std::string SysLogAlarmMonitor::ServerName() const {
  std::scoped_lock lock(mSyslogMutex);
  return syslogServers[0].m_ServerName;
}

size_t SysLogAlarmMonitor::queued() {
  std::scoped_lock lock(mMutex);
  return pendingMessages.size();
}

void SysLogAlarmMonitor::handleEvent(AlarmDefStruct& alarmDefStruct, const char*) {
  std::unique_lock lock(mMutex);
  // The check comes before the push, so the queue can hold kQueueLimit + 1 records. The first drop
  // writes the notice and later drops count up; the drop after nCount passes 1000 writes it again.
  // After the first notice, it therefore appears once every 1002 drops.
  if (pendingMessages.size() > kQueueLimit) {
    if (bFirstAlert || nCount > 1000) {
      SysLogLogging::instance().log(LOG_LOCAL1 | LOG_ERR, kQueueFull);
      bFirstAlert = false;
      nCount = 0;
    } else {
      ++nCount;
    }
    return;
  }
  // Skipped when both the occurrence's and this monitor's alternate-log flags are set.
  if (alarmDefStruct.bAlternateLogMonitorPresent && m_bAlternateLog) {
    return;
  }
  auto record = std::make_unique<SysLogAlarmDefStruct>();
  // Header and body are built here on the raising thread, so the sender only frames and sends.
  alarm_line::body(record->alarmBuf, kBodyLimit, kBodyLimit, alarmDefStruct);
  alarm_line::header(record->m_MessageHeader, m_FacilityName, alarmDefStruct);
  record->severity = alarmDefStruct.severity;
  record->lTimeStamp = alarmDefStruct.lTimeStamp;
  pendingMessages.push_back(std::move(record));
  lock.unlock();
  mSignalNotification.notify_one();
}

void SysLogAlarmMonitor::SyslogAlarmThreadProc(SysLogAlarmMonitor* monitor) {
  ThreadMonitor watchdog("SysLogAlarmMonitor::SyslogAlarmThreadProc", true);
  SysLogAlarmMonitor& self = *monitor;
  for (;;) {
    std::unique_ptr<SysLogAlarmDefStruct> record;
    {
      std::unique_lock lock(self.mMutex);
      self.mSignalNotification.wait(
          lock, [&] { return self.mStopThread || !self.pendingMessages.empty(); });
      if (self.mStopThread) {
        break;
      }
      record = std::move(self.pendingMessages.front());
      self.pendingMessages.pop_front();
    }
    try {
      // Framing and sending happen outside mMutex, so handleEvent can keep queuing while a slow
      // server holds the sender.
      self.sendEvent(record->severity, record->lTimeStamp, "%s%s", record->m_MessageHeader,
                     record->alarmBuf);
    } catch (...) {
      // The frame is lost; the thread goes on with the next.
    }
  }
  std::scoped_lock lock(self.mMutex);
  self.mThreadStopped = true;
}

void SysLogAlarmMonitor::sendEvent(int pri, long lTimeStamp, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsyslog(pri, lTimeStamp, fmt, ap);
  va_end(ap);
}

void SysLogAlarmMonitor::vsyslog(int pri, long lTimeStamp, const char* fmt, va_list ap) {
  std::scoped_lock lock(mSyslogMutex);
  // A priority without facility bits takes LogFacility, which createSocket may set.
  if ((pri & LOG_FACMASK) == 0) {
    pri |= LogFacility;
  }
  const AlarmUtility util;
  char frame[kFrameSize] = {};
  // The frame is "<pri>N: stamp", then ": " when LogTag is set, then the formatted text, with each
  // step cut at kFrameSize. LogCnt is guarded by mSyslogMutex.
  std::snprintf(frame, kFrameSize, "<%d>%d: ", pri, LogCnt++);
  util.safeStrCat(frame, alarm_line::utcStamp(static_cast<std::time_t>(lTimeStamp)).c_str(),
                  kFrameSize);
  if (LogTag != nullptr) {
    util.safeStrCat(frame, ": ", kFrameSize);
  }
  const size_t used = std::strlen(frame);
  std::vsnprintf(frame + used, kFrameSize - used, fmt, ap);

  std::string text = frame;
  // Stream frames get an octet count that includes the newline added below. For example, a
  // 100-byte text is sent as "101 ", the text and a newline, 105 bytes in all.
  if (isTcpSocket || isTlsSocket) {
    if (text.size() > static_cast<size_t>(kMaxPlainFrame)) {
      char notice[kFrameSize + 64];
      std::snprintf(notice, sizeof(notice),
                    "Long message received in SyslogAlarmMonitor. Len: %d: %s",
                    static_cast<int>(text.size()), frame);
      // An oversized frame is only reported to the local log; it is still sent.
      LocalSyslog::instance().write(LOG_NOTICE, notice);
    }
    // The count must match what is sent: when the prefix would push the frame past its size,
    // the text is cut first, so a receiver's octet framing stays in step.
    std::string prefix = std::to_string(text.size() + 1) + " ";
    if (prefix.size() + text.size() > static_cast<size_t>(kFrameSize - 1)) {
      text.resize(kFrameSize - 1 - prefix.size());
      prefix = std::to_string(text.size() + 1) + " ";
    }
    text = prefix + text;
  }
  text += '\n';
  deliver(text);
}

void SysLogAlarmMonitor::deliver(const std::string& frame) {
  for (SyslogServer& slot : syslogServers) {
    if (slot.m_ServerName[0] == '\0') {
      continue;
    }
    if (!slot.m_Connected) {
      const std::time_t now = std::time(nullptr);
      // Once more than kRetryWindow seconds have passed since the window began, the attempt count
      // starts again.
      if (now - slot.m_retryCounterTime > kRetryWindow) {
        slot.m_retryCount = 0;
        slot.m_retryCounterTime = now;
      }
      // There are up to kRetryAttempts connects per window. The next frame writes the
      // InvalidServer text and restarts the window. Every later frame while the slot is still
      // disconnected writes the text again without connecting, until the window has passed once
      // more.
      if (slot.m_retryCount < kRetryAttempts) {
        connectSlot(slot);
        ++slot.m_retryCount;
      } else if (slot.m_retryCount == kRetryAttempts) {
        sendAlarmForFailedEvents(slot.m_ServerName, SourceName.c_str());
        slot.m_retryCounterTime = now;
        slot.m_retryCount = kRetryAttempts + 1;
      } else {
        sendAlarmForFailedEvents(slot.m_ServerName, SourceName.c_str());
      }
      if (!slot.m_Connected) {
        continue;
      }
    }
    if (isTlsSocket) {
      if (slot.m_ssl == nullptr) {
        slot.m_Connected = false;
        continue;
      }
      // The OpenSSL error queue is cleared so a later call does not read this failure; the slot
      // reconnects on the next frame.
      if (SSL_write(slot.m_ssl, frame.data(), static_cast<int>(frame.size())) <= 0) {
        ERR_clear_error();
        sendAlarmForFailedEvents(slot.m_ServerName, nullptr);
        slot.m_Connected = false;
      }
      continue;
    }
    const ssize_t sent = ::send(slot.m_SocketHandle, frame.data(), frame.size(), MSG_NOSIGNAL);
    // A short or failed send marks the slot for reconnection. Only TCP also writes the failure
    // text; UDP fails silently.
    if (sent < static_cast<ssize_t>(frame.size())) {
      if (isTcpSocket) {
        sendAlarmForFailedEvents(slot.m_ServerName, nullptr);
      }
      slot.m_Connected = false;
    }
  }
}

// With a source name, the text reports a server that could not be reached; without one, it reports
// a TCP or TLS write that failed. The local log is reopened each time, resetting the process-wide
// identity, options and default facility. The write's priority carries its own facility bits.
void SysLogAlarmMonitor::sendAlarmForFailedEvents(const char* ServerName, const char* sourceName) {
  char text[kFailureTextSize] = {};
  if (sourceName != nullptr) {
    std::snprintf(text, sizeof(text), "InvalidServer %s InvalidSyslogServer %s#", ServerName,
                  sourceName);
  } else {
    std::snprintf(text, sizeof(text), "%s %s Alarm/Audit events failed to get delivered",
                  isTlsSocket ? "TLSFailure" : "TCPFailure", ServerName);
  }
  LocalSyslog::instance().open("", LOG_NDELAY, LOG_LOCAL7);
  LocalSyslog::instance().write(LOG_USER | LOG_DEBUG, text);
}

// The reentrant lookup works in the caller's buffers. Only an IPv4 result with a name, and a first
// address whose first byte is nonzero, is returned; any other result or failure gives null.
hostent* SysLogAlarmMonitor::getthreadsafehostname(const char* host, hostent* hostbuf,
                                                   char* tmphstbuf, unsigned int hstbuflen) {
  hostent* result = nullptr;
  int error = 0;
  if (::gethostbyname_r(host, hostbuf, tmphstbuf, hstbuflen, &result, &error) != 0 ||
      result == nullptr) {
    return nullptr;
  }
  const bool usable = result->h_name != nullptr && result->h_name[0] != '\0' &&
                      result->h_addrtype == AF_INET && result->h_addr_list[0] != nullptr &&
                      result->h_addr_list[0][0] != 0;
  return usable ? result : nullptr;
}

void SysLogAlarmMonitor::connectSlot(SyslogServer& slot) {
  // Closing first is needed because createSocket does nothing while the slot still holds a socket.
  closelog(slot);
  hostent entry{};
  char buffer[kHostBufferSize];
  hostent* host = getthreadsafehostname(slot.m_ServerName, &entry, buffer, sizeof(buffer));
  if (host != nullptr) {
    createSocket("", LOG_NDELAY, 184, slot, host);
  }
}

// A new name restarts the retry count and window, then connects at once.
void SysLogAlarmMonitor::configureSlot(SyslogServer& slot, const std::string& name) {
  AlarmUtility().safeStrCpy(slot.m_ServerName, name.c_str(), SyslogServer::kNameSize);
  slot.m_retryCount = 0;
  slot.m_retryCounterTime = std::time(nullptr);
  connectSlot(slot);
}

void SysLogAlarmMonitor::ServerName(std::string* ServerNames) {
  std::scoped_lock lock(mSyslogMutex);
  for (int i = 0; i < kServers; ++i) {
    SyslogServer& slot = syslogServers[i];
    // A named entry is always reconnected, even when unchanged. An empty entry clears and closes a
    // slot that had a server.
    if (!ServerNames[i].empty()) {
      configureSlot(slot, ServerNames[i]);
    } else if (slot.m_ServerName[0] != '\0') {
      slot.m_retryCount = 0;
      slot.m_retryCounterTime = std::time(nullptr);
      slot.m_ServerName[0] = '\0';
      closelog(slot);
    }
  }
}

void SysLogAlarmMonitor::ServerName(const char* ServerName_) {
  std::scoped_lock lock(mSyslogMutex);
  // Null, empty, the text "NULL" or the name the first slot already has leaves everything as it
  // is.
  if (ServerName_ == nullptr || ServerName_[0] == '\0' || std::strcmp(ServerName_, "NULL") == 0 ||
      std::strcmp(ServerName_, syslogServers[0].m_ServerName) == 0) {
    return;
  }
  configureSlot(syslogServers[0], ServerName_);
}

void SysLogAlarmMonitor::createSocket(const char* ident, int logstat, int logfac,
                                      SyslogServer& syslogServer, hostent* host) {
  if (host == nullptr || syslogServer.m_ServerName[0] == '\0') {
    return;
  }
  // LogTag, LogStat and LogFacility are shared by all slots, so each connect resets them. A
  // facility is taken only when it is nonzero and made of facility bits alone.
  if (ident != nullptr) {
    LogTag = ident;
  }
  LogStat = logstat;
  if (logfac != 0 && (logfac & ~LOG_FACMASK) == 0) {
    LogFacility = logfac;
  }
  // A slot that still holds a socket returns here, before the shared address is set.
  if (syslogServer.m_SocketHandle != -1) {
    return;
  }
  const bool stream = isTcpSocket || isTlsSocket;
  SyslogAddr = sockaddr_in{};
  SyslogAddr.sin_family = AF_INET;
  std::memcpy(&SyslogAddr.sin_addr, host->h_addr_list[0], sizeof(SyslogAddr.sin_addr));
  // These are the standard syslog ports: 601 for TCP, 6514 for TLS and 514 for UDP.
  SyslogAddr.sin_port = htons(isTcpSocket ? 601 : isTlsSocket ? 6514 : 514);
  if ((LogStat & LOG_NDELAY) == 0) {
    return;
  }
  const int fd = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return;
  }
  if (stream) {
    // Stream sockets connect without blocking, so the connect is bounded by kConnectSeconds.
    if (!setBlocking(fd, false)) {
      ::close(fd);
      return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  // Stored before connecting, so every failure below can close it and put -1 back.
  syslogServer.m_SocketHandle = fd;
  const int result =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&SyslogAddr), sizeof(SyslogAddr));
  const bool connected =
      result == 0 || (stream && errno == EINPROGRESS && connectedWithin(fd, kConnectSeconds));
  if (!connected) {
    ::close(fd);
    syslogServer.m_SocketHandle = -1;
    return;
  }
  if (stream) {
    setBlocking(fd, true);
    // A server that accepts but stops reading holds a send only this long.
    setTimeouts(fd, kIoSeconds);
  }
  if (isTlsSocket) {
    sslConnection(fd, syslogServer);
    // A failed handshake or check leaves the slot not connected: the next frame tries again.
    syslogServer.m_Connected = syslogServer.m_ssl != nullptr;
    return;
  }
  syslogServer.m_Connected = true;
}

void SysLogAlarmMonitor::sslConnection(int sockFd, SyslogServer& syslogServer) {
  // A fresh context is made for each connection: TLS 1.2 at least, the cipher list above, and peer
  // verification against the platform trust folder plus the default paths. A load failure is
  // printed to standard error but does not stop the connection.
  OPENSSL_init_ssl(0, nullptr);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    return;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(ctx, kCipherList);
  const std::string trust = platform::platformPath(kTrustFolder);
  if (SSL_CTX_load_verify_locations(ctx, nullptr, trust.c_str()) != 1) {
    ERR_print_errors_fp(stderr);
  }
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    ERR_print_errors_fp(stderr);
  }
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_BOTH);
  SSL* ssl = SSL_new(ctx);
  // The server's name is always checked (an address against the certificate's addresses):
  // without it any certificate from the trusted authorities would do.
  in_addr literal{};
  const bool isAddress = ::inet_pton(AF_INET, syslogServer.m_ServerName, &literal) == 1;
  const bool named =
      ssl != nullptr &&
      (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), syslogServer.m_ServerName)
                 : SSL_set1_host(ssl, syslogServer.m_ServerName)) == 1;
  if (named && !isAddress) {
    SSL_set_tlsext_host_name(ssl, syslogServer.m_ServerName);
  }
  // On any failure the slot keeps its plain socket and no SSL, so createSocket marks it not
  // connected. The next connectSlot's closelog closes the socket.
  if (!named || SSL_set_fd(ssl, sockFd) != 1 || !handshakeWithin(ssl, sockFd, kIoSeconds)) {
    ERR_clear_error();
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return;
  }
  // After the handshake, the certificates get a further check; any result other than 1 ends the
  // connection.
  tlsHelperInit(ctx, nullptr, trust.c_str());
  if (verifyCertsSyslog(ctx, ssl) != 1) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return;
  }
  syslogServer.m_ssl = ssl;
  syslogServer.m_ctx = ctx;
}

// Each part is freed only if present, so closing an empty slot just clears m_Connected. The slot
// owns the SSL and context once sslConnection stores them.
void SysLogAlarmMonitor::closelog(SyslogServer& syslogServer) {
  if (syslogServer.m_ssl != nullptr) {
    SSL_free(syslogServer.m_ssl);
    syslogServer.m_ssl = nullptr;
  }
  if (syslogServer.m_ctx != nullptr) {
    SSL_CTX_free(syslogServer.m_ctx);
    syslogServer.m_ctx = nullptr;
  }
  if (syslogServer.m_SocketHandle != -1) {
    ::close(syslogServer.m_SocketHandle);
    syslogServer.m_SocketHandle = -1;
  }
  syslogServer.m_Connected = false;
}
