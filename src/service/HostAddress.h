// This host's own addresses for start-up and the TFTP server: its IPv4 address in dotted text,
// its first routable IPv6 address, and the test of addresses the service must not bind or
// announce. Free functions, any thread.
#pragma once

#include <string>

bool getDottedHostIP(const std::string& name, std::string& ip);
// false only when a look-up call fails; `ipv6` stays unchanged when no address is routable. A
// name without any IPv6 address is traced at the detailed level, other look-up failures as errors.
bool getHostUnicastIPv6(const std::string& name, std::string& ipv6);
// Loopback (all of 127.0.0.0/8 and ::1), unspecified, link-local (fe80::/10) or multicast
// (ff00::/8) address text.
bool isUnRoutableAddr(const char* address);
