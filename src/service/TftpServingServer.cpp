// The TFTP serving hook of the service: listening on UDP 69, its supervision, and the service
// state, counters and alarms the TFTP server uses.
#include "service/TftpServingServer.h"

#include "platform/trace/SDITrace.h"
#include "service/AlarmMessenger.h"
#include "service/CServiceModule.h"
#include "service/HostAddress.h"
#include "service/TftpRoutingServices.h"
#include "servicecore/PerfMonCache.h"
#include "tftp/OffClusterSearch.h"

namespace {

// A loopback, link-local or unspecified address counts as none configured.
std::string routable(const std::string& address) {
  // An empty address and an unroutable one both come out as the empty string, so the server gets
  // one form for "no address of this family".
  return address.empty() || isUnRoutableAddr(address.c_str()) ? std::string() : address;
}

}  // namespace

TftpServingServer::TftpServingServer(CServiceModule& service) : m_service(service) {
  // The routing services keep references to m_service and m_server, which is already constructed
  // here because members are initialised before the body runs; they must not be used after this
  // object is destroyed.
  tftp::installRoutingServices(std::make_unique<TftpRoutingServices>(m_service, m_server));
}

void TftpServingServer::stopListen() {
  // Parked requests are expired at the current time while the server is still listening; the stop
  // comes second.
  tftp::expireParkedRequests(now(), -1);
  m_server.stopListen(true);
}

bool TftpServingServer::listen(const std::string& ipv4, const std::string& ipv6, bool enableIpv6) {
  // Both addresses go through routable, so a configured loopback or link-local address is listened
  // on as if none were set; enableIpv6 is passed on as given.
  return m_server.listen(routable(ipv4), routable(ipv6), enableIpv6);
}

void TftpServingServer::checkListen(bool enableIpv6) { m_server.superviseListen(enableIpv6); }

void TftpServingServer::servingFileWarning(const tftp::ServingFileWarning& w) {
  // The first value is named by the warning's own errorName and carries its error; the other five
  // values have fixed names.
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

// Each of these hooks reads the service module's field at every call rather than keeping a copy
// here.
bool TftpServingServer::sendBlocked() { return m_service.m_bSendBlocked; }

bool TftpServingServer::terminating() { return m_service.m_isTerminate; }

unsigned TftpServingServer::maximumServingCount() { return MaximumServingCount; }

int TftpServingServer::dscp() {
  // Read from the service parameters on every call and narrowed to int with static_cast.
  return static_cast<int>(m_service.params().number("DSCPForSCCPPhoneConfig"));
}

bool TftpServingServer::ipv6OnPlatform() { return m_service.m_bIPv6OnPlatform; }

void TftpServingServer::raiseAlarm(const char* alarm, AlarmValueVector& values) {
  // The server's alarm name and values are raised in the TFTP catalogue unchanged.
  AlarmMessenger::raiseValues(AlarmMessenger::Catalog::Tftp, alarm, values);
}
