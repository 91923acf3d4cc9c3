// Moves a test process into private network, mount and host-name namespaces: loopback up, extra
// addresses on it, a host name of its own and a hosts file bind-mounted over /etc/hosts. Every
// child the test then starts (the daemon, curl, tftp) shares them, so fixed ports such as 69
// and 6970 never clash with the host or with other tests. Needs root; call it first thing in a
// test (the process must still be single-threaded).
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qtftp::test {

struct PrivateNetworkOptions {
  std::string hostName = "tftp-node1";
  std::vector<std::string> addresses = {"10.9.0.1/32"};  // added to lo; IPv6 allowed
  std::string hostsFile;  // written and mounted over /etc/hosts; "" = a default naming hostName
};

class PrivateNetwork {
 public:
  // Returns "" on success, else what failed (the caller skips or fails the test with it).
  static std::string enter(const PrivateNetworkOptions& options = {}) {
    if (::geteuid() != 0) {
      return "private network namespaces need root";
    }
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWUTS) != 0) {
      return std::string("unshare: ") + std::strerror(errno);
    }
    // Mounts made here must not leak back to the host's mount table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("mount private: ") + std::strerror(errno);
    }
    if (::sethostname(options.hostName.data(), options.hostName.size()) != 0) {
      return std::string("sethostname: ") + std::strerror(errno);
    }
    if (std::system("ip link set lo up") != 0) {
      return "ip link set lo up failed";
    }
    for (const auto& address : options.addresses) {
      const std::string command = "ip addr add " + address + " dev lo" +
                                  (address.find(':') != std::string::npos ? " nodad" : "");
      if (std::system(command.c_str()) != 0) {
        return command + " failed";
      }
    }
    return mountHosts(options);
  }

 private:
  static std::string mountHosts(const PrivateNetworkOptions& options) {
    std::string text = options.hostsFile;
    if (text.empty()) {
      text = "127.0.0.1 localhost\n::1 localhost ip6-localhost\n";
      for (const auto& address : options.addresses) {
        text += address.substr(0, address.find('/')) + " " + options.hostName + "\n";
      }
    }
    char path[] = "/tmp/qtftp-hosts-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
      return std::string("mkstemp: ") + std::strerror(errno);
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!written) {
      return "cannot write the hosts file";
    }
    if (::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      return std::string("bind-mount hosts: ") + std::strerror(errno);
    }
    // The mount keeps the file's inode; the name can go.
    ::unlink(path);
    return "";
  }
};

}  // namespace qtftp::test
