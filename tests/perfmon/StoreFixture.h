// Test support for the counter store: a private QTFTP_ROOT with the platform folders the store
// uses, the project's index and category files installed into it, and an independent byte-level
// reader of the shared-memory objects and files, written from the format alone (the library is
// asked only for the names of the objects under the root, which HelpersTest checks), so that
// tests check what the platform's collector would see.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "perfmon/PIUtil.h"
#include "support/TempRoot.h"

namespace qtftp::test {

// The bytes of one file or shared-memory object, read at once.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    m_data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  explicit Bytes(std::vector<char> data) : m_data(std::move(data)) {}

  std::size_t size() const { return m_data.size(); }
  std::uint32_t u32(std::size_t offset) const { return read<std::uint32_t>(offset); }
  std::int32_t i32(std::size_t offset) const { return read<std::int32_t>(offset); }
  std::uint16_t u16(std::size_t offset) const { return read<std::uint16_t>(offset); }
  std::uint8_t u8(std::size_t offset) const { return read<std::uint8_t>(offset); }
  // NUL-terminated 8-bit text in a field of `width` bytes.
  std::string text(std::size_t offset, std::size_t width) const {
    std::string out;
    for (std::size_t i = 0; i < width && m_data.at(offset + i) != '\0'; ++i) {
      out.push_back(m_data[offset + i]);
    }
    return out;
  }
  // NUL-terminated UTF-32 text in a field of `chars` characters (ASCII only in these tests).
  std::string utf32(std::size_t offset, std::size_t chars) const {
    std::string out;
    for (std::size_t i = 0; i < chars; ++i) {
      const std::uint32_t c = u32(offset + 4 * i);
      if (c == 0) {
        break;
      }
      out.push_back(static_cast<char>(c));
    }
    return out;
  }
  const std::vector<char>& data() const { return m_data; }

 private:
  template <typename T>
  T read(std::size_t offset) const {
    if (offset + sizeof(T) > m_data.size()) {
      throw std::out_of_range("read past the object");
    }
    T value;
    std::memcpy(&value, m_data.data() + offset, sizeof(T));
    return value;
  }
  std::vector<char> m_data;
};

class StoreRoot {
 public:
  StoreRoot() {
    m_root.makeDir("/dev/shm");
    m_root.makeDir("/usr/local/vx/conf");
    m_root.makeDir("/tmp");
    // "<tag>." : what the store puts in front of each object's name under this root.
    m_prefix = perfmon::shmObjectName("/").substr(1);
  }
  ~StoreRoot() {
    // Objects a killed writer left behind.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
      if (entry.path().filename().string().rfind(m_prefix, 0) == 0) {
        std::filesystem::remove(entry.path(), ignored);
      }
    }
  }

  const std::filesystem::path& path() const { return m_root.path(); }
  std::filesystem::path under(const std::string& absolute) const {
    return m_root.path() / absolute.substr(1);
  }
  void write(const std::string& absolute, const std::string& text) const {
    std::ofstream(under(absolute)) << text;
  }
  // Copies data/perfmon/<name> to the platform folder of the store's XML files.
  void install(const std::string& name) const {
    std::filesystem::copy_file(std::filesystem::path(QTFTP_SOURCE_DIR) / "data/perfmon" / name,
                               under("/usr/local/vx/conf/" + name),
                               std::filesystem::copy_options::overwrite_existing);
  }
  void installProjectData() const {
    install("PIStore.xml");
    install("NorvaTFTP.xml");
  }

  // The file behind a shared-memory object of the store: with QTFTP_ROOT set the object's name
  // carries the root's tag ("/Category_X" -> /dev/shm/<tag>.Category_X).
  std::filesystem::path shmFile(const std::string& objectName) const {
    return std::filesystem::path("/dev/shm") / (m_prefix + objectName.substr(1));
  }
  bool shmExists(const std::string& objectName) const {
    return std::filesystem::exists(shmFile(objectName));
  }
  Bytes shmObject(const std::string& objectName) const { return Bytes(shmFile(objectName)); }

  // A growable area read as the collector reads it: the control object's list of data
  // objects, joined in order into one range of offsets.
  Bytes area(const std::string& areaName) const {
    const Bytes control = shmObject(areaName);
    const std::uint32_t num = control.u32(0);
    std::vector<char> joined;
    for (std::uint32_t i = 0; i < num; ++i) {
      const std::size_t entry = 8 + 1036 * i;
      const Bytes part = shmObject("/" + control.text(entry + 12, 1024).substr(1));
      joined.insert(
          joined.end(), part.data().begin(),
          part.data().begin() + std::min<std::size_t>(control.u32(entry + 4), part.size()));
    }
    return Bytes(std::move(joined));
  }

 private:
  TempRoot m_root;
  std::string m_prefix;
};

// Runs `body` in a forked child and returns its exit status (the body's result), or -1 when the
// child died by a signal. `body` may end the child itself (_exit, a signal).
inline int runChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 1;
    try {
      code = body();
    } catch (...) {
      code = 99;
    }
    std::exit(code);  // an orderly end: static destructors run
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qtftp::test
