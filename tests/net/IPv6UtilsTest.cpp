// The IPv6-settings script's status and output, through the stand-in in tools/ and small
// scripts of the test's own; the IPv6 address look-up.
#include "net/IPv6Utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/TempRoot.h"

namespace {

// Each test's scripts and folders live under its own temporary root.
class IPv6UtilsTest : public testing::Test {
 protected:
  // Writes `body` as a sh script with all owner permissions and returns its path for executeCmd.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = (root.path() / name).string();
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  void installStandIn() {
    const auto folder = root.makeDir("/usr/local/bin/base_scripts");
    std::filesystem::copy_file(QTFTP_SOURCE_DIR "/tools/show_ipv6_settings.sh",
                               folder / "show_ipv6_settings.sh");
  }
  qtftp::test::TempRoot root;
};

TEST_F(IPv6UtilsTest, TheSettingsScriptsStatusSaysWhetherIPv6IsOn) {
  std::string output;
  EXPECT_EQ(isPlatformIPv6Enable(output), -1) << "no script: not started";
  installStandIn();
  output.clear();
  EXPECT_EQ(isPlatformIPv6Enable(output), 1);
  EXPECT_EQ(output, "IPv6 is disabled\n");
  root.makeDir("/etc");
  std::ofstream((root.path() / "etc/ipv6_enabled").string()) << "";
  output.clear();
  EXPECT_EQ(isPlatformIPv6Enable(output), 0);
  EXPECT_EQ(output, "IPv6 is enabled\n");
}

// Exit 1 comes back as status 1. A script killed by a signal gives 0 but keeps its output. 200000
// bytes arrive whole, and " a;b" reaches the script as one argument, since ';' splits nothing
// without a shell.
TEST_F(IPv6UtilsTest, CommandsRunWithoutAShell) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string output;
  };
  std::string big(200000, 'x');
  const Case cases[] = {
      {"exit 1", "echo one; exit 1", 1, "one\n"},
      {"killed", "echo before; kill -9 $$", 0, "before\n"},
      {"large output", "head -c 200000 /dev/zero | tr '\\0' x", 0, big},
      {"arguments", "echo \"$1\"", 0, "a;b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output;
    const std::string command = script("s.sh", c.body) + " a;b";
    EXPECT_EQ(executeCmd(command.c_str(), output), c.status);
    EXPECT_EQ(output, c.output);
  }
}

// A null address returns 0 and leaves the buffer untouched, "::1" is copied out, and an IPv4-only
// address returns nonzero.
TEST_F(IPv6UtilsTest, AddressLookUpNeedsAnIPv6Address) {
  char address[64] = "untouched";
  EXPECT_EQ(getMyIPv6Address(nullptr, address, sizeof address), 0);
  EXPECT_STREQ(address, "untouched");
  char v6[] = "::1";
  EXPECT_EQ(getMyIPv6Address(v6, address, sizeof address), 0);
  EXPECT_STREQ(address, "::1");
  char v4only[] = "127.0.0.1";
  EXPECT_NE(getMyIPv6Address(v4only, address, sizeof address), 0);
}

}  // namespace
