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
#include <map>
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

// A socket connected to one of `addresses` (as lookUpLdapServer gives them, whatever port they
// hold) at `port`, as connectLdapServer connects to the addresses it looks up: in their order until
// one accepts, each connect ending `seconds` after it began and never past `until`, the socket
// blocking and each of its reads ending after `seconds` without data. -1 when none could be
// connected, the reason in `failure`.
[[nodiscard]] int connectLdapServerAt(const std::vector<LdapServerAddress>& addresses, int port,
                                      int seconds,
                                      std::optional<std::chrono::steady_clock::time_point> until,
                                      std::string& failure);

// The addresses one directory check found for the names of its servers: a name is looked up on the
// check's first connection to it, and the addresses found serve every later connection of the
// check to that name, at any port (the manager's bind, the user's, a reconnect, a reference), so
// that the check waits for the resolver, and pays for its process, once. A lookup that found
// nothing is kept for no later connection: that one looks the name up again, within its own step.
// The check forgets them as it ends; the next check looks the names up again. One check's thread.
class LdapServerAddresses {
 public:
  // As connectLdapServer, with the addresses found earlier in the check when there are some.
  [[nodiscard]] int connect(const std::string& host, int port, int seconds,
                            std::optional<std::chrono::steady_clock::time_point> until,
                            std::string& failure);
  void forget() { m_found.clear(); }

 private:
  std::map<std::string, std::vector<LdapServerAddress>> m_found;  // by the name as it was given
};

}  // namespace auth
