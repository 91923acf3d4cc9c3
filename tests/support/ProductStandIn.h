// The platform's product-information program in a test: the stand-in (tools/iproduct_impl)
// installed under the test's QTFTP_ROOT and the data file it answers from, so that each test
// says what the platform answers; the version program's stand-in (tools/productversion) answers
// from the same file. Used by the product-information library's, the counter store's and the
// trace settings' tests; the test's own thread only.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qtftp::test {

inline constexpr const char* kProductProgram = "/usr/local/bin/base_scripts/iproduct_impl";
inline constexpr const char* kProductAnswers = "/usr/local/platform/conf/iproduct_impl.conf";
inline constexpr const char* kVersionProgram = "/usr/local/platform/bin/productversion";

class ProductStandIn {
 public:
  explicit ProductStandIn(std::filesystem::path root) : m_root(std::move(root)) {}

  // Copies the stand-in to the platform path `at` (one of the library's search paths).
  void install(const std::string& at = kProductProgram) const { copyTool("iproduct_impl", at); }

  // Copies the version program's stand-in to its platform path.
  void installVersionProgram() const { copyTool("productversion", kVersionProgram); }

  // Replaces the data file: "<question>: <answer line>" lines (see tools/iproduct_impl).
  void answer(const std::string& lines) const {
    const std::filesystem::path file = under(kProductAnswers);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << lines;
  }

  std::filesystem::path under(const std::string& absolute) const {
    return m_root / absolute.substr(1);
  }

 private:
  void copyTool(const std::string& tool, const std::string& at) const {
    const std::filesystem::path target = under(at);
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(std::filesystem::path(QTFTP_SOURCE_DIR) / "tools" / tool, target,
                               std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), 0755);
  }

  std::filesystem::path m_root;
};

}  // namespace qtftp::test
