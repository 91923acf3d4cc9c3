// Name lookups of a test's own: the calling thread, and the threads and processes it starts
// afterwards, get a mount namespace of their own in which /etc/resolv.conf names a name server
// that never answers (a UDP socket on port 53 of a loopback address of its own, held open and
// never read, the resolver told to wait 30 s for it) until the test writes settings of its own,
// and /etc/hosts holds the test's lines after the machine's own (the machine's name among them,
// which the process looks up too). Asked for, they also get a network of their own (loopback up,
// its addresses and ports free for the test's name servers, no address but loopback, as a machine
// whose resolver must take both families) with a host name of their own without a domain, which
// the hosts file gives, so that the machine's domain is searched for no name. The rest of the
// machine and the test's other threads see the files as they were. The thread goes back to the
// namespaces it had with the object. Needs root (the tests run as root).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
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
  enum class Network { kMachines, kOwn };
  static constexpr const char* kHostName = "ldap-test";

  PrivateResolver(const std::filesystem::path& dir, const std::string& hosts,
                  Network network = Network::kMachines)
      : m_resolvConf(dir / "resolv.conf") {
    std::filesystem::create_directories(dir);
    if ((network == Network::kOwn && !enterOwnNetwork()) || !holdSilentNameServer()) {
      return;
    }
    const std::filesystem::path hostsFile = dir / "hosts";
    useSettings("nameserver " + m_silent + "\noptions timeout:30 attempts:1\n");
    std::ofstream(hostsFile) << std::ifstream("/etc/hosts").rdbuf() << "\n"
                             << (network == Network::kOwn ? "127.0.1.1 " + std::string(kHostName)
                                                          : "")
                             << "\n"
                             << hosts;
    m_previousMounts = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (m_previousMounts < 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(m_resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(hostsFile.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      m_error = std::string("private namespace: ") + std::strerror(errno);
      return;
    }
    m_ready = true;
  }
  ~PrivateResolver() {
    goBack(m_previousMounts, CLONE_NEWNS);
    goBack(m_previousHostName, CLONE_NEWUTS);
    goBack(m_previousNetwork, CLONE_NEWNET);
    if (m_socket >= 0) {
      ::close(m_socket);
    }
  }
  PrivateResolver(const PrivateResolver&) = delete;
  PrivateResolver& operator=(const PrivateResolver&) = delete;

  bool ready() const { return m_ready; }
  const std::string& error() const { return m_error; }
  // The address of the name server that never answers.
  const std::string& silentNameServer() const { return m_silent; }

  // Writes `text` as the private /etc/resolv.conf, in place: the mount holds the file's inode.
  void useSettings(const std::string& text) const { std::ofstream(m_resolvConf) << text; }

 private:
  // A network and host name of their own for the calling thread: loopback up, the host name
  // kHostName.
  bool enterOwnNetwork() {
    m_previousNetwork = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    m_previousHostName = ::open("/proc/thread-self/ns/uts", O_RDONLY | O_CLOEXEC);
    if (m_previousNetwork < 0 || m_previousHostName < 0 ||
        ::unshare(CLONE_NEWNET | CLONE_NEWUTS) != 0 ||
        ::sethostname(kHostName, std::strlen(kHostName)) != 0) {
      m_error = std::string("private network: ") + std::strerror(errno);
      return false;
    }
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = control >= 0 && ::ioctl(control, SIOCGIFFLAGS, &loopback) == 0 &&
                    (loopback.ifr_flags |= IFF_UP, ::ioctl(control, SIOCSIFFLAGS, &loopback) == 0);
    if (!up) {
      m_error = std::string("loopback up: ") + std::strerror(errno);
    }
    if (control >= 0) {
      ::close(control);
    }
    return up;
  }

  // Binds port 53 of an address of 127/8 that no other test holds.
  bool holdSilentNameServer() {
    std::random_device seed;
    std::uniform_int_distribution<int> part(2, 254);
    for (int attempt = 0; attempt < 50; ++attempt) {
      m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(53);
      m_silent = "127." + std::to_string(part(seed)) + "." + std::to_string(part(seed)) + "." +
                 std::to_string(part(seed));
      ::inet_pton(AF_INET, m_silent.c_str(), &address.sin_addr);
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

  // Has the thread enter the namespace `previous` names again and closes it.
  static void goBack(int previous, int type) {
    if (previous >= 0) {
      ::setns(previous, type);
      ::close(previous);
    }
  }

  // Constant after construction.
  const std::filesystem::path m_resolvConf;

  int m_socket = -1;
  std::string m_silent;
  int m_previousMounts = -1;
  int m_previousNetwork = -1;
  int m_previousHostName = -1;
  bool m_ready = false;
  std::string m_error;
};

}  // namespace qtftp::test
