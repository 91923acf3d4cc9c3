// A private QTFTP_ROOT for one test: a fresh folder under the system's temporary folder, set as
// QTFTP_ROOT while the object lives and removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace qtftp::test {

class TempRoot {
 public:
  TempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qtftp-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::abort();
    }
    m_path = pattern;
    if (const char* old = std::getenv("QTFTP_ROOT")) {
      m_previous = old;
    }
    ::setenv("QTFTP_ROOT", m_path.c_str(), 1);
  }
  ~TempRoot() {
    if (m_previous) {
      ::setenv("QTFTP_ROOT", m_previous->c_str(), 1);
    } else {
      ::unsetenv("QTFTP_ROOT");
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return m_path; }

  // Creates `absolute`'s folder (a platform path such as "/usr/local/vx/tftp") under the root.
  std::filesystem::path makeDir(const std::string& absolute) const {
    std::filesystem::path dir = m_path / absolute.substr(1);
    std::filesystem::create_directories(dir);
    return dir;
  }

 private:
  std::filesystem::path m_path;
  std::optional<std::string> m_previous;
};

}  // namespace qtftp::test
