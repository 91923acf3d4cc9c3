// What the test process holds, as /proc/self shows it: for checking that work given up on leaves
// no thread or descriptor behind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>

namespace qtftp::test {

// How many entries a folder of /proc/self holds: the process's threads ("task") or its open
// descriptors ("fd").
inline std::size_t entriesOf(const char* folder) {
  const auto entries = std::filesystem::directory_iterator(std::string("/proc/self/") + folder);
  return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

}  // namespace qtftp::test
