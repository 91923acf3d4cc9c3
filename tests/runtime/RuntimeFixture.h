// Shared by the runtime tests: a signal-trace log that records its lines, a fixture that starts
// the runtime as the service does (host "localhost", ring queues) and stops its threads after
// the test, a bounded wait, and a thread-safe event recorder that test processes write into.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"
#include "runtime/SdlTimers.h"
#include "support/BlockedTaker.h"

namespace runtime_test {

// Polls `done` every millisecond for at most `limit`.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

using qtftp::test::BlockedTaker;

// A signal-trace log that writes no file and records every line it queues, split into its
// type, the signal, state and process columns of a signal head, and the body. The log's own lines
// (file headers, start and statistics lines) are left out.
class CapturingLog : public SdlSystemLog {
 public:
  struct Line {
    TraceType type;
    std::string signal;
    std::string state;
    std::string process;  // the process that traced the line, e.g. "SdlTCPListener(1,600,10,2)"
    std::string body;
    std::string text;  // the whole line as queued
  };

  CapturingLog() : SdlSystemLog(1000, 5000) { mDisableFileWrites = 1; }

  std::vector<Line> lines() {
    std::scoped_lock guard(m_lock);
    return m_lines;
  }
  // Lines whose body contains `text`.
  std::vector<Line> find(const std::string& text) {
    std::vector<Line> found;
    for (const Line& line : lines()) {
      if (line.body.find(text) != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }
  bool waitFor(const std::string& text) {
    return waitUntil([&] { return !find(text).empty(); });
  }

  // The fields of a queued line's text (positions of the trace-line layout).
  static Line parse(const std::string& text) {
    Line line{EndOfTraceTypeDef, "", "", "", "", text};
    if (text.size() < 38) {
      return line;
    }
    const std::string column = text.substr(28, 9);
    for (int t = 0; t < EndOfTraceTypeDef; ++t) {
      if (column == traceTypeString(static_cast<TraceType>(t))) {
        line.type = static_cast<TraceType>(t);
      }
    }
    std::string rest = text.substr(38);
    if (!rest.empty() && rest.back() == '\n') {
      rest.pop_back();
    }
    if (hasSignalHead(line.type)) {
      std::string columns[5];
      for (std::string& c : columns) {
        size_t bar = rest.find('|');
        c = rest.substr(0, bar);
        rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
        while (!c.empty() && c.back() == ' ') {
          c.pop_back();
        }
      }
      line.signal = columns[0];
      line.state = columns[1];
      line.process = columns[2];
    }
    line.body = rest;
    return line;
  }
  static bool hasSignalHead(TraceType type) {
    return type <= SdlSigS || type == AlarmInfo || type == SdlError || type == Created ||
           type == Stopping || type == SdlNetEvent || type == SdlNetErr;
  }

 protected:
  void lineQueued(const SdlTraceLine& queued) override {
    Line line = parse(queued.getStartOfBuffer());
    if (line.type == FileHead || line.type == AppStarted || line.type == SdlStat) {
      return;
    }
    std::scoped_lock guard(m_lock);
    m_lines.push_back(line);
  }

 private:
  std::mutex m_lock;
  std::vector<Line> m_lines;
};

// What test processes saw, in order.
class Recorder {
 public:
  static Recorder& instance() {
    static Recorder* r = new Recorder;
    return *r;
  }
  void add(const std::string& event) {
    std::scoped_lock guard(m_lock);
    m_events.push_back(event);
  }
  std::vector<std::string> events() {
    std::scoped_lock guard(m_lock);
    return m_events;
  }
  bool waitForCount(size_t n) {
    return waitUntil([&] { return events().size() >= n; });
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_events;
};

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime keeps its log for the life of the process.
    log = new CapturingLog;
    ASSERT_TRUE(SdlService::initService(1, 600, "TFTP", "localhost", 8004, 0, log, 2, "1.0", "a",
                                        nullptr, nullptr, kMsgQueueCirc, nullptr));
    SdlSystemLog::createTraceBlock();
  }
  void TearDown() override {
    // Stop the runtime's threads so that none runs while the test process exits.
    SdlService::sdlTimers->stop();
    SdlRouter* router = SdlService::sdlRouter;
    if (started) {
      router->mStopped = true;
      router->sdlMsgQueue.queue().wakeup();
      waitUntil([&] { return router->mSchedulerDone.load(); });
    }
  }
  void start() {
    ASSERT_TRUE(SdlService::startService());
    started = true;
  }
  Recorder& recorder() { return Recorder::instance(); }

  CapturingLog* log = nullptr;
  bool started = false;
};

}  // namespace runtime_test
