// The service as the TFTP server tests see it: flags and limits the test sets, counters and
// alarms it reads back, the real clock. Thread-safe, as the server calls it from its threads.
#pragma once

#include "tftp/TftpServerHooks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace tftp::test {

class FakeServerHooks : public TftpServerHooks {
 public:
  // TftpEngineHooks
  void servingFileWarning(const ServingFileWarning&) override { ++warnings; }
  void segmentSent() override {}
  void segmentAcknowledged() override {}
  void requestProcessed() override { ++processed; }
  void requestReceived() override { ++received; }
  void requestOverflow() override { ++overflows; }
  void requestAborted() override { ++aborted; }
  long transfersInProgress() override { return 0; }
  std::time_t now() override { return std::time(nullptr); }
  void transferStopped(CReqContext&) override {}

  // TftpServerHooks
  bool sendBlocked() override { return blocked; }
  bool terminating() override { return false; }
  unsigned maximumServingCount() override { return maximum; }
  int dscp() override { return dscpValue; }
  bool ipv6OnPlatform() override { return ipv6; }
  void raiseAlarm(const char* alarm, AlarmValueVector&) override {
    std::scoped_lock lock(m_lock);
    m_alarms.emplace_back(alarm);
  }

  bool raised(const std::string& alarm) {
    std::scoped_lock lock(m_lock);
    return std::find(m_alarms.begin(), m_alarms.end(), alarm) != m_alarms.end();
  }

  std::atomic<bool> blocked{false};
  std::atomic<unsigned> maximum{500};
  std::atomic<int> dscpValue{0};
  std::atomic<bool> ipv6{true};
  std::atomic<int> warnings{0}, processed{0}, received{0}, overflows{0}, aborted{0};

 private:
  std::mutex m_lock;
  std::vector<std::string> m_alarms;  // guarded by m_lock
};

}  // namespace tftp::test
