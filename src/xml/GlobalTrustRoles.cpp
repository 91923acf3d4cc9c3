// Whether a certificate concerns this node's trust list, this node's and the publisher's host
// names, and the release flags.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "platform/PlatformPath.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"

namespace {

constexpr std::size_t kHostNameMax = 64;
constexpr int kServiceTelvane = 3;
constexpr int kServiceCapf = 9;
constexpr int kServiceTvs = 11;
constexpr int kServiceItlRecovery = 17;
constexpr int kServiceTelvaneEcdsa = 43;
constexpr int kMultiSanDistribution = 2;

std::mutex& hostNameLock() {
  static std::mutex lock;
  return lock;
}
// Guarded by hostNameLock().
std::string& localName() {
  static std::string name;
  return name;
}
std::string& pubName() {
  static std::string name;
  return name;
}

void lowerInPlace(std::string& text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

std::string shortLowerName(const std::string& name) {
  std::string out = name.substr(0, kHostNameMax);
  lowerInPlace(out);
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
  return serverName.size() > host.size() && serverName.compare(0, host.size(), host) == 0 &&
         serverName[host.size()] == '.';
}

}  // namespace

bool Global::IsRoleRelatedtoITL(int certificateDisribution, int tkcertificateservice,
                                const std::string& serverName, const std::string& ipv4Addr) {
  std::string server = serverName;
  std::string address = ipv4Addr;
  lowerInPlace(server);
  lowerInPlace(address);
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

bool Global::IsCurrentNode(std::string& serverName, std::string& ipv4Address) {
  lowerInPlace(serverName);
  lowerInPlace(ipv4Address);
  return namesHost(localHostName(), serverName, ipv4Address);
}

bool Global::set_local_host_name(const std::string& hostname) {
  std::scoped_lock guard(hostNameLock());
  localName() = shortLowerName(hostname);
  return true;
}

bool Global::Get_pub_host_name() {
  const std::string capf = CXMLStatic::XMLProcessNodeCache.GetActiveCAPFNode();
  std::scoped_lock guard(hostNameLock());
  pubName() = shortLowerName(capf);
  return true;
}

std::string Global::localHostName() {
  std::scoped_lock guard(hostNameLock());
  return localName();
}

std::string Global::pubHostName() {
  std::scoped_lock guard(hostNameLock());
  return pubName();
}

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

bool Global::setRollbackToPreRookmoorFlag(const std::string& _rollbackToPreRookmoorFlag) {
  rollbackToPreRookmoorFlag = _rollbackToPreRookmoorFlag != "F";
  return true;
}
