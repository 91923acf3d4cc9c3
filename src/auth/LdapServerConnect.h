// The connection of a directory check to one server: the server's name is looked up and its
// addresses connected to here, not in libldap, whose name lookup has no clock (a name server that
// never answers holds it for the resolver's own time-outs, 10 s and more), nor in glibc's
// asynchronous lookup, whose few threads a lookup given up on keeps for those time-outs, so that
// later lookups queue behind it. The machine's own resolver answers the lookup, in a process of its
// own that is killed when the wait for it ends. authenticationLDAP hands the socket to libldap with
// the server's URL, whose name libldap checks the certificate against. Any thread; each call waits
// on the calling thread only.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace auth {

// A socket connected to `host` (a name, or a numeric address: an IPv6 one with or without the
// brackets of a URL) at `port`; -1 when none could be connected, the reason in `failure`. The name
// is looked up, then its addresses are connected to in their order until one accepts. Each of these
// waits ends `seconds` after it began (the check's time-out setting; none when not above 0: the
// resolver's and the kernel's own limits) and none goes past `until`. The socket returned blocks,
// and with a time-out setting each of its reads ends after `seconds` without data: every wait on it
// has a clock of its own, whatever libldap's own waits leave open.
[[nodiscard]] int connectLdapServer(const std::string& host, int port, int seconds,
                                    std::optional<std::chrono::steady_clock::time_point> until,
                                    std::string& failure);

// One address of a server, with its port.
struct LdapServerAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// The addresses of `host` (as for connectLdapServer) with `port` set, in the order they are
// connected to: a numeric address as it is, a name as `getent ahosts` answers it (its STREAM
// addresses); the lookup ends `seconds` after it began and never past `until`, without either when
// the resolver gives its answer. Empty, with the reason in `failure`, when there is none.
[[nodiscard]] std::vector<LdapServerAddress> lookUpLdapServer(
    const std::string& host, int port, int seconds,
    std::optional<std::chrono::steady_clock::time_point> until, std::string& failure);

// `host` as a URL writes it: an IPv6 address in brackets, anything else as it is.
[[nodiscard]] std::string urlHost(const std::string& host);

// `host` as a name or numeric address: an IPv6 address without the brackets of a URL.
[[nodiscard]] std::string bareHost(const std::string& host);

}  // namespace auth
