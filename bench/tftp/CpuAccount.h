// CPU time used by a server process and every process it forks, for the TFTP benchmark. A peer
// server that forks one child per transfer and lets the kernel reap it leaves no trace of the
// child's CPU in its own counters, so the processes are put in a cpuacct control group of
// their own (removed again when the account ends). Where that is not possible, only the
// process's own and waited-for children's time is read from /proc. One thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tftp::bench {

class CpuAccount {
 public:
  explicit CpuAccount(const std::string& name);
  ~CpuAccount();
  CpuAccount(const CpuAccount&) = delete;
  CpuAccount& operator=(const CpuAccount&) = delete;

  // Accounts `pid` (and what it forks from now on).
  void add(pid_t pid);
  // CPU seconds used so far.
  double seconds() const;
  // False when children reaped by the kernel go unaccounted.
  bool countsEveryChild() const { return !m_group.empty(); }

 private:
  std::filesystem::path m_group;
  pid_t m_pid = -1;
};

}  // namespace tftp::bench
