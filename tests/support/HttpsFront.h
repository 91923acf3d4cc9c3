// The local HTTPS front end (nginx, started by scripts/https-front) for a test: a test CA with a
// server certificate for localhost, 127.0.0.1 and the test's host, client certificates on
// demand, and nginx on 6971 and 6972 in front of 127.0.0.1:6970, in the calling process's
// network namespace (enter a PrivateNetwork first). Stopped when the object goes away. Driven
// from the test's main thread.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qtftp::test {

class HttpsFront {
 public:
  // Keeps its files under `folder` (pki/ and front/), which must be reachable by the account
  // the workers run as (qtftp when started as root).
  explicit HttpsFront(std::filesystem::path folder) : m_folder(std::move(folder)) {}
  ~HttpsFront() {
    if (m_started) {
      run(script() + " stop --prefix " + quoted(m_folder / "front"));
    }
  }
  HttpsFront(const HttpsFront&) = delete;
  HttpsFront& operator=(const HttpsFront&) = delete;

  // Makes the CA and the server certificate (`host` also named in it when given) and starts
  // nginx; "" on success, else what failed with the script's output.
  std::string start(const std::string& host = "") {
    std::string out;
    const std::string certs = script() + " certs --dir " + quoted(pki()) +
                              (host.empty() ? "" : " --host " + quoted(host));
    if (run(certs, &out) != 0) {
      return "cannot make the test CA: " + out;
    }
    const std::string start = script() + " start --prefix " + quoted(m_folder / "front") +
                              " --cert " + quoted(pki() / "server.pem") + " --key " +
                              quoted(pki() / "server.key") + " --ca " + quoted(caFile());
    if (run(start, &out) != 0) {
      return "the HTTPS front end did not start: " + out;
    }
    m_started = true;
    return "";
  }

  // A client certificate <base>.pem/.key signed by the test CA, for a subject such as
  // "/O=x/CN=KXP001122334455"; "" on success.
  std::string makeClientCert(const std::string& base, const std::string& subject) {
    std::string out;
    const std::string command = script() + " client-cert --dir " + quoted(pki()) + " --out " +
                                quoted(base) + " --subject " + quoted(subject);
    return run(command, &out) == 0 ? "" : "cannot make a client certificate: " + out;
  }

  std::filesystem::path pki() const { return m_folder / "pki"; }
  std::filesystem::path caFile() const { return pki() / "ca.pem"; }
  // curl's options that present the client certificate <base> (made here or copied into pki()).
  std::string curlCertOptions(const std::string& base) const {
    return "--cert " + quoted(pki() / (base + ".pem")) + " --key " +
           quoted(pki() / (base + ".key"));
  }

  // Runs a shell command, bounded to 20 seconds; its exit status (-1 when it did not end by
  // itself), with its standard output and error in `out` when given.
  static int run(const std::string& command, std::string* out = nullptr) {
    std::string path =
        (std::filesystem::temp_directory_path() / "qtftp-command-out-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
      return -1;
    }
    ::close(fd);
    const int status = std::system(("timeout 20 " + command + " >" + path + " 2>&1").c_str());
    if (out != nullptr) {
      std::stringstream text;
      text << std::ifstream(path).rdbuf();
      *out = text.str();
    }
    std::filesystem::remove(path);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string script() { return std::string(QTFTP_SOURCE_DIR) + "/scripts/https-front"; }
  static std::string quoted(const std::filesystem::path& path) { return quoted(path.string()); }
  static std::string quoted(const std::string& text) {
    std::string q = "'";
    for (const char c : text) {
      q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
  }

 private:
  const std::filesystem::path m_folder;
  bool m_started = false;
};

}  // namespace qtftp::test
