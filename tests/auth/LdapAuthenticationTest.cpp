// LDAP authentication against real slapd instances made at test time (own folder, small LDIF, ldap
// and ldaps with a test authority): users found and bound, wrong passwords, unknown users, failover
// to the second server, a refused manager password, certificate checking on ldaps, escaped filter
// values, the search's filter and base for each server type and user-id attribute, the directory
// path of the password check, a referral to a second slapd that is followed
// without the manager's credentials (over TLS with the trusted authorities for an "ldaps://" one),
// several references in one answer followed one by one, each server healthy, down, resetting,
// silent or answering half the anonymous bind, references five deep and no deeper, a search
// referred as a whole, the scope a referred server is asked (a URL's own, or the continued
// search's), no search asked twice in a check and ten referred servers at most, and servers that
// accept and never answer, drip their answer over TLS, reset the connection in the TLS handshake
// or do not read a request to its end (scripted, next to slapd), first or referred, and names a
// name server never answers, which are answered as servers that are down, end the check within its
// bounds without spinning, and leave the caller's SIGPIPE as it was; a name looked up once in a
// check, by a scripted name server that counts the questions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ldap.h>
#include <linux/capability.h>
#include <openldap.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../service/TraceCapture.h"
#include "AuthFixture.h"
#include "PrivateResolver.h"
#include "ProcessEntries.h"
#include "ScriptedDirectory.h"
#include "ScriptedNameServer.h"
#include "Sigpipe.h"
#include "Slapd.h"
#include "TlsDrippingDirectory.h"
#include "auth/LdapServerConnect.h"
#include "auth/LdapStepDeadline.h"
#include "auth/authException.h"
#include "auth/authenticationDB.h"
#include "auth/authenticationLDAP.h"
#include "auth/authenticationLDAPConfig.h"
#include "platform/FileDescriptor.h"
#include "platform/odbc/SQLException.h"
#include "support/PrivateNetwork.h"

namespace qtftp::test {
namespace {

constexpr const char* kAlicePassword = "Alice-Pw1";

std::string directoryLdif(const std::string& extra = "") {
  return std::string(
             "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\n"
             "dc: example\no: Example\n\n"
             "dn: ou=people,dc=example,dc=com\nobjectClass: organizationalUnit\nou: people\n\n"
             "dn: uid=alice,ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\n"
             "uid: alice\ncn: Alice\nsn: A\nuserPassword: ") +
         kAlicePassword +
         "\n\ndn: uid=o'hara,ou=people,dc=example,dc=com\nobjectClass: inetOrgPerson\n"
         "uid: o'hara\ncn: OHara\nsn: O\nuserPassword: Hara-Pw2\n\n" +
         extra;
}

// The directory a referral leads to: ou=remote with carol's entry.
std::string remoteLdif() {
  return "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\n"
         "dc: example\no: Example\n\n"
         "dn: ou=remote,dc=example,dc=com\nobjectClass: organizationalUnit\nou: remote\n\n"
         "dn: uid=carol,ou=remote,dc=example,dc=com\nobjectClass: inetOrgPerson\n"
         "uid: carol\ncn: Carol\nsn: C\nuserPassword: Carol-Pw1\n";
}

// The entry ou=remote of the directory as a referral to the server on `port`; with `twice`, a
// second URL of the same server (by its name) follows the first.
std::string referralTo(int port, const std::string& scheme = "ldap", bool twice = false) {
  std::string entry =
      "dn: ou=remote,dc=example,dc=com\nobjectClass: referral\nobjectClass: "
      "extensibleObject\nou: remote\n";
  for (const char* host : {"127.0.0.1", "localhost"}) {
    entry += "ref: " + scheme + "://" + host + ":" + std::to_string(port) +
             "/ou=remote,dc=example,dc=com\n";
    if (!twice) {
      break;
    }
  }
  return entry;
}

struct Outcome;

class LdapAuthenticationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_db.ready());
    ASSERT_TRUE(m_ca.ok());
    m_db.sql().run(
        "INSERT INTO typeldapserver VALUES (1, 'Directory', '(objectclass=inetOrgPerson)');"
        "INSERT INTO ldapsystemconfig VALUES ('s1', 'uid', 1);"
        "INSERT INTO directorypluginconfig VALUES ('dir-1', 'corp', 'dc=example,dc=com', '');"
        "INSERT INTO enduser (pkid, userid, fkdirectorypluginconfig) VALUES "
        "('eu-alice', 'alice', 'dir-1'), ('eu-star', '*', 'dir-1'), "
        "('eu-ghost', 'ghost', 'dir-1'), ('eu-carol', 'carol', 'dir-1'), "
        "('eu-ohara', 'O''Hara', 'dir-1');"
        "INSERT INTO typeservice (enum, name) VALUES (77, 'Norva DirSync');"
        "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) VALUES "
        "('pc-1', '', 'LDAPConnectionTimeout', '5', 77);");
  }

  // The manager account and the servers (host rows in this order), the trust file setting.
  void configure(const std::string& managerPassword,
                 const std::vector<std::pair<int, bool>>& servers, const std::string& trustFile,
                 int corpdir = 0) {
    m_db.sql().run("INSERT INTO ldapauthentication VALUES ('l1', '" + std::string(kManagerDn) +
                   "', '" + storedForm(managerPassword) + "', 'dc=example,dc=com', " +
                   std::to_string(corpdir) + ");");
    m_db.sql().run(hostRows(servers));
    writeImsHive({{"readdsn", m_db.dsn()},
                  {"writedsn", m_db.dsn()},
                  {"configdsn", m_db.dsn()},
                  {"ldaptrustfile", trustFile}});
  }
  // The host rows of `servers` (port, TLS), given in priority order and stored in the reverse
  // order, so that only the settings' sorting puts them in place.
  static std::string hostRows(const std::vector<std::pair<int, bool>>& servers) {
    std::string rows;
    int priority = 1;
    for (const auto& [port, tls] : servers) {
      rows = "INSERT INTO ldapauthenticationhost VALUES ('h" + std::to_string(priority) +
             "', '127.0.0.1', " + std::to_string(port) + ", " + (tls ? "1" : "0") + ", " +
             std::to_string(priority) + ");" + rows;
      ++priority;
    }
    return rows;
  }
  // Replaces the configured servers and has the settings read again.
  void useServers(const std::vector<std::pair<int, bool>>& servers) {
    m_db.sql().run("DELETE FROM ldapauthenticationhost;" + hostRows(servers));
    authenticationLDAPConfig::getInstance().readLDAPServerDetailsFromDB();
  }
  // Replaces the configured servers with one, `host` as stored (a name or an address) at `port`.
  void useServerAt(const std::string& host, int port, bool tls) {
    useServersAt({{host, port}}, tls);
  }
  // Replaces the configured servers with `servers` (host as stored, port), in priority order.
  void useServersAt(const std::vector<std::pair<std::string, int>>& servers, bool tls) {
    std::string rows = "DELETE FROM ldapauthenticationhost;";
    int priority = 1;
    for (const auto& [host, port] : servers) {
      rows += "INSERT INTO ldapauthenticationhost VALUES ('h" + std::to_string(priority) + "', '" +
              host + "', " + std::to_string(port) + ", " + (tls ? "1" : "0") + ", " +
              std::to_string(priority) + ");";
      ++priority;
    }
    m_db.sql().run(rows);
    authenticationLDAPConfig::getInstance().readLDAPServerDetailsFromDB();
  }

  // The check of alice against a scripted server that holds her entry and whose answer to the
  // search holds one reference, of `url`; the binds that server received in `binds`.
  std::optional<Outcome> checkWithAReferenceTo(const std::string& url,
                                               std::vector<std::string>& binds);

  static int check(authenticationLDAP& ldap, const std::string& user, std::string password) {
    return ldap.authenticateUserWithPassword(
        reinterpret_cast<const unsigned char*>(user.c_str()),
        reinterpret_cast<const unsigned char*>(password.c_str()), static_cast<int>(password.size()),
        false);
  }

  AuthDatabase m_db;
  TestCa m_ca{m_db.root() / "ca"};
};

TEST_F(LdapAuthenticationTest, ChecksUsersOverLdapsWithTheTrustedAuthority) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure(kManagerPassword, {{slapd.ldapsPort(), true}}, m_ca.caFile());
  TraceCapture capture;
  authenticationLDAP ldap;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), 0);
  EXPECT_EQ(check(ldap, "alice", "wrong"), -5003);
  EXPECT_EQ(check(ldap, "ghost", "whatever"), -5003);
  // A filter metacharacter in the user id is escaped: "*" finds nobody instead of everybody.
  EXPECT_EQ(check(ldap, "*", kAlicePassword), -5003);
  EXPECT_EQ(check(ldap, "alice)(uid=*", kAlicePassword), -5003);
  for (const auto& line : capture.lines()) {
    EXPECT_EQ(line.find(kAlicePassword), std::string::npos) << line;
    EXPECT_EQ(line.find(kManagerPassword), std::string::npos) << line;
  }
  EXPECT_NE(slapd.log().find("BIND dn=\"uid=alice,ou=people,dc=example,dc=com\""),
            std::string::npos);
}

// The input bounds: a password of up to 128 bytes and a user id of up to 1024 characters go to
// the directory (here a server that is not there: -1), one more, a negative length or no text
// at all is refused first.
TEST_F(LdapAuthenticationTest, RefusesInputBeforeAnyDirectoryAccess) {
  struct Case {
    const char* name;
    std::optional<std::string> userId;    // none: a null pointer
    std::optional<std::string> password;  // likewise
    int credLen;
    int expected;
  };
  // clang-format off
  const Case cases[] = {
    {"password of 128 bytes", "alice", std::string(128, 'p'), 128, -1},
    {"password of 129 bytes", "alice", std::string(129, 'p'), 129, -5000},
    {"negative password length", "alice", "pw", -1, -5000},
    {"empty password", "alice", "", 0, -5000},
    {"no password", "alice", std::nullopt, 2, -5000},
    {"no user id", std::nullopt, "pw", 2, -2000},
    {"user id of 1024 characters", std::string(1024, 'u'), "pw", 2, -1},
    {"user id of 1025 characters", std::string(1025, 'u'), "pw", 2, -2000},
  };
  // clang-format on
  configure(kManagerPassword, {{freePort(), false}}, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    authenticationLDAP ldap;
    EXPECT_EQ(
        ldap.authenticateUserWithPassword(
            c.userId ? reinterpret_cast<const unsigned char*>(c.userId->c_str()) : nullptr,
            c.password ? reinterpret_cast<const unsigned char*>(c.password->c_str()) : nullptr,
            c.credLen, false),
        c.expected);
  }
}

// A certificate from an authority that is not trusted is refused: no bind, no password sent.
TEST_F(LdapAuthenticationTest, UntrustedCertificateIsRefused) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  TestCa other(m_db.root() / "other");
  ASSERT_TRUE(other.ok());
  configure(kManagerPassword, {{slapd.ldapsPort(), true}}, other.caFile());
  authenticationLDAP ldap;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), -1);
  EXPECT_EQ(slapd.log().find("BIND dn="), std::string::npos);
}

TEST_F(LdapAuthenticationTest, SystemAuthoritiesDoNotVouchForTheTestServer) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure(kManagerPassword, {{slapd.ldapsPort(), true}}, "");
  authenticationLDAP ldap;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), -1);
  EXPECT_EQ(slapd.log().find("BIND dn="), std::string::npos);
}

TEST_F(LdapAuthenticationTest, FailsOverToTheSecondServer) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure(kManagerPassword, {{freePort(), false}, {slapd.ldapPort(), false}}, m_ca.caFile());
  authenticationLDAP ldap;
  TraceCapture capture;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), 0);
  EXPECT_EQ(ldap.managerServer(), 1);
  // The manager connection scans from the first server; the user bind starts on the server
  // that answered it.
  std::vector<std::string> tried;
  for (const auto& line : capture.lines()) {
    if (line.rfind("Authenticating with SSL not enabled (", 0) == 0) {
      tried.push_back(line.substr(0, line.find(')') + 1));
    }
  }
  EXPECT_EQ(tried, (std::vector<std::string>{"Authenticating with SSL not enabled (0)",
                                             "Authenticating with SSL not enabled (1)",
                                             "Authenticating with SSL not enabled (1)"}));
  EXPECT_EQ(check(ldap, "alice", "wrong"), -5003);
}

TEST_F(LdapAuthenticationTest, NoServerAnsweringGivesMinusOne) {
  configure(kManagerPassword, {{freePort(), false}, {freePort(), true}}, m_ca.caFile());
  authenticationLDAP ldap;
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), -1);
}

TEST_F(LdapAuthenticationTest, WrongManagerPasswordGivesMinusOne) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure("not-the-manager-password", {{slapd.ldapPort(), false}}, "");
  authenticationLDAP ldap;
  EXPECT_EQ(ldap.connect(), -1);
  EXPECT_EQ(check(ldap, "alice", kAlicePassword), -1);
}

// disconnect() lets go of a bound manager connection (its server reads the unbind), after which a
// connect binds a new one; without one, or a second time, it does nothing. An object that ends
// with a bound one lets go of it too.
TEST_F(LdapAuthenticationTest, DisconnectLetsGoOfTheManagerConnection) {
  ScriptedDirectory server(ScriptedDirectory::Script{{0}, {0}, ""});
  configure(kManagerPassword, {{server.port(), false}}, "");
  {
    authenticationLDAP ldap;
    ldap.disconnect();
    EXPECT_EQ(ldap.connect(), 0);
    EXPECT_EQ(ldap.connect(), -1);  // bound already
    ldap.disconnect();
    ldap.disconnect();
    EXPECT_TRUE(server.unbindsCome(1, std::chrono::seconds(5)));
    EXPECT_EQ(ldap.connect(), 0);
  }
  EXPECT_TRUE(server.unbindsCome(2, std::chrono::seconds(5)));
  EXPECT_EQ(server.binds(), (std::vector<std::string>{kManagerDn, kManagerDn}));
}

// The password check of the library sends a directory user to the directory when LDAP
// authentication is on.
TEST_F(LdapAuthenticationTest, PasswordCheckOfADirectoryUserGoesToTheDirectory) {
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure(kManagerPassword, {{slapd.ldapPort(), false}}, "", 1);
  m_db.sql().run(
      "INSERT INTO credential (pkid, fkenduser, tkcredential, credentials, imsinfo) "
      "VALUES ('alice-3', 'eu-alice', 3, '', 1), ('ohara-3', 'eu-ohara', 3, '', 1);");
  authenticationDB db;
  std::string right = kAlicePassword;
  std::string wrong = "wrong";
  EXPECT_EQ(db.authenticateUserWithPassword("alice", reinterpret_cast<unsigned char*>(right.data()),
                                            static_cast<int>(right.size()), false),
            0);
  EXPECT_EQ(db.authenticateUserWithPassword("alice", reinterpret_cast<unsigned char*>(wrong.data()),
                                            static_cast<int>(wrong.size()), false),
            -5003);
  // A user id with a quote finds its directory too.
  std::string hara = "Hara-Pw2";
  EXPECT_EQ(db.authenticateUserWithPassword("O'Hara", reinterpret_cast<unsigned char*>(hara.data()),
                                            static_cast<int>(hara.size()), false),
            0);
  // A row whose flags override the directory (4, with the salted flag 1) is checked against its
  // stored credential: carol is no entry of the directory.
  std::string carol = "Carol-Local1";
  m_db.sql().run(
      "INSERT INTO credential (pkid, fkenduser, tkcredential, credentials, imsinfo) VALUES "
      "('carol-3', 'eu-carol', 3, '" +
      m_db.hmacForm(carol + "eu-carol") + "', 5);");
  EXPECT_EQ(db.authenticateUserWithPassword("carol", reinterpret_cast<unsigned char*>(carol.data()),
                                            static_cast<int>(carol.size()), false),
            0);
}

TEST_F(LdapAuthenticationTest, SettingsFailuresAreReportedAndLeaveNoInstance) {
  m_db.sql().run("INSERT INTO ldapauthentication VALUES ('l1', 'cn=m', 'abcd', 'dc=x', 0);");
  writeImsHive({{"configdsn", m_db.dsn()}});
  try {
    authenticationLDAPConfig::getInstance();
    FAIL() << "no exception";
  } catch (const authException& e) {
    EXPECT_EQ(e.getErrorCode(), -5005);
    EXPECT_STREQ(e.getErrorMessage(), "Failed to decrypt LDAP Admin Password");
  }
  m_db.sql().run("UPDATE ldapauthentication SET ldappassword = '" + storedForm("pw") + "';");
  try {
    authenticationLDAPConfig::getInstance();
    FAIL() << "no exception";
  } catch (const authException& e) {
    EXPECT_STREQ(e.getErrorMessage(), "Configuration Information not available");
  }
  m_db.sql().run(
      "INSERT INTO ldapauthenticationhost VALUES ('h1', 'dir', 636, 1, 1);"
      "UPDATE ldapsystemconfig SET useridattributename = '';");
  auto& config = authenticationLDAPConfig::getInstance();
  EXPECT_STREQ(config.getUserIdAttrName(), "samAccountName");
  EXPECT_STREQ(config.getLDAPManagerPW(), "pw");
  EXPECT_EQ(config.availableServers(), 1);
  EXPECT_TRUE(config.server(0).sslEnabled);
  EXPECT_EQ(config.getLDAPConnectionTimeout(), 5);
  // Up to 64 servers, in priority order (hostRows stores them the other way round).
  for (const int count : {64, 65}) {
    SCOPED_TRACE(count);
    std::vector<std::pair<int, bool>> servers;
    for (int i = 0; i < count; ++i) {
      servers.emplace_back(1000 + i, i % 3 == 0);
    }
    useServers(servers);
    ASSERT_EQ(config.availableServers(), 64);
    for (int i = 0; i < 64; ++i) {
      EXPECT_EQ(config.server(i).ldapPort, 1000 + i) << i;
      EXPECT_EQ(config.server(i).sslEnabled, i % 3 == 0) << i;
    }
  }
}

// The referred server is a stranger: it gets an anonymous bind, never the manager's.
TEST_F(LdapAuthenticationTest, ReferralIsFollowedWithoutTheManagerCredentials) {
  Slapd remote(m_db.root() / "remote", remoteLdif(), m_ca);
  ASSERT_TRUE(remote.running()) << remote.error();
  Slapd local(m_db.root() / "local", directoryLdif(referralTo(remote.ldapPort())), m_ca);
  ASSERT_TRUE(local.running()) << local.error();
  configure(kManagerPassword, {{local.ldapPort(), false}}, "");
  authenticationLDAP ldap;
  const int result = check(ldap, "carol", "Carol-Pw1");
  const std::string log = remote.log();
  EXPECT_NE(log.find("SRCH base=\"ou=remote,dc=example,dc=com\""), std::string::npos) << log;
  EXPECT_NE(log.find("BIND dn=\"\""), std::string::npos) << log;
  EXPECT_EQ(log.find(std::string("BIND dn=\"") + kManagerDn), std::string::npos) << log;
  // Carol's entry lives on the referred server only: the user bind goes to the configured
  // server, which does not know her.
  EXPECT_EQ(result, -5003);
}

// A step of the check that meets a server that falls silent (never answers, or stops part-way
// through its answer or its TLS handshake) or resets the connection right after the client's TLS
// hello is answered as the same step on a server that is down: a connect refused, or a
// connection dropped instead of an answer. Each case runs both ways; the results and the whole
// traces (ports named by their place) are the same, the test process lives, and each wait for the
// silent server ends with the time-out setting, or, for a server that sends so slowly that no
// single read waits the setting out, at the step's deadline of twice it (not three times, not
// once: that row's time-out is larger than the margin). A connection given up on is let go of
// without a word: an ldaps server that completed its handshake gets no closing alert on it, as it
// does on the connections the check still speaks on (the handle's connection is shut down before
// its release; before, its TLS layer wrote the alert as it closed).
constexpr int kStep = 1000;  // in a script: silent (or cut) in one run, dropped in the other
constexpr const char* kAliceDn = "uid=alice,ou=people,dc=example,dc=com";

struct SilentCase {
  const char* name;
  ScriptedDirectory::Script script;  // of the server under test; kStep marks the step
  int silence;  // what kStep does in the first run: ScriptedDirectory::kSilent, kHalf or kReset
  int waits;    // time-outs the check waits for the silent server at most
  bool tls;
  bool refusedWhenDown;  // down: a port nobody listens on (else the script drops at kStep)
  bool slapdSecond;      // slapd as the second server
  int expected;
  int managerServer;                   // where the manager connection was bound; -1 for nowhere
  std::vector<std::string> bindsSeen;  // by the silent server
  int timeout = 6;                     // "LDAPConnectionTimeout", seconds
  int atLeast = 0;                     // time-outs the check waits for it at least
  // An ldaps server that completes its handshake (the test authority's certificate): how many of
  // its connections the check ends with a closing alert; none for one it gave up on, whose
  // release says nothing more to its server.
  bool certified = false;
  int closingAlerts = 0;
};

// Beyond the waits for a silent server, a check takes its settings' queries and the answers that
// do come: well below this, also on two cores that other work keeps busy (a check that waits for
// nothing takes up to 4 s there). It is smaller than the setting of the tests that tell one wait
// from two (LdapSilentServerTest's 6 s).
constexpr auto kMargin = std::chrono::seconds(5);

// What a check did to the thread that ran it, besides its answer.
struct OnTheThread {
  int code = 0;
  int managerServer = -1;
  double cpuSeconds = 0;  // the thread's CPU time (user and system) during the check
  SigpipeState sigpipe;   // after the check
};

struct Outcome {
  int code = 0;
  int managerServer = -1;
  std::vector<std::string> trace;
  std::chrono::steady_clock::duration took{};
  OnTheThread thread;
};

double threadCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_THREAD, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A signal (SIGUSR1, whose handler does nothing and asks for interrupted calls to be restarted)
// sent to the thread that makes one, every `every` until it ends: what an application whose
// timers signal the thread of a check does to it. None for a period of 0.
class SignalsToThisThread {
 public:
  explicit SignalsToThisThread(std::chrono::microseconds every) {
    if (every.count() == 0) {
      return;
    }
    struct sigaction handler {};
    handler.sa_handler = [](int) {};
    handler.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &handler, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGUSR1;
    event._sigev_un._tid = ::gettid();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(every);
    const timespec period{
        seconds.count(),
        std::chrono::duration_cast<std::chrono::nanoseconds>(every - seconds).count()};
    const itimerspec schedule{period, period};
    m_armed = ::timer_create(CLOCK_MONOTONIC, &event, &m_timer) == 0 &&
              ::timer_settime(m_timer, 0, &schedule, nullptr) == 0;
  }
  ~SignalsToThisThread() {
    if (m_armed) {
      ::timer_delete(m_timer);
    }
  }
  SignalsToThisThread(const SignalsToThisThread&) = delete;
  SignalsToThisThread& operator=(const SignalsToThisThread&) = delete;

 private:
  timer_t m_timer{};
  bool m_armed = false;
};

// Runs the check of alice on a thread of its own, so that a check that hangs fails the test
// instead of holding it (the thread is left behind if it does). The thread takes SIGPIPE, and
// SIGUSR1 every `signalEvery` when that is not 0.
std::optional<Outcome> checkAliceOnAThread(std::chrono::microseconds signalEvery = {}) {
  const SigpipeEndsTheProcess sigpipe;  // one that reaches the check's thread ends the test
  TraceCapture capture;
  auto promise = std::make_shared<std::promise<OnTheThread>>();
  std::future<OnTheThread> done = promise->get_future();
  const auto start = std::chrono::steady_clock::now();
  std::thread([promise, signalEvery] {
    const sigset_t pipe = sigpipeOnly();
    ::pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    const SignalsToThisThread signals(signalEvery);
    OnTheThread result;
    const double cpuBefore = threadCpuSeconds();
    authenticationLDAP ldap;
    std::string password = kAlicePassword;
    result.code =
        ldap.authenticateUserWithPassword(reinterpret_cast<const unsigned char*>("alice"),
                                          reinterpret_cast<const unsigned char*>(password.c_str()),
                                          static_cast<int>(password.size()), false);
    result.managerServer = ldap.managerServer();
    result.cpuSeconds = threadCpuSeconds() - cpuBefore;
    result.sigpipe = sigpipeStateOfThisThread();
    promise->set_value(result);
  }).detach();
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return std::nullopt;
  }
  const OnTheThread result = done.get();
  return Outcome{result.code, result.managerServer, capture.lines(),
                 std::chrono::steady_clock::now() - start, result};
}

std::optional<Outcome> LdapAuthenticationTest::checkWithAReferenceTo(
    const std::string& url, std::vector<std::string>& binds) {
  ScriptedDirectory::Script script{{0}, {0}, kAliceDn};
  script.references = {url};
  ScriptedDirectory configured(script);
  useServers({{configured.port(), false}});
  std::optional<Outcome> outcome = checkAliceOnAThread();
  binds = configured.binds();
  return outcome;
}

// The check left its thread's SIGPIPE as it found it (not blocked, nothing pending), and waited
// without spinning: well under half the time-out in CPU time, where a spin takes all of it. This
// is no measure of speed: a TLS context and a few messages take a few hundredths of a second.
void expectACalmCallerThread(const Outcome& outcome, int timeoutSeconds) {
  EXPECT_FALSE(outcome.thread.sigpipe.blocked);
  EXPECT_FALSE(outcome.thread.sigpipe.pending);
  EXPECT_LT(outcome.thread.cpuSeconds, 0.5 * timeoutSeconds);
}

// `lines` with each port of `ports` written as its place in the list, and without libldap's
// diagnostic text (its own word on the cause, which is not the same for the two).
std::vector<std::string> withPortsNamed(std::vector<std::string> lines,
                                        const std::vector<int>& ports) {
  for (auto& line : lines) {
    if (line.rfind("Failed Due To : ", 0) == 0) {
      line = "Failed Due To : ";
    }
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const std::string port = std::to_string(ports[i]);
      for (auto at = line.find(port); at != std::string::npos; at = line.find(port, at)) {
        line.replace(at, port.size(), "<port " + std::to_string(i) + ">");
      }
    }
  }
  return lines;
}

ScriptedDirectory::Script withStep(ScriptedDirectory::Script script, int step) {
  for (std::vector<int>* steps : {&script.binds, &script.searches}) {
    for (int& each : *steps) {
      each = each == kStep ? step : each;
    }
  }
  script.handshake = script.handshake == kStep ? step : script.handshake;
  return script;
}

std::vector<SilentCase> silentCases() {
  using Script = ScriptedDirectory::Script;
  constexpr int kSilent = ScriptedDirectory::kSilent;
  constexpr int kHalf = ScriptedDirectory::kHalf;
  constexpr int kDrip = ScriptedDirectory::kDrip;
  constexpr int kReset = ScriptedDirectory::kReset;
  constexpr auto kDripEvery = std::chrono::milliseconds(800);
  const std::string manager = kManagerDn;
  // clang-format off
  return {
    {"manager bind", Script{{kStep}, {0}, ""}, kSilent, 1, false, true, false, -1, -1, {manager}},
    {"manager bind over ldaps (handshake)", Script{{0}, {0}, "", kStep}, kSilent, 1, true, true, false, -1, -1, {}},
    {"manager bind, then the second server", Script{{kStep}, {0}, ""}, kSilent, 1, false, true, true, 0, 1, {manager}},
    {"search, reconnected, search again", Script{{0}, {kStep}, ""}, kSilent, 2, false, false, false, -5005, 0, {manager, manager}},
    {"search, then the reconnect's bind", Script{{0, kStep}, {kStep}, ""}, kSilent, 2, false, false, false, -2, -1, {manager, manager}},
    {"user bind", Script{{0, kStep}, {0}, kAliceDn}, kSilent, 1, false, false, false, -5005, 0, {manager, kAliceDn}},
    {"user bind over ldaps", Script{{0, kStep}, {0}, kAliceDn}, kSilent, 1, true, false, false, -5005, 0, {manager, kAliceDn}, 6, 0, true, 1},
    {"half the manager bind's answer", Script{{kStep}, {0}, ""}, kHalf, 1, false, true, false, -1, -1, {manager}},
    {"half the search result, reconnected, found", Script{{0}, {kStep, 0}, kAliceDn}, kHalf, 1, false, false, false, 0, 0, {manager, manager, kAliceDn}},
    {"half the user bind's answer", Script{{0, kStep}, {0}, kAliceDn}, kHalf, 1, false, false, false, -5005, 0, {manager, kAliceDn}},
    {"ldaps handshake cut in its first record", Script{{0}, {0}, "", kStep}, kHalf, 1, true, true, false, -1, -1, {}},
    {"ldaps handshake reset after the hello", Script{{0}, {0}, "", kStep}, kReset, 0, true, true, false, -1, -1, {}},
    // Each byte comes within the receive time-out: only the step's deadline ends the record.
    {"ldaps handshake record a byte every 0.8 s", Script{{0}, {0}, "", kStep, kDripEvery}, kDrip, 2, true, true, false, -1, -1, {}, 6, 2},
  };
  // clang-format on
}

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

// One process per case: together they wait longer than one test may take.
class LdapSilentServerTest : public LdapAuthenticationTest,
                             public testing::WithParamInterface<SilentCase> {};

TEST_P(LdapSilentServerTest, IsAnsweredAsAServerThatIsDown) {
  const SilentCase& c = GetParam();
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run("UPDATE processconfig SET paramvalue = '" + std::to_string(c.timeout) + "';");
  std::optional<Outcome> outcomes[2];
  std::vector<std::string> binds;
  for (const bool silent : {true, false}) {
    std::unique_ptr<ScriptedDirectory> directory;
    int port = freePort();
    if (silent || !c.refusedWhenDown) {
      ScriptedDirectory::Script script =
          withStep(c.script, silent ? c.silence : ScriptedDirectory::kDrop);
      if (c.certified) {
        script.certFile = m_ca.certFile();
        script.keyFile = m_ca.keyFile();
      }
      directory = std::make_unique<ScriptedDirectory>(script);
      port = directory->port();
    }
    std::unique_ptr<Slapd> slapd;
    std::vector<std::pair<int, bool>> servers = {{port, c.tls}};
    std::vector<int> ports = {port};
    if (c.slapdSecond) {
      slapd = std::make_unique<Slapd>(m_db.root() / (silent ? "slapd-silent" : "slapd-down"),
                                      directoryLdif(), m_ca);
      ASSERT_TRUE(slapd->running()) << slapd->error();
      servers.emplace_back(slapd->ldapPort(), false);
      ports.push_back(slapd->ldapPort());
    }
    useServers(servers);
    std::optional<Outcome> outcome = checkAliceOnAThread();
    ASSERT_TRUE(outcome) << (silent ? "silent" : "down") << ": the check still waits";
    outcome->trace = withPortsNamed(outcome->trace, ports);
    outcomes[silent ? 0 : 1] = outcome;
    if (silent) {
      binds = directory->binds();
    }
    if (silent && c.certified) {
      EXPECT_TRUE(
          directory->tlsEndsCome(static_cast<int>(c.bindsSeen.size()), std::chrono::seconds(5)));
      EXPECT_EQ(directory->closingAlerts(), c.closingAlerts);
    }
  }
  EXPECT_EQ(outcomes[0]->code, c.expected);
  EXPECT_EQ(outcomes[1]->code, c.expected);
  EXPECT_EQ(outcomes[0]->managerServer, c.managerServer);
  EXPECT_EQ(outcomes[1]->managerServer, outcomes[0]->managerServer);
  EXPECT_EQ(outcomes[0]->trace, outcomes[1]->trace);
  EXPECT_EQ(binds, c.bindsSeen);
  EXPECT_LT(outcomes[0]->took, c.waits * std::chrono::seconds(c.timeout) + kMargin);
  EXPECT_GE(outcomes[0]->took, c.atLeast * std::chrono::seconds(c.timeout));
  expectACalmCallerThread(*outcomes[0], c.timeout);
  expectACalmCallerThread(*outcomes[1], c.timeout);
}

// A case's name with every character that is no letter or digit left out, in words.
std::string caseName(const char* text) {
  std::string name;
  bool upper = true;
  for (const char ch : std::string(text)) {
    if (ch == '\'') {
      continue;
    }
    if (std::isalnum(static_cast<unsigned char>(ch)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    upper = false;
  }
  return name;
}

std::string silentCaseName(const testing::TestParamInfo<SilentCase>& info) {
  return caseName(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(AServerThatFallsSilent, LdapSilentServerTest,
                         testing::ValuesIn(silentCases()), silentCaseName);

// The trace of a check whose search met a referral, without what tells the cases apart by design:
// the lines of the reference followed (which name its server's port; its anonymous binds are
// counted alone) and how the configured server is reached, ldap or ldaps.
std::vector<std::string> referralCheckTrace(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (std::string line : lines) {
    if (line.rfind("Reference ", 0) == 0 || line == "setting LDAP option LDAP_OPT_X_TLS_HARD") {
      continue;
    }
    for (const auto& [tls, plain] :
         {std::pair<std::string, std::string>{"with SSL enabled (0)-(ldaps:",
                                              "with SSL not enabled (0)-(ldap:"},
          {"initialize with SSL Return", "initialize non-SSL Return"}}) {
      if (const auto at = line.find(tls); at != std::string::npos) {
        line.replace(at, tls.size(), plain);
      }
    }
    kept.push_back(line);
  }
  return kept;
}

// The referral tests: alice is checked against a fresh slapd whose entry ou=remote refers to
// another server; the traces of all cases of a test are the same.
class LdapReferralTest : public LdapAuthenticationTest {
 protected:
  // The check against a slapd reached over ldaps or ldap, whose referral (`scheme`, the server
  // named `twice`) leads to `remotePort`; the trace with the slapd's port named.
  std::optional<Outcome> checkReferredTo(int remotePort, const char* scheme, bool ldaps,
                                         bool twice = false) {
    Slapd local(m_db.root() / ("local" + std::to_string(m_slapds++)),
                directoryLdif(referralTo(remotePort, scheme, twice)), m_ca);
    if (!local.running()) {
      ADD_FAILURE() << local.error();
      return std::nullopt;
    }
    const int port = ldaps ? local.ldapsPort() : local.ldapPort();
    useServers({{port, ldaps}});
    std::optional<Outcome> outcome = checkAliceOnAThread();
    if (outcome) {
      outcome->trace = withPortsNamed(outcome->trace, {port});
    }
    return outcome;
  }
  // The trace of the first case, without what tells the cases apart by design, as every case's.
  void expectTheFirstCasesTrace(const Outcome& outcome) {
    const std::vector<std::string> trace = referralCheckTrace(outcome.trace);
    if (m_reference.empty()) {
      m_reference = trace;
    }
    EXPECT_EQ(trace, m_reference);
  }

 private:
  int m_slapds = 0;
  std::vector<std::string> m_reference;
};

// A referral to a server that accepts and then never answers, or stops half-way through its
// answer, or stops or drips its part of the TLS handshake of the referred connection (an "ldaps"
// handle uses TLS on every connection it opens, an "ldaps://" referral does on a plain one): the
// step that meets it ends as one that meets a server that is down. A server that accepted the
// connection and then holds the referral's anonymous bind (never the manager's) or its handshake
// until a clock runs out fails the search (its entries cannot be taken as absent): one reconnect,
// a second search, which does not ask the referred server again, -5005, the same for an "ldaps"
// server's referral and an "ldaps://" one. A silent handshake ends on libldap's own clock of it
// (the referred handle is set to connect asynchronously, which gives its handshake that clock),
// after one time-out and without spinning: the thread that runs the check uses little CPU. A
// handshake record dripped a byte at a time ends at the deadline of the referred connect. Of the
// two URLs of one referral, each is tried. Without the bounds the check waited
// for the referred server without end, a handshake spinning a core.
TEST_F(LdapReferralTest, AReferralToAServerThatFallsSilentEndsTheSearch) {
  using Script = ScriptedDirectory::Script;
  constexpr int kSilent = ScriptedDirectory::kSilent;
  constexpr int kHalf = ScriptedDirectory::kHalf;
  constexpr int kDrip = ScriptedDirectory::kDrip;
  struct Case {
    const char* name;
    bool ldaps;          // the configured server is reached over ldaps
    const char* scheme;  // of the referral's URL
    Script remote;
    int rebinds;         // anonymous binds of the referral, each failed
    int handshakes;      // TLS handshakes begun with the referred server
    int waits;           // time-outs the check takes at most
    bool twice = false;  // the referral names the server twice
  };
  // clang-format off
  const Case cases[] = {
    {"never answers the bind", false, "ldap", Script{{kSilent}, {0}, ""}, 1, 0, 1},
    {"half an answer to the bind", false, "ldap", Script{{kHalf}, {0}, ""}, 1, 0, 1},
    {"ldaps server, silent in the referred handshake", true, "ldap", Script{{0}, {0}, "", kSilent}, 0, 1, 1},
    {"ldaps referral of a plain server, silent in its handshake", false, "ldaps", Script{{0}, {0}, "", kSilent}, 0, 1, 1},
    {"ldaps referral of a plain server, its handshake record a byte every 0.8 s", false, "ldaps", Script{{0}, {0}, "", kDrip, std::chrono::milliseconds(800)}, 0, 1, 2},
    // The second URL is tried once libldap's clock has ended the first one's handshake.
    {"two ldaps URLs of a referral, silent in their handshakes", false, "ldaps", Script{{0}, {0}, "", kSilent}, 0, 2, 2, true},
    {"two ldaps URLs of a referral, their handshake records a byte every 0.8 s", false, "ldaps", Script{{0}, {0}, "", kDrip, std::chrono::milliseconds(800)}, 0, 2, 4, true},
  };
  // clang-format on
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDirectory remote(c.remote);
    std::optional<Outcome> outcome = checkReferredTo(remote.port(), c.scheme, c.ldaps, c.twice);
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, -5005);
    const auto& lines = outcome->trace;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                              return line.ends_with(": anonymous bind return: -1");
                            }),
              c.rebinds);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "2nd search failure getting user entry: Can't contact LDAP server"),
              1);
    EXPECT_EQ(remote.binds(), std::vector<std::string>(c.rebinds, ""));
    EXPECT_EQ(remote.searches(), 0);
    EXPECT_EQ(remote.handshakes(), c.handshakes);
    EXPECT_LT(outcome->took, c.waits * std::chrono::seconds(1) + kMargin);
    expectACalmCallerThread(*outcome, 1);
    expectTheFirstCasesTrace(*outcome);
  }
}

// A referral to a server that is down (a port nobody listens on) is left out: the search goes on
// with the entries of the configured server, where alice is found and bound. A referred server
// that resets the connection right after the client's TLS hello is left out the same way, with
// the same trace, and the test process lives: the TLS layer's closing alert, written to the reset
// connection, raises no SIGPIPE on the caller's thread.
TEST_F(LdapReferralTest, AReferralToAServerThatIsDownOrResetsItsHandshakeIsLeftOut) {
  struct Case {
    const char* name;
    bool ldaps;          // the configured server is reached over ldaps
    const char* scheme;  // of the referral's URL
    bool reset;          // the referred server resets after the hello; else nobody listens
  };
  // clang-format off
  const Case cases[] = {
    {"plain server, ldap referral, down", false, "ldap", false},
    {"plain server, ldaps referral, down", false, "ldaps", false},
    {"plain server, ldaps referral, reset after the hello", false, "ldaps", true},
    {"ldaps server, its referral down", true, "ldap", false},
    {"ldaps server, its referral reset after the hello", true, "ldap", true},
  };
  // clang-format on
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScriptedDirectory> remote;
    int remotePort = freePort();
    if (c.reset) {
      remote.emplace(ScriptedDirectory::Script{{0}, {0}, "", ScriptedDirectory::kReset});
      remotePort = remote->port();
    }
    std::optional<Outcome> outcome = checkReferredTo(remotePort, c.scheme, c.ldaps);
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, 0);
    if (remote) {
      EXPECT_EQ(remote->handshakes(), 1);
      EXPECT_EQ(remote->binds(), std::vector<std::string>{});
    }
    expectACalmCallerThread(*outcome, 1);
    expectTheFirstCasesTrace(*outcome);
  }
}

// A search whose base lies under the referral is referred as a whole (result code 10, no entry of
// the configured server to go on with). When the referred server cannot be used (down, reset after
// the hello, silent at the anonymous bind or in its handshake, a handshake record dripped) the
// search ends with that code, at once or after the time-out (the dripped record: at the referred
// connect's deadline), and the check gives the error answer without a reconnect. A silent handshake
// ends on libldap's own clock, without spinning.
TEST_F(LdapReferralTest, ASearchUnderAReferralToAServerThatFailsEndsWithTheReferral) {
  using Script = ScriptedDirectory::Script;
  constexpr int kSilent = ScriptedDirectory::kSilent;
  struct Case {
    const char* name;
    bool ldaps;                    // the configured server is reached over ldaps
    const char* scheme;            // of the referral's URL
    std::optional<Script> remote;  // none: nobody listens
    int waits;                     // time-outs the check takes at most
  };
  // clang-format off
  const Case cases[] = {
    {"down", false, "ldap", std::nullopt, 0},
    {"reset after the hello", true, "ldap", Script{{0}, {0}, "", ScriptedDirectory::kReset}, 0},
    {"silent at the anonymous bind", false, "ldap", Script{{kSilent}, {0}, ""}, 1},
    {"ldaps server, silent in the referred handshake", true, "ldap", Script{{0}, {0}, "", kSilent}, 1},
    {"ldaps referral of a plain server, silent in its handshake", false, "ldaps", Script{{0}, {0}, "", kSilent}, 1},
    {"ldaps referral, its handshake record a byte every 0.8 s", false, "ldaps", Script{{0}, {0}, "", ScriptedDirectory::kDrip, std::chrono::milliseconds(800)}, 2},
  };
  // clang-format on
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run(
      "UPDATE processconfig SET paramvalue = '1';"
      "UPDATE ldapauthentication SET userbase = 'ou=remote,dc=example,dc=com';");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScriptedDirectory> remote;
    int remotePort = freePort();
    if (c.remote) {
      remote.emplace(*c.remote);
      remotePort = remote->port();
    }
    std::optional<Outcome> outcome = checkReferredTo(remotePort, c.scheme, c.ldaps);
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, -5005);
    const auto& lines = outcome->trace;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LDAP Search complete. Code: 10"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LDAP failure getting user entry: Referral"),
              1);
    EXPECT_LT(outcome->took, c.waits * std::chrono::seconds(1) + kMargin);
    expectACalmCallerThread(*outcome, 1);
    expectTheFirstCasesTrace(*outcome);
  }
}

// What became of one reference the check followed, as its trace lines say.
enum class Followed {
  kServed,      // bound anonymously and searched
  kLeftOut,     // nobody listens: left out
  kBindFailed,  // the anonymous bind failed (reset, silent, half an answer): the search fails
  kAsked,       // the check's search after the reconnect: asked already, answered as then
};

struct ReferencesCase {
  const char* name;
  // The server of each reference, in the order the configured server sends them; none: nobody
  // listens.
  std::vector<std::optional<ScriptedDirectory::Script>> referred;
  bool entryHere;  // the configured server holds alice's entry
  int expected;
  int waits;  // time-outs the check waits at most (and at least, but for one of them)
  // Each reference followed, in the order of the trace, over the check's searches.
  std::vector<std::pair<int, Followed>> followed;
  const char* userDn = kAliceDn;  // the DN the user bind gives the configured server
};

void PrintTo(const ReferencesCase& c, std::ostream* out) { *out << c.name; }

// The lines of `trace` about references.
std::vector<std::string> referenceLinesOf(const std::vector<std::string>& trace) {
  std::vector<std::string> lines;
  std::copy_if(trace.begin(), trace.end(), std::back_inserter(lines),
               [](const std::string& line) { return line.rfind("Reference ", 0) == 0; });
  return lines;
}

// The URL of the reference to the server at place `place` (1, 2, 3) on `port`.
std::string referenceUrl(int place, int port) {
  return "ldap://127.0.0.1:" + std::to_string(port) + "/ou=r" + std::to_string(place) +
         ",dc=example,dc=com??sub";
}

// The trace lines of a reference followed, its server's port written as its place.
std::vector<std::string> referenceLines(int place, Followed followed) {
  const std::string url = "Reference ldap://127.0.0.1:<port " + std::to_string(place) + ">/ou=r" +
                          std::to_string(place) + ",dc=example,dc=com??sub: ";
  switch (followed) {
    case Followed::kServed:
      return {url + "following it", url + "anonymous bind return: 0", url + "search return: 0"};
    case Followed::kLeftOut:
      return {url + "following it", url + "no connection (-1), left out"};
    case Followed::kBindFailed:
      return {url + "following it", url + "anonymous bind return: -1"};
    case Followed::kAsked:
      return {url + "searched already"};
  }
  return {};
}

std::vector<ReferencesCase> referencesCases() {
  using Script = ScriptedDirectory::Script;
  constexpr int kSilent = ScriptedDirectory::kSilent;
  constexpr int kHalf = ScriptedDirectory::kHalf;
  constexpr int kReset = ScriptedDirectory::kReset;
  // A healthy server holds an entry that matches too, which comes after the configured server's.
  const std::optional<Script> healthy =
      Script{{0}, {0}, "uid=alice,ou=elsewhere,dc=example,dc=com"};
  const std::optional<Script> down;
  const std::optional<Script> reset = Script{{kReset}, {0}, ""};
  const std::optional<Script> silent = Script{{kSilent}, {0}, ""};
  const std::optional<Script> half = Script{{kHalf}, {0}, ""};
  const std::optional<Script> holdsAlice1 = Script{{0}, {0}, "uid=alice,ou=r1,dc=example,dc=com"};
  const std::optional<Script> holdsAlice2 = Script{{0}, {0}, "uid=alice,ou=r2,dc=example,dc=com"};
  constexpr auto kServed = Followed::kServed;
  constexpr auto kLeftOut = Followed::kLeftOut;
  constexpr auto kBindFailed = Followed::kBindFailed;
  constexpr auto kAsked = Followed::kAsked;
  // clang-format off
  return {
    {"two healthy", {healthy, healthy}, true, 0, 0, {{1, kServed}, {2, kServed}}},
    {"two down", {down, down}, true, 0, 0, {{1, kLeftOut}, {2, kLeftOut}}},
    {"two resetting at the bind", {reset, reset}, true, -5005, 0, {{1, kBindFailed}, {1, kAsked}}},
    {"two silent at the bind", {silent, silent}, true, -5005, 1, {{1, kBindFailed}, {1, kAsked}}},
    {"two answering half the bind", {half, half}, true, -5005, 1, {{1, kBindFailed}, {1, kAsked}}},
    {"healthy, then resetting at the bind", {healthy, reset}, true, -5005, 0,
     {{1, kServed}, {2, kBindFailed}, {1, kAsked}, {2, kAsked}}},
    {"down, then silent", {down, silent}, true, -5005, 1,
     {{1, kLeftOut}, {2, kBindFailed}, {1, kAsked}, {2, kAsked}}},
    {"silent, then healthy", {silent, healthy}, true, -5005, 1, {{1, kBindFailed}, {1, kAsked}}},
    {"entry only on the second reference's server", {down, holdsAlice2}, false, 0, 0,
     {{1, kLeftOut}, {2, kServed}}, "uid=alice,ou=r2,dc=example,dc=com"},
    {"entries only on both referred servers", {holdsAlice1, holdsAlice2}, false, 0, 0,
     {{1, kServed}, {2, kServed}}, "uid=alice,ou=r1,dc=example,dc=com"},
    {"three: healthy, down, healthy", {healthy, down, healthy}, true, 0, 0,
     {{1, kServed}, {2, kLeftOut}, {3, kServed}}},
    {"three down", {down, down, down}, true, 0, 0, {{1, kLeftOut}, {2, kLeftOut}, {3, kLeftOut}}},
    {"three: down, half the bind, resetting", {down, half, reset}, true, -5005, 1,
     {{1, kLeftOut}, {2, kBindFailed}, {1, kAsked}, {2, kAsked}}},
    {"three: resetting, silent, down", {reset, silent, down}, true, -5005, 0,
     {{1, kBindFailed}, {1, kAsked}}},
    {"three: healthy, healthy, silent", {healthy, healthy, silent}, true, -5005, 1,
     {{1, kServed}, {2, kServed}, {3, kBindFailed}, {1, kAsked}, {2, kAsked}, {3, kAsked}}},
  };
  // clang-format on
}

std::string referencesCaseName(const testing::TestParamInfo<ReferencesCase>& info) {
  return caseName(info.param.name);
}

// The rows that wait for a silent server, one process each.
std::vector<ReferencesCase> slowReferencesCases() {
  std::vector<ReferencesCase> slow;
  for (const ReferencesCase& c : referencesCases()) {
    if (c.waits > 0) {
      slow.push_back(c);
    }
  }
  return slow;
}

struct FollowingCase;

class LdapReferencesTest : public LdapAuthenticationTest {
 protected:
  void SetUp() override {
    LdapAuthenticationTest::SetUp();
    configure(kManagerPassword, {}, m_ca.caFile());
    m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  }
  void expectTheCase(const ReferencesCase& c);
  void expectTheFollowing(const FollowingCase& c);

 private:
  // The configured server of the cases of expectTheFollowing, one for all of a test's cases that
  // reach it the same way, and whether that is "ldaps".
  std::unique_ptr<ScriptedDirectory> m_configured;
  bool m_configuredTls = false;
};

class LdapSlowReferencesTest : public LdapReferencesTest,
                               public testing::WithParamInterface<ReferencesCase> {};

// A plain directory answers the user search with alice's entry and two or three references
// (SearchResultReference) inside the subtree, each to a server of its own: healthy, down,
// resetting the connection at the anonymous bind, silent at it, or answering half of it. The
// references are followed one by one in their order, each on a connection of its own and always
// with an anonymous bind: one whose server is down is left out; one whose server fails the bind
// fails the search, the references after it are not followed, and the check reconnects and
// searches a second time, where each reference met before is answered as then without asking its
// server again (the failed one fails that search at once), and gives the error answer (-5005), at
// once for a reset, after about the time-out for a silent server or half an answer. The entries of
// the configured server come first, then those of the referred servers in order. The test process
// lives: libldap chased these references itself before, binding each from inside its wait for the
// search's answer, where it read and chased the next meanwhile, and ended the process (SIGABRT in
// its request bookkeeping) when a referred server reset, was silent or answered half the bind.
void LdapReferencesTest::expectTheCase(const ReferencesCase& c) {
  std::vector<std::unique_ptr<ScriptedDirectory>> referred;
  std::vector<int> ports = {0};
  std::vector<std::string> urls;
  for (const auto& script : c.referred) {
    referred.push_back(script ? std::make_unique<ScriptedDirectory>(*script) : nullptr);
    ports.push_back(script ? referred.back()->port() : freePort());
    urls.push_back(referenceUrl(static_cast<int>(urls.size()) + 1, ports.back()));
  }
  ScriptedDirectory::Script script{{0}, {0}, c.entryHere ? kAliceDn : ""};
  script.references = urls;
  ScriptedDirectory configured(script);
  ports[0] = configured.port();
  useServers({{configured.port(), false}});

  std::optional<Outcome> outcome = checkAliceOnAThread();
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, c.expected);
  const std::vector<std::string> references =
      referenceLinesOf(withPortsNamed(outcome->trace, ports));
  std::vector<std::string> expectedReferences;
  std::vector<std::vector<std::string>> expectedBinds(referred.size());
  std::vector<int> expectedSearches(referred.size());
  for (const auto& [place, followed] : c.followed) {
    const auto lines = referenceLines(place, followed);
    expectedReferences.insert(expectedReferences.end(), lines.begin(), lines.end());
    if (followed == Followed::kServed || followed == Followed::kBindFailed) {
      expectedBinds[place - 1].emplace_back("");
    }
    expectedSearches[place - 1] += followed == Followed::kServed ? 1 : 0;
  }
  EXPECT_EQ(references, expectedReferences);
  for (std::size_t i = 0; i < referred.size(); ++i) {
    SCOPED_TRACE(i + 1);
    if (referred[i]) {
      EXPECT_EQ(referred[i]->binds(), expectedBinds[i]);
      EXPECT_EQ(referred[i]->searches(), expectedSearches[i]);
    }
  }
  const std::string manager = kManagerDn;
  const std::vector<std::string> configuredBinds = c.expected == 0
                                                       ? std::vector<std::string>{manager, c.userDn}
                                                       : std::vector<std::string>{manager, manager};
  EXPECT_EQ(configured.binds(), configuredBinds);
  EXPECT_LT(outcome->took, c.waits * std::chrono::seconds(1) + kMargin);
  EXPECT_GE(outcome->took, c.waits * std::chrono::seconds(1) - std::chrono::seconds(1));
  expectACalmCallerThread(*outcome, 1);
}

// The rows that take no time-out, in one process.
TEST_F(LdapReferencesTest, AreFollowedOneByOneAndNoneEndsTheCaller) {
  for (const ReferencesCase& c : referencesCases()) {
    if (c.waits == 0) {
      SCOPED_TRACE(c.name);
      expectTheCase(c);
    }
  }
}

TEST_P(LdapSlowReferencesTest, AreFollowedOneByOneAndNoneEndsTheCaller) {
  expectTheCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(SeveralReferencesInOneAnswer, LdapSlowReferencesTest,
                         testing::ValuesIn(slowReferencesCases()), referencesCaseName);

// The same against slapd: two referral entries under the base, the first to a healthy server, the
// second to one that resets the connection at the anonymous bind. slapd sends the references in
// the order of its entries; the second fails the search, and the search after the reconnect, which
// asks neither server again, and the check gives the error answer at once. The test process lives.
TEST_F(LdapReferralTest, SlapdWithTwoReferralsOneResettingAtTheBind) {
  ScriptedDirectory healthy(ScriptedDirectory::Script{{0}, {0}, ""});
  ScriptedDirectory resetting(ScriptedDirectory::Script{{ScriptedDirectory::kReset}, {0}, ""});
  std::string referrals;
  for (const auto& [place, port] : {std::pair{1, healthy.port()}, {2, resetting.port()}}) {
    const std::string ou = "r" + std::to_string(place);
    referrals += "dn: ou=" + ou + ",dc=example,dc=com\nobjectClass: referral\nobjectClass: " +
                 "extensibleObject\nou: " + ou + "\nref: ldap://127.0.0.1:" + std::to_string(port) +
                 "/ou=" + ou + ",dc=example,dc=com\n\n";
  }
  Slapd local(m_db.root() / "local", directoryLdif(referrals), m_ca);
  ASSERT_TRUE(local.running()) << local.error();
  configure(kManagerPassword, {{local.ldapPort(), false}}, "");
  m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  authenticationLDAPConfig::getInstance().readLDAPServerDetailsFromDB();
  std::optional<Outcome> outcome = checkAliceOnAThread();
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, -5005);
  const std::vector<std::string> references = referenceLinesOf(
      withPortsNamed(outcome->trace, {local.ldapPort(), healthy.port(), resetting.port()}));
  std::vector<std::string> expected;
  for (const auto& lines :
       {referenceLines(1, Followed::kServed), referenceLines(2, Followed::kBindFailed),
        referenceLines(1, Followed::kAsked), referenceLines(2, Followed::kAsked)}) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  }
  EXPECT_EQ(references, expected);
  EXPECT_EQ(healthy.binds(), std::vector<std::string>{""});
  EXPECT_EQ(healthy.searches(), 1);
  EXPECT_EQ(resetting.binds(), std::vector<std::string>{""});
  EXPECT_LT(outcome->took, kMargin);
  expectACalmCallerThread(*outcome, 1);
}

// A server that refers to itself is asked its search once: the reference in its answer is the
// search the check asked of it already, and the check goes on with the entry it has. A referred
// server is known by its URL; a configured one by its stored host, which names an IPv6 address
// with the brackets of a URL or without them, as the reference's URL does with them.
// (libldap followed it five deep.)
TEST_F(LdapAuthenticationTest, AServerThatRefersToItselfIsAskedOnce) {
  configure(kManagerPassword, {}, "");
  m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  using Loopback = ScriptedDirectory::Loopback;
  struct Case {
    const char* name;
    const char* storedAs;  // the configured server's host when it is the one; none: a referred one
    Loopback loopback;
  };
  const Case cases[] = {
      {"a referred server", nullptr, Loopback::kIpv4},
      {"a configured server stored as [::1]", "[::1]", Loopback::kIpv6},
      {"a configured server stored as ::1", "::1", Loopback::kIpv6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool configuredItself = c.storedAs != nullptr;
    ScriptedDirectory loop(ScriptedDirectory::Script{{0}, {0}, configuredItself ? kAliceDn : ""},
                           c.loopback);
    const std::string url =
        configuredItself ? "ldap://[::1]:" + std::to_string(loop.port()) + "/" + kSuffix + "??sub"
                         : referenceUrl(1, loop.port());
    loop.setReferences({url});
    std::vector<std::string> configuredBinds;
    std::optional<Outcome> outcome;
    if (configuredItself) {
      useServerAt(c.storedAs, loop.port(), false);
      outcome = checkAliceOnAThread();
      configuredBinds = loop.binds();
    } else {
      outcome = checkWithAReferenceTo(url, configuredBinds);
      EXPECT_EQ(loop.binds(), std::vector<std::string>{""});
    }
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, 0);
    EXPECT_EQ(loop.searches(), 1);
    const auto& lines = outcome->trace;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Reference " + url + ": searched already"), 1);
    EXPECT_EQ(configuredBinds, (std::vector<std::string>{kManagerDn, kAliceDn}));
  }
}

// The check's scripted directory for a case of following references: the configured server
// first, then the referred ones. A URL names a server by its place: "{n}" stands for the port of
// server n, or, past the last server, for a port nobody listens on (one for each n).
struct Referrer {
  std::string entryDn;                  // the entry its searches answer; none when empty
  std::vector<std::string> references;  // each a reference, its URLs separated by blanks
  int search = 0;                       // its search step: 0, or 10 to refer it as a whole
  int bind = 0;                         // its anonymous bind's step
  ScriptedDirectory::Loopback loopback = ScriptedDirectory::Loopback::kIpv4;
};

struct FollowingCase {
  std::string name;
  std::vector<Referrer> servers;  // [0]: the configured one, which accepts every bind
  int expected;
  std::vector<std::string> configuredBinds;        // manager, manager again after a reconnect, user
  std::vector<std::vector<std::string>> searched;  // each server's searches, as "base??scope"
  // The "Reference" lines of the trace, ports written "<port n>"; when empty, how often each line
  // of `counted` appears instead.
  std::vector<std::string> trace;
  std::vector<std::pair<std::string, int>> counted{};
  bool tls = false;  // the configured server is "ldaps"
};

// "ldap://127.0.0.1:{n}/<rdn>,dc=example,dc=com<rest>".
std::string urlTo(int n, const std::string& rdn, const std::string& rest = "") {
  return "ldap://127.0.0.1:{" + std::to_string(n) + "}/" + rdn + ",dc=example,dc=com" + rest;
}

// The trace line of `url` (its port named by place) that ends with `what`.
std::string referenceLine(std::string url, const std::string& what) {
  for (auto at = url.find('{'); at != std::string::npos; at = url.find('{', at)) {
    url.replace(at, 1, "<port ");
    url.replace(url.find('}', at), 1, ">");
  }
  return "Reference " + url + ": " + what;
}

// The trace lines of `url` followed and served, with those of the references in its answer.
std::vector<std::string> servedLines(const std::string& url,
                                     const std::vector<std::string>& inside = {}) {
  std::vector<std::string> lines = {referenceLine(url, "following it"),
                                    referenceLine(url, "anonymous bind return: 0")};
  lines.insert(lines.end(), inside.begin(), inside.end());
  lines.push_back(referenceLine(url, "search return: 0"));
  return lines;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

constexpr const char* kTopSearch = "dc=example,dc=com??sub";
constexpr const char* kLimitReached =
    "left out, as every one after it: 10 referred servers followed";

// The scope a URL gives its search, beyond what slapd shows (the test with slapd below): none,
// or an empty one, continues the scope of the search it refers (libldap's parser would give
// base), also one level (a reference "??one" before it), its own is honoured, its DN replaces the
// base, and none leaves the base as it was; a reference and a search referred as a whole alike.
// A scope after the port without the slash of a DN is none: libldap's parser does not read it.
std::vector<FollowingCase> scopeCases() {
  const std::string aliceY = "uid=alice,ou=y,dc=example,dc=com";
  struct Form {
    const char* name;
    std::string rdn;    // of the URL's DN; none: a URL without one
    const char* rest;   // after the DN
    const char* scope;  // honoured; null: the search's
  };
  const Form forms[] = {
      {"no scope", "ou=y", "", nullptr},
      {"base", "ou=y", "??base", "base"},
      {"one", "ou=y", "??one", "one"},
      {"sub", "ou=y", "??sub", "sub"},
      {"attributes and an empty scope", "ou=y", "?cn?", nullptr},
      {"one and a filter", "ou=y", "??one?(uid=nobody)", "one"},
      {"no DN, no scope", "", "", nullptr},
      {"no DN, one", "", "/??one", "one"},
      {"no DN nor its slash, one", "", "??one", nullptr},
  };
  struct Row {
    bool whole;     // a search referred as a whole, else a reference
    bool underOne;  // under a search of one level, else of the subtree
    int form;       // of `forms`
  };
  const Row rows[] = {{false, false, 4}, {false, false, 5}, {false, false, 6}, {false, false, 7},
                      {false, true, 0},  {false, true, 1},  {false, true, 3},  {false, true, 4},
                      {false, true, 6},  {true, true, 0},   {true, true, 3},   {false, false, 8}};
  std::vector<FollowingCase> cases;
  for (const auto& [whole, underOne, index] : rows) {
    const Form& form = forms[index];
    const int last = underOne ? 2 : 1;
    const std::string url = form.rdn.empty()
                                ? "ldap://127.0.0.1:{" + std::to_string(last) + "}" + form.rest
                                : urlTo(last, form.rdn, form.rest);
    const std::string continued = underOne ? "ou=x,dc=example,dc=com" : "dc=example,dc=com";
    const std::string received = (form.rdn.empty() ? continued : form.rdn + ",dc=example,dc=com") +
                                 "??" +
                                 (form.scope != nullptr ? form.scope
                                  : underOne            ? "one"
                                                        : "sub");
    FollowingCase c{std::string(whole ? "referral" : "reference") + ", " + form.name +
                        (underOne ? ", under one level" : ", under the subtree"),
                    {},
                    0,
                    {kManagerDn, aliceY},
                    {{kTopSearch}},
                    {}};
    const int step = whole ? ScriptedDirectory::kReferral : 0;
    if (underOne) {
      const std::string toX = urlTo(1, "ou=x", "??one");
      c.servers = {{"", {toX}}, {"", {url}, step}, {aliceY, {}}};
      c.searched.push_back({"ou=x,dc=example,dc=com??one"});
      c.trace = servedLines(toX, servedLines(url));
    } else {
      c.servers = {{"", {url}, step}, {aliceY, {}}};
      c.trace = servedLines(url);
    }
    c.searched.push_back({received});
    cases.push_back(c);
  }
  return cases;
}

// No server is asked the same search (server, base and scope) twice in a check, the configured
// server's own included; a check follows ten referred servers at most, over depth and breadth
// together, the rest left out with one trace line; five references deep and no deeper; a URL
// with a critical extension is left out; a reference is served by the first of its URLs that
// serves it, and fails with the failure of one that held it though a later one is down.
std::vector<FollowingCase> followingCases() {
  using D = ScriptedDirectory;
  const std::string manager = kManagerDn;
  const auto aliceIn = [](const std::string& ou) {
    return "uid=alice," + ou + ",dc=example,dc=com";
  };
  std::vector<FollowingCase> cases;
  {
    const std::string loop = urlTo(1, "ou=l");
    FollowingCase c{"ten references of a server to its own search",
                    {{kAliceDn, {loop}}, {"", std::vector<std::string>(10, loop)}},
                    0,
                    {manager, kAliceDn},
                    {{kTopSearch}, {"ou=l,dc=example,dc=com??sub"}},
                    {}};
    std::vector<std::string> inside(10, referenceLine(loop, "searched already"));
    c.trace = servedLines(loop, inside);
    cases.push_back(c);
  }
  {
    std::vector<std::string> own;
    std::vector<std::string> searched;
    for (int i = 1; i <= 10; ++i) {
      own.push_back(urlTo(1, "ou=l" + std::to_string(i)));
      searched.push_back("ou=l" + std::to_string(i - 1) + ",dc=example,dc=com??sub");
    }
    cases.push_back({"ten references of a server to searches of its own",
                     {{kAliceDn, {urlTo(1, "ou=l0")}}, {"", own}},
                     0,
                     {manager, kAliceDn},
                     {{kTopSearch}, searched},
                     {},
                     {{referenceLine(own.back(), kLimitReached), 1},
                      {"Reference left out: 6 references deep", 60}}});
  }
  {
    const std::string toA = urlTo(1, "ou=a");
    const std::string toB = urlTo(2, "ou=b");
    cases.push_back(
        {"two servers referring to each other",
         {{kAliceDn, {toA}}, {"", {toB}}, {"", {toA}}},
         0,
         {manager, kAliceDn},
         {{kTopSearch}, {"ou=a,dc=example,dc=com??sub"}, {"ou=b,dc=example,dc=com??sub"}},
         servedLines(toA, servedLines(toB, {referenceLine(toA, "searched already")}))});
    const std::string back = "ldap://127.0.0.1:{0}/dc=example,dc=com??sub";
    cases.push_back({"a reference to the configured server's own search",
                     {{kAliceDn, {back}}},
                     0,
                     {manager, kAliceDn},
                     {{kTopSearch}},
                     {referenceLine(back, "searched already")}});
    // A host name is the same whatever the letter case it is written in.
    const std::string lower = "ldap://localhost:{1}/ou=a,dc=example,dc=com";
    const std::string upper = "ldap://LocalHost:{1}/ou=a,dc=example,dc=com";
    cases.push_back({"two references to one search, the server's name written in two cases",
                     {{"", {lower, upper}}, {aliceIn("ou=a"), {}}},
                     0,
                     {manager, aliceIn("ou=a")},
                     {{kTopSearch}, {"ou=a,dc=example,dc=com??sub"}},
                     joined({servedLines(lower), {referenceLine(upper, "searched already")}})});
    // The configured server's own search is known by its scheme: that of an "ldaps" server is
    // not asked again over ldaps either.
    const std::string backOverTls = "ldaps://127.0.0.1:{0}/dc=example,dc=com??sub";
    FollowingCase overTls{"an ldaps server's reference to its own search",
                          {{kAliceDn, {backOverTls}}},
                          0,
                          {manager, kAliceDn},
                          {{kTopSearch}},
                          {referenceLine(backOverTls, "searched already")}};
    overTls.tls = true;
    cases.push_back(overTls);
    // The connection to an "ldaps" server imposes TLS on an "ldap" reference in its answer: the
    // referred server, which never answers a TLS hello, holds the handshake, and fails the search
    // (the search after the reconnect meets the reference again, searched already).
    const std::string plain = urlTo(1, "ou=a");
    FollowingCase plainOfTls{
        "an ldaps server's reference to an ldap URL",
        {{kAliceDn, {plain}}, {aliceIn("ou=a"), {}}},
        -5005,
        {manager, manager},
        {{kTopSearch, kTopSearch}, {}},
        {referenceLine(plain, "following it"), referenceLine(plain, "handshake held (-5)"),
         referenceLine(plain, "searched already")}};
    plainOfTls.tls = true;
    cases.push_back(plainOfTls);
    // The server, not the client, knows whether two spellings name one entry: the DN is searched
    // as written, and the reference in that search's answer is its own.
    const std::string spelled = "ldap://127.0.0.1:{0}/DC=Example,dc=com??sub";
    cases.push_back({"a reference to the configured server's base spelled otherwise",
                     {{kAliceDn, {spelled}}},
                     0,
                     {manager, "", kAliceDn},
                     {{kTopSearch, "DC=Example,dc=com??sub"}},
                     servedLines(spelled, {referenceLine(spelled, "searched already")})});
    // A search referred as a whole back to itself, at once or through another server, loops:
    // the directory's failure, not an unknown user.
    cases.push_back({"a referral of the whole search to the configured server's own",
                     {{"", {back}, D::kReferral}},
                     -5005,
                     {manager},
                     {{kTopSearch}},
                     {referenceLine(back, "searched already")}});
    cases.push_back(
        {"a referral of the whole search to a server that refers it back as a whole",
         {{"", {toA}, D::kReferral}, {"", {back}, D::kReferral}},
         -5005,
         {manager},
         {{kTopSearch}, {"ou=a,dc=example,dc=com??sub"}},
         {referenceLine(toA, "following it"), referenceLine(toA, "anonymous bind return: 0"),
          referenceLine(back, "searched already"), referenceLine(toA, "search return: 10")}});
  }
  for (const int deep : {5, 6}) {
    FollowingCase c{"a chain " + std::to_string(deep) + " deep",
                    {{"", {urlTo(1, "ou=c1")}}},
                    deep == 5 ? 0 : -5003,
                    {manager},
                    {{kTopSearch}},
                    {}};
    std::vector<std::string> inside =
        deep == 5 ? std::vector<std::string>{}
                  : std::vector<std::string>{"Reference left out: 6 references deep"};
    for (int i = 1; i <= deep; ++i) {
      const std::string ou = "ou=c" + std::to_string(i);
      c.servers.push_back({i == deep ? aliceIn(ou) : "",
                           {i < deep ? urlTo(i + 1, "ou=c" + std::to_string(i + 1)) : ""}});
      c.searched.push_back({i <= 5 ? ou + ",dc=example,dc=com??sub" : ""});
    }
    c.servers.back().references.clear();
    if (deep == 6) {
      c.searched.back().clear();
    } else {
      c.configuredBinds.push_back(aliceIn("ou=c5"));
    }
    for (int i = std::min(deep, 5); i >= 1; --i) {
      inside = servedLines(urlTo(i, "ou=c" + std::to_string(i)), inside);
    }
    c.trace = inside;
    cases.push_back(c);
  }
  {
    FollowingCase served{"thirty references", {{kAliceDn, {}}, {"", {}}}, 0,
                         {manager, kAliceDn}, {{kTopSearch}, {}},         {}};
    FollowingCase down{"thirty references to servers that are down",
                       {{kAliceDn, {}}},
                       0,
                       {manager, kAliceDn},
                       {{kTopSearch}},
                       {}};
    FollowingCase whole{"a referral of thirty URLs whose server resets the bind",
                        {{"", {}, D::kReferral}, {"", {}, 0, D::kReset}},
                        -5005,
                        {manager},
                        {{kTopSearch}, {}},
                        {}};
    for (int i = 1; i <= 30; ++i) {
      const std::string ou = "ou=r" + std::to_string(i);
      served.servers[0].references.push_back(urlTo(1, ou));
      down.servers[0].references.push_back(urlTo(i, ou));
      whole.servers[0].references.push_back(urlTo(1, ou));
      if (i <= 10) {
        served.searched[1].push_back(ou + ",dc=example,dc=com??sub");
        const auto lines = servedLines(urlTo(1, ou));
        served.trace.insert(served.trace.end(), lines.begin(), lines.end());
        down.trace.push_back(referenceLine(urlTo(i, ou), "following it"));
        down.trace.push_back(referenceLine(urlTo(i, ou), "no connection (-1), left out"));
        whole.trace.push_back(referenceLine(urlTo(1, ou), "following it"));
        whole.trace.push_back(referenceLine(urlTo(1, ou), "anonymous bind return: -1"));
      } else if (i == 11) {
        served.trace.push_back(referenceLine(urlTo(1, ou), kLimitReached));
        down.trace.push_back(referenceLine(urlTo(i, ou), kLimitReached));
        whole.trace.push_back(referenceLine(urlTo(1, ou), kLimitReached));
      }
    }
    cases.insert(cases.end(), {served, down, whole});
  }
  {
    const std::string critical = urlTo(1, "ou=y", "??sub?\?!x-demo=1");
    const std::string plain = urlTo(2, "ou=z", "??sub??x-demo=1");
    cases.push_back({"a critical extension, then one that is not",
                     {{"", {critical, plain}}, {aliceIn("ou=y"), {}}, {aliceIn("ou=z"), {}}},
                     0,
                     {manager, aliceIn("ou=z")},
                     {{kTopSearch}, {}, {"ou=z,dc=example,dc=com??sub"}},
                     joined({{referenceLine(critical, "a critical extension, left out")},
                             servedLines(plain)})});
    const std::string http = "http://127.0.0.1:{1}/ou=y,dc=example,dc=com";
    const std::string v6 = "ldap://[::1]:{1}/ou=y,dc=example,dc=com";
    cases.push_back(
        {"a URL that is no LDAP URL, then one to an IPv6 address",
         {{"", {http + " " + v6}}, {aliceIn("ou=y"), {}, 0, 0, ScriptedDirectory::Loopback::kIpv6}},
         0,
         {manager, aliceIn("ou=y")},
         {{kTopSearch}, {"ou=y,dc=example,dc=com??sub"}},
         joined({{referenceLine(http, "no LDAP URL, left out")}, servedLines(v6)})});
    // A URL without a host names libldap's default: this machine.
    const std::string hostless = "ldap://:{1}/ou=y,dc=example,dc=com";
    cases.push_back({"a URL without a host",
                     {{"", {hostless}}, {aliceIn("ou=y"), {}}},
                     0,
                     {manager, aliceIn("ou=y")},
                     {{kTopSearch}, {"ou=y,dc=example,dc=com??sub"}},
                     servedLines(hostless)});
    cases.push_back({"a referral whose only URL has a critical extension",
                     {{"", {critical}, D::kReferral}, {aliceIn("ou=y"), {}}},
                     -5005,
                     {manager},
                     {{kTopSearch}, {}},
                     {referenceLine(critical, "a critical extension, left out")}});
  }
  {
    const std::string first = urlTo(1, "ou=a");
    const std::string second = urlTo(2, "ou=a");
    cases.push_back(
        {"one reference: a server resetting the bind, then one that is down",
         {{kAliceDn, {first + " " + second}}, {"", {}, 0, D::kReset}},
         -5005,
         {manager, manager},
         {{kTopSearch, kTopSearch}, {}},
         {referenceLine(first, "following it"), referenceLine(first, "anonymous bind return: -1"),
          referenceLine(second, "following it"),
          referenceLine(second, "no connection (-1), left out"),
          referenceLine(first, "searched already"), referenceLine(second, "searched already")}});
    const std::string down = urlTo(3, "ou=b");
    const std::string serving = urlTo(1, "ou=b");
    const std::string spare = urlTo(2, "ou=b");
    cases.push_back(
        {"one reference: a server that is down, one that serves, a spare",
         {{"", {down + " " + serving + " " + spare}}, {aliceIn("ou=b"), {}}, {aliceIn("ou=c"), {}}},
         0,
         {manager, aliceIn("ou=b")},
         {{kTopSearch}, {"ou=b,dc=example,dc=com??sub"}, {}},
         joined({{referenceLine(down, "following it"),
                  referenceLine(down, "no connection (-1), left out")},
                 servedLines(serving)})});
  }
  {
    const std::string url = urlTo(1, "ou=a");
    cases.push_back(
        {"a referred server answering its search busy",
         {{kAliceDn, {url}}, {"", {}, 51}},
         -5004,
         {manager},
         {{kTopSearch}, {"ou=a,dc=example,dc=com??sub"}},
         {referenceLine(url, "following it"), referenceLine(url, "anonymous bind return: 0"),
          referenceLine(url, "search return: 51")}});
    cases.push_back(
        {"a referred server refusing the anonymous bind",
         {{kAliceDn, {url}}, {"", {}, 0, 53}},
         -5005,
         {manager, manager},
         {{kTopSearch, kTopSearch}, {}},
         {referenceLine(url, "following it"), referenceLine(url, "anonymous bind return: 53"),
          referenceLine(url, "searched already")}});
  }
  return cases;
}

// Runs the check against the servers of `c`.
void LdapReferencesTest::expectTheFollowing(const FollowingCase& c) {
  if (!m_configured || m_configuredTls != c.tls) {
    ScriptedDirectory::Script script{};
    if (c.tls) {
      script.certFile = m_ca.certFile();
      script.keyFile = m_ca.keyFile();
    }
    m_configured = std::make_unique<ScriptedDirectory>(script);
    m_configuredTls = c.tls;
    useServers({{m_configured->port(), c.tls}});
  }
  m_configured->restart({{0}, {c.servers[0].search}, c.servers[0].entryDn});
  std::vector<std::unique_ptr<ScriptedDirectory>> referred;
  std::vector<ScriptedDirectory*> servers = {m_configured.get()};
  std::vector<int> ports = {m_configured->port()};
  for (auto server = c.servers.begin() + 1; server != c.servers.end(); ++server) {
    referred.push_back(std::make_unique<ScriptedDirectory>(
        ScriptedDirectory::Script{{server->bind}, {server->search}, server->entryDn},
        server->loopback));
    servers.push_back(referred.back().get());
    ports.push_back(referred.back()->port());
  }
  const auto withPorts = [&ports](std::string url) {
    for (auto at = url.find('{'); at != std::string::npos; at = url.find('{', at)) {
      const auto end = url.find('}', at);
      const auto n = static_cast<std::size_t>(std::stoi(url.substr(at + 1, end - at - 1)));
      while (ports.size() <= n) {
        // Distinct, or two servers that are down would be told apart by no port.
        const int port = freePort();
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) {
          ports.push_back(port);
        }
      }
      url.replace(at, end - at + 1, std::to_string(ports[n]));
    }
    return url;
  };
  for (std::size_t i = 0; i < servers.size(); ++i) {
    std::vector<std::string> references;
    for (const std::string& reference : c.servers[i].references) {
      references.push_back(withPorts(reference));
    }
    servers[i]->setReferences(references);
  }
  std::optional<Outcome> outcome = checkAliceOnAThread();
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, c.expected);
  EXPECT_EQ(servers[0]->binds(), c.configuredBinds);
  for (std::size_t i = 0; i < servers.size(); ++i) {
    EXPECT_EQ(servers[i]->searchRequests(), c.searched[i]) << "server " << i;
  }
  const std::vector<std::string> references =
      referenceLinesOf(withPortsNamed(outcome->trace, ports));
  if (c.counted.empty()) {
    EXPECT_EQ(references, c.trace);
  }
  for (const auto& [line, count] : c.counted) {
    EXPECT_EQ(std::count(references.begin(), references.end(), line), count) << line;
  }
  EXPECT_LT(outcome->took, kMargin);
}

// The search after a reconnect (here to the second configured server, the first answering the
// manager's bind busy) keeps the entries the referred servers gave the first: the reference it
// meets again is not asked again, and alice's entry found there is bound.
TEST_F(LdapReferencesTest, TheSearchAfterAReconnectKeepsTheReferredEntriesOfTheFirst) {
  const std::string aliceR1 = "uid=alice,ou=r1,dc=example,dc=com";
  ScriptedDirectory holding(ScriptedDirectory::Script{{0}, {0}, aliceR1});
  ScriptedDirectory resetting(ScriptedDirectory::Script{{ScriptedDirectory::kReset}, {0}, ""});
  const std::string toHolding = referenceUrl(1, holding.port());
  ScriptedDirectory::Script first{{0, 51}, {0}, ""};
  first.references = {toHolding, referenceUrl(2, resetting.port())};
  ScriptedDirectory::Script second{{0}, {0}, ""};
  second.references = {toHolding};
  ScriptedDirectory firstServer(first);
  ScriptedDirectory secondServer(second);
  useServers({{firstServer.port(), false}, {secondServer.port(), false}});
  std::optional<Outcome> outcome = checkAliceOnAThread();
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, 0);
  EXPECT_EQ(outcome->managerServer, 1);
  EXPECT_EQ(holding.searches(), 1);
  EXPECT_EQ(secondServer.binds(), (std::vector<std::string>{kManagerDn, aliceR1}));
  const std::vector<std::string> references = referenceLinesOf(
      withPortsNamed(outcome->trace, {firstServer.port(), holding.port(), resetting.port()}));
  EXPECT_EQ(references,
            joined({referenceLines(1, Followed::kServed), referenceLines(2, Followed::kBindFailed),
                    referenceLines(1, Followed::kAsked)}));
}

TEST_F(LdapReferencesTest, AUrlWithoutAScopeContinuesTheScopeOfTheSearch) {
  for (const FollowingCase& c : scopeCases()) {
    SCOPED_TRACE(c.name);
    expectTheFollowing(c);
  }
}

TEST_F(LdapReferencesTest, NoSearchIsAskedTwiceAndTenReferredServersAtMost) {
  for (const FollowingCase& c : followingCases()) {
    SCOPED_TRACE(c.name);
    expectTheFollowing(c);
  }
}

// Two DNs whose letters differ only in case name two entries where their attribute matches with
// case (javaClassName): slapd holds javaClassName=Team and javaClassName=team, alice under the
// second. References to the first and then to the second are both searched, and alice is found
// there; the check took the second for the first, searched already, before (-5003).
TEST_F(LdapReferencesTest, TwoDnsThatDifferInCaseAreBothSearched) {
  std::string ldif =
      "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\n"
      "dc: example\no: Example\n\n";
  for (const char* name : {"Team", "team"}) {
    ldif += std::string("dn: javaClassName=") + name +
            ",dc=example,dc=com\nobjectClass: javaContainer\nobjectClass: javaNamingReference\n"
            "cn: " +
            name + "\njavaClassName: " + name + "\n\n";
  }
  const std::string aliceDn = "uid=alice,javaClassName=team,dc=example,dc=com";
  ldif += "dn: " + aliceDn + "\nobjectClass: inetOrgPerson\nuid: alice\ncn: Alice\nsn: A\n";
  Slapd remote(m_db.root() / "remote", ldif, m_ca);
  ASSERT_TRUE(remote.running()) << remote.error();
  ScriptedDirectory::Script script{{0}, {0}, ""};
  for (const char* name : {"Team", "team"}) {
    script.references.push_back("ldap://127.0.0.1:" + std::to_string(remote.ldapPort()) +
                                "/javaClassName=" + name + ",dc=example,dc=com??sub");
  }
  ScriptedDirectory configured(script);
  useServers({{configured.port(), false}});
  std::optional<Outcome> outcome = checkAliceOnAThread();
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, 0);
  EXPECT_EQ(configured.binds(), (std::vector<std::string>{kManagerDn, aliceDn}));
  std::vector<std::string> searched;
  const std::string log = remote.log();
  for (auto at = log.find("SRCH base="); at != std::string::npos;
       at = log.find("SRCH base=", at + 1)) {
    searched.push_back(log.substr(at, log.find(" scope=", at) - at));
  }
  EXPECT_EQ(searched,
            (std::vector<std::string>{"SRCH base=\"javaClassName=Team,dc=example,dc=com\"",
                                      "SRCH base=\"javaClassName=team,dc=example,dc=com\""}));
}

// The same against slapd, which searches what it is asked: alice's entry lies two levels below
// ou=remote, where a search of the subtree finds it, one of one level or of the base does not.
// The configured server refers the user search there with a reference or as a whole, its URL with
// or without a scope; slapd logs the scope each search had.
TEST_F(LdapReferralTest, AUrlWithoutAScopeIsSearchedWithTheScopeOfTheSearchItContinues) {
  const std::string aliceDn = "uid=alice,ou=staff,ou=remote,dc=example,dc=com";
  Slapd remote(m_db.root() / "remote",
               "dn: dc=example,dc=com\nobjectClass: dcObject\nobjectClass: organization\n"
               "dc: example\no: Example\n\n"
               "dn: ou=remote,dc=example,dc=com\nobjectClass: organizationalUnit\nou: remote\n\n"
               "dn: ou=staff,ou=remote,dc=example,dc=com\nobjectClass: organizationalUnit\n"
               "ou: staff\n\n"
               "dn: " +
                   aliceDn + "\nobjectClass: inetOrgPerson\nuid: alice\ncn: Alice\nsn: A\n",
               m_ca);
  ASSERT_TRUE(remote.running()) << remote.error();
  configure(kManagerPassword, {}, "");
  m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  struct Form {
    const char* rest;
    int scope;  // slapd's number of the scope searched: 0 base, 1 one level, 2 subtree
    int expected;
  };
  const Form forms[] = {{"", 2, 0}, {"??base", 0, -5003}, {"??one", 1, -5003}, {"??sub", 2, 0}};
  std::size_t logged = 0;
  ScriptedDirectory configured(ScriptedDirectory::Script{});
  useServers({{configured.port(), false}});
  for (const int step : {0, ScriptedDirectory::kReferral}) {
    for (const Form& form : forms) {
      const std::string url = "ldap://127.0.0.1:" + std::to_string(remote.ldapPort()) +
                              "/ou=remote,dc=example,dc=com" + form.rest;
      SCOPED_TRACE(url + (step == 0 ? " as a reference" : " as a referral"));
      configured.restart({{0}, {step}, "", ScriptedDirectory::kSilent, {}, {url}});
      std::optional<Outcome> outcome = checkAliceOnAThread();
      ASSERT_TRUE(outcome) << "the check still waits";
      EXPECT_EQ(outcome->code, form.expected);
      std::vector<std::string> binds = {kManagerDn};
      if (form.expected == 0) {
        binds.push_back(aliceDn);
      }
      EXPECT_EQ(configured.binds(), binds);
      std::vector<std::string> searches;
      const std::string log = remote.log();
      for (auto at = log.find("SRCH base=", logged); at != std::string::npos;
           at = log.find("SRCH base=", at + 1)) {
        searches.push_back(log.substr(at, log.find(" deref=", at) - at));
        logged = at + 1;
      }
      EXPECT_EQ(searches,
                std::vector<std::string>{"SRCH base=\"ou=remote,dc=example,dc=com\" scope=" +
                                         std::to_string(form.scope)});
    }
  }
}

// A referred "ldaps" server that completes the handshake and then sends its answer to the
// anonymous bind a byte every 0.1 s (a record of about 14 s): every read of the connection waits
// for the next byte, which comes well within the time-out (3 s), and the TLS layer reads on until
// the record is whole, so that only the bind's deadline (twice the setting) ends it, never sooner.
// Each connection blocks from its connect on: when the server's whole handshake was there before
// the client first read, libldap left the socket non-blocking, and its own clock of the bind
// (the setting) ended the wait half-way to the deadline instead. The reference fails the search
// as one whose server holds the bind, and the search after the reconnect does not ask it again.
TEST_F(LdapReferralTest, AReferredBindAnswerDrippedOverTlsEndsAtTheBindsDeadline) {
  constexpr int kSeconds = 3;
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run("UPDATE processconfig SET paramvalue = '" + std::to_string(kSeconds) + "';");
  TlsDrippingDirectory remote(m_ca.certFile(), m_ca.keyFile(), std::chrono::milliseconds(100));
  ASSERT_GT(remote.port(), 0);
  const std::string url = "ldaps://127.0.0.1:" + std::to_string(remote.port()) + "/ou=a," + kSuffix;
  std::vector<std::string> configuredBinds;
  std::optional<Outcome> outcome = checkWithAReferenceTo(url, configuredBinds);
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, -5005);
  EXPECT_EQ(configuredBinds, (std::vector<std::string>{kManagerDn, kManagerDn}));
  EXPECT_EQ(remote.binds(), 1);
  const std::string reference = "Reference " + url + ": ";
  EXPECT_EQ(
      referenceLinesOf(outcome->trace),
      (std::vector<std::string>{reference + "following it", reference + "anonymous bind return: -1",
                                reference + "searched already"}));
  const auto deadline = std::chrono::seconds(LdapStepDeadline::kTimeouts * kSeconds);
  EXPECT_GE(outcome->took, deadline);
  EXPECT_LT(outcome->took, deadline + kMargin);
  expectACalmCallerThread(*outcome, kSeconds);
}

// Writes `text` to the file `path` (a setting of /proc/sys): false when that failed.
bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.close();
  return !out.fail();
}

// A request that its server never reads to the end (a DN of 1 MiB, more than a connection's
// buffers hold at most, where the server stops reading, as one whose buffers stay full) holds the
// write: in the kernel on a plain connection, in the TLS layer on another, for as long as the
// server does. No clock but the step's deadline (twice the setting) ends it, never sooner, and that
// shuts the connection down both ways, which fails the write as on a connection the server
// dropped: the step fails as on a server that is down, and the check ends within a deadline for
// each of its steps, each of which ends at its own at the latest (the manager's bind, the search,
// the referred connect, bind and search, the reconnect's bind and search; for a user bind, the
// manager's bind, the search and the user bind). A reference with such a DN fails the search (a
// reconnect, a second search that does not follow it again, -5005); a user bind with such a DN
// fails the bind (-5005). Before, a deadline shut down reading only: a TLS write waited for ever.
// The test has a network of its own, where a connection's send buffer holds 256 KiB at most (the
// machine's may hold 4 MiB, which the DN would have to outgrow): the answers that carry the DN and
// do come (the reference's, the entry's) are a fifth as long as they would be, and come well within
// the setting, 3 s, also on a loaded machine (one that did not was a search failed by its clock, a
// reconnect and a second manager bind). One process per case: together they wait longer than one
// test may take.
struct UnreadCase {
  const char* name;
  bool configuredTls;   // the configured server is "ldaps"
  const char* scheme;   // of the reference with the long DN; null: the user's DN is long
  bool referredTls;     // the referred server speaks TLS
  int configuredBinds;  // the manager's binds it reads (the user's long one it does not)
  int steps;            // of the check, the one that writes the long DN included
};

void PrintTo(const UnreadCase& c, std::ostream* out) { *out << c.name; }

class LdapUnreadRequestTest : public LdapAuthenticationTest,
                              public testing::WithParamInterface<UnreadCase> {};

TEST_P(LdapUnreadRequestTest, EndsAtTheStepsDeadline) {
  constexpr int kSeconds = 3;
  const UnreadCase& c = GetParam();
  ASSERT_EQ(PrivateNetwork::enter({"ldap-test", {}, ""}), "");
  ASSERT_TRUE(writeFile("/proc/sys/net/ipv4/tcp_wmem", "4096 16384 262144"));
  const std::string longDn = "ou=" + std::string(1 << 20, 'x') + "," + kSuffix;
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run("UPDATE processconfig SET paramvalue = '" + std::to_string(kSeconds) + "';");
  ScriptedDirectory::Script referredScript{{0}, {0}, ""};
  if (c.referredTls) {
    referredScript.certFile = m_ca.certFile();
    referredScript.keyFile = m_ca.keyFile();
  }
  ScriptedDirectory referred(referredScript);
  ScriptedDirectory::Script script{{0}, {0}, c.scheme != nullptr ? kAliceDn : longDn};
  if (c.scheme != nullptr) {
    script.references = {std::string(c.scheme) + "://127.0.0.1:" + std::to_string(referred.port()) +
                         "/" + longDn};
  }
  if (c.configuredTls) {
    script.certFile = m_ca.certFile();
    script.keyFile = m_ca.keyFile();
  }
  ScriptedDirectory configured(script);
  useServers({{configured.port(), c.configuredTls}});
  std::optional<Outcome> outcome = checkAliceOnAThread();
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, -5005);
  EXPECT_EQ(configured.binds(), std::vector<std::string>(c.configuredBinds, kManagerDn));
  EXPECT_EQ(referred.binds(), std::vector<std::string>(c.scheme != nullptr ? 1 : 0, ""));
  EXPECT_EQ(referred.searches(), 0);
  const auto deadline = std::chrono::seconds(LdapStepDeadline::kTimeouts * kSeconds);
  EXPECT_GE(outcome->took, deadline);
  EXPECT_LT(outcome->took, c.steps * deadline);
  EXPECT_EQ(outcome->thread.sigpipe, SigpipeState{});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    ARequestItsServerDoesNotRead, LdapUnreadRequestTest,
    testing::Values(
        UnreadCase{"an ldaps reference of a plain server", false, "ldaps", true, 2, 7},
        UnreadCase{"an ldap reference of an ldaps server", true, "ldap", true, 2, 7},
        UnreadCase{"a plain reference of a plain server", false, "ldap", false, 2, 7},
        UnreadCase{"a user bind to an ldaps server", true, nullptr, false, 1, 3},
        UnreadCase{"a user bind to a plain server", false, nullptr, false, 1, 3}),
    [](const testing::TestParamInfo<UnreadCase>& info) { return caseName(info.param.name); });
// clang-format on

// Every name lookup of a check ends within its step, the setting at most: a name server that never
// answers (the resolver would wait 30 s for it) holds neither a configured server named by it, nor
// a reference to one, nor a search referred as a whole to one, for longer: the server is not
// reached, as one that is down. A name the hosts file gives is looked up as ever, and it is that
// name, not the address the check connected to, that the certificate of an "ldaps://" reference
// must name. Before, a name server that never answered held each lookup for the resolver's own
// time-outs (10 s by default), in no step.
TEST_F(LdapAuthenticationTest, ANameLookupEndsWithinItsStep) {
  PrivateResolver resolver(m_db.root() / "resolver",
                           "127.0.0.1 ldap.example.test ldap-other.test\n");
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  constexpr const char* kSilentName = "ldap.silent.test";
  struct Case {
    const char* name;
    bool namedFirst;  // a configured server by the silent name comes first
    const char* url;  // of the configured server's reference ("{1}": the TLS server's port)
    int search;       // the configured server's search step: 0, or 10 to refer it as a whole
    int expected;
    std::vector<std::string> referenceLines;  // what follows "Reference <url>: "
    int referredBinds;                        // that the TLS server reads
  };
  const std::string silentUrl = std::string("ldap://") + kSilentName + ":389/ou=a," + kSuffix;
  // clang-format off
  const Case cases[] = {
    {"a configured server named by the silent name server", true, nullptr, 0, 0, {}, 0},
    {"a reference to a server named by the silent name server", false, silentUrl.c_str(), 0, 0,
     {"following it", "no connection (-1), left out"}, 0},
    {"a search referred as a whole to a server named by the silent name server", false,
     silentUrl.c_str(), ScriptedDirectory::kReferral, -5005,
     {"following it", "no connection (-1), left out"}, 0},
    {"an ldaps reference by a name its certificate gives", false,
     "ldaps://ldap.example.test:{1}/ou=a,dc=example,dc=com", 0, 0,
     {"following it", "anonymous bind return: 0", "search return: 0"}, 1},
    {"an ldaps reference by a name its certificate does not give, at an address it does", false,
     "ldaps://ldap-other.test:{1}/ou=a,dc=example,dc=com", 0, 0,
     {"following it", "no connection (-11), left out"}, 0},
  };
  // clang-format on
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDirectory::Script tls{{0}, {0}, ""};
    tls.certFile = m_ca.certFile();
    tls.keyFile = m_ca.keyFile();
    ScriptedDirectory referred(tls);
    std::string url = c.url != nullptr ? c.url : "";
    if (const auto at = url.find("{1}"); at != std::string::npos) {
      url.replace(at, 3, std::to_string(referred.port()));
    }
    ScriptedDirectory::Script script{{0}, {c.search}, c.search == 0 ? kAliceDn : ""};
    if (!url.empty()) {
      script.references = {url};
    }
    ScriptedDirectory configured(script);
    m_db.sql().run("DELETE FROM ldapauthenticationhost;" +
                   std::string(c.namedFirst ? "INSERT INTO ldapauthenticationhost VALUES ('h0', '" +
                                                  std::string(kSilentName) + "', 389, 0, 0);"
                                            : "") +
                   hostRows({{configured.port(), false}}));
    authenticationLDAPConfig::getInstance().readLDAPServerDetailsFromDB();
    std::optional<Outcome> outcome = checkAliceOnAThread();
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, c.expected);
    EXPECT_EQ(outcome->managerServer, c.namedFirst ? 1 : 0);
    std::vector<std::string> expectedLines;
    for (const std::string& line : c.referenceLines) {
      expectedLines.push_back("Reference " + url + ": " + line);
    }
    EXPECT_EQ(referenceLinesOf(outcome->trace), expectedLines);
    EXPECT_EQ(referred.binds(), std::vector<std::string>(c.referredBinds, ""));
    if (c.namedFirst) {
      EXPECT_EQ(std::count(outcome->trace.begin(), outcome->trace.end(),
                           std::string("Failed Due To : name lookup of ") + kSilentName +
                               " not answered within the time-out"),
                1);
    }
    EXPECT_LT(outcome->took, std::chrono::seconds(1) + kMargin);
  }
}

// A lookup that a check gives up on holds up no later one: after 25 lookups given up on, one at a
// time, each of a name the silent name server is asked for (the resolver would wait 30 s for
// each), a name of the hosts file is found at once, and the check of a server by that name
// succeeds. The lookups given up on leave no process, thread or descriptor behind. Before, each
// kept one of the 20 threads of glibc's asynchronous lookups for the resolver's whole time-out, and
// once all were taken every later lookup queued behind them past its step.
TEST_F(LdapAuthenticationTest, ALookupGivenUpOnHoldsUpNoLaterOne) {
  PrivateResolver resolver(m_db.root() / "resolver", "127.0.0.1 ldap.example.test\n");
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  ScriptedDirectory configured(ScriptedDirectory::Script{{0}, {0}, kAliceDn});
  const std::size_t threads = entriesOf("task");
  const std::size_t descriptors = entriesOf("fd");
  constexpr int kGivenUp = 25;
  for (int i = 0; i < kGivenUp; ++i) {
    const std::string name = "ldap" + std::to_string(i) + ".silent.test";
    std::string failure;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    EXPECT_EQ(auth::connectLdapServer(name, 389, 30, until, failure), -1);
    EXPECT_EQ(failure, "name lookup of " + name + " not answered within the time-out");
  }
  EXPECT_EQ(entriesOf("task"), threads);
  EXPECT_EQ(entriesOf("fd"), descriptors);
  // No resolver process either: the one child is the database server.
  EXPECT_EQ(childProcesses(), std::vector<pid_t>{m_db.serverPid()});
  std::string failure;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const int fd =
      auth::connectLdapServer("ldap.example.test", configured.port(), 30, until, failure);
  EXPECT_GE(fd, 0) << failure;
  ::close(fd);

  configure(kManagerPassword, {}, "");
  m_db.sql().run("INSERT INTO ldapauthenticationhost VALUES ('h1', 'ldap.example.test', " +
                 std::to_string(configured.port()) + ", 0, 1);");
  std::optional<Outcome> outcome = checkAliceOnAThread();
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, 0);
  EXPECT_EQ(configured.binds(), (std::vector<std::string>{kManagerDn, kAliceDn}));
}

// The processes of the machine whose real uid is `uid`.
int processesOf(uid_t uid) {
  int found = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) {
      continue;  // "self" and "thread-self" name a process counted under its number
    }
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) == 0) {
        std::istringstream ids(line.substr(4));
        uid_t real = 0;
        found += ids >> real && real == uid ? 1 : 0;
        break;
      }
    }
  }
  return found;
}

// Has the calling process, as root, count towards RLIMIT_NPROC of `uid` (its real uid; its files
// are still root's): the kernel holds neither root's real uid nor a process with CAP_SYS_RESOURCE
// or CAP_SYS_ADMIN to the limit. False when it cannot.
bool countAs(uid_t uid) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::setresuid(uid, 0, 0) != 0 || ::syscall(SYS_capget, &header, data) != 0) {
    return false;
  }
  for (const int capability : {CAP_SYS_RESOURCE, CAP_SYS_ADMIN}) {
    const auto bit = ~(1U << capability);
    data[0].effective &= bit;
    data[0].permitted &= bit;
    data[0].inheritable &= bit;
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// What `work` reports, run in a process of its own counted towards RLIMIT_NPROC as an unprivileged
// uid, whose limit leaves it `places` threads or processes besides itself, with "children left: N"
// after it: the uid's processes but this one once `work` is done. Empty when the process did not
// report within 60 s (it is killed then).
std::string reportOfAProcessWithPlaces(int places, const std::function<std::string()>& work) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return "";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    const uid_t uid = 60000 + static_cast<uid_t>(::getpid() % 5000);
    const auto allowed = static_cast<rlim_t>(processesOf(uid) + 1 + places);
    const rlimit limit{allowed, allowed};
    std::string report = !countAs(uid) || ::setrlimit(RLIMIT_NPROC, &limit) != 0
                             ? std::string("no limit: ") + std::strerror(errno)
                             : work();
    report += "children left: " + std::to_string(processesOf(uid) - 1) + "\n";
    ::write(ends[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  const FileDescriptor reportPipe(ends[0]);
  std::string report;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (char chunk[4096];;) {
    pollfd waited{reportPipe.get(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (child < 0 || ::poll(&waited, 1, static_cast<int>(std::max<long>(left.count(), 0))) != 1) {
      report.clear();
      break;
    }
    const ssize_t got = ::read(reportPipe.get(), chunk, sizeof chunk);
    if (got <= 0) {
      break;
    }
    report.append(chunk, static_cast<std::size_t>(got));
  }
  if (child > 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  return report;
}

// What the checks of alice made at once on `checks` threads of a process of their own (see
// reportOfAProcessWithPlaces, `spare` places besides the checks' threads) answered, as lines:
// "code C: N" for each answer, then "trace: N x LINE" for each line of the traces that tells a
// step or connect failed, then "exceptions: N" (those the library does not declare) and
// "children left: N".
std::string checksOutOfProcesses(int checks, int spare) {
  const TraceCapture capture;
  return reportOfAProcessWithPlaces(checks + spare, [&] {
    std::latch started(checks);
    std::latch ended(checks);
    constexpr int kUnanswered = 1;  // no check answers 1
    constexpr int kAttempts = 5;
    std::vector<int> codes(checks, kUnanswered);
    std::atomic<int> exceptions{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < checks; ++i) {
      threads.emplace_back([&, i] {
        started.arrive_and_wait();
        // A settings read the database fails throws odbc::SQLException, as the library declares
        // (on busy cores 40 connects at once can outlast the login time-out): that check tells
        // nothing and is made again, a few times at most. Any other exception escapes the library.
        for (int attempt = 0; attempt < kAttempts && codes[i] == kUnanswered; ++attempt) {
          try {
            authenticationLDAP ldap;
            std::string password = kAlicePassword;
            codes[i] = ldap.authenticateUserWithPassword(
                reinterpret_cast<const unsigned char*>("alice"),
                reinterpret_cast<const unsigned char*>(password.c_str()),
                static_cast<int>(password.size()), false);
          } catch (const odbc::SQLException&) {
          } catch (...) {
            ++exceptions;
            break;
          }
        }
        // Each check's thread lives until all have ended: none frees a place for another.
        ended.arrive_and_wait();
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    std::map<int, int> answers;
    for (const int code : codes) {
      ++answers[code];
    }
    std::string report;
    for (const auto& [code, count] : answers) {
      report += "code " + std::to_string(code) + ": " + std::to_string(count) + "\n";
    }
    std::map<std::string, int> failures;
    for (const std::string& line : capture.lines()) {
      if (line.rfind("Failed Due To : ", 0) == 0 || line.rfind("LDAP step without", 0) == 0) {
        ++failures[line];
      }
    }
    for (const auto& [line, count] : failures) {
      report += "trace: " + std::to_string(count) + " x " + line + "\n";
    }
    return report + "exceptions: " + std::to_string(exceptions) + "\n";
  });
}

// A step on a handle whose connection is one end of a socket pair, made where no thread can be:
// whether its deadline has passed at its start, whether it counts as expired, and whether the
// connection was shut down (the other end reads its end).
std::string stepWithoutAWatchdog() {
  int pair[2];
  LDAP* ld = nullptr;
  const timeval timeout{5, 0};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 ||
      ldap_init_fd(pair[0], LDAP_PROTO_TCP, "ldap://127.0.0.1:389", &ld) != LDAP_SUCCESS ||
      ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout) != LDAP_OPT_SUCCESS) {
    return "no handle\n";
  }
  const FileDescriptor peer(pair[1]);
  std::string report;
  {
    const LdapStepDeadline step(ld);
    const bool passed = step.deadline() && *step.deadline() <= std::chrono::steady_clock::now();
    char byte = 0;
    report = std::string("deadline passed: ") + (passed ? "yes" : "no") +
             "\nexpired: " + (const_cast<LdapStepDeadline&>(step).expired() ? "yes" : "no") +
             "\nconnection: " +
             (::recv(peer.get(), &byte, 1, MSG_DONTWAIT) == 0 ? "shut down" : "open") + "\n";
  }
  // Its release writes an unbind into the connection shut down: in this process of its own.
  ::signal(SIGPIPE, SIG_IGN);
  ldap_destroy(ld);
  return report;
}

// Out of threads and processes (RLIMIT_NPROC of the checking process reached), a check fails as on
// a server that is down, the reason in its trace, nothing escapes the library (but the database
// error it declares, after which the check is made again) and no child is left:
// 40 checks at once, each of a server named by a name the silent name server is asked for, or by
// one of the hosts file, in a process whose limit leaves no place beyond its checks' own threads
// (no step watchdog and no resolver can be started), or 20 places (some can, the others not); a
// server by its address, which needs no lookup, gets no request from a step without its watchdog;
// such a step is over at its start, its deadline passed and its connection shut down.
// Before, the watchdog's std::system_error escaped authenticateUserWithPassword and ended the
// process, the resolvers left running.
TEST_F(LdapAuthenticationTest, OutOfProcessesAndThreadsACheckFailsAsOnAServerThatIsDown) {
  PrivateResolver resolver(m_db.root() / "resolver", "127.0.0.1 ldap.example.test\n");
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  ScriptedDirectory configured(ScriptedDirectory::Script{{0}, {0}, kAliceDn});
  configure(kManagerPassword, {}, "");
  m_db.sql().run("UPDATE processconfig SET paramvalue = '2';");
  constexpr int kChecks = 40;
  const std::string noThread =
      "trace: 40 x LDAP step without its watchdog (Resource temporarily unavailable): ended\n";
  for (const char* host : {"ldap.silent.test", "ldap.example.test"}) {
    SCOPED_TRACE(host);
    useServerAt(host, configured.port(), false);
    EXPECT_EQ(checksOutOfProcesses(kChecks, 0),
              "code -1: 40\ntrace: 40 x Failed Due To : name lookup of " + std::string(host) +
                  ": Resource temporarily unavailable\n" + noThread +
                  "exceptions: 0\nchildren left: 0\n");
  }
  // By its address: no lookup, and each step that cannot be watched fails before a request goes.
  useServerAt("127.0.0.1", configured.port(), false);
  const std::string byAddress = checksOutOfProcesses(kChecks, 0);
  EXPECT_EQ(byAddress.rfind("code -1: 40\n", 0), 0u) << byAddress;
  EXPECT_NE(byAddress.find("exceptions: 0\nchildren left: 0\n"), std::string::npos) << byAddress;
  EXPECT_EQ(configured.binds(), std::vector<std::string>{});
  // The step itself, with a connection: over at once, and its connection shut down.
  EXPECT_EQ(reportOfAProcessWithPlaces(0, stepWithoutAWatchdog),
            "deadline passed: yes\nexpired: yes\nconnection: shut down\nchildren left: 0\n");
  useServerAt("ldap.silent.test", configured.port(), false);
  const std::string report = checksOutOfProcesses(kChecks, 20);
  SCOPED_TRACE(report);
  const std::string unavailable = "Resource temporarily unavailable";
  EXPECT_EQ(report.rfind("code -1: 40\n", 0), 0u);
  EXPECT_NE(report.find(unavailable), std::string::npos);
  EXPECT_NE(report.find("not answered within the time-out"), std::string::npos);
  EXPECT_NE(report.find("exceptions: 0\nchildren left: 0\n"), std::string::npos);
}

// A configured server is reached however its address is stored: an IPv6 address with the brackets
// of a URL or without them, a name whose first address refuses the connection (the next one is
// tried), a name with an IPv6 address only, or no host at all, which is "localhost" as libldap
// takes it. The hosts file gives "two.test" an address nobody listens on first. The test has a
// network of its own, with no address but loopback, where the resolver gives both families.
TEST_F(LdapAuthenticationTest, EveryFormOfAConfiguredServersAddressIsReached) {
  PrivateResolver resolver(m_db.root() / "resolver",
                           "127.0.0.3 two.test\n127.0.0.1 two.test\n::1 six.test\n",
                           PrivateResolver::Network::kOwn);
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  using Loopback = ScriptedDirectory::Loopback;
  struct Case {
    const char* host;
    Loopback loopback;
  };
  // clang-format off
  const Case cases[] = {
      {"[::1]", Loopback::kIpv6},
      {"::1", Loopback::kIpv6},
      {"two.test", Loopback::kIpv4},
      {"six.test", Loopback::kIpv6},
      {"", Loopback::kIpv4},
  };
  // clang-format on
  configure(kManagerPassword, {}, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("host \"") + c.host + "\"");
    ScriptedDirectory configured(ScriptedDirectory::Script{{0}, {0}, kAliceDn}, c.loopback);
    useServerAt(c.host, configured.port(), false);
    std::optional<Outcome> outcome = checkAliceOnAThread();
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, 0);
    EXPECT_EQ(outcome->managerServer, 0);
    EXPECT_EQ(configured.binds(), (std::vector<std::string>{kManagerDn, kAliceDn}));
  }
}

// A check looks each name of its servers up once, on its first connection to it, and the addresses
// found serve its other connections to that name: the manager's bind and the user's, a reconnect
// after a search its server drops, and a reference to another port of the same name. The name
// server hears one question of each family per check; the next check, by the same object too,
// asks them again. The addresses a reference found serve a server row by its name too, when the
// user's bind goes on to that row. A lookup that found nothing serves no later connection: with the
// name stored twice and its first lookup answered NXDOMAIN, the second server row looks it up
// again and the check succeeds there. Addresses serve their check only: a connect() or
// resetConnection() of the object before a check, or after it, looks the name up for itself, and
// the check again. Before, every connection looked its name up, and a check waited for the
// resolver, and started its process, twice or more.
TEST_F(LdapAuthenticationTest, ACheckLooksEachNameUpOnce) {
  PrivateResolver resolver(m_db.root() / "resolver", "", PrivateResolver::Network::kOwn);
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  const std::string name = "dir.corp.test";
  ScriptedNameServer nameServer("127.0.0.53", {{{name, {"127.0.0.1"}}}});
  ASSERT_TRUE(nameServer.ready()) << nameServer.error();
  resolver.useSettings("nameserver 127.0.0.53\n");
  using Script = ScriptedDirectory::Script;
  const Script plain{{0}, {0}, kAliceDn};
  ScriptedDirectory configured(plain);
  const Script referredScript{{0}, {0}, ""};
  ScriptedDirectory referred(referredScript);
  Script referring = plain;
  referring.references = {"ldap://" + name + ":" + std::to_string(referred.port()) + "/ou=a," +
                          kSuffix};
  // The user's bind dropped by the configured server: the check binds the user on the next row.
  Script referringDropsTheUser = referring;
  referringDropsTheUser.binds = {0, ScriptedDirectory::kDrop};
  using Row = std::pair<std::string, int>;
  const Row byName{name, configured.port()};
  // A call of the object's own around the check: it binds the manager, and is let go of after.
  enum class Call { kNone, kConnect, kReset };
  struct Case {
    const char* name;
    Script script;
    std::vector<std::string> binds;  // the configured server's, by the check and the calls
    int referredSearches;
    std::vector<std::string> referredBinds{};
    std::vector<Row> rows{};  // the configured server rows; none: one by the name
    int unknown = 0;          // lookups of each check the name server answers NXDOMAIN first
    Call before = Call::kNone;
    Call after = Call::kNone;
    int lookups = 1;  // the questions of each family asked for the check and the calls
  };
  // clang-format off
  const Case cases[] = {
      {"the manager's bind and the user's", plain, {kManagerDn, kAliceDn}, 0},
      {"a reconnect after a search its server drops",
       Script{{0}, {ScriptedDirectory::kDrop, 0}, kAliceDn},
       {kManagerDn, kManagerDn, kAliceDn}, 0},
      {"a reference to another port of the same name", referring, {kManagerDn, kAliceDn}, 1,
       {""}},
      {"a server row by the name a reference looked up", referringDropsTheUser,
       {kManagerDn, kAliceDn}, 1, {"", kAliceDn},
       {{"127.0.0.1", configured.port()}, {name, referred.port()}}},
      {"a second server row by a name its first lookup did not find", plain,
       {kManagerDn, kAliceDn}, 0, {}, {byName, byName}, 1, Call::kNone, Call::kNone, 2},
      {"a connect() before the check", plain, {kManagerDn, kAliceDn}, 0, {}, {}, 0,
       Call::kConnect, Call::kNone, 2},
      {"a resetConnection() before the check", plain, {kManagerDn, kAliceDn}, 0, {}, {}, 0,
       Call::kReset, Call::kNone, 2},
      {"a connect() after the check", plain, {kManagerDn, kAliceDn, kManagerDn}, 0, {}, {}, 0,
       Call::kNone, Call::kConnect, 2},
      {"a resetConnection() after the check", plain, {kManagerDn, kAliceDn, kManagerDn}, 0, {},
       {}, 0, Call::kNone, Call::kReset, 2},
  };
  // clang-format on
  configure(kManagerPassword, {}, "");
  // No server or name server here holds a wait: a setting far above the test's own waits keeps a
  // lookup or bind slowed down by a busy machine within it.
  m_db.sql().run("UPDATE processconfig SET paramvalue = '30';");
  useServersAt({byName}, false);  // the object is made from settings that hold a server
  authenticationLDAP ldap;
  const auto call = [&ldap](Call which) {
    if (which != Call::kNone) {
      EXPECT_EQ(which == Call::kConnect ? ldap.connect() : ldap.resetConnection(), 0);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    useServersAt(c.rows.empty() ? std::vector<Row>{byName} : c.rows, false);
    for (int again = 0; again < 2; ++again) {
      SCOPED_TRACE(again);
      configured.restart(c.script);
      referred.restart(referredScript);
      nameServer.answerUnknown(c.unknown);
      const std::size_t before = nameServer.questions().size();
      call(c.before);
      EXPECT_EQ(check(ldap, "alice", kAlicePassword), 0);
      call(c.after);
      ldap.disconnect();
      std::vector<std::string> questions = nameServer.questions();
      questions.erase(questions.begin(), questions.begin() + static_cast<std::ptrdiff_t>(before));
      std::sort(questions.begin(), questions.end());
      std::vector<std::string> expected;
      for (const char* family : {" A", " AAAA"}) {
        expected.insert(expected.end(), c.lookups, name + family);
      }
      EXPECT_EQ(questions, expected);
      EXPECT_EQ(configured.binds(), c.binds);
      EXPECT_EQ(referred.searches(), c.referredSearches);
      EXPECT_EQ(referred.binds(), c.referredBinds);
    }
  }
}

// A server stored without a port (0) is reached on its scheme's, 389 or 636, and known by it: a
// reference in its answer back to its own search at that port is not followed. The ports are
// fixed: the test has a network of its own, where no other test or server holds them.
TEST_F(LdapAuthenticationTest, AServerStoredWithoutAPortIsReachedOnItsSchemesPort) {
  const std::string network = PrivateNetwork::enter({"ldap-test", {}, ""});
  ASSERT_EQ(network, "");
  struct Case {
    bool tls;
    int port;  // the scheme's
  };
  const Case cases[] = {{false, 389}, {true, 636}};
  configure(kManagerPassword, {}, m_ca.caFile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    const std::string back = std::string(c.tls ? "ldaps" : "ldap") +
                             "://127.0.0.1:" + std::to_string(c.port) + "/" + kSuffix + "??sub";
    ScriptedDirectory::Script script{{0}, {0}, kAliceDn};
    script.references = {back};
    script.port = c.port;
    if (c.tls) {
      script.certFile = m_ca.certFile();
      script.keyFile = m_ca.keyFile();
    }
    ScriptedDirectory configured(script);
    ASSERT_EQ(configured.port(), c.port);
    useServerAt("127.0.0.1", 0, c.tls);
    std::optional<Outcome> outcome = checkAliceOnAThread();
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, 0);
    EXPECT_EQ(configured.binds(), (std::vector<std::string>{kManagerDn, kAliceDn}));
    EXPECT_EQ(configured.searchRequests(),
              std::vector<std::string>{std::string(kSuffix) + "??sub"});
    EXPECT_EQ(referenceLinesOf(outcome->trace),
              std::vector<std::string>{"Reference " + back + ": searched already"});
  }
}

// Without a time-out setting (0) a check has no clock of its own: its name lookup, connect, TLS
// handshake, binds and search wait as long as the resolver, the kernel and the server take, and a
// server that answers is checked, by name or by address, plain or over TLS. A clock of 0 would end
// every wait before the server could answer.
TEST_F(LdapAuthenticationTest, WithoutATimeOutSettingACheckWaitsForItsServer) {
  PrivateResolver resolver(m_db.root() / "resolver", "127.0.0.3 two.test\n127.0.0.1 two.test\n");
  ASSERT_TRUE(resolver.ready()) << resolver.error();
  struct Case {
    const char* host;
    bool tls;
  };
  const Case cases[] = {{"two.test", false}, {"127.0.0.1", true}};
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run("UPDATE processconfig SET paramvalue = '0';");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    ScriptedDirectory::Script script{{0}, {0}, kAliceDn};
    if (c.tls) {
      script.certFile = m_ca.certFile();
      script.keyFile = m_ca.keyFile();
    }
    ScriptedDirectory configured(script);
    useServerAt(c.host, configured.port(), c.tls);
    std::optional<Outcome> outcome = checkAliceOnAThread();
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, 0);
    EXPECT_EQ(outcome->managerServer, 0);
    EXPECT_EQ(configured.binds(), (std::vector<std::string>{kManagerDn, kAliceDn}));
    // Each connection, the manager's and the user's, is let go of with an unbind.
    EXPECT_TRUE(configured.unbindsCome(2, std::chrono::seconds(5)));
  }
}

// A listener whose queue of connections is full answers no connect: the check's connect ends at
// the time-out setting, and the server is one that is down (-1, no other server). Without that
// end the kernel would retry the connect for minutes. The connect by itself ends at the setting
// when its step ends later, and at its step's end when the setting is longer.
TEST_F(LdapAuthenticationTest, AConnectNobodyAcceptsEndsAtTheSetting) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Connections never accepted fill its queue; later ones are not answered.
  std::vector<int> waiting;
  for (int i = 0; i < 4; ++i) {
    waiting.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::connect(waiting.back(), reinterpret_cast<sockaddr*>(&address), length);
  }
  configure(kManagerPassword, {{ntohs(address.sin_port), false}}, "");
  m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  std::optional<Outcome> outcome = checkAliceOnAThread();
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, -1);
  const auto& lines = outcome->trace;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Failed Due To : Connection timed out"), 1);
  EXPECT_GE(outcome->took, std::chrono::seconds(1));
  EXPECT_LT(outcome->took, std::chrono::seconds(1) + kMargin);
  // The connect ends at the nearer of the setting and the end of its step, whichever that is.
  struct End {
    int seconds;
    std::chrono::seconds step;
  };
  for (const End end : {End{1, std::chrono::seconds(30)}, End{30, std::chrono::seconds(1)}}) {
    SCOPED_TRACE(end.seconds);
    std::string failure;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(auth::connectLdapServer("127.0.0.1", ntohs(address.sin_port), end.seconds,
                                      start + end.step, failure),
              -1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(failure, "Connection timed out");
    EXPECT_GE(took, std::chrono::seconds(1));
    EXPECT_LT(took, std::chrono::seconds(1) + kMargin);
  }
  for (const int fd : waiting) {
    ::close(fd);
  }
  ::close(listener);
}

// A referred "ldaps" server that sends its handshake record a byte at a time holds the handshake
// until libldap's clock of it runs out: the server was reached and held the check, so the
// reference fails the search (-5005) rather than being left out as one that could not be reached,
// which would take alice's entry as all there is.
TEST_F(LdapAuthenticationTest, AReferenceWhoseHandshakeIsDrippedFailsTheSearch) {
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  ScriptedDirectory::Script dripping{{0}, {0}, ""};
  dripping.handshake = ScriptedDirectory::kDrip;
  dripping.dripEvery = std::chrono::milliseconds(800);
  ScriptedDirectory referred(dripping);
  const std::string url =
      "ldaps://127.0.0.1:" + std::to_string(referred.port()) + "/ou=a,dc=example,dc=com";
  std::vector<std::string> binds;
  std::optional<Outcome> outcome = checkWithAReferenceTo(url, binds);
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, -5005);
  EXPECT_EQ(referenceLinesOf(outcome->trace),
            (std::vector<std::string>{"Reference " + url + ": following it",
                                      "Reference " + url + ": handshake held (-5)",
                                      "Reference " + url + ": searched already"}));
  EXPECT_EQ(binds, (std::vector<std::string>{kManagerDn, kManagerDn}));
  EXPECT_EQ(referred.handshakes(), 1);
  EXPECT_LT(outcome->took, 2 * std::chrono::seconds(1) + kMargin);
}

// An "ldaps" server whose TLS handshake a signal cuts short (the check's thread takes one every
// 2 ms; libldap's wait for the handshake ends at the first) is released without a word: the check
// ends, the server one that is down. Before, the release wrote an unbind into the TLS session that
// never completed, which the TLS library refuses without touching the socket, and libldap retried
// that write for as long as errno said EINTR from the cut wait: for ever, spinning. The server is
// the only one, so that no wait of libldap follows the handshake's.
TEST_F(LdapAuthenticationTest, AHandshakeCutShortIsReleasedWithoutAWord) {
  ScriptedDirectory::Script silent{{0}, {0}, ""};
  silent.handshake = ScriptedDirectory::kSilent;
  ScriptedDirectory server(silent);
  configure(kManagerPassword, {{server.port(), true}}, m_ca.caFile());
  m_db.sql().run("UPDATE processconfig SET paramvalue = '1';");
  std::optional<Outcome> outcome = checkAliceOnAThread(std::chrono::milliseconds(2));
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, -1);
  EXPECT_EQ(outcome->managerServer, -1);
  const auto& lines = outcome->trace;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Connection # (0): failed (-1) ()"), 1);
  EXPECT_TRUE(server.handshakesCome(1, std::chrono::seconds(30)));
  expectACalmCallerThread(*outcome, 1);
}

// A search whose base lies under a referral is referred as a whole: its referral is followed like
// a reference, and the entry found there is the one whose password the configured server checks
// (which does not know it: -5003).
TEST_F(LdapReferralTest, ASearchUnderAReferralIsFollowedAsAWhole) {
  configure(kManagerPassword, {}, m_ca.caFile());
  m_db.sql().run(
      "UPDATE processconfig SET paramvalue = '1';"
      "UPDATE ldapauthentication SET userbase = 'ou=remote,dc=example,dc=com';");
  const std::string referredDn = "uid=alice,ou=remote,dc=example,dc=com";
  ScriptedDirectory remote(ScriptedDirectory::Script{{0}, {0}, referredDn});
  std::optional<Outcome> outcome = checkReferredTo(remote.port(), "ldap", false);
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, -5003);
  EXPECT_EQ(remote.binds(), std::vector<std::string>{""});
  EXPECT_EQ(remote.searches(), 1);
  const auto& lines = outcome->trace;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "LDAP Search complete. Code: 0"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "LDAP authentication bind failed: INVALID_CREDENTIALS"),
            1);
}

// An "ldaps://" reference of a plain server is followed over TLS, its server's certificate checked
// against the configured trusted authorities: one that they signed is searched (anonymously),
// one that they did not is left out, nothing sent to it, and the check goes on with the
// configured server's entry.
class LdapTlsReferenceTest : public LdapAuthenticationTest {
 protected:
  void expectTheReferenceChecked(bool trusted) {
    Slapd remote(m_db.root() / "remote", remoteLdif(), m_ca);
    ASSERT_TRUE(remote.running()) << remote.error();
    Slapd local(m_db.root() / "local", directoryLdif(referralTo(remote.ldapsPort(), "ldaps")),
                m_ca);
    ASSERT_TRUE(local.running()) << local.error();
    TestCa other(m_db.root() / "other");
    ASSERT_TRUE(other.ok());
    configure(kManagerPassword, {{local.ldapPort(), false}},
              trusted ? m_ca.caFile() : other.caFile());
    std::optional<Outcome> outcome = checkAliceOnAThread();
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, 0);
    const std::string log = remote.log();
    EXPECT_EQ(log.find("SRCH base=\"ou=remote,dc=example,dc=com\"") != std::string::npos, trusted)
        << log;
    EXPECT_EQ(log.find("BIND dn=\"\"") != std::string::npos, trusted) << log;
    EXPECT_EQ(log.find(std::string("BIND dn=\"") + kManagerDn), std::string::npos) << log;
  }
};

TEST_F(LdapTlsReferenceTest, SignedByATrustedAuthorityIsFollowed) {
  expectTheReferenceChecked(true);
}

TEST_F(LdapTlsReferenceTest, SignedByAnotherAuthorityIsLeftOut) {
  expectTheReferenceChecked(false);
}

// The directory's result codes: busy (51) and unavailable (52) give the busy answer -5004,
// every other failure the error answer -5005, each from the step that meets it. A bind
// answered busy is one of a server that did not answer: the scan goes on to the next server,
// and with none left the manager connection fails (-1) or the user bind does (-5005). A
// search is answered at once, without a reconnect.
TEST_F(LdapAuthenticationTest, DirectoryResultCodesGiveTheBusyOrTheErrorAnswer) {
  struct Case {
    const char* name;
    ScriptedDirectory::Script script;
    int expected;
    int searches;
  };
  // clang-format off
  const Case cases[] = {
    {"search busy", {{0}, {51}, ""}, -5004, 1},
    {"search unavailable", {{0}, {52}, ""}, -5004, 1},
    {"search unwilling to perform", {{0}, {53}, ""}, -5005, 1},
    {"search other error", {{0}, {80}, ""}, -5005, 1},
    {"user bind unavailable", {{0, 52}, {0}, kAliceDn}, -5004, 1},
    {"user bind busy, no other server", {{0, 51}, {0}, kAliceDn}, -5005, 1},
    {"user bind unwilling to perform", {{0, 53}, {0}, kAliceDn}, -5005, 1},
    {"user bind inappropriate authentication", {{0, 48}, {0}, kAliceDn}, -5005, 1},
    {"user bind invalid credentials", {{0, 49}, {0}, kAliceDn}, -5003, 1},
    {"user bind accepted", {{0, 0}, {0}, kAliceDn}, 0, 1},
    {"manager bind unavailable", {{52}, {0}, ""}, -1, 0},
    {"manager bind busy", {{51}, {0}, ""}, -1, 0},
  };
  // clang-format on
  configure(kManagerPassword, {}, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDirectory directory(c.script);
    useServers({{directory.port(), false}});
    std::optional<Outcome> outcome = checkAliceOnAThread();
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, c.expected);
    EXPECT_EQ(directory.searches(), c.searches);
  }

  // slapd answers a search under a base it does not hold with noSuchObject (32).
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  m_db.sql().run("UPDATE ldapauthentication SET userbase = 'ou=nowhere,dc=example,dc=com';");
  useServers({{slapd.ldapPort(), false}});
  std::optional<Outcome> outcome = checkAliceOnAThread();
  ASSERT_TRUE(outcome) << "the check still waits";
  EXPECT_EQ(outcome->code, -5005);
  EXPECT_NE(std::find(outcome->trace.begin(), outcome->trace.end(),
                      "LDAP failure getting user entry: No such object"),
            outcome->trace.end());
}

// The user search's filter and base, as slapd logs them (a DN normalized, a filter part it cannot
// evaluate marked "?"): the filter of the user's directory (or
// the server type's standard one) joined with the user-id attribute, unless it holds the
// bitwise-AND matching rule and the server type begins with "3", which gets the fixed filter of
// users that are no computers; the configured user base, unless the attribute is
// "userPrincipalName": then, for server type "4", the synchronisation base of the user's
// directory, and for another type the labels after the user id's "@" (none without one).
TEST_F(LdapAuthenticationTest, TheSearchFilterAndBaseFollowTheServerTypeAndAttribute) {
  constexpr const char* kRuleFilter =
      "(&(objectclass=inetOrgPerson)(!(userAccountControl:1.2.840.113556.1.4.803:=2)))";
  struct Case {
    const char* name;
    int type;  // the configured server type
    const char* attribute;
    const char* user;
    int expected;
    const char* search;  // as slapd logs it, after "SRCH base="
  };
  // clang-format off
  const Case cases[] = {
    {"the standard filter of type 1", 1, "uid", "alice", 0,
     "\"dc=example,dc=com\" scope=2 deref=3 filter=\"(&(objectClass=inetOrgPerson)(uid=alice))\""},
    {"the bitwise-AND rule with type 3", 3, "uid", "alice", -5003,
     "\"dc=example,dc=com\" scope=2 deref=3 filter=\"(&(&(?objectClass=user)(!(?objectClass=Computer)))(uid=alice))\""},
    {"the bitwise-AND rule with type 2", 2, "uid", "alice", -5003,
     "\"dc=example,dc=com\" scope=2 deref=3 filter=\"(&(&(objectClass=inetOrgPerson)(?=error))(uid=alice))\""},
    {"userPrincipalName with type 1", 1, "userPrincipalName", "alice@people.example.com", -5005,
     "\"dc=people,dc=example,dc=com\" scope=2 deref=3 filter=\"(&(objectClass=inetOrgPerson)(?userPrincipalName=alice@people.example.com))\""},
    {"userPrincipalName without a domain, type 1", 1, "userPrincipalName", "alice", -5005,
     "\"\" scope=2 deref=3 filter=\"(&(objectClass=inetOrgPerson)(?userPrincipalName=alice))\""},
    {"userPrincipalName with type 4", 4, "userPrincipalName", "alice", -5003,
     "\"ou=people,dc=example,dc=com\" scope=2 deref=3 filter=\"(&(objectClass=inetOrgPerson)(?userPrincipalName=alice))\""},
  };
  // clang-format on
  Slapd slapd(m_db.root() / "slapd", directoryLdif(), m_ca);
  ASSERT_TRUE(slapd.running()) << slapd.error();
  configure(kManagerPassword, {}, "");
  m_db.sql().run(
      "INSERT INTO typeldapserver VALUES (2, 'Two', '" + std::string(kRuleFilter) +
      "'), (3, 'Three', '" + kRuleFilter +
      "'), (4, 'Four', '(objectclass=inetOrgPerson)');"
      "UPDATE directorypluginconfig SET ldapsynchronizationbase = 'ou=people,dc=example,dc=com';"
      "INSERT INTO enduser (pkid, userid, fkdirectorypluginconfig) VALUES "
      "('eu-upn', 'alice@people.example.com', 'dir-1');");
  std::size_t logged = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_db.sql().run("UPDATE ldapsystemconfig SET tkldapserver = " + std::to_string(c.type) +
                   ", useridattributename = '" + c.attribute + "';");
    useServers({{slapd.ldapPort(), false}});
    authenticationLDAP ldap;
    EXPECT_EQ(check(ldap, c.user, kAlicePassword), c.expected);
    std::vector<std::string> searches;
    const std::string log = slapd.log();
    for (auto at = log.find("SRCH base=", logged); at != std::string::npos;
         at = log.find("SRCH base=", at + 1)) {
      searches.push_back(log.substr(at + 10, log.find('\n', at) - at - 10));
      logged = at + 1;
    }
    EXPECT_EQ(searches, std::vector<std::string>{c.search});
  }
}

// The user bind starts on the server of the manager connection. When that server fails it and
// is not the first, the scan starts again at the first server and the remembered server is
// forgotten; when it is the first, the scan goes on to the next.
TEST_F(LdapAuthenticationTest, AUserBindFailedOnTheManagersServerScansAgainFromTheFirst) {
  using Script = ScriptedDirectory::Script;
  constexpr int kDrop = ScriptedDirectory::kDrop;
  const std::string manager = kManagerDn;
  struct Case {
    const char* name;
    Script first;
    Script second;
    int expected;
    int managerServer;
    std::vector<std::string> firstBinds;
    std::vector<std::string> secondBinds;
  };
  // clang-format off
  const Case cases[] = {
    {"manager on the second server", Script{{51, 0}, {0}, kAliceDn}, Script{{0, kDrop}, {0}, kAliceDn},
     0, -1, {manager, kAliceDn}, {manager, kAliceDn}},
    {"manager on the first server", Script{{0, kDrop}, {0}, kAliceDn}, Script{{0}, {0}, kAliceDn},
     0, 0, {manager, kAliceDn}, {kAliceDn}},
  };
  // clang-format on
  configure(kManagerPassword, {}, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDirectory first(c.first);
    ScriptedDirectory second(c.second);
    useServers({{first.port(), false}, {second.port(), false}});
    std::optional<Outcome> outcome = checkAliceOnAThread();
    ASSERT_TRUE(outcome) << "the check still waits";
    EXPECT_EQ(outcome->code, c.expected);
    EXPECT_EQ(outcome->managerServer, c.managerServer);
    EXPECT_EQ(first.binds(), c.firstBinds);
    EXPECT_EQ(second.binds(), c.secondBinds);
  }
}

}  // namespace
}  // namespace qtftp::test
