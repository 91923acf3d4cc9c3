// Name lookups of a test's own: the calling thread, and the threads it starts afterwards, get a
// mount namespace of their own in which /etc/resolv.conf names a name server that never answers
// (a UDP socket on port 53 of a loopback address of its own, held open and never read, the
// resolver told to wait 30 s for it) and /etc/hosts holds the test's lines after the machine's own
// (the machine's name among them, which the process looks up too). The rest of the machine and
// the test's other threads see the files as they were. The thread goes back to the
// namespace it had with the object. Needs root (the tests run as root).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace qtftp::test {

class PrivateResolver {
 public:
  PrivateResolver(const std::filesystem::path& dir, const std::string& hosts) {
    std::filesystem::create_directories(dir);
    if (!holdSilentNameServer()) {
      return;
    }
    const std::filesystem::path resolvConf = dir / "resolv.conf";
    const std::filesystem::path hostsFile = dir / "hosts";
    std::ofstream(resolvConf) << "nameserver " << m_address << "\noptions timeout:30 attempts:1\n";
    std::ofstream(hostsFile) << std::ifstream("/etc/hosts").rdbuf() << "\n" << hosts;
    m_previous = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (m_previous < 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      m_error = std::string("private namespace: ") + std::strerror(errno);
      return;
    }
    m_ready = true;
  }
  ~PrivateResolver() {
    if (m_previous >= 0) {
      if (m_ready) {
        ::setns(m_previous, CLONE_NEWNS);
      }
      ::close(m_previous);
    }
    if (m_socket >= 0) {
      ::close(m_socket);
    }
  }
  PrivateResolver(const PrivateResolver&) = delete;
  PrivateResolver& operator=(const PrivateResolver&) = delete;

  bool ready() const { return m_ready; }
  const std::string& error() const { return m_error; }

 private:
  // Binds port 53 of an address of 127/8 that no other test holds.
  bool holdSilentNameServer() {
    std::random_device seed;
    std::uniform_int_distribution<int> part(2, 254);
    for (int attempt = 0; attempt < 50; ++attempt) {
      m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      m_address = "127." + std::to_string(part(seed)) + "." + std::to_string(part(seed)) + "." +
                  std::to_string(part(seed));
      ::inet_pton(AF_INET, m_address.c_str(), &address.sin_addr);
      if (m_socket >= 0 &&
          ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return true;
      }
      m_error = std::string("name server: ") + std::strerror(errno);
      ::close(m_socket);
      m_socket = -1;
    }
    return false;
  }

  int m_socket = -1;
  std::string m_address;
  int m_previous = -1;
  bool m_ready = false;
  std::string m_error;
};

}  // namespace qtftp::test
