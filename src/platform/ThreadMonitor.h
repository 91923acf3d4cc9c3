// The platform's thread watchdog: every long-lived thread of the service holds one ThreadMonitor
// for its whole life, made first thing in its thread function. The watchdog keeps a registry of
// the watched threads (name, thread id, kernel id, start time) that diagnostics can list, and
// names the kernel thread so that `ps -L` and core dumps show it. Any thread may construct,
// destroy or list monitors.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

class ThreadMonitor {
 public:
  struct Entry {
    std::string name;
    pid_t kernelId;
    std::time_t since;
  };

  // Starts watching the calling thread under `name`. `watch` false registers the thread for
  // listing only (the platform's watchdog would not act on it).
  ThreadMonitor(const char* name, bool watch);
  ~ThreadMonitor();

  ThreadMonitor(const ThreadMonitor&) = delete;
  ThreadMonitor& operator=(const ThreadMonitor&) = delete;

  // The threads being watched now, in the order they registered.
  static std::vector<Entry> watched();

 private:
  // Constant after construction.
  const unsigned long m_id;
};
