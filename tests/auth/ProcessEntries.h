// What the test process holds, as /proc/self shows it: for checking that work given up on leaves
// no thread, descriptor or child process behind.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qtftp::test {

// How many entries a folder of /proc/self holds: the process's threads ("task") or its open
// descriptors ("fd").
inline std::size_t entriesOf(const char* folder) {
  const auto entries = std::filesystem::directory_iterator(std::string("/proc/self/") + folder);
  return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

// The process's child processes, waited for or not, in rising order: every thread's children.
inline std::vector<pid_t> childProcesses() {
  std::vector<pid_t> children;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (pid_t child = 0; list >> child;) {
      children.push_back(child);
    }
  }
  std::sort(children.begin(), children.end());
  return children;
}

}  // namespace qtftp::test
