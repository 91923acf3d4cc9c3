// Which files a process holds open, read from its descriptor table (/proc/PID/fd): the tests
// that pin when a file sent is let go look for a deleted file's name there ("<path> (deleted)"),
// and those of a child's start for what its descriptors name.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace qtftp::test {

// The name a descriptor shows for `path` once the file is deleted; taken while it is there (the
// table shows the path with its links resolved).
inline std::string deletedName(const std::filesystem::path& path) {
  return std::filesystem::canonical(path).string() + " (deleted)";
}

// What each open descriptor of `pid` names, by its number; none when the table cannot be read.
inline std::optional<std::map<int, std::string>> descriptorsOf(pid_t pid) {
  std::error_code error;
  const std::filesystem::path table = "/proc/" + std::to_string(pid) + "/fd";
  std::filesystem::directory_iterator entries(table, error);
  if (error) {
    return std::nullopt;
  }
  std::map<int, std::string> named;
  for (const auto& entry : entries) {
    std::error_code gone;  // a descriptor closed during the walk
    named[std::stoi(entry.path().filename())] =
        std::filesystem::read_symlink(entry.path(), gone).string();
  }
  return named;
}

// How many open descriptors of `pid` (this process by default) name `target`, exactly; -1 when
// the table cannot be read.
inline int descriptorsNaming(const std::string& target, pid_t pid = ::getpid()) {
  const auto descriptors = descriptorsOf(pid);
  if (!descriptors) {
    return -1;
  }
  return static_cast<int>(
      std::count_if(descriptors->begin(), descriptors->end(),
                    [&target](const auto& entry) { return entry.second == target; }));
}

}  // namespace qtftp::test
