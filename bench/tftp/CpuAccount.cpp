// CPU accounting of a server process tree for the TFTP benchmark.
#include "CpuAccount.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace tftp::bench {
namespace {

const std::filesystem::path kCpuacct = "/sys/fs/cgroup/cpuacct";

// User and system time of the process and of its waited-for children, from /proc.
double procSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.rfind(')') == std::string::npos) {
    return 0;
  }
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> field;
  for (std::string f; fields >> f;) {
    field.push_back(f);
  }
  if (field.size() < 15) {
    return 0;
  }
  double ticks = 0;
  for (std::size_t i = 11; i <= 14; ++i) {  // utime, stime, cutime, cstime
    ticks += std::stod(field[i]);
  }
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

CpuAccount::CpuAccount(const std::string& name) {
  std::error_code failed;
  const auto group = kCpuacct / (name + "-" + std::to_string(::getpid()));
  if (std::filesystem::create_directory(group, failed) && !failed) {
    m_group = group;
  }
}

CpuAccount::~CpuAccount() {
  if (m_group.empty()) {
    return;
  }
  // The group can only go once its processes have ended: transfer processes the peer forked may
  // still wait for a client that has gone.
  std::ifstream procs(m_group / "cgroup.procs");
  for (pid_t pid = 0; procs >> pid;) {
    ::kill(pid, SIGKILL);
  }
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (::rmdir(m_group.c_str()) == 0) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void CpuAccount::add(pid_t pid) {
  m_pid = pid;
  if (!m_group.empty()) {
    std::ofstream(m_group / "cgroup.procs") << pid << '\n';
  }
}

double CpuAccount::seconds() const {
  if (m_group.empty()) {
    return procSeconds(m_pid);
  }
  std::ifstream in(m_group / "cpuacct.usage");
  double nanoseconds = 0;
  in >> nanoseconds;
  return nanoseconds / 1e9;
}

}  // namespace tftp::bench
