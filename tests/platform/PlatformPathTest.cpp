/*
 * Table-driven checks of platformPath under each state of the root environment variable. When it
 * is unset, empty or "/", absolute paths come back as they are; any other value is put in front of
 * them with its trailing slashes dropped, so "/r//" with "/tmp" gives "/r/tmp". Relative and empty
 * paths come back unchanged even with a root. Each case sets or unsets the variable itself before
 * calling, and TearDown unsets it afterwards.
 */
#include "platform/PlatformPath.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

struct Case {
  const char* name;
  const char* root;  // nullptr: QTFTP_ROOT unset
  const char* path;
  const char* expected;
};

// clang-format off
const Case kCases[] = {
  {"UnsetLeavesTftpFolder",     nullptr,       "/usr/local/vx/tftp",     "/usr/local/vx/tftp"},
  {"UnsetLeavesTmp",            nullptr,       "/tmp",                   "/tmp"},
  {"EmptyRootIsUnset",          "",            "/tmp/ipprefs.socket",    "/tmp/ipprefs.socket"},
  {"SlashRootIsUnset",          "/",           "/common/log/x",          "/common/log/x"},
  {"MapsTftpFolder",            "/r",          "/usr/local/vx/tftp",     "/r/usr/local/vx/tftp"},
  {"MapsTftpSubfolder",         "/r",          "/usr/local/vx/tftp/tftpcache/", "/r/usr/local/vx/tftp/tftpcache/"},
  {"MapsTmp",                   "/r",          "/tmp",                   "/r/tmp"},
  {"MapsPlatformConf",          "/r",          "/usr/local/platform/conf/remoteSyslogProtocol.cnf",
                                               "/r/usr/local/platform/conf/remoteSyslogProtocol.cnf"},
  {"MapsCommonLog",             "/r",          "/common/log/taos-log-a", "/r/common/log/taos-log-a"},
  {"MapsPartB",                 "/r",          "/partB/usr/local/vx",    "/r/partB/usr/local/vx"},
  {"TrailingSlashesOfRootDrop", "/r//",        "/tmp",                   "/r/tmp"},
  {"RelativePathUnchanged",     "/r",          "tftpcache/x",            "tftpcache/x"},
  {"EmptyPathUnchanged",        "/r",          "",                       ""},
};
// clang-format on

class PlatformPathTest : public testing::TestWithParam<Case> {
 protected:
  // Unsetting after each case keeps a root from leaking into later cases or other suites in the
  // same process.
  void TearDown() override { ::unsetenv(platform::kRootVariable); }
};

TEST_P(PlatformPathTest, MapsUnderRootOnlyWhenSet) {
  const Case& c = GetParam();
  // A non-null root is set even when it is "" or "/"; the final argument 1 overwrites any value
  // left from before.
  if (c.root) {
    ::setenv(platform::kRootVariable, c.root, 1);
  } else {
    ::unsetenv(platform::kRootVariable);
  }
  EXPECT_EQ(platform::platformPath(c.path), c.expected) << c.name;
}

// The case name becomes the test name suffix, so every name in kCases must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, PlatformPathTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
