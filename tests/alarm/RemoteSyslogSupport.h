// Helpers of the remote syslog tests: a private network namespace with the syslog server's
// name in its hosts file, a certificate authority and server certificates made with the
// openssl program, the platform's trust folder and protocol file under QTFTP_ROOT, and waits
// on listening ports and captured bytes (all bounded).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "alarm/SysLogAlarmMonitor.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace qtftp::test {

inline PrivateNetworkOptions syslogNetwork() {
  PrivateNetworkOptions options;
  options.hostsFile =
      "127.0.0.1 localhost\n10.9.0.1 tftp-node1\n127.0.0.1 syslog.test\n127.0.0.1 other.test\n";
  return options;
}

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Whether something listens on `port` (TCP) or is bound to it (UDP) in this namespace.
inline bool listening(int port, bool udp) {
  char hex[8];
  std::snprintf(hex, sizeof(hex), ":%04X ", port);
  const std::string state = udp ? " 07 " : " 0A ";
  const std::string kind = udp ? "udp" : "tcp";
  for (const std::string& table : {"/proc/net/" + kind, "/proc/net/" + kind + "6"}) {
    std::ifstream file(table);
    for (std::string line; std::getline(file, line);) {
      const auto local = line.find(hex);
      if (local != std::string::npos && local < 40 && line.find(state) != std::string::npos) {
        return true;
      }
    }
  }
  return false;
}

inline void writeProtocol(const TempRoot& root, const std::string& text) {
  const auto dir = root.makeDir("/usr/local/platform/conf");
  std::ofstream(dir / "remoteSyslogProtocol.cnf") << text;
}

// A CA in the platform's trust folder and server certificates signed by it, in `dir`.
class TestPki {
 public:
  TestPki(const TempRoot& root, const std::filesystem::path& dir) : m_dir(dir) {
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    ok = run("cd " + d +
             " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
             "-keyout ca.key -out ca.pem -subj /CN=TestCA -days 2 "
             "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign "
             ">/dev/null 2>&1");
    const auto trust = root.makeDir(SysLogAlarmMonitor::kTrustFolder);
    ok = ok && run("cp " + d + "/ca.pem " + trust.string() + "/ca.pem && openssl rehash " +
                   trust.string() + " >/dev/null 2>&1");
  }

  // Makes <name>.pem and <name>.key for the DNS name `host`, signed by <issuer>.pem/.key,
  // with `extra` extension lines.
  bool server(const std::string& name, const std::string& host, const std::string& extra = "",
              const std::string& issuer = "ca") const {
    const std::string d = m_dir.string();
    return run("cd " + d +
               " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
               "-nodes -keyout " +
               name + ".key -out " + name + ".csr -subj /CN=" + host +
               " >/dev/null 2>&1 && printf 'subjectAltName=DNS:" + host +
               "\\nbasicConstraints=CA:FALSE\\n" + extra + "' > " + name +
               ".ext && openssl x509 -req -in " + name + ".csr -CA " + issuer + ".pem -CAkey " +
               issuer + ".key -CAcreateserial -days 2 -extfile " + name + ".ext -out " + name +
               ".pem >/dev/null 2>&1");
  }

  std::string path(const std::string& file) const { return (m_dir / file).string(); }
  bool ok = false;

 private:
  std::filesystem::path m_dir;
};

}  // namespace qtftp::test
