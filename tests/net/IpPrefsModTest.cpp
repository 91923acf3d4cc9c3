// The port-preference client against a scripted UNIX-socket server: exact request bytes, the
// answer check, and failures; its own socket folder is gone after use.
#include "net/IpPrefsMod.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "net/SdlFirewall.h"
#include "platform/PlatformPath.h"
#include "support/TempRoot.h"

namespace {

using ipprefs_mod::IpPrefsMod;
using ipprefs_mod::IpPrefsModException;

// Accepts one client, reads one framed request, answers `answer` (nothing when empty) and
// closes.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::string answer) : m_answer(std::move(answer)) {
    m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = IpPrefsMod::serverPath();
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path.c_str());
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(m_fd, 4), 0);
    m_thread = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    join();
    ::close(m_fd);
  }
  // Waits until the one client has been served.
  void join() {
    if (m_thread.joinable()) {
      m_thread.join();
    }
  }
  // The 4-byte length word and the text, as received.
  std::int32_t length = -1;
  std::string request;

 private:
  void serve() {
    const int client = ::accept(m_fd, nullptr, nullptr);
    if (client < 0) {
      return;
    }
    if (::recv(client, &length, sizeof length, MSG_WAITALL) == sizeof length && length > 0 &&
        length < 4096) {
      request.resize(length);
      ::recv(client, request.data(), length, MSG_WAITALL);
    }
    if (!m_answer.empty()) {
      ::send(client, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
    }
    ::close(client);
  }
  std::string m_answer;
  int m_fd = -1;
  std::thread m_thread;
};

class IpPrefsModTest : public testing::Test {
 protected:
  void SetUp() override { root.makeDir("/tmp"); }
  size_t clientFolders() const {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.path() / "tmp")) {
      n += entry.path().filename().string().rfind("ippclient.", 0) == 0 ? 1 : 0;
    }
    return n;
  }
  qtftp::test::TempRoot root;
};

TEST_F(IpPrefsModTest, RequestsAreFramedWithTheirLengthAndALineFeed) {
  struct Case {
    const char* name;
    std::function<bool(IpPrefsMod&)> call;
    const char* request;
  };
  const Case cases[] = {
      {"enable", [](IpPrefsMod& c) { return c.enablePort("qtftp-http", false); },
       "enable,qtftp-http\n"},
      {"change", [](IpPrefsMod& c) { return c.changePort("TFTP-HTTP", 6970, false); },
       "change,TFTP-HTTP,6970\n"},
      {"disable default", [](IpPrefsMod& c) { return c.disablePort(false); }, "disable,dflt\n"},
      {"delete", [](IpPrefsMod& c) { return c.deletePort("x"); }, "delete,x\n"},
      {"add",
       [](IpPrefsMod& c) {
         return c.addPort("p", "1", "tcp", true, false, nullptr, "a", nullptr, "b");
       },
       "add,p,1,tcp,true,false,,a,,b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server("SUCCESS");
    {
      IpPrefsMod client("dflt");
      EXPECT_TRUE(c.call(client));
    }
    EXPECT_EQ(server.request, c.request);
    EXPECT_EQ(server.length, static_cast<std::int32_t>(std::strlen(c.request)));
  }
  EXPECT_EQ(clientFolders(), 0u) << "the client's socket folder is removed";
}

TEST_F(IpPrefsModTest, AnythingButSuccessIsAnError) {
  struct Case {
    const char* answer;
    const char* error;
  };
  for (const Case& c :
       {Case{"ERR: no such port", " no such port"}, Case{"refused", "refused"},
        Case{"success\n", "success\n"}, Case{"", "read() failed from server: connection closed"}}) {
    SCOPED_TRACE(c.answer);
    ScriptedServer server(c.answer);
    IpPrefsMod client;
    try {
      client.enablePort("qtftp-http", false);
      ADD_FAILURE() << "no exception";
    } catch (const IpPrefsModException& e) {
      EXPECT_EQ(e.text(), c.error);
    }
  }
}

TEST_F(IpPrefsModTest, SendingWithoutWaitingReadsNoAnswer) {
  ScriptedServer server("ERR: ignored");
  std::string error;
  EXPECT_EQ(SdlFirewall::openPort("TFTP-HTTP", 6970, error), 0);
  server.join();
  EXPECT_EQ(server.request, "change,TFTP-HTTP,6970\n");
}

TEST_F(IpPrefsModTest, AnAbsentServiceFailsTheConnection) {
  try {
    IpPrefsMod client;
    ADD_FAILURE() << "connected";
  } catch (const IpPrefsModException& e) {
    EXPECT_EQ(e.text().rfind("connect() failed for fd ", 0), 0u) << e.text();
    // The operator learns which socket was missing and why.
    EXPECT_NE(e.text().find(" to " + IpPrefsMod::serverPath() + ": " + std::strerror(ENOENT)),
              std::string::npos)
        << e.text();
  }
  std::string error;
  EXPECT_EQ(SdlFirewall::openPort("TFTP-HTTP", 6970, error), -1);
  EXPECT_NE(error.find("connect() failed"), std::string::npos);
  EXPECT_EQ(clientFolders(), 0u);
}

}  // namespace
