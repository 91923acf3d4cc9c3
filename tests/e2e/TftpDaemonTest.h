// The fixture of the TFTP end-to-end tests: the real daemon in its private namespace with files
// written into its TFTP folder, started and waited for until it serves on UDP 69. Used by the
// real-client and scripted-client tests, from the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/DaemonHarness.h"
#include "support/ScriptedTftpClient.h"

namespace qtftp::test {

class TftpDaemonTest : public ::testing::Test {
 protected:
  static constexpr const char* kServer = "10.9.0.1";

  // Sets up the namespace and root; skips the test (IsSkipped()) where that is not possible.
  void prepare(const DaemonOptions& options = {}) {
    const std::string failed = harness.prepare(options);
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    std::filesystem::create_directories(folder());
  }

  // Starts the daemon and waits (bounded) until it answers on UDP 69. The probe is a write
  // request: refused by the listening socket itself, it starts no transfer, so a probe left
  // unanswered never holds a place that a test counts on.
  void startAndWaitUntilServing() {
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
    bool serving = false;
    for (int attempt = 0; attempt < 60 && !serving; ++attempt) {
      ScriptedTftpClient client(kServer);
      client.send(ScriptedTftpClient::request("probe.bin", "octet", {}, 2));
      const auto answer = client.receive(std::chrono::milliseconds(300));
      serving = answer.has_value() && answer->isError();
    }
    ASSERT_TRUE(serving) << harness.collect();
  }

  std::filesystem::path folder() const { return harness.root() / "usr/local/vx/tftp"; }

  void writeFile(const std::string& name, const std::string& bytes) const {
    const auto path = folder() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Where the tests' clients write what they fetched.
  std::string out() const { return (harness.root() / "tmp/fetched").string(); }

  // Runs a client's shell command with no input, ended after `seconds` (killed 5 s later if it
  // will not end), so that a stuck client fails the test with what it printed; its exit status,
  // with everything it printed in `output`.
  int runClient(const std::string& command, int seconds, std::string* output = nullptr) const {
    const auto log = harness.root() / "tmp/client.out";
    const int status = std::system(("timeout -k 5 " + std::to_string(seconds) + " " + command +
                                    " >" + log.string() + " 2>&1 </dev/null")
                                       .c_str());
    if (output != nullptr) {
      *output = DaemonHarness::readAll(log);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // `size` bytes that differ from block to block, so a lost, repeated or reordered block shows.
  static std::string content(std::size_t size, std::uint32_t seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<char>(state >> 24);
    }
    return bytes;
  }

  DaemonHarness harness;
};

}  // namespace qtftp::test
