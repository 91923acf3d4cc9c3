// Address look-ups through the resolver (hosts file first on this platform) and the routable
// test, which classifies the parsed address rather than its text, so "127.0.1.1", "ff02::1" or
// a differently written loopback are caught too.
#include "service/HostAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

#include <cerrno>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR;

// The resolver's answer "this name has no address of the family asked for": a host without an
// IPv6 address is a normal host, unlike a resolver that cannot answer at all.
bool isNoAddress(int error) {
  return error == EAI_NONAME || error == EAI_NODATA || error == EAI_ADDRFAMILY;
}

void traceLookupFailure(SDI_SystemBitType level, const char* what, const std::string& name,
                        int error) {
  if (error == EAI_SYSTEM) {
    tracef(level, "getHostUnicastIPv6(%s) failed to get %s error(%d) system errno(%d)",
           name.c_str(), what, error, errno);
  } else {
    tracef(level, "getHostUnicastIPv6(%s) failed to get %s error(%d)", name.c_str(), what, error);
  }
}

}  // namespace

bool getDottedHostIP(const std::string& name, std::string& ip) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int rc = name.empty() ? EAI_NONAME : getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    tracef(kError, "getDottedHostIP(%s) errno(%d)", name.c_str(), rc);
    return false;
  }
  char text[INET_ADDRSTRLEN] = "";
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool converted = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
  freeaddrinfo(found);
  if (!converted) {
    return false;
  }
  ip = text;
  tracef(kDetail, "getDottedHostIP(%s), Resolved to[%s]", name.c_str(), text);
  return true;
}

bool getHostUnicastIPv6(const std::string& name, std::string& ipv6) {
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    traceLookupFailure(isNoAddress(rc) ? kDetail : kError, "address info", name, rc);
    return false;
  }
  bool ok = true;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    char text[NI_MAXHOST] = "";
    const int converted =
        getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    if (converted != 0) {
      traceLookupFailure(kError, "name info", name, converted);
      ok = false;
      break;
    }
    if (!isUnRoutableAddr(text)) {
      ipv6 = text;
      tracef(kDetail, "getHostUnicastIPv6(%s), Resolved to[%s]", name.c_str(), text);
      break;
    }
  }
  freeaddrinfo(found);
  return ok;
}

bool isUnRoutableAddr(const char* address) {
  if (address == nullptr) {
    return true;
  }
  in_addr v4{};
  if (inet_pton(AF_INET, address, &v4) == 1) {
    const uint32_t host = ntohl(v4.s_addr);
    return host == 0 || (host >> 24) == 127;
  }
  in6_addr v6{};
  // A link-local address may carry a zone ("fe80::1%eth0").
  const std::string text(address);
  if (inet_pton(AF_INET6, text.substr(0, text.find('%')).c_str(), &v6) == 1) {
    return IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6) ||
           IN6_IS_ADDR_LINKLOCAL(&v6) || IN6_IS_ADDR_MULTICAST(&v6);
  }
  // Not an address: the prefixes still count.
  return strncasecmp(address, "fe80", 4) == 0 || strncasecmp(address, "ff00", 4) == 0;
}
