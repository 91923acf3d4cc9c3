// A report for a test that runs on for too long. ctest ends such a test with SIGKILL at its time
// limit, which leaves nothing but what the test printed before; so a thread prints, every
// `every`, what the test is doing and the processes it runs (state, kernel wait, command line),
// with whatever the owner adds. Printed only: the test goes on, and a passing test's output is
// never shown.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qtftp::test {

class HangReport {
 public:
  // `details` gives the text printed after the process list (e.g. the daemon's last lines).
  HangReport(std::chrono::seconds every, std::function<std::string()> details)
      : m_began(std::chrono::steady_clock::now()),
        m_details(std::move(details)),
        m_thread([this, every](std::stop_token stop) { run(stop, every); }) {}
  ~HangReport() {
    m_thread.request_stop();
    m_thread.join();
  }
  HangReport(const HangReport&) = delete;
  HangReport& operator=(const HangReport&) = delete;

  // What the test does now (a step, or the text it waits for); the next report names it.
  void doing(std::string what) {
    const std::lock_guard lock(m_mutex);
    m_doing = std::move(what);
    m_doingSince = std::chrono::steady_clock::now();
  }

  // "pid ppid state wchan command" of this process and every process below it, one a line.
  static std::string processTree() {
    std::vector<Process> all;
    if (DIR* proc = ::opendir("/proc")) {
      while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid > 0) {
          all.push_back(describe(pid));
        }
      }
      ::closedir(proc);
    }
    std::vector<pid_t> tree{::getpid()};
    std::string text;
    for (std::size_t at = 0; at < tree.size(); ++at) {
      for (const Process& process : all) {
        if (process.pid == tree[at]) {
          text += process.line + "\n";
        } else if (process.parent == tree[at]) {
          tree.push_back(process.pid);
        }
      }
    }
    return text;
  }

 private:
  struct Process {
    pid_t pid;
    pid_t parent;
    std::string line;
  };

  void run(const std::stop_token& stop, std::chrono::seconds every) {
    std::mutex sleeping;
    std::unique_lock lock(sleeping);
    std::condition_variable_any wake;
    while (!wake.wait_for(lock, stop, every, [&stop] { return stop.stop_requested(); })) {
      std::string doing;
      double since = 0;
      {
        const std::lock_guard guard(m_mutex);
        doing = m_doing;
        since = secondsSince(m_doingSince);
      }
      std::printf("\n[still running after %.0f s] doing for %.0f s: %s\nprocesses:\n%s%s\n",
                  secondsSince(m_began), since, doing.c_str(), processTree().c_str(),
                  m_details().c_str());
      std::fflush(stdout);
    }
  }

  static double secondsSince(std::chrono::steady_clock::time_point then) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - then).count();
  }

  static Process describe(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream statFile(dir + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(statFile)),
                           std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses, the last ')' ends it.
    std::istringstream rest(stat.substr(std::min(stat.rfind(')') + 1, stat.size())));
    char state = '?';
    pid_t parent = 0;
    rest >> state >> parent;
    std::ifstream wchanFile(dir + "/wchan");
    std::string wchan;
    std::getline(wchanFile, wchan);
    std::ifstream cmdlineFile(dir + "/cmdline");
    std::string command((std::istreambuf_iterator<char>(cmdlineFile)),
                        std::istreambuf_iterator<char>());
    for (char& c : command) {
      c = c == '\0' ? ' ' : c;
    }
    return {pid, parent,
            std::to_string(pid) + " " + std::to_string(parent) + " " + state + " " +
                (wchan.empty() ? "-" : wchan) + " " + command};
  }

  const std::chrono::steady_clock::time_point m_began;
  const std::function<std::string()> m_details;
  std::mutex m_mutex;
  std::string m_doing = "starting";
  std::chrono::steady_clock::time_point m_doingSince = m_began;
  std::jthread m_thread;  // last: it starts once everything it reads is made
};

}  // namespace qtftp::test
