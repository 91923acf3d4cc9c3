// Which files a process holds open, read from its descriptor table (/proc/PID/fd): the tests
// that pin when a file sent is let go look for a deleted file's name there ("<path> (deleted)").
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qtftp::test {

// The name a descriptor shows for `path` once the file is deleted; taken while it is there (the
// table shows the path with its links resolved).
inline std::string deletedName(const std::filesystem::path& path) {
  return std::filesystem::canonical(path).string() + " (deleted)";
}

// How many open descriptors of `pid` (this process by default) name `target`, exactly; -1 when
// the table cannot be read.
inline int descriptorsNaming(const std::string& target, pid_t pid = ::getpid()) {
  int count = 0;
  std::error_code error;
  const std::filesystem::path table = "/proc/" + std::to_string(pid) + "/fd";
  std::filesystem::directory_iterator entries(table, error);
  if (error) {
    return -1;
  }
  for (const auto& entry : entries) {
    std::error_code gone;  // a descriptor closed during the walk
    if (std::filesystem::read_symlink(entry.path(), gone).string() == target) {
      ++count;
    }
  }
  return count;
}

}  // namespace qtftp::test
