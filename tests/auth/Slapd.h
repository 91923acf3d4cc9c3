// A throwaway LDAP directory for one test: slapd from the distribution in its own temporary
// folder, with a small configuration (suffix dc=example,dc=com, manager cn=manager, the java
// schema for an attribute that matches with case), the test's
// LDIF loaded with slapadd, listening on free loopback ports for ldap and ldaps with a server
// certificate from a test authority made with the openssl program. Its log records every
// operation (stats), so a test can see who bound. Stopped with the object; every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Declared so that start can hand the test's own environment to slapd through posix_spawn.
extern char** environ;

namespace qtftp::test {

// Written into slapd.conf as suffix, rootdn and rootpw, so a test can bind as the manager even
// when its LDIF holds no entry for it.
inline constexpr const char* kSuffix = "dc=example,dc=com";
inline constexpr const char* kManagerDn = "cn=manager,dc=example,dc=com";
inline constexpr const char* kManagerPassword = "Mgr-Secret-9";

// A free TCP port on the loopback (bound and released; the server binds it right after).
inline int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// True when a TCP connect to the loopback port succeeds, that is, when something already listens
// there; start polls this until slapd is up.
inline bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

// The command runs under sh with a 60 s limit and its output thrown away; std::system's status is
// 0 only when the command exits 0. The command sits inside single quotes, so it must not hold any
// itself.
inline int runShell(const std::string& command) {
  return std::system(("timeout 60 sh -c '" + command + "' >/dev/null 2>&1").c_str());
}

// A test certificate authority and a server certificate it signed for 127.0.0.1, localhost and
// ldap.example.test (libldap checks a certificate for "localhost" against the machine's own name).
class TestCa {
 public:
  explicit TestCa(const std::filesystem::path& dir) : m_dir(dir) {
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    std::ofstream(dir / "san.cnf")
        << "subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:ldap.example.test\n";
    // The commands are chained with &&, so ok is false as soon as any one of them fails; the
    // extension file gives the server certificate its subjectAltName.
    m_ok = runShell("cd " + d +
                    " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem "
                    "-days 2 -subj /CN=Test-LDAP-CA"
                    " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
                    "-subj /CN=127.0.0.1"
                    " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
                    "-CAcreateserial -out server.pem -days 2 -extfile san.cnf") == 0;
  }
  bool ok() const { return m_ok; }
  std::string caFile() const { return (m_dir / "ca.pem").string(); }
  std::string certFile() const { return (m_dir / "server.pem").string(); }
  std::string keyFile() const { return (m_dir / "server.key").string(); }

 private:
  std::filesystem::path m_dir;
  bool m_ok = false;
};

class Slapd {
 public:
  // Steps in order: db folder, both ports, configuration, LDIF, an offline slapadd, then start.
  // Any failure sets error and leaves the pid at -1, so running() is false.
  Slapd(const std::filesystem::path& dir, const std::string& ldif, const TestCa& ca) : m_dir(dir) {
    std::filesystem::create_directories(dir / "db");
    m_ldapPort = freePort();
    m_ldapsPort = freePort();
    // Under these access rules an anonymous client may bind with userPassword but no one may read
    // it; everything else is readable by all.
    std::ofstream(dir / "slapd.conf")
        << "include /etc/ldap/schema/core.schema\n"
           "include /etc/ldap/schema/cosine.schema\n"
           "include /etc/ldap/schema/inetorgperson.schema\n"
           "include /etc/ldap/schema/java.schema\n"
           "pidfile "
        << (dir / "slapd.pid").string() << "\n"
        << "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
        << "TLSCACertificateFile " << ca.caFile() << "\n"
        << "TLSCertificateFile " << ca.certFile() << "\n"
        << "TLSCertificateKeyFile " << ca.keyFile() << "\n"
        << "database mdb\nmaxsize 10485760\nsuffix \"" << kSuffix << "\"\n"
        << "rootdn \"" << kManagerDn << "\"\nrootpw " << kManagerPassword << "\n"
        << "directory " << (dir / "db").string() << "\n"
        << "access to attrs=userPassword by anonymous auth by * none\n"
           "access to * by * read\n";
    std::ofstream(dir / "data.ldif") << ldif;
    const std::string conf = (dir / "slapd.conf").string();
    if (runShell("/usr/sbin/slapadd -f " + conf + " -l " + (dir / "data.ldif").string()) != 0) {
      m_error = "slapadd failed";
      return;
    }
    start(conf);
  }
  ~Slapd() { stop(); }
  Slapd(const Slapd&) = delete;
  Slapd& operator=(const Slapd&) = delete;

  bool running() const { return m_pid > 0; }
  const std::string& error() const { return m_error; }
  int ldapPort() const { return m_ldapPort; }
  int ldapsPort() const { return m_ldapsPort; }
  // Reads the whole slapd.log on every call; start sends slapd's stdout and stderr there.
  std::string log() const {
    std::ifstream in(m_dir / "slapd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Calling it twice is harmless because m_pid becomes -1, and the destructor calls it. SIGTERM
  // comes first, then up to 100 checks 50 ms apart (about 5 s).
  void stop() {
    if (m_pid <= 0) {
      return;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // If the loop already reaped the child, this waitpid returns -1 rather than 0, so no SIGKILL
    // is sent; only a child still running gets SIGKILL and a blocking wait.
    if (::waitpid(m_pid, &status, WNOHANG) == 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
  }

 private:
  void start(const std::string& conf) {
    const std::string urls = "ldap://127.0.0.1:" + std::to_string(m_ldapPort) +
                             "/ ldaps://127.0.0.1:" + std::to_string(m_ldapsPort) + "/";
    // "-d" keeps slapd in the foreground, so the spawned pid is slapd itself and kill and waitpid
    // reach it; 256 turns on the stats log.
    std::vector<std::string> argv = {"/usr/sbin/slapd", "-f", conf, "-h", urls, "-d", "256"};
    std::vector<char*> args;
    // args points into the strings held by argv, so argv must outlive posix_spawn; the list ends
    // with nullptr.
    for (auto& a : argv) {
      args.push_back(a.data());
    }
    args.push_back(nullptr);
    const std::string log = (m_dir / "slapd.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // fd 1 is opened on the log for appending and fd 2 is duplicated from it, so both streams land
    // in slapd.log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      m_error = "cannot start slapd";
      return;
    }
    m_pid = pid;
    // Up to 200 rounds 50 ms apart (about 10 s), ending when both ports accept; after the last
    // round it sets the error and calls stop.
    for (int i = 0; i < 200; ++i) {
      if (accepts(m_ldapPort) && accepts(m_ldapsPort)) {
        return;
      }
      int status = 0;
      // A child reaped here has ended, so the pid is cleared and stop will not signal it.
      if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_error = "slapd ended: " + this->log();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_error = "slapd does not listen: " + this->log();
    stop();
  }

  std::filesystem::path m_dir;
  int m_ldapPort = -1;
  int m_ldapsPort = -1;
  pid_t m_pid = -1;
  std::string m_error;
};

}  // namespace qtftp::test
