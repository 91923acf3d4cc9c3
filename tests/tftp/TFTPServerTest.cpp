// The TFTP server against real clients (curl and tftp-hpa) on loopback, serving files from the
// TFTP folder of a private QTFTP_ROOT.
#include "tftp/TFTPServer.h"

#include "platform/PlatformPath.h"
#include "support/TempRoot.h"
#include "tftp/TftpEngineHooks.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tftp {
namespace {

class CountingHooks : public TftpEngineHooks {
 public:
  void servingFileWarning(const ServingFileWarning&) override { ++warnings; }
  void segmentSent() override {}
  void segmentAcknowledged() override {}
  void requestProcessed() override { ++processed; }
  void requestAborted() override {}
  void requestReceived() override {}
  void requestOverflow() override { ++overflows; }
  long transfersInProgress() override { return 0; }
  std::time_t now() override { return std::time(nullptr); }
  void transferStopped(CReqContext&) override {}
  std::atomic<int> processed{0}, warnings{0}, overflows{0};
};

class TFTPServerTest : public testing::Test {
 protected:
  TFTPServerTest() : folder(platform::platformPath("/usr/local/vx/tftp")) {
    std::filesystem::create_directories(folder / "dir");
    for (std::size_t i = 0; i < 5000; ++i) {
      content += static_cast<char>(i * 13);
    }
    std::ofstream(folder / "dir" / "Big.bin", std::ios::binary) << content;
    sockaddr_storage any{};
    auto& in = reinterpret_cast<sockaddr_in&>(any);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_TRUE(server.start(any, sizeof in));
  }
  // Runs a client command line, bounded in time; its exit status.
  static int run(const std::string& command) {
    const int status = std::system(("timeout 30 " + command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return (root.path() / "out").string(); }
  std::string fetched() const {
    std::ifstream in(out(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string url(const std::string& name) const {
    return "tftp://127.0.0.1:" + std::to_string(server.port()) + "/" + name;
  }

  qtftp::test::TempRoot root;
  std::filesystem::path folder;
  std::string content;
  CountingHooks hooks;
  TFTPServer server{hooks};
};

TEST_F(TFTPServerTest, CurlFetchesAFileFromTheFolder) {
  ASSERT_EQ(run("curl -sS -o " + out() + " " + url("dir/Big.bin")), 0);
  EXPECT_EQ(fetched(), content);
}

TEST_F(TFTPServerTest, TftpHpaFetchesAFileInBinaryMode) {
  ASSERT_EQ(run("tftp 127.0.0.1 " + std::to_string(server.port()) +
                " -m binary -c get dir/Big.bin " + out()),
            0);
  EXPECT_EQ(fetched(), content);
}

TEST_F(TFTPServerTest, MissingAndEscapingNamesAreRefused) {
  for (const char* name : {"missing.bin", "..%2f..%2fetc%2fpasswd"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(run("curl -sS -o " + out() + " " + url(name)), 0);
  }
  ASSERT_EQ(run("curl -sS -o " + out() + " " + url("dir/Big.bin")), 0)
      << "the server goes on after refusals";
  EXPECT_EQ(fetched(), content);
}

// A client socket that has asked the server for dir/Big.bin.
int askForBigFile(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string rrq("\0\1dir/Big.bin\0octet\0", 21);
  ::sendto(fd, rrq.data(), rrq.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return fd;
}

// The first datagram the server sends back to fd, or "".
std::string firstReply(int fd) {
  pollfd p{fd, POLLIN, 0};
  char data[600];
  const ssize_t n = ::poll(&p, 1, 5000) == 1 ? ::recv(fd, data, sizeof data, 0) : -1;
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// The TOS byte of the first DATA packet the server sends for dir/Big.bin, or -1.
int tosOfFirstData(std::uint16_t port) {
  const int fd = askForBigFile(port);
  int tos = -1;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 5000) == 1) {
    char data[600];
    char control[64];
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(fd, &msg, 0) > 0) {
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) {
          tos = *reinterpret_cast<unsigned char*>(CMSG_DATA(c));
        }
      }
    }
  }
  ::close(fd);
  return tos;
}

TEST_F(TFTPServerTest, RequestBeyondTheServingLimitIsToldTheServerIsBusy) {
  server.setMaximumServingCount(1);
  const int first = askForBigFile(server.port());
  EXPECT_EQ(firstReply(first).size(), 516u) << "the first transfer runs and holds its place";
  const int second = askForBigFile(server.port());
  const std::string busy = firstReply(second);
  ASSERT_GE(busy.size(), 4u);
  EXPECT_EQ(busy.substr(0, 4), std::string("\0\5\0\3", 4));
  EXPECT_EQ(hooks.overflows, 1);
  ::close(first);
  ::close(second);
}

TEST_F(TFTPServerTest, DscpGoesInTheUpperSixBitsOfTheTosByte) {
  server.setDSCP(46);
  EXPECT_EQ(tosOfFirstData(server.port()), 46 << 2);
}

}  // namespace
}  // namespace tftp
