// The port-preference stand-in in tools/ answers a real client over its UNIX socket with the
// framing the service's client uses: a 4-byte host-order length, then "command,fields\n".
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/ChildProcess.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::ChildProcess;
using qtftp::test::waitUntil;

class IpPrefsStandInTest : public testing::Test {
 protected:
  void SetUp() override {
    m_socket = (m_root.path() / "ipprefs.socket").string();
    m_log = (m_root.path() / "ipprefs.log").string();
    m_server = std::make_unique<ChildProcess>(std::vector<std::string>{
        "python3", QTFTP_SOURCE_DIR "/tools/ipprefsd", "--socket", m_socket, "--log", m_log});
    // The socket file appearing, not the launch itself, is what the tests take as the sign that
    // the server can accept connections.
    ASSERT_TRUE(m_server->started());
    // Python's start alone may take several seconds on a loaded machine.
    ASSERT_TRUE(
        waitUntil([&] { return std::filesystem::exists(m_socket); }, std::chrono::seconds(30)));
  }

  int connectClient() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte fewer than sun_path holds keeps the last byte of the zero-filled addr as
    // the terminator; a longer socket path would be cut short.
    std::strncpy(addr.sun_path, m_socket.c_str(), sizeof addr.sun_path - 1);
    // EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a value;
    // a failed connect is recorded and the descriptor is still returned.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  // Sends one framed request and returns the answer (up to 500 bytes, as the client reads).
  static std::string request(int fd, const std::string& text) {
    // The length counts the text bytes including the line feed, and the int32 is sent in host byte
    // order: "enable,qtftp-http\n" is 18 bytes, so 18 goes first.
    const int32_t length = static_cast<int32_t>(text.size());
    // MSG_NOSIGNAL makes a send on a closed connection fail with an error instead of raising
    // SIGPIPE, which would end the whole test process.
    EXPECT_EQ(::send(fd, &length, sizeof length, MSG_NOSIGNAL), 4);
    EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(text.size()));
    char answer[500];
    // One read takes whatever has arrived; a result of zero or an error gives the empty answer.
    const ssize_t n = ::read(fd, answer, sizeof answer);
    return n > 0 ? std::string(answer, n) : "";
  }

  std::string log() const {
    std::ifstream in(m_log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  qtftp::test::TempRoot m_root;
  std::string m_socket;
  std::string m_log;
  std::unique_ptr<ChildProcess> m_server;
};

// Every request, the failing ones included, goes over a single connection, so each answer also
// shows that the server kept the connection open after the one before.
TEST_F(IpPrefsStandInTest, AnswersEachRequestOnOneConnection) {
  struct Case {
    const char* request;
    const char* answer;
  };
  const Case cases[] = {
      {"enable,qtftp-http\n", "success"},
      {"change,TFTP-HTTP,6970\n", "success"},
      {"enable,TFTP-HTTP\n", "success"},
      {"disable,qtftp-http\n", "success"},
      {"change,TFTP-HTTP,notaport\n", "ERROR: invalid port notaport"},
      {"delete,nosuchport\n", "ERROR: unknown port nosuchport"},
      {"add,p,1,x,true,false,,,,\n", "success"},
      {"frobnicate\n", "ERROR: malformed request"},
      {"enable,qtftp-http", "ERROR: request not ended by a line feed"},
  };
  const int fd = connectClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(request(fd, c.request), c.answer);
  }
  ::close(fd);
  // The log shows the line feed as the two characters backslash and n inside quotes; waitUntil
  // gives the server time to write the entry, and the whole log is printed on failure.
  EXPECT_TRUE(waitUntil([&] { return log().find("'enable,qtftp-http\\n'") != std::string::npos; }))
      << log();
}

TEST_F(IpPrefsStandInTest, HostileLengthEndsTheConnectionOnly) {
  const int fd = connectClient();
  // 1 << 30 announces a body of 1073741824 bytes, far more than any request; the server answers at
  // once instead of waiting for that body.
  const int32_t huge = 1 << 30;
  ASSERT_EQ(::send(fd, &huge, sizeof huge, MSG_NOSIGNAL), 4);
  char answer[500];
  const ssize_t n = ::read(fd, answer, sizeof answer);
  EXPECT_EQ(std::string(answer, n > 0 ? n : 0), "ERROR: invalid request length");
  ::close(fd);

  // A fresh connection still getting "success" shows that the bad length ended only its own
  // connection, not the server.
  const int next = connectClient();
  EXPECT_EQ(request(next, "enable,qtftp-tftp\n"), "success");
  ::close(next);
}

}  // namespace
