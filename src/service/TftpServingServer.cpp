// The TFTP serving hook of the service: listening on UDP 69 and the engine's counters and alarm.
#include "service/TftpServingServer.h"

#include "platform/trace/SDITrace.h"
#include "service/AlarmMessenger.h"
#include "service/PerfMonCache.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr int kTftpPort = 69;
}  // namespace

bool TftpServingServer::listen(const std::string& ipv4, const std::string&, bool) {
  m_server.stop();
  sockaddr_storage address{};
  auto& in = reinterpret_cast<sockaddr_in&>(address);
  in.sin_family = AF_INET;
  in.sin_port = htons(kTftpPort);
  in.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!ipv4.empty() && inet_pton(AF_INET, ipv4.c_str(), &in.sin_addr) != 1) {
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "TFTP listen: bad address [%s]", ipv4.c_str());
    return false;
  }
  updateDSCP(false);
  m_server.setMaximumServingCount(static_cast<int>(m_parameter("MaximumServingThreadCount")));
  if (!m_server.start(address, sizeof in)) {
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "TFTP listen on [%s]:%d failed, errno(%d)",
           ipv4.c_str(), kTftpPort, errno);
    return false;
  }
  return true;
}

void TftpServingServer::updateDSCP(bool) {
  m_server.setDSCP(static_cast<int>(m_parameter("DSCPForSCCPPhoneConfig")));
}

void TftpServingServer::servingFileWarning(const tftp::ServingFileWarning& w) {
  AlarmMessenger::raise(
      AlarmMessenger::Catalog::Tftp, "ServingFileWarning", AlarmValue(w.errorName.c_str(), w.error),
      AlarmValue("FileName", w.fileName), AlarmValue("IPAddress_Port", w.ipAddressPort),
      AlarmValue("Mode", w.mode), AlarmValue("OpCode", w.opCode), AlarmValue("Reason", w.reason));
}

void TftpServingServer::segmentSent() { PerfMonCache::add(PERF_SEGMENTS_SENT, 1, false); }

void TftpServingServer::segmentAcknowledged() {
  PerfMonCache::add(PERF_SEGMENTS_ACKNOWLEDGED, 1, false);
}

void TftpServingServer::requestProcessed() { PerfMonCache::add(PERF_REQUESTS_PROCESSED, 1, true); }

void TftpServingServer::requestReceived() { PerfMonCache::add(PERF_REQUESTS, 1, true); }

void TftpServingServer::requestOverflow() { PerfMonCache::add(PERF_REQUESTS_OVERFLOW, 1, true); }

void TftpServingServer::requestAborted() { PerfMonCache::add(PERF_REQUESTS_ABORTED, 1, true); }

long TftpServingServer::transfersInProgress() {
  return static_cast<long>(PerfMonCache::present(PERF_REQUESTS_IN_PROGRESS));
}
