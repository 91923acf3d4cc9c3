// The service's signals: the main thread's signal loop (every quit signal ends it, SIGIO and the
// TFTP readiness signal are counted and handed on, and the loop goes on), the signals set to be
// ignored, and the mask that blocks every signal. The loop runs on a thread of its own with every
// signal blocked, as the main thread runs it; the test directs each signal at that thread (a
// readiness signal comes from a real socket) and waits for what the loop does with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/CServiceModule.h"
#include "service/StartupQuitWatch.h"
#include "service/TraceCapture.h"
#include "support/ChildProcess.h"
#include "support/TempRoot.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::waitUntil;
using Journal = std::vector<std::string>;

// What the loop hands the TFTP engine, recorded from the loop's thread.
class SignalTftp : public TftpServing {
 public:
  Journal journal() const {
    std::scoped_lock guard(m_lock);
    return m_journal;
  }
  // TftpServing
  bool listen(const std::string&, const std::string&, bool) override { return true; }
  void checkListen(bool) override {}
  void updateDSCP(bool) override {}
  void stopListen() override {}
  void socketReady(int fd) override { add("ready " + std::to_string(fd)); }
  void socketQueued(int fd) override { add("queued " + std::to_string(fd)); }
  void wakeQueued() override { add("wake"); }
  void readinessLost() override { add("readiness lost"); }

 private:
  void add(std::string entry) {
    std::scoped_lock guard(m_lock);
    m_journal.push_back(std::move(entry));
  }
  mutable std::mutex m_lock;
  Journal m_journal;  // guarded by m_lock
};

class SignalLoopTest : public ::testing::Test {
 protected:
  SignalLoopTest() {
    ServiceHooks hooks = ServiceHooks::notBuiltYet();
    auto tftp = std::make_unique<SignalTftp>();
    m_tftp = tftp.get();
    hooks.tftp = std::move(tftp);
    m_module.setHooks(std::move(hooks));
  }
  void SetUp() override {
    sigset_t all;
    sigfillset(&all);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &all, nullptr), 0);  // the loop's thread inherits it
    std::promise<std::pair<pid_t, pthread_t>> started;
    auto ids = started.get_future();
    m_loop = std::thread([this, &started] {
      started.set_value({static_cast<pid_t>(::syscall(SYS_gettid)), pthread_self()});
      m_module.waitForSignals();
      m_ended = true;
    });
    const auto [tid, thread] = ids.get();
    m_tid = tid;
    char text[32];
    std::snprintf(text, sizeof text, "TID[%08lx] ", static_cast<unsigned long>(thread));
    m_tidText = text;
  }
  void TearDown() override {
    // A loop that a failed row left waiting ends with SIGTERM, or else with the flag and SIGIO.
    if (!m_ended) {
      send(SIGTERM);
      if (!waitEnded()) {
        m_module.m_isTerminate = true;
        send(SIGIO);
      }
    }
    if (m_loop.joinable()) {
      m_loop.join();
    }
  }

  void send(int signal) const { ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), m_tid, signal), 0); }
  bool waitEnded() {
    return waitUntil([&] { return m_ended.load(); }, 30s);
  }
  bool waitJournal(const Journal& expected) {
    return waitUntil([&] { return m_tftp->journal() == expected; }, 30s);
  }
  // The loop's lines, its scope's entry and exit left out.
  std::vector<std::string> loopLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : m_trace.lines()) {
      if (line.find("CServiceModule::waitForSignals()") == std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }
  std::string total(int tftp, int sigio, int other) const {
    return m_tidText + "Total : tftpSinals[" + std::to_string(tftp) + "], httpSignals[0], SIGIO[" +
           std::to_string(sigio) + "], otherSignals[" + std::to_string(other) + "] Handled.";
  }

  qtftp::test::TraceCapture m_trace;
  qtftp::test::TempRoot m_root;
  CServiceModule m_module;
  SignalTftp* m_tftp = nullptr;
  std::thread m_loop;
  pid_t m_tid = 0;
  std::string m_tidText;
  std::atomic<bool> m_ended{false};
};

class QuitSignalLoopTest : public SignalLoopTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignalLoopTest, EndsTheLoopWithOneLineAtEveryLevelAndTheTotals) {
  const int signal = GetParam();
  send(signal);
  ASSERT_TRUE(waitEnded());
  const std::string quit =
      m_tidText + "Signal[" + std::to_string(signal) + "] Received to QUIT, quitting.";
  EXPECT_EQ(loopLines(), (std::vector<std::string>{quit, total(0, 0, 1)}));
  EXPECT_EQ(m_trace.levelOf(quit), SDI_LEVEL_ALL);
  EXPECT_EQ(m_tftp->journal(), Journal{"wake"});
  EXPECT_TRUE(m_module.m_isTerminate);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalLoopTest,
                         ::testing::Values(SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSTKFLT, SIGPWR),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The start-up watch and the loop take the same quit signals: one the service meets while it
// starts ends it as surely as one it meets afterwards.
TEST(QuitSignalsTest, TheStartUpWatchTakesTheLoopsQuitSignals) {
  std::vector<int> signals(StartupQuitWatch::kQuitSignals.begin(),
                           StartupQuitWatch::kQuitSignals.end());
  EXPECT_EQ(signals, (std::vector<int>{SIGQUIT, SIGHUP, SIGPWR, SIGSTKFLT, SIGTERM, SIGINT}));
}

// SIGIO (twice), a readiness signal from a real socket and one without a descriptor are each
// counted and handed on, and the loop goes on until a quit signal.
TEST_F(SignalLoopTest, OtherSignalsAreCountedHandedOnAndTheLoopGoesOn) {
  // Each signal is sent once the loop is done with the one before (its batch ends with a wake),
  // so that each is a batch of its own.
  Journal expected{"readiness lost", "wake"};
  send(SIGIO);
  ASSERT_TRUE(waitJournal(expected));
  send(SIGIO);
  expected.insert(expected.end(), {"readiness lost", "wake"});
  ASSERT_TRUE(waitJournal(expected));

  // A UDP socket set up as the engine sets up its transfer sockets: readiness is the real-time
  // signal with the socket's descriptor, sent to the loop's thread.
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(socket, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const f_owner_ex owner{F_OWNER_TID, m_tid};
  ASSERT_EQ(::fcntl(socket, F_SETOWN_EX, &owner), 0);
  ASSERT_EQ(::fcntl(socket, F_SETSIG, SIGRTMIN + 1), 0);
  ASSERT_EQ(::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_ASYNC), 0);
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(sender, 0);
  ASSERT_EQ(::sendto(sender, "x", 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address), 1);
  expected.insert(expected.end(), {"ready " + std::to_string(socket), "wake"});
  EXPECT_TRUE(waitJournal(expected));
  ::close(sender);
  ::close(socket);

  // Sent by a process, not by a socket: no descriptor comes with it.
  send(SIGRTMIN + 1);
  expected.push_back("wake");
  ASSERT_TRUE(waitJournal(expected));
  EXPECT_FALSE(m_ended);
  send(SIGTERM);
  ASSERT_TRUE(waitEnded());
  expected.push_back("wake");
  EXPECT_EQ(m_tftp->journal(), expected);
  EXPECT_EQ(loopLines(),
            (std::vector<std::string>{
                m_tidText + "So far [1] SIGIO Received, transfer sockets rescanned.",
                m_tidText + "So far [2] SIGIO Received, transfer sockets rescanned.",
                m_tidText + "TFTP Callback, With Invalid fd[0], Ignored",
                m_tidText + "Signal[15] Received to QUIT, quitting.", total(2, 2, 1)}));
  EXPECT_EQ(m_trace.levelOf("SIGIO Received"), SDI_LEVEL_ERROR);
  EXPECT_EQ(m_trace.levelOf("With Invalid fd"), SDI_LEVEL_ERROR);
}

// The eight signals the service does not use are ignored; the quit signals keep their default.
TEST(SignalToIgnTest, SetsTheEightUnusedSignalsToBeIgnoredAndNoOther) {
  // Dispositions are inherited across exec: the ones this test was started with go first.
  for (int signal = 1; signal < 32; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      ASSERT_NE(::signal(signal, SIG_DFL), SIG_ERR) << signal;
    }
  }
  qtftp::test::TempRoot root;
  CServiceModule module;
  module.signalToIgn();
  const std::vector<int> ignored = {SIGPIPE, SIGALRM,   SIGTSTP, SIGTTIN,
                                    SIGTTOU, SIGVTALRM, SIGUSR1, SIGUSR2};
  for (int signal = 1; signal < 32; ++signal) {
    SCOPED_TRACE(sigabbrev_np(signal) != nullptr ? sigabbrev_np(signal) : "?");
    struct sigaction action {};
    ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
    const bool isIgnored = std::find(ignored.begin(), ignored.end(), signal) != ignored.end();
    EXPECT_EQ(action.sa_handler == SIG_IGN, isIgnored);
  }
}

// 0 blocks every signal in the calling thread; a signal number unblocks that one only.
TEST(SignalMaskTest, ZeroBlocksEverySignalAndANumberUnblocksThatOne) {
  qtftp::test::TempRoot root;
  CServiceModule module;
  std::thread([&] {
    module.setSignalMask(0);
    sigset_t mask = module.getSignalMask();
    // 32 and 33 belong to the thread library, which keeps them unblocked.
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
      if (signal != SIGKILL && signal != SIGSTOP && (signal < 32 || signal >= SIGRTMIN)) {
        EXPECT_EQ(sigismember(&mask, signal), 1) << signal;
      }
    }
    module.setSignalMask(SIGUSR1);
    mask = module.getSignalMask();
    EXPECT_EQ(sigismember(&mask, SIGUSR1), 0);
    EXPECT_EQ(sigismember(&mask, SIGUSR2), 1);
    EXPECT_EQ(sigismember(&mask, SIGTERM), 1);
  }).join();
}

}  // namespace
