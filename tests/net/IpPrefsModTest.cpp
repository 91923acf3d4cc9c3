// The port-preference client against a scripted UNIX-socket server: exact request bytes, the
// answer check, and failures; its own socket folder is gone after use.
#include "net/IpPrefsMod.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedPrefsService.h"
#include "net/SdlFirewall.h"
#include "platform/PlatformPath.h"
#include "support/ChildProcess.h"
#include "support/TempRoot.h"

namespace {

using ipprefs_mod::IpPrefsMod;
using ipprefs_mod::IpPrefsModException;
using net_test::ScriptedPrefsService;
using net_test::withFdAsN;
using namespace std::chrono_literals;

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
    ScriptedPrefsService server("SUCCESS");
    {
      IpPrefsMod client("dflt");
      EXPECT_TRUE(c.call(client));
    }
    server.join();
    EXPECT_EQ(server.requests, std::vector{ScriptedPrefsService::framed(c.request)});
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
    ScriptedPrefsService server(c.answer);
    IpPrefsMod client;
    try {
      client.enablePort("qtftp-http", false);
      ADD_FAILURE() << "no exception";
    } catch (const IpPrefsModException& e) {
      EXPECT_EQ(e.text(), c.error);
    }
  }
}

// The service answers each request, as the real one does, until the client ends the connection:
// both requests go out on the one connection before either answer is looked at.
TEST_F(IpPrefsModTest, SendingWithoutWaitingReadsNoAnswer) {
  ScriptedPrefsService server("ERR: ignored");
  std::string error;
  EXPECT_EQ(SdlFirewall::openPort("TFTP-HTTP", 6970, error), 0) << error;
  server.join();
  EXPECT_EQ(server.requests, (std::vector{ScriptedPrefsService::framed("change,TFTP-HTTP,6970\n"),
                                          ScriptedPrefsService::framed("enable,TFTP-HTTP\n")}));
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

TEST_F(IpPrefsModTest, EveryWaitOnTheServiceIsBoundedAndAShortOneIsWaitedOut) {
  struct Case {
    const char* name;
    ScriptedPrefsService::Script script;
    std::string outcome;  // "answered", or the exception's text with its descriptor as N
  };
  constexpr auto kAtOnce = ScriptedPrefsService::kAtOnce;
  const std::string timedOut = std::strerror(ETIMEDOUT);
  const Case cases[] = {
      {"taken after a short wait", {"success", 500ms, kAtOnce}, "answered"},
      {"answered after a short wait", {"success", kAtOnce, 500ms}, "answered"},
      {"never taken",
       {"success", std::nullopt, kAtOnce},
       "connect() failed for fd N to " + IpPrefsMod::serverPath() + ": " + timedOut},
      {"taken, never answered",
       {"success", kAtOnce, std::nullopt},
       "read() failed from server: " + timedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = std::make_unique<ScriptedPrefsService>(c.script);
    auto outcome = std::async(std::launch::async, [] {
      try {
        IpPrefsMod client;
        client.enablePort("qtftp-http", false);
        return std::string("answered");
      } catch (const IpPrefsModException& e) {
        return withFdAsN(e.text());
      }
    });
    // Beyond this the client waits without a bound; the server's end then releases it.
    EXPECT_TRUE(outcome.wait_for(IpPrefsMod::kServiceWait + 10s) == std::future_status::ready)
        << "still waiting on the service";
    server.reset();
    EXPECT_EQ(outcome.get(), c.outcome);
  }
  EXPECT_EQ(clientFolders(), 0u);
}

// Connects once to `path`: 0, or the connect's error number.
int connectOnce(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const int error = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

// The network and HTTP tests start a tagged listen as soon as the stand-in's socket is there: a
// socket there but not yet listening would refuse it.
TEST_F(IpPrefsModTest, TheStandInTakesConnectionsFromTheMomentItsSocketIsThere) {
  const std::string path = IpPrefsMod::serverPath();
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    ::unlink(path.c_str());
    qtftp::test::ChildProcess standIn({"python3", QTFTP_SOURCE_DIR "/tools/ipprefsd", "--socket",
                                       path, "--log", (root.path() / "ipprefs.log").string()});
    ASSERT_TRUE(standIn.started());
    // Polled without a pause, so that a socket not yet listening is met, but giving the core
    // up each round: on two busy cores a loop that never yields starves the stand-in's start,
    // which alone may take seconds on a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int error = ENOENT;
    while (error == ENOENT && std::chrono::steady_clock::now() < deadline) {
      error = connectOnce(path);
      std::this_thread::yield();
    }
    EXPECT_EQ(error, 0) << std::strerror(error);
  }
}

}  // namespace
