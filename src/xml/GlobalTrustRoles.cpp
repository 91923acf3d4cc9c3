// Whether a certificate concerns this node's trust list or replaces this node's own
// certificate, the certificate reads behind those checks, this node's and the publisher's host
// names, and the release flags.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "generated/imdb/certificateservicecertificatemap.h"
#include "notify/CQtftpChangeNotifyServer.h"
#include "platform/AsciiCase.h"
#include "platform/PlatformPath.h"
#include "platform/odbc/ResultSet.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/RunningService.h"
#include "xml/CXMLStatic.h"
#include "xml/DirectQuery.h"
#include "xml/Global.h"

namespace {

// Host names are cut to this many characters before lower-casing, both when stored and when read
// from the cache.
constexpr std::size_t kHostNameMax = 64;
// These are certificate service keys compared with tkcertificateservice. A distribution value of 2
// marks a multi-SAN certificate.
constexpr int kServiceTelvane = 3;
constexpr int kServiceCapf = 9;
constexpr int kServiceTvs = 11;
constexpr int kServiceItlRecovery = 17;
constexpr int kServiceTelvaneEcdsa = 43;
constexpr int kMultiSanDistribution = 2;

// One mutex guards both names, so a read never overlaps a write of either name.
std::mutex& hostNameLock() {
  static std::mutex lock;
  return lock;
}
// Guarded by hostNameLock().
std::string& localName() {
  // Function-local statics are built on first use, so no other static's start-up order matters.
  static std::string name;
  return name;
}
std::string& pubName() {
  static std::string name;
  return name;
}

// For example, "Node-A.Example.com" is cut to 64 characters and then lower-cased to
// "node-a.example.com". Only ASCII letters change.
std::string shortLowerName(const std::string& name) {
  std::string out = name.substr(0, kHostNameMax);
  platform::asciiLowerInPlace(out);
  return out;
}

// A certificate names `host` when its server name is that host or the host's full domain name,
// or when its address text is the host (a node known by its address). Never by a part of a
// name, and an empty host names nothing.
bool namesHost(const std::string& host, const std::string& serverName, const std::string& address) {
  if (host.empty()) {
    return false;
  }
  if (serverName == host || address == host) {
    return true;
  }
  // The comparison is case-sensitive, and callers lower-case both sides first. Host "node1" with
  // server "node1.example.com" matches, because the prefix is equal and the character at index 5
  // is '.'. Server "node10" does not, because the character at index 5 is '0'.
  return serverName.size() > host.size() && serverName.compare(0, host.size(), host) == 0 &&
         serverName[host.size()] == '.';
}

// The operator message of a certificate change that concerns this node's trust list.
void logCertificateRoleInformation(int certificateDisribution, int tkcertificateservice,
                                   const std::string& serverName, const std::string& ipv4Addr) {
  // These pointers stay valid for the whole call. The copies below are what IsCurrentNode
  // lower-cases, so the message shows the names as given.
  const char* server = serverName.c_str();
  const char* address = ipv4Addr.c_str();
  // Operator messages go out at error level so that they are always traced, which is why each one
  // begins "This is not an ERROR message".
  constexpr SDI_SystemBitType kOperator = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
  switch (tkcertificateservice) {
    case kServiceTelvane: {
      std::string serverCopy = serverName;
      std::string addressCopy = ipv4Addr;
      // The multi-SAN test comes first, so a multi-SAN Telvane message is the same whichever node
      // holds the certificate.
      if (certificateDisribution == kMultiSanDistribution) {
        tracef(kOperator,
               "This is not an ERROR message. Multi SAN Telvane certificate has been regenerated "
               "on server-  [Hostname: %s, IP Address %s]. TFTP service is going for self "
               "restart. ITL file will be regenerated",
               server, address);
      } else if (Global::IsCurrentNode(serverCopy, addressCopy)) {
        tracef(kOperator,
               "This is not an ERROR message. Telvane certificate has been regenerated on server-  "
               "[Hostname: %s, IP Address %s]. TFTP service is going for self restart. ITL file "
               "will be regenerated",
               server, address);
      } else {
        tracef(kOperator,
               "This is not an ERROR message. Telvane/Telvane-ECDSA certificate has been changed "
               "on server- [Hostname: %s, IP Address %s]. ITLFile will be updated.",
               server, address);
      }
      break;
    }
    case kServiceTelvaneEcdsa:
      tracef(kOperator,
             "This is not an ERROR message. Telvane/Telvane-ECDSA certificate has been changed on "
             "server- [Hostname: %s, IP Address %s]. ITLFile will be updated.",
             server, address);
      break;
    case kServiceCapf:
      tracef(kOperator,
             "This is not an ERROR message. CAPF certificate has been regenerated on server- "
             "[Hostname: %s, IP Address %s]. ITLFile will be updated.",
             server, address);
      break;
    case kServiceTvs:
      tracef(kOperator,
             "This is not an ERROR message. TVS certificate is regenerated on server - [Hostname: "
             "%s, IP Address %s]. ITLFile will be updated.",
             server, address);
      break;
    case kServiceItlRecovery:
      tracef(kOperator,
             "This is not an ERROR message. ITLRecover SAST certificate has been regenerated on "
             "server- [Hostname: %s, IP Address %s]. ITLFile will be updated.",
             server, address);
      break;
    // A service that does not concern the trust list is traced only at detailed level.
    default:
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "Ccertificate service %i updated on [Hostname: %s, IP Address %s], ignoring",
             tkcertificateservice, server, address);
      break;
  }
}

// One certificate service of a changed certificate: false after asking for the self-restart,
// else whether the trust list must be rebuilt (with the operator message when it must).
// Lower-cases both texts in place.
std::optional<bool> checkService(int distribution, int service, std::string& serverName,
                                 std::string& ipv4Addr) {
  // The restart test runs first. It holds only for a Telvane certificate of this node, and it wins
  // over a rebuild.
  if (Global::isRestartRequired(distribution, service, serverName, ipv4Addr)) {
    logCertificateRoleInformation(distribution, service, serverName, ipv4Addr);
    // Ends the service in order; the platform's service control starts it again with the new
    // certificate, so no rebuild is queued for this process.
    ::kill(::getpid(), SIGTERM);
    return false;
  }
  if (Global::IsRoleRelatedtoITL(distribution, service, serverName, ipv4Addr)) {
    logCertificateRoleInformation(distribution, service, serverName, ipv4Addr);
    return true;
  }
  // No answer lets the caller try the certificate's next service.
  return std::nullopt;
}

}  // namespace

// Takes the distribution, server name and address from the certificate row.
bool Global::IsRoleRelatedtoITL(const QTFTPDB_CERTIFICATE& certRow, int tkcertificateservice) {
  return IsRoleRelatedtoITL(certRow.tkcertificatedistribution_m, tkcertificateservice,
                            certRow.servername_m, certRow.ipv4address_m);
}

// Lower-cases the caller's texts in place, and only for service 3. For example, service 3 with
// server "NODE1" on local host "node1" gives true. A multi-SAN certificate also raises the restart
// flag before returning.
bool Global::isRestartRequired(int certificateDisribution, int tkcertificateservice,
                               std::string& serverName, std::string& ipv4Addr) {
  if (tkcertificateservice != kServiceTelvane || !IsCurrentNode(serverName, ipv4Addr)) {
    return false;
  }
  if (certificateDisribution == kMultiSanDistribution) {
    // The restart flag (setting 58) is raised before this node restarts for its redistributed
    // multi-SAN certificate.
    runningService().updateITLresetNotifyDB(58);
  }
  return true;
}

// Walks every service mapped to the certificate, and the first service that gives an answer
// decides. For example, maps for services 5 and 9: service 5 gives no answer, so CAPF (9) decides
// by the publisher's name. A failed map lookup gives false with an error trace.
bool Global::CheckIsCertificateRelatedtoITLFile(const std::string& fkcertificate,
                                                std::string& ServerName, std::string& ipv4address,
                                                int tkcertDistribution) {
  QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP_LIST maps;
  if (!qtftpdb_get_certificateservicecertificatemap_table().build_list_given_fkcertificate(
          fkcertificate, maps, nullptr, nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "servicemaplist is empty for fkcertificate [%s]",
           fkcertificate.c_str());
    return false;
  }
  for (const QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP& map : maps) {
    if (const std::optional<bool> answer =
            checkService(tkcertDistribution, map.tkcertificateservice_m, ServerName, ipv4address)) {
      return *answer;
    }
  }
  // Returned when no mapped service concerned this node's restart or its trust list.
  return false;
}

bool Global::CheckIsCertificateRelatedtoITLFile(const std::string& fkcertificate,
                                                int tkcertificateservice) {
  // The row is not checked after the lookup, so a certificate never found leaves certRow as
  // default-constructed.
  QTFTPDB_CERTIFICATE certRow;
  getCertificate_given_fkcertificate(fkcertificate, certRow);
  // Copies are used because checkService may lower-case its texts in place. value_or turns "no
  // role" into false.
  std::string server = certRow.servername_m;
  std::string address = certRow.ipv4address_m;
  return checkService(certRow.tkcertificatedistribution_m, tkcertificateservice, server, address)
      .value_or(false);
}

// Tries the in-memory table, retries once after a one-second wait on the calling thread, then
// falls back to a direct database query.
bool Global::getCertificate_given_fkcertificate(const std::string& fkcertificate,
                                                QTFTPDB_CERTIFICATE& certRow) {
  QTFTPDB_CERTIFICATE_TABLE& certificates = qtftpdb_get_certificate_table();
  if (certificates.find(fkcertificate, certRow)) {
    return true;
  }
  // The mapping's change can arrive before the certificate row's own.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (certificates.find(fkcertificate, certRow)) {
    return true;
  }
  return getCertificate_using_executeQuery(fkcertificate, certRow);
}

bool Global::getCertificate_using_executeQuery(const std::string& fkcertificate,
                                               QTFTPDB_CERTIFICATE& certRow) {
  // The query is parameterised by the key. Each returned row overwrites certRow, so with several
  // rows the last one wins and with none certRow is left untouched.
  DirectQuery::forEachRow("select * from certificate where pkid = ?", {fkcertificate},
                          [&certRow](odbc::ResultSet& rs) {
                            certRow.pkid_m = rs.getString("pkid");
                            certRow.certificate_m = rs.getString("certificate");
                            certRow.ipv4address_m = rs.getString("ipv4address");
                            certRow.ipv6address_m = rs.getString("ipv6address");
                            certRow.issuername_m = rs.getString("issuername");
                            certRow.serialnumber_m = rs.getString("serialnumber");
                            certRow.servername_m = rs.getString("servername");
                            certRow.subjectname_m = rs.getString("subjectname");
                            certRow.timetolive_m = rs.getInt("timetolive");
                          });
  // True in every case, whether or not a row was read.
  return true;
}

// Works on lower-cased copies, so the caller's texts keep their case. A Telvane certificate counts
// only when it is not multi-SAN. CAPF counts only when the certificate names the publisher host:
// for example, publisher "pub" with server "PUB.example.com" gives true. TVS, ITL recovery and
// Telvane-ECDSA always count, and any other service never does.
bool Global::IsRoleRelatedtoITL(int certificateDisribution, int tkcertificateservice,
                                const std::string& serverName, const std::string& ipv4Addr) {
  std::string server = serverName;
  std::string address = ipv4Addr;
  platform::asciiLowerInPlace(server);
  platform::asciiLowerInPlace(address);
  switch (tkcertificateservice) {
    case kServiceTelvane:
      return certificateDisribution != kMultiSanDistribution;
    case kServiceCapf:
      return namesHost(pubHostName(), server, address);
    case kServiceTvs:
    case kServiceItlRecovery:
    case kServiceTelvaneEcdsa:
      return true;
    default:
      return false;
  }
}

// Lower-cases the caller's texts in place, then matches them against the stored local name, which
// is already lower-case.
bool Global::IsCurrentNode(std::string& serverName, std::string& ipv4Address) {
  platform::asciiLowerInPlace(serverName);
  platform::asciiLowerInPlace(ipv4Address);
  return namesHost(localHostName(), serverName, ipv4Address);
}

bool Global::set_local_host_name(const std::string& hostname) {
  std::scoped_lock guard(hostNameLock());
  // The name is stored short and lower-case, in the same form the certificate checks compare
  // against.
  localName() = shortLowerName(hostname);
  return true;
}

bool Global::Get_pub_host_name() {
  // The active CAPF node is read before the lock is taken, so the cache call never runs under
  // hostNameLock.
  const std::string capf = CXMLStatic::XMLProcessNodeCache.GetActiveCAPFNode();
  std::scoped_lock guard(hostNameLock());
  pubName() = shortLowerName(capf);
  return true;
}

// Returns a copy, so the caller keeps nothing into the guarded text after the lock is released.
std::string Global::localHostName() {
  std::scoped_lock guard(hostNameLock());
  return localName();
}

std::string Global::pubHostName() {
  std::scoped_lock guard(hostNameLock());
  return pubName();
}

// A file that opens in append mode counts as an upgrade, and one that cannot be opened counts as a
// fresh install. The result is kept in bUpgradeFromPreRookmoor and returned.
bool Global::IsUpgradeFromPreRookmoor() {
  const std::string path = platform::platformPath("/partB/usr/local/vx/tftp/ITLFile.tlv");
  if (FILE* file = std::fopen(path.c_str(), "a")) {
    std::fclose(file);
    bUpgradeFromPreRookmoor = true;
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "This is an Upgrade");
  } else {
    bUpgradeFromPreRookmoor = false;
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "This is a Fresh Install");
  }
  return bUpgradeFromPreRookmoor;
}

bool Global::setdbreplication_done() {
  dbreplication_done = true;
  // Files built before replication ended may hold stale data: rebuild them.
  if (runningService().configFilesCached()) {
    CQtftpChangeNotifyServer::instance()->PostDBRepDoneEvent();
  }
  return true;
}

bool Global::setRollbackToPreRookmoorFlag(const std::string& _rollbackToPreRookmoorFlag) {
  // "F" gives false, and any other text gives true.
  rollbackToPreRookmoorFlag = _rollbackToPreRookmoorFlag != "F";
  return true;
}
