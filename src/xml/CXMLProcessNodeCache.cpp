// The search for the active CAPF node over the process-node service rows.
#include "xml/CXMLProcessNodeCache.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "generated/imdb/processnode.h"
#include "generated/imdb/processnodeservice.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

// A process-node service row counts as the active CAPF service only when its tkservice equals this
// value and its isactive flag is set.
constexpr int kCapfService = 19;

// The IPv4 address `host` resolves to, in host byte order; 0 when it does not.
unsigned long ipv4Of(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Only AF_INET answers are asked for, so the first result can be read as a sockaddr_in; a lookup
  // error or an empty result gives 0.
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return 0;
  }
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  // s_addr holds network byte order, so the bytes 0x0A,0x00,0x00,0x01 come back as 0x0A000001.
  const unsigned long ip = ntohl(address->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return ip;
}

}  // namespace

std::string CXMLProcessNodeCache::GetName(const std::string& pkid) {
  QTFTPDB_PROCESSNODE node;
  return qtftpdb_get_processnode_row_given_processnode_pkid(pkid, node) ? node.name_m
                                                                        : std::string();
}

void CXMLProcessNodeCache::lookUp() {
  if (m_cached) {
    return;
  }
  // Set first: a search that finds nothing is not repeated until the next Clear.
  m_cached = true;
  QTFTPDB_PROCESSNODESERVICE_TABLE& services = qtftpdb_get_processnodeservice_table();
  std::string nodePkid;
  bool found = false;
  const int size = services.size();
  // find_ith_record is 1-based, hence i from 1 to size; the scan stops at the first active CAPF
  // row, so with several such rows the lowest index wins.
  for (int i = 1; i <= size && !found; ++i) {
    QTFTPDB_PROCESSNODESERVICE row;
    if (services.find_ith_record(i, row) && row.tkservice_m == kCapfService && row.isactive_m) {
      nodePkid = *row.fkprocessnode_m;
      found = true;
    }
  }
  if (!found) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLProcessNodeCache::GetActiveCAPFNode(), No CAPF Service Activated");
    return;
  }
  QTFTPDB_PROCESSNODE node;
  if (qtftpdb_get_processnode_row_given_processnode_pkid(nodePkid, node) && !node.name_m.empty()) {
    m_ActiveCAPFNode = node.name_m;
    m_ActiveCAPFNodeIPv6Addr = node.ipv6name_m;
    // The address comes from resolving the host name, not from the row, so a name that does not
    // resolve keeps m_ActiveCAPFNode set with this value at 0.
    m_ActiveCAPFNodeIP = ipv4Of(node.name_m);
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLProcessNodeCache::GetActiveCAPFNode(), CAPFServer[%s] IPv4Addr[%lx], IPv6Addr[%s]",
           m_ActiveCAPFNode.c_str(), m_ActiveCAPFNodeIP, m_ActiveCAPFNodeIPv6Addr.c_str());
  } else {
    m_ActiveCAPFNode.clear();
    m_ActiveCAPFNodeIPv6Addr.clear();
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLProcessNodeCache::GetActiveCAPFNode(), No CAPFServer NodeInfo");
  }
}

std::string CXMLProcessNodeCache::GetActiveCAPFNode() {
  std::scoped_lock guard(m_lock);
  // The first getter after a Clear does the table scan and the name lookup while any other getter
  // waits on the lock; later calls only copy the kept values.
  lookUp();
  return m_ActiveCAPFNode;
}

std::string CXMLProcessNodeCache::GetActiveCAPFNodeIPv6Addr() {
  std::scoped_lock guard(m_lock);
  lookUp();
  return m_ActiveCAPFNodeIPv6Addr;
}

unsigned long CXMLProcessNodeCache::GetActiveCAPFNodeIP() {
  std::scoped_lock guard(m_lock);
  lookUp();
  return m_ActiveCAPFNodeIP;
}

void CXMLProcessNodeCache::Clear() {
  std::scoped_lock guard(m_lock);
  m_ActiveCAPFNode.clear();
  m_ActiveCAPFNodeIPv6Addr.clear();
  m_ActiveCAPFNodeIP = 0;
  // Resetting the flag makes the next getter search again, even when the last search found
  // nothing.
  m_cached = false;
}
