// Asks the platform's product-information program ("iproduct_impl") one question per run: the
// program is found at the platform's absolute paths (through QTFTP_ROOT), run without a shell,
// and its output read while it runs. Used by the runtime start-up; any thread.
#pragma once

#include <string>
#include <vector>

class ProductInformation {
 public:
  static constexpr const char* kDefaultVersion = "0.0.0.0000-0000";

  // The product version, or kDefaultVersion when the program is missing or answers nothing.
  static std::string getProductVersion();

  // The first existing program path ("" when none). The relative fall-back of old installs
  // ("../iproduct_impl") is never searched: it would run whatever the working folder holds.
  static std::string programPath();
  // Runs the program with `args`; its output with the trailing newline removed. false when it
  // could not run.
  static bool run(const std::vector<std::string>& args, std::string& output);
};
