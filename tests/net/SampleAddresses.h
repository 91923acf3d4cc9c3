// One IPv4 and one IPv6 address for the tests of the signal images that carry an address, and
// what a reader sees of an address. No byte of either address or port is zero or stands twice,
// so an address cut short, a byte taken from the wrong place or a family mixed up reads back
// changed; the IPv6 one has a scope id and a flow label that match no other field. Used by the
// network signal tests and by the catalog image tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <ace/INET_Addr.h>

#include <cstdio>
#include <string>

namespace net_test {

// 198.51.100.27, port 41394.
inline sockaddr_storage sampleV4() {
  sockaddr_storage storage{};
  auto* in = reinterpret_cast<sockaddr_in*>(&storage);
  in->sin_family = AF_INET;
  in->sin_port = htons(0xa1b2);
  inet_pton(AF_INET, "198.51.100.27", &in->sin_addr);
  return storage;
}

// [2001:db8:1a2b:3c4d:5e6f:7a8b:9cad:becf], port 50132, flow label e5f61, scope id 71727374.
inline sockaddr_storage sampleV6() {
  sockaddr_storage storage{};
  auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
  in6->sin6_family = AF_INET6;
  in6->sin6_port = htons(0xc3d4);
  in6->sin6_flowinfo = htonl(0xe5f61);
  in6->sin6_scope_id = 0x71727374;
  inet_pton(AF_INET6, "2001:db8:1a2b:3c4d:5e6f:7a8b:9cad:becf", &in6->sin6_addr);
  return storage;
}

// The family, address and port, and for IPv6 the flow label and scope id, in hexadecimal.
inline std::string described(const sockaddr* at) {
  char text[INET6_ADDRSTRLEN] = "";
  char rest[48] = "";
  if (at->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(at);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    std::snprintf(rest, sizeof rest, ":%u", ntohs(in->sin_port));
    return std::string("IPv4 ") + text + rest;
  }
  if (at->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(at);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    std::snprintf(rest, sizeof rest, "]:%u flow %x scope %x", ntohs(in6->sin6_port),
                  ntohl(in6->sin6_flowinfo), in6->sin6_scope_id);
    return std::string("IPv6 [") + text + rest;
  }
  return "family " + std::to_string(at->sa_family);
}

// ACE keeps no flow label: an address made from sampleV6() has none.
inline ACE_INET_Addr aceOf(const sockaddr_storage& storage) {
  ACE_INET_Addr addr;
  addr.set_addr(&storage,
                storage.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
  return addr;
}

inline std::string described(const ACE_INET_Addr& addr) {
  return described(static_cast<const sockaddr*>(addr.get_addr()));
}

}  // namespace net_test
