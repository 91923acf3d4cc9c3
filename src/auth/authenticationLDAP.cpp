// LDAP through libldap's non-deprecated calls (ldap_sasl_bind_s with simple credentials,
// ldap_search_ext_s, ldap_unbind_ext_s). TLS servers get certificate checking (demand, with the
// configured trusted authorities) on a context of their own. libldap makes no connection: each is
// made here within a step of the check (connectWithin), the server's name looked up on the check's
// first connection to it only (LdapServerAddresses), and libldap takes it over. libldap chases no
// referral: the references a search returns are followed here, each on a connection of its own with
// an anonymous bind (see followUrl). The password is never traced.
#include "auth/authenticationLDAP.h"

#include <lber.h>
#include <ldap.h>
#include <openldap.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auth/AuthTrace.h"
#include "auth/LdapServerConnect.h"
#include "auth/LdapSigpipeBlock.h"
#include "auth/LdapStepDeadline.h"
#include "auth/authenticationConnector.h"
#include "auth/authenticationLDAPConfig.h"
#include "auth/authenticationUtils.h"
#include "platform/AsciiCase.h"

namespace {

using auth::kLdapTraceMask;
using auth::trace;

constexpr int kMaxCredLen = 128;
constexpr int kMaxUserId = authenticationUtils::kMaxEscapeSource;
constexpr const char* kBitwiseAndRule = "1.2.840.113556.1.4.803";
const std::string kHyphens(72, '-');

// A server that accepted the connection and then stays silent past the time-out is answered
// as one that is down: libldap reports it as LDAP_TIMEOUT, every caller here knows only the
// codes of a connection that fails.
int silentAsDown(int rc) { return rc == LDAP_TIMEOUT ? LDAP_SERVER_DOWN : rc; }

int simpleBind(LDAP* ld, const char* dn, const char* password) {
  LdapSigpipeBlock block;
  berval credentials{};
  credentials.bv_val = const_cast<char*>(password != nullptr ? password : "");
  credentials.bv_len = std::strlen(credentials.bv_val);
  return silentAsDown(ldap_sasl_bind_s(ld, dn != nullptr ? dn : "", LDAP_SASL_SIMPLE, &credentials,
                                       nullptr, nullptr, nullptr));
}

std::string errorText(int code) { return ldap_err2string(code); }

std::string textOf(const char* text) { return text != nullptr ? text : ""; }

// A layer over a connection given up on: every read and write fails at once, as on a connection
// the server reset, and never reaches the TLS session or the socket below it.
ber_slen_t refused(Sockbuf_IO_Desc*, void*, ber_len_t) {
  errno = ECONNRESET;
  return -1;
}
int passedOn(Sockbuf_IO_Desc* layer, int option, void* value) {
  return LBER_SBIOD_CTRL_NEXT(layer, option, value);
}
Sockbuf_IO givenUp{nullptr, nullptr, passedOn, refused, refused, nullptr};

// Has `ld` say nothing more to its server: the layer above takes every write, and the connection
// is shut down, so that what its TLS layer sends as it closes fails at once too.
void silence(LDAP* ld) {
  ber_socket_t fd = -1;
  if (ldap_get_option(ld, LDAP_OPT_DESC, &fd) == LDAP_OPT_SUCCESS && fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
  }
  Sockbuf* buffer = nullptr;
  if (ldap_get_option(ld, LDAP_OPT_SOCKBUF, &buffer) == LDAP_OPT_SUCCESS && buffer != nullptr) {
    ber_sockbuf_add_io(buffer, &givenUp, LBER_SBIOD_LEVEL_APPLICATION, nullptr);
  }
}

// Releases a handle; an unbind writes its request, maybe to a connection the server has reset.
// A handle whose last call failed on this side (a negative code: its connection broke or was shut
// down at its step's deadline, a clock ran out, its TLS handshake never completed) is released
// without a word to its server. Its unbind would be written outside any step; into a TLS session
// whose handshake never completed, the TLS library refuses the write without touching the socket,
// and libldap retries a refused write for as long as errno still says EINTR from an earlier
// interrupted wait (one a signal cut short), so that the release could spin for ever.
void unbind(LDAP* ld) {
  LdapSigpipeBlock block;
  int last = LDAP_SUCCESS;
  if (ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &last) == LDAP_OPT_SUCCESS && last < 0) {
    silence(ld);
  }
  ldap_unbind_ext_s(ld, nullptr, nullptr);
}

// The server's certificate must chain to a trusted authority and name the server; without this a
// man in the middle would receive the passwords (design.md §7). False when it cannot be set up.
bool demandCertificates(LDAP* ld) {
  int demand = LDAP_OPT_X_TLS_DEMAND;
  const std::string trustFile = authenticationConnector::getLdapTrustFile();
  int newContext = 0;
  return ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) == LDAP_SUCCESS &&
         (trustFile.empty() ||
          ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, trustFile.c_str()) == LDAP_SUCCESS) &&
         ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &newContext) == LDAP_SUCCESS;
}

// The clocks of a handle, `seconds` the time-out setting; the trace format of the option that
// failed (its code in `rc`), or null. No configured time-out (0) leaves libldap's own; a
// zero-second limit would fail every wait. The same limit bounds the TLS handshake (network
// time-out) and every wait for an answer of the synchronous calls on the handle (binds, searches),
// so that a server that accepts and never answers cannot hold the check; the connect, with its
// name lookup, is the check's own (connectWithin) and waits the same limit at most, and each read
// of a connection waits it at most too (its receive time-out), the rest of an answer or TLS
// record that has begun included. libldap waits for a TLS handshake with its clock (polling the
// socket between its reads) only on a handle that connects asynchronously; without that it makes
// the socket non-blocking and spins on it. Every handle is set so, though it never connects by
// itself. What these clocks leave open (a record that arrives a byte at a time, a request the
// server does not read) the deadline of each step ends (LdapStepDeadline).
const char* setClocks(LDAP* ld, int seconds, int& rc) {
  if (seconds <= 0) {
    return nullptr;
  }
  timeval timeout{seconds, 0};
  if ((rc = ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout)) != LDAP_SUCCESS) {
    return "LDAP set LDAP_OPT_NETWORK_TIMEOUT option error:%d : %s";
  }
  if ((rc = ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout)) != LDAP_SUCCESS) {
    return "LDAP set LDAP_OPT_TIMEOUT option error:%d : %s";
  }
  if ((rc = ldap_set_option(ld, LDAP_OPT_CONNECT_ASYNC, LDAP_OPT_ON)) != LDAP_SUCCESS) {
    return "LDAP set LDAP_OPT_CONNECT_ASYNC option error:%d : %s";
  }
  return nullptr;
}

// Version 3, aliases dereferenced, and references handed to the caller, not chased: libldap
// chases them from inside its own wait for an answer, and binding a referred connection there
// (the rebind callback's synchronous bind reads, and chases, the next reference meanwhile) ends
// the process in libldap's request bookkeeping when a referred server resets, stays silent or
// stops part-way through its answer. Likewise the trace format of the option that failed, or
// null.
const char* setProtocol(LDAP* ld, int& rc) {
  int version = LDAP_VERSION3;
  int deref = LDAP_DEREF_ALWAYS;
  if ((rc = ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version)) != LDAP_SUCCESS) {
    return "LDAP set version option error:%d : %s";
  }
  if ((rc = ldap_set_option(ld, LDAP_OPT_DEREF, &deref)) != LDAP_SUCCESS) {
    return "LDAP set option LDAP_OPT_DEREF error:%d : %s";
  }
  if ((rc = ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF)) != LDAP_SUCCESS) {
    return "LDAP set version option REFERRALS error:%d : %s";
  }
  return nullptr;
}

// TLS with certificate checking when `tls`, the clocks and the protocol of a handle; likewise the
// trace format of the option that failed, or null.
const char* prepare(LDAP* ld, bool tls, int seconds, int& rc) {
  int hard = LDAP_OPT_X_TLS_HARD;
  if (tls && ((rc = ldap_set_option(ld, LDAP_OPT_X_TLS, &hard)) != LDAP_SUCCESS ||
              !demandCertificates(ld))) {
    return "LDAP TLS certificate checking could not be set up";
  }
  const char* failure = setClocks(ld, seconds, rc);
  return failure != nullptr ? failure : setProtocol(ld, rc);
}

// The server a handle is made for (open, openReferred) and how it is reached.
struct Target {
  std::string url;   // as the handle was initialized with it
  std::string host;  // its name or numeric address
  int port = 0;
  bool tls = false;
  int seconds = 0;  // the time-out setting
};

// The target of a reference's URL `parsed`, the handle initialized with `url`: without a port,
// the scheme's; without a host, libldap's "localhost".
Target referredTarget(const std::string& url, const LDAPURLDesc& parsed, bool tls, int seconds) {
  const std::string scheme = textOf(parsed.lud_scheme);
  const std::string host = textOf(parsed.lud_host);
  const int port = parsed.lud_port > 0 ? parsed.lud_port
                   : scheme == "ldaps" ? LDAPS_PORT
                                       : LDAP_PORT;
  return {url, host.empty() ? "localhost" : host, port, tls || scheme == "ldaps", seconds};
}

// Records on `ld` a connect that failed before the server was reached, as libldap does its own.
int unreached(LDAP* ld, const std::string& failure) {
  int rc = LDAP_SERVER_DOWN;
  ldap_set_option(ld, LDAP_OPT_RESULT_CODE, &rc);
  ldap_set_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, failure.c_str());
  return rc;
}

// Connects `ld`, a handle made for `target` and not connected, within `step`. The check looks the
// target's name up, unless it found its addresses earlier (`addresses`), and connects to them
// itself, each wait within the time-out setting and the step's deadline; a handle on that socket,
// prepared as `ld` was, then takes the place of `ld`, and makes its TLS handshake when the target
// uses TLS. libldap checks the server's certificate against the URL's name, and names it in the
// handshake, as on a connection of its own; the socket blocks, and every read of it ends after the
// time-out setting. The handle never connects by itself: its connection is the one made here for
// its life. LDAP_SUCCESS, else the failure's code; `reached` tells whether the server accepted the
// connection (and then failed its handshake, with LDAP_TIMEOUT when it held it past the time-out).
int connectWithin(LDAP*& ld, const Target& target, auth::LdapServerAddresses& addresses,
                  LdapStepDeadline& step, bool& reached) {
  reached = false;
  std::string failure;
  const int fd =
      addresses.connect(target.host, target.port, target.seconds, step.deadline(), failure);
  if (fd < 0) {
    return unreached(ld, failure);
  }
  step.keep(fd);
  LDAP* connected = nullptr;
  if (ldap_init_fd(fd, LDAP_PROTO_TCP, target.url.c_str(), &connected) != LDAP_SUCCESS ||
      connected == nullptr) {
    ::close(fd);
    return unreached(ld, "no handle for the connection");
  }
  unbind(ld);  // never connected: it writes nothing
  ld = connected;
  reached = true;
  int rc = LDAP_SUCCESS;
  if (prepare(ld, target.tls, target.seconds, rc) != nullptr) {
    return LDAP_CONNECT_ERROR;
  }
  if (!target.tls) {
    return LDAP_SUCCESS;
  }
  LdapSigpipeBlock block;
  return ldap_install_tls(ld);
}

// How many references deep a search is followed: libldap's own default hop limit.
constexpr int kReferralHops = 5;
// How many referred servers one check follows at most, over depth and breadth together: a whole
// chain of kReferralHops and as many again beside it. Each takes at most three steps (connect,
// anonymous bind, search), so that a check cannot be held for more than a small multiple of the
// time-out setting however the directory's references loop or fan out.
constexpr int kReferredServers = 10;
// What following a reference answers when it is left out, and when it names a search of the check
// that is under way (one whose references are being followed); every other answer is an LDAP code.
constexpr int kLeftOut = 1 << 16;
constexpr int kUnderWay = kLeftOut + 1;

struct HandleRelease {
  void operator()(LDAP* ld) const { unbind(ld); }
};
using Handle = std::unique_ptr<LDAP, HandleRelease>;

// The answers of a check's search: the configured server's first, then those of the references
// followed, in the order they came, so that its entries go before the referred servers'. A search
// again after a reconnect replaces the configured server's answer and keeps those of the referred
// servers, which are not asked again (UserSearch::asked).
class SearchAnswers {
 public:
  SearchAnswers() = default;
  ~SearchAnswers() {
    forgetConfigured();
    for (LDAPMessage* result : m_referred) {
      ldap_msgfree(result);
    }
  }
  SearchAnswers(const SearchAnswers&) = delete;
  SearchAnswers& operator=(const SearchAnswers&) = delete;

  void keep(LDAPMessage* result, bool configured) {
    if (result == nullptr) {
      return;
    }
    if (configured) {
      forgetConfigured();
      m_configured = result;
    } else {
      m_referred.push_back(result);
    }
  }
  void forgetConfigured() {
    if (m_configured != nullptr) {
      ldap_msgfree(m_configured);
      m_configured = nullptr;
    }
  }
  bool empty() const { return m_configured == nullptr && m_referred.empty(); }
  // The first entry of all; null for none.
  LDAPMessage* firstEntry(LDAP* ld) const {
    LDAPMessage* entry = m_configured != nullptr ? ldap_first_entry(ld, m_configured) : nullptr;
    for (auto result = m_referred.begin(); entry == nullptr && result != m_referred.end();
         ++result) {
      entry = ldap_first_entry(ld, *result);
    }
    return entry;
  }

 private:
  LDAPMessage* m_configured = nullptr;
  std::vector<LDAPMessage*> m_referred;
};

// The user search of a check with what following its references takes.
struct UserSearch {
  std::string filter;
  auth::LdapServerAddresses& addresses;  // the check's, which its referred servers' names join
  bool tls = false;  // the configured server's connection uses TLS: every referred one does too
  int seconds = 0;   // the time-out setting
  SearchAnswers answers{};
  // Kept over the check's searches (it searches again after a reconnect): what each search asked
  // of a server answered (searchKey), kUnderWay while it is under way, so that no server is asked
  // the same search twice; and the referred servers followed.
  std::map<std::string, int> asked{};
  int referredServers = 0;
  bool limitTraced = false;
};

// A search of one server, as the check tells it from others: scheme and host in lower case, port
// (389 or 636 when none is given), base as written and scope. Whether two spellings of a DN name
// one entry is the server's rule (an attribute may match with case), not the client's; a server
// asked for one entry under two spellings counts twice towards kReferredServers.
std::string searchKey(const std::string& scheme, const std::string& host, int port,
                      const std::string& base, int scope) {
  const int known = port > 0 ? port : scheme == "ldaps" ? LDAPS_PORT : LDAP_PORT;
  return platform::asciiLower(scheme + "://" + auth::bareHost(host)) + ":" + std::to_string(known) +
         "/" + base + "??" + std::to_string(scope);
}

int followReference(char** urls, const std::string& base, int scope, UserSearch& search, int hops,
                    bool whole);

// Searches `base` on `ld` within a step, keeps the answer and follows the references it holds, in
// their order: an LDAP code. A reference that fails the search (see followUrl) ends it with its
// code; a search referred as a whole (10) ends with that code unless its referral is followed.
int searchOn(LDAP* ld, const std::string& base, int scope, UserSearch& search, int hops) {
  LDAPMessage* result = nullptr;
  int rc = LDAP_SUCCESS;
  {
    LdapSigpipeBlock block;
    LdapStepDeadline step(ld);
    rc = silentAsDown(ldap_search_ext_s(ld, base.c_str(), scope, search.filter.c_str(), nullptr, 0,
                                        nullptr, nullptr, nullptr, 0, &result));
  }
  search.answers.keep(result, hops == 0);
  if (rc == LDAP_REFERRAL && result != nullptr) {
    char** urls = nullptr;
    int code = rc;
    ldap_parse_result(ld, result, &code, nullptr, nullptr, &urls, nullptr, 0);
    const int followed = followReference(urls, base, scope, search, hops, true);
    ldap_memvfree(reinterpret_cast<void**>(urls));
    return followed == LDAP_SUCCESS ? LDAP_SUCCESS : LDAP_REFERRAL;
  }
  if (rc != LDAP_SUCCESS) {
    return rc;
  }
  for (LDAPMessage* reference = ldap_first_reference(ld, result); reference != nullptr;
       reference = ldap_next_reference(ld, reference)) {
    char** urls = nullptr;
    if (ldap_parse_reference(ld, reference, &urls, nullptr, 0) != LDAP_SUCCESS) {
      continue;
    }
    const int followed = followReference(urls, base, scope, search, hops, false);
    ldap_memvfree(reinterpret_cast<void**>(urls));
    if (followed != LDAP_SUCCESS && followed != kLeftOut) {
      return followed;
    }
  }
  return LDAP_SUCCESS;
}

// "scheme://host:port" of a reference's URL, the host in brackets when it is an IPv6 address.
std::string serverOf(const LDAPURLDesc& url) {
  const std::string server = textOf(url.lud_scheme) + "://" + auth::urlHost(textOf(url.lud_host));
  return url.lud_port > 0 ? server + ":" + std::to_string(url.lud_port) : server;
}

// A handle to the server of a reference, prepared as those of the configured servers, and its
// target; TLS with certificate checking for an "ldaps" URL or when the configured server's
// connection imposes it. Null (traced) when it cannot be prepared.
Handle openReferred(const LDAPURLDesc& url, const UserSearch& search, const char* text,
                    Target& target) {
  const std::string server = serverOf(url);
  LDAP* opened = nullptr;
  if (ldap_initialize(&opened, server.c_str()) != LDAP_SUCCESS || opened == nullptr) {
    trace()->tracef(kLdapTraceMask, "Reference %s: cannot be initialized, left out", text);
    return nullptr;
  }
  Handle ld(opened);
  target = referredTarget(server, url, search.tls, search.seconds);
  int rc = LDAP_SUCCESS;
  if (prepare(ld.get(), target.tls, target.seconds, rc) != nullptr) {
    trace()->tracef(kLdapTraceMask, "Reference %s: its connection cannot be set up, left out",
                    text);
    return nullptr;
  }
  return ld;
}

// Connects a referred handle (with its TLS handshake) within a step: LDAP_SUCCESS, kLeftOut when
// the server cannot be reached (its name is not found in time, nobody answers the connect, or the
// connection ends in the handshake), LDAP_SERVER_DOWN when it accepted the connection and then
// held the handshake until a clock ran out.
int connectReferred(Handle& ld, const Target& target, auth::LdapServerAddresses& addresses,
                    const char* text) {
  int rc = LDAP_SUCCESS;
  bool reached = false;
  bool expired = false;
  {
    LdapStepDeadline step(ld.get());
    LDAP* handle = ld.release();
    rc = connectWithin(handle, target, addresses, step, reached);
    ld.reset(handle);
    expired = step.expired();
  }
  if (rc == LDAP_SUCCESS) {
    return rc;
  }
  const bool held = reached && (expired || rc == LDAP_TIMEOUT);
  trace()->tracef(
      kLdapTraceMask,
      held ? "Reference %s: handshake held (%d)" : "Reference %s: no connection (%d), left out",
      text, rc);
  return held ? LDAP_SERVER_DOWN : kLeftOut;
}

// Whether the URL text has a scope part ("dn?attributes?scope?..." after the host): libldap's
// parser gives a URL without one the scope base, where it continues the search it refers.
bool hasScope(const std::string& text) {
  const auto host = text.find("://");
  const auto path = text.find('/', host == std::string::npos ? 0 : host + 3);
  const auto attributes = path == std::string::npos ? path : text.find('?', path);
  const auto scope = attributes == std::string::npos ? attributes : text.find('?', attributes + 1);
  if (scope == std::string::npos) {
    return false;
  }
  const auto end = text.find('?', scope + 1);
  return (end == std::string::npos ? text.size() : end) > scope + 1;
}

int followOn(const LDAPURLDesc& url, const char* text, const std::string& base, int scope,
             UserSearch& search, int hops);

// Follows one URL of a reference: its DN (else the searched base) with its scope (else the
// searched scope), unless this check asked that server that search already (the answer it gave
// then), it has a critical extension (none is known here: RFC 4516 leaves it out) or the check
// followed all the referred servers it may (the rest left out, traced once).
int followUrl(const char* text, const std::string& base, int scope, UserSearch& search, int hops) {
  LDAPURLDesc* parsed = nullptr;
  if (ldap_url_parse(text, &parsed) != LDAP_URL_SUCCESS || parsed == nullptr) {
    trace()->tracef(kLdapTraceMask, "Reference %s: no LDAP URL, left out", text);
    return kLeftOut;
  }
  const std::unique_ptr<LDAPURLDesc, void (*)(LDAPURLDesc*)> url(parsed, ldap_free_urldesc);
  if (url->lud_crit_exts > 0) {
    trace()->tracef(kLdapTraceMask, "Reference %s: a critical extension, left out", text);
    return kLeftOut;
  }
  const std::string referredBase = textOf(url->lud_dn).empty() ? base : textOf(url->lud_dn);
  const int referredScope = hasScope(text) ? url->lud_scope : scope;
  const std::string key = searchKey(textOf(url->lud_scheme), textOf(url->lud_host), url->lud_port,
                                    referredBase, referredScope);
  if (const auto asked = search.asked.find(key); asked != search.asked.end()) {
    trace()->tracef(kLdapTraceMask, "Reference %s: searched already", text);
    return asked->second;
  }
  if (search.referredServers == kReferredServers) {
    if (!search.limitTraced) {
      trace()->tracef(kLdapTraceMask,
                      "Reference %s: left out, as every one after it: %d referred servers followed",
                      text, kReferredServers);
      search.limitTraced = true;
    }
    return kLeftOut;
  }
  ++search.referredServers;
  search.asked[key] = kUnderWay;
  const int rc = followOn(*url, text, referredBase, referredScope, search, hops);
  search.asked[key] = rc;
  return rc;
}

// Follows a URL on its server: connects, binds anonymously (a reference names any server it
// likes: the manager's credentials never go there) and searches `base` with `scope` and the user
// filter, each within a step. A server that cannot be reached (its name is not found in time,
// nobody listens, or it ends the connection in its TLS handshake) leaves the URL out. One that is
// reached and then holds the check (a wait runs out in its handshake, its bind or its search, it
// stops part-way or ends the connection there, it does not read a request to its end) or refuses
// the anonymous bind fails the search with LDAP_SERVER_DOWN, as its
// own search's failure does with that search's code: the entries it holds cannot be left out as
// if they were not there.
int followOn(const LDAPURLDesc& url, const char* text, const std::string& base, int scope,
             UserSearch& search, int hops) {
  trace()->tracef(kLdapTraceMask, "Reference %s: following it", text);
  Target target;
  Handle ld = openReferred(url, search, text, target);
  if (ld == nullptr) {
    return kLeftOut;
  }
  int rc = connectReferred(ld, target, search.addresses, text);
  if (rc != LDAP_SUCCESS) {
    return rc;
  }
  {
    LdapStepDeadline step(ld.get());
    rc = simpleBind(ld.get(), "", "");
  }
  trace()->tracef(kLdapTraceMask, "Reference %s: anonymous bind return: %d", text, rc);
  if (rc != LDAP_SUCCESS) {
    return LDAP_SERVER_DOWN;
  }
  rc = searchOn(ld.get(), base, scope, search, hops + 1);
  trace()->tracef(kLdapTraceMask, "Reference %s: search return: %d", text, rc);
  return rc;
}

// Follows a reference, or the referral of a search referred as a whole (`whole`): its URLs name
// servers that hold the same entries, tried in order until one serves it. Left out when none could
// be reached, else the failure of the last that was. A URL that names a search under way serves a
// reference (its entries come with that search) but not a referral: a search referred to itself,
// or through other servers back to itself, loops, which is the directory's failure.
int followReference(char** urls, const std::string& base, int scope, UserSearch& search, int hops,
                    bool whole) {
  if (hops >= kReferralHops) {
    trace()->tracef(kLdapTraceMask, "Reference left out: %d references deep", hops + 1);
    return kLeftOut;
  }
  int answer = kLeftOut;
  for (char** url = urls; url != nullptr && *url != nullptr; ++url) {
    const int rc = followUrl(*url, base, scope, search, hops);
    if (rc == LDAP_SUCCESS || (rc == kUnderWay && !whole)) {
      return LDAP_SUCCESS;
    }
    answer = rc == kLeftOut || rc == kUnderWay ? answer : rc;
  }
  return answer;
}

// Holds a read or write lock of the settings for a scope; `held()` false when it failed.
class SettingsLock {
 public:
  SettingsLock(authenticationLDAPConfig& config, bool write) : m_config(config) {
    m_held = (write ? config.acquireLDAPConfigCacheRWLockForWrite()
                    : config.acquireLDAPConfigCacheRWLockForRead()) == 0;
  }
  ~SettingsLock() { release(); }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  bool held() const { return m_held; }
  void release() {
    if (m_held) {
      m_config.releaseLDAPConfigCacheRWLock();
      m_held = false;
    }
  }

 private:
  authenticationLDAPConfig& m_config;
  bool m_held = false;
};

// The URL of a configured server, "ldaps://host:port" or "ldap://host:port" (at most 1023
// characters), an IPv6 address in brackets whether it is stored with them or not.
std::string configuredUrl(const authenticationLDAPConfig::config& server) {
  char url[1024];
  std::snprintf(url, sizeof url, server.sslEnabled ? "ldaps://%s:%d" : "ldap://%s:%d",
                auth::urlHost(textOf(server.ldapHost ? server.ldapHost->c_str() : nullptr)).c_str(),
                server.ldapPort);
  return url;
}

// The target of a configured server: its port 0 is the scheme's, as libldap takes it.
Target configuredTarget(const authenticationLDAPConfig::config& server, int seconds) {
  const std::string host = textOf(server.ldapHost ? server.ldapHost->c_str() : nullptr);
  const int port = server.ldapPort > 0 ? server.ldapPort
                   : server.sslEnabled ? LDAPS_PORT
                                       : LDAP_PORT;
  return {configuredUrl(server), host.empty() ? "localhost" : host, port, server.sslEnabled,
          seconds};
}

}  // namespace

int LDAP_FREE(LDAP* ldTemp, int ldapnumber, int available_servers) {
  if (ldapnumber == available_servers) {
    return ldapnumber;
  }
  if (ldTemp != nullptr) {
    unbind(ldTemp);
  }
  return ldapnumber + 1;
}

namespace auth {

std::string searchBaseFromDomain(const std::string& userId) {
  const auto at = userId.find('@');
  if (at == std::string::npos) {
    return "";
  }
  std::string base;
  const std::string domain = userId.substr(at + 1);
  std::size_t from = 0;
  while (from <= domain.size()) {
    const auto dot = std::min(domain.find('.', from), domain.size());
    const std::string label = domain.substr(from, dot - from);
    from = dot + 1;
    if (label.empty() || label.size() > static_cast<std::size_t>(kMaxUserId)) {
      continue;
    }
    std::vector<char> escaped(2 * label.size() + 1);
    authenticationUtils::escapeLDAPSpecialChars(label.c_str(), escaped.data());
    trace()->tracef(kLdapTraceMask, "result token : %s", label.c_str());
    base += (base.empty() ? "dc=" : ", dc=") + std::string(escaped.data());
  }
  return base;
}

}  // namespace auth

authenticationLDAP::authenticationLDAP() : util(authenticationLDAPConfig::getInstance()) {}

authenticationLDAP::~authenticationLDAP() { releaseAdmin(); }

void authenticationLDAP::releaseAdmin() {
  if (ldAdmin != nullptr) {
    unbind(ldAdmin);
    ldAdmin = nullptr;
  }
  ldapInitialized = false;
}

int authenticationLDAP::ldapErrorCodeMapping(int err) {
  return err == LDAP_BUSY || err == LDAP_UNAVAILABLE ? -5004 : -5005;
}

LDAP* authenticationLDAP::open(int index, int seconds, std::string& optionError) {
  const authenticationLDAPConfig::config& server = util.server(index);
  const bool tls = server.sslEnabled;
  const std::string url = configuredUrl(server);
  trace()->tracef(kLdapTraceMask,
                  tls ? "Authenticating with SSL enabled (%d)-(%s)"
                      : "Authenticating with SSL not enabled (%d)-(%s)",
                  index, url.c_str());
  LDAP* ld = nullptr;
  int rc = ldap_initialize(&ld, url.c_str());
  trace()->tracef(kLdapTraceMask,
                  tls ? "LDAP initialize with SSL Return Code (%d)"
                      : "LDAP initialize non-SSL Return Code (%d)",
                  rc);
  if (rc != LDAP_SUCCESS || ld == nullptr) {
    trace()->tracef(kLdapTraceMask, "Can not initialize this server.");
    return nullptr;
  }
  if (tls) {
    int hard = LDAP_OPT_X_TLS_HARD;
    rc = ldap_set_option(ld, LDAP_OPT_X_TLS, &hard);
    if (rc == LDAP_SUCCESS) {
      trace()->tracef(kLdapTraceMask, "setting LDAP option LDAP_OPT_X_TLS_HARD");
    } else {
      optionError = errorText(rc);
      trace()->tracef(kLdapTraceMask, "LDAP set option LDAP_OPT_X_TLS_HARD error:%d : %s", rc,
                      optionError.c_str());
    }
    if (!demandCertificates(ld)) {
      trace()->tracef(kLdapTraceMask, "LDAP TLS certificate checking could not be set up");
      unbind(ld);
      return nullptr;
    }
  }
  const char* failure = setClocks(ld, seconds, rc);
  if (failure == nullptr) {
    trace()->tracef(kLdapTraceMask, "LDAP set LDAP_OPT_NETWORK_TIMEOUT option set to %d seconds",
                    seconds);
    failure = setProtocol(ld, rc);
  }
  if (failure != nullptr) {
    optionError = errorText(rc);
    trace()->tracef(kLdapTraceMask, failure, rc, optionError.c_str());
    unbind(ld);
    return nullptr;
  }
  return ld;
}

int authenticationLDAP::authenticate(const char* dn, const char* password, LDAP*& ldTemp) {
  trace()->tracef(kLdapTraceMask, "authenticationLDAP::Authenticate():enter");
  const int servers = util.availableServers();
  int index = ldapInitialized && mgrUrlCount > 0 && mgrUrlCount < servers ? mgrUrlCount : 0;
  trace()->tracef(kLdapTraceMask, "Available Servers (%d)", servers);
  ldTemp = nullptr;
  while (index < servers) {
    std::string optionError;
    // Read again for every attempt.
    const int seconds = util.getLDAPConnectionTimeout();
    ldTemp = open(index, seconds, optionError);
    if (ldTemp == nullptr) {
      ++index;
      continue;
    }
    int rc = 0;
    {
      // The connect (with the name lookup and the TLS handshake) is one step with the bind, and
      // fails it as libldap's own connect would: as a server that is down.
      LdapStepDeadline step(ldTemp);
      bool reached = false;
      rc = connectWithin(ldTemp, configuredTarget(util.server(index), seconds), serverAddresses,
                         step, reached) == LDAP_SUCCESS
               ? simpleBind(ldTemp, dn, password)
               : LDAP_SERVER_DOWN;
    }
    bool answered = true;
    switch (rc) {
      case LDAP_SUCCESS:
        trace()->tracef(kLdapTraceMask, "LDAP authentication bind SUCCESS");
        break;
      case LDAP_INVALID_CREDENTIALS:
        trace()->tracef(kLdapTraceMask, "LDAP authentication bind failed: INVALID_CREDENTIALS");
        trace()->tracef(kLdapTraceMask, "LDAP authentication bind failed.  LDAP code: %d", rc);
        break;
      case LDAP_INAPPROPRIATE_AUTH:
        trace()->tracef(kLdapTraceMask, "LDAP authentication bind failed.  LDAP code: %d", rc);
        break;
      case LDAP_BUSY:
      case LDAP_SERVER_DOWN:
      case LDAP_CONNECT_ERROR: {
        answered = false;
        const auto& server = util.server(index);
        trace()->tracef(kLdapTraceMask, "LDAP authentication bind failed.  LDAP code: %d", rc);
        trace()->tracef(kLdapTraceMask, "Connection # (%d): failed (%d) (%s)", index, rc,
                        optionError.c_str());
        trace()->tracef(kLdapTraceMask, "Details :: %s %d",
                        server.ldapHost ? server.ldapHost->c_str() : "", server.ldapPort);
        trace()->tracef(kLdapTraceMask, "%s", kHyphens.c_str());
        char* diagnostic = nullptr;
        ldap_get_option(ldTemp, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic);
        trace()->tracef(kLdapTraceMask, "Failed Due To : %s",
                        diagnostic != nullptr ? diagnostic : "");
        ldap_memfree(diagnostic);
        unbind(ldTemp);
        ldTemp = nullptr;
        if (mgrUrlCount > 0 && mgrUrlCount == index) {
          mgrUrlCount = -1;
          index = 0;
        } else {
          ++index;
        }
        break;
      }
      default:
        trace()->tracef(kLdapTraceMask, "LDAP authentication bind failed. LDAP code: %d", rc);
        trace()->tracef(kLdapTraceMask, "LDAP authentication bind failed. LDAP message: %s",
                        ldap_err2string(rc));
        break;
    }
    if (!answered) {
      continue;
    }
    const auto& server = util.server(index);
    trace()->tracef(kLdapTraceMask, "Connection # (%d): sucessful", index);
    trace()->tracef(kLdapTraceMask, "Details :: %s %d",
                    server.ldapHost ? server.ldapHost->c_str() : "", server.ldapPort);
    trace()->tracef(kLdapTraceMask, "%s", kHyphens.c_str());
    if (!ldapInitialized) {
      mgrUrlCount = static_cast<std::int16_t>(index);
    }
    trace()->tracef(kLdapTraceMask, "authenticationLDAP::Authenticate():mgrUrlCount(%d), count(%d)",
                    mgrUrlCount, index + 1);
    trace()->tracef(kLdapTraceMask, "authenticationLDAP::Authenticate():exit(%d)", rc);
    return rc;
  }
  trace()->tracef(kLdapTraceMask, "authenticationLDAP::Authenticate():exit AUTH_NOT_INITIALIZED");
  return -1;
}

int authenticationLDAP::connect() {
  if (ldapInitialized) {
    trace()->tracef(kLdapTraceMask, "authenticationLDAP::connect():Exit on Error");
    return -1;
  }
  int rc = -1;
  {
    SettingsLock lock(util, false);
    if (!lock.held()) {
      return -1;
    }
    // Copied, so that the bind runs on texts no writer can replace meanwhile.
    const std::string dn = textOf(util.getLDAPManagerDN());
    std::string password = textOf(util.getLDAPManagerPW());
    lock.release();
    rc = authenticate(dn.c_str(), password.c_str(), ldAdmin);
    std::fill(password.begin(), password.end(), '\0');
  }
  if (rc == 0) {
    trace()->tracef(kLdapTraceMask, "Authentication of LDAP administrator successful.");
    ldapInitialized = true;
    trace()->tracef(kLdapTraceMask, "authenticationLDAP::connection(): OK.  LDAP Code: %d", rc);
    return 0;
  }
  trace()->tracef(kLdapTraceMask,
                  "authenticationLDAP: Error on authentication.  LDAP error code: %d", rc);
  if (ldAdmin != nullptr) {
    unbind(ldAdmin);
    ldAdmin = nullptr;
  }
  trace()->tracef(kLdapTraceMask, "authenticationLDAP::connect():Exit on Error");
  return -1;
}

int authenticationLDAP::resetConnection() {
  // The lost connection is released before a new one is bound.
  releaseAdmin();
  mgrUrlCount = -1;
  const int rc = connect();
  trace()->tracef(kLdapTraceMask, "authenticationLDAP::ResetConnection(): LDAP Code: %d", rc);
  return rc;
}

void authenticationLDAP::disconnect() {
  if (ldapInitialized) {
    releaseAdmin();
  }
}

int authenticationLDAP::authenticateUserWithPassword(const unsigned char* userId,
                                                     const unsigned char* passwd, int credLen,
                                                     bool) {
  trace()->tracef(kLdapTraceMask, "authenticationLDAP::authenticateUserWithPassword():enter");
  // The names the check looks up serve it to its end, and no later check.
  serverAddresses.forget();
  struct AdminRelease {
    authenticationLDAP* self;
    ~AdminRelease() {
      self->releaseAdmin();
      self->serverAddresses.forget();
    }
  } adminRelease{this};
  if (credLen > kMaxCredLen || credLen < 0) {
    return -5000;
  }
  if (userId == nullptr) {
    trace()->tracef(kLdapTraceMask, "LDAP userid is NULL.");
    trace()->tracef(kLdapTraceMask,
                    "authenticationLDAP::authenticateUserWithPassword():Exit on Null userid");
    return -2000;
  }
  trace()->tracef(kLdapTraceMask, "LDAP userid is not Null");
  if (passwd == nullptr) {
    trace()->tracef(kLdapTraceMask, "Access is denied when password is NULL.");
    trace()->tracef(kLdapTraceMask,
                    "authenticationLDAP::authenticateUserWithPassword():Exit on Null password");
    return -5000;
  }
  std::string password(reinterpret_cast<const char*>(passwd),
                       strnlen(reinterpret_cast<const char*>(passwd), credLen));
  struct Wipe {
    std::string& text;
    ~Wipe() { std::fill(text.begin(), text.end(), '\0'); }
  } wipe{password};
  if (password.empty()) {
    trace()->tracef(kLdapTraceMask,
                    "authenticationLDAP::authenticateUserWithPassword(): Access is denied when "
                    "password is empty.");
    return -5000;
  }
  const std::string id = reinterpret_cast<const char*>(userId);
  if (id.size() > static_cast<std::size_t>(kMaxUserId)) {
    trace()->tracef(kLdapTraceMask,
                    "authenticationLDAP::authenticateUserWithPassword(): Exit on Userid Length "
                    "Error");
    return -2000;
  }
  std::vector<char> escaped(3 * id.size() + 1);
  authenticationUtils::escapeLDAPSpecialCharsForFilter(id.c_str(), escaped.data());
  const std::string escapedId = escaped.data();

  if (!ldapInitialized) {
    trace()->tracef(kLdapTraceMask, "LDAP not initialized...connecting... ");
    const int rc = connect();
    trace()->tracef(kLdapTraceMask, "LDAP Connect: Returned from connect with rc: %d ", rc);
    if (rc != 0) {
      trace()->tracef(kLdapTraceMask, "Failure to initialize (connect) to LDAP server.");
      trace()->tracef(kLdapTraceMask,
                      "authenticationLDAP::authenticateUserWithPassword():Exit on LDAP error: %d",
                      rc);
      return -1;
    }
  }
  trace()->tracef(kLdapTraceMask, "UTF8 userid length '%d'", static_cast<int>(escapedId.size()));
  const std::string lowerId = platform::asciiLower(id);
  trace()->tracef(kLdapTraceMask, "userId converted to lower case");

  std::string filterText;
  std::string base;
  {
    SettingsLock write(util, true);
    if (!write.held()) {
      return -1;
    }
    util.getUserFilter(lowerId);
  }
  {
    SettingsLock read(util, false);
    if (!read.held()) {
      return -1;
    }
    if (util.getFilter() == nullptr) {
      trace()->tracef(kLdapTraceMask, "util.filter is null; could be a DB issue");
      return -1;
    }
    trace()->tracef(kLdapTraceMask, "custom filter returned: '%s'", util.getFilter());
  }
  {
    SettingsLock write(util, true);
    if (!write.held()) {
      return -1;
    }
    util.getLDAPServerType();
  }
  {
    auto read = std::make_unique<SettingsLock>(util, false);
    if (!read->held()) {
      return -1;
    }
    const std::string serverType = textOf(util.getServerType());
    const std::string attribute = textOf(util.getUserIdAttrName());
    const std::string configured = textOf(util.getFilter());
    trace()->tracef(kLdapTraceMask, "util.ldapServerType: '%s'", serverType.c_str());
    if (configured.find(kBitwiseAndRule) != std::string::npos && serverType.rfind("3", 0) == 0) {
      filterText =
          "(&(&(objectclass=user)(!(objectclass=Computer)))(" + attribute + "=" + escapedId + "))";
    } else {
      filterText = "(&" + configured + "(" + attribute + "=" + escapedId + "))";
    }
    if (attribute != "userPrincipalName") {
      base = textOf(util.getUserBase());
    } else if (serverType == "4") {
      read.reset();
      {
        SettingsLock write(util, true);
        if (!write.held()) {
          return -1;
        }
        util.getUserSearchBase(lowerId);
      }
      read = std::make_unique<SettingsLock>(util, false);
      if (!read->held()) {
        return -1;
      }
      base = textOf(util.getUserBase());
    } else {
      base = auth::searchBaseFromDomain(id);
    }
  }
  trace()->tracef(kLdapTraceMask, "LDAP Search for User base: '%s'", base.c_str());

  UserSearch userSearch{filterText, serverAddresses};
  userSearch.seconds = util.getLDAPConnectionTimeout();
  auto search = [&]() {
    userSearch.answers.forgetConfigured();
    userSearch.tls = false;
    if (mgrUrlCount >= 0) {
      // A reference back to the configured server's own search is served by this one; a referral
      // of it as a whole back to it loops.
      const auto& server = util.server(mgrUrlCount);
      userSearch.tls = server.sslEnabled;
      userSearch.asked.emplace(
          searchKey(server.sslEnabled ? "ldaps" : "ldap",
                    textOf(server.ldapHost ? server.ldapHost->c_str() : nullptr), server.ldapPort,
                    base, LDAP_SCOPE_SUBTREE),
          kUnderWay);
    }
    return searchOn(ldAdmin, base, LDAP_SCOPE_SUBTREE, userSearch, 0);
  };
  int rc = search();
  trace()->tracef(kLdapTraceMask, "LDAP Search complete. Code: %d", rc);
  if (rc != LDAP_SUCCESS) {
    trace()->tracef(kLdapTraceMask, "Failed to find user in directory: LDAP code: %d", rc);
    if (rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR) {
      trace()->tracef(kLdapTraceMask,
                      "Server connect error - attempting to reconnect to LDAP server.");
      if (resetConnection() != 0) {
        trace()->tracef(kLdapTraceMask, "Fail to reset connection.");
        trace()->tracef(kLdapTraceMask,
                        "authenticationLDAP::authenticateUserWithPassword():reset error(%d)", rc);
        return -2;
      }
      trace()->tracef(kLdapTraceMask, "Reconnected: second search for User base: '%s'",
                      base.c_str());
      rc = search();
      if (rc != LDAP_SUCCESS) {
        trace()->tracef(kLdapTraceMask, "2nd search failure getting user entry: %s",
                        ldap_err2string(rc));
        trace()->tracef(kLdapTraceMask,
                        "authenticationLDAP::authenticateUserWithPassword():Exit on Error(%d)",
                        ldapErrorCodeMapping(rc));
        return ldapErrorCodeMapping(rc);
      }
    } else {
      trace()->tracef(kLdapTraceMask, "LDAP failure getting user entry: %s", ldap_err2string(rc));
      trace()->tracef(kLdapTraceMask,
                      "authenticationLDAP::authenticateUserWithPassword():Exit on LDAP error(%d)",
                      ldapErrorCodeMapping(rc));
      return ldapErrorCodeMapping(rc);
    }
  }
  if (userSearch.answers.empty()) {
    trace()->tracef(kLdapTraceMask, "LDAP Search Request is success; but the Result is NULL");
    return -5004;
  }
  LDAPMessage* entry = userSearch.answers.firstEntry(ldAdmin);
  if (entry == nullptr) {
    trace()->tracef(kLdapTraceMask, "LDAP search failed.  Could not find user.");
    trace()->tracef(kLdapTraceMask,
                    "authenticationLDAP::authenticateUserWithPassword():Exit on Error");
    return -5003;
  }
  trace()->tracef(kLdapTraceMask, "Get DN of entry.");
  char* dn = ldap_get_dn(ldAdmin, entry);
  trace()->tracef(kLdapTraceMask, "Got DN");
  trace()->tracef(kLdapTraceMask, "Attempt to authenticate DN");
  LDAP* userConnection = nullptr;
  rc = authenticate(dn != nullptr ? dn : "", password.c_str(), userConnection);
  ldap_memfree(dn);
  if (userConnection != nullptr) {
    unbind(userConnection);
  }
  if (rc == 0) {
    trace()->tracef(kLdapTraceMask, "authenticationLDAP::authenticateUserWithPassword():Exit(%d)",
                    0);
    trace()->tracef(kLdapTraceMask, "Successfully authenticated user: %s", id.c_str());
    return 0;
  }
  if (rc == LDAP_INVALID_CREDENTIALS) {
    trace()->tracef(kLdapTraceMask,
                    "authenticateUserWithPassword():Unable to authenticate. LDAP error: %d", rc);
    return -5003;
  }
  trace()->tracef(kLdapTraceMask, "authenticateUserWithPassword():LDAP error %d", rc);
  trace()->tracef(kLdapTraceMask, "authenticateUserWithPassword():Exit on Error(%d)",
                  ldapErrorCodeMapping(rc));
  return ldapErrorCodeMapping(rc);
}
