// The entry's small helpers: in-place lower-casing, the standard-error line writer and the raise
// of the open-files limit. The account switch itself is exercised by the end-to-end tests (it
// needs root and a fresh process).
#include "service/SwitchUser.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "support/OpenFilesLimit.h"

namespace {

TEST(SwitchUserTest, StrLwrLowersLettersOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""}, {"KXP0011AABB.CNF.XML", "kxp0011aabb.cnf.xml"}, {"a-B_9!", "a-b_9!"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string text = c.in;
    str_lwr(text.data());
    EXPECT_EQ(text, c.out);
  }
}

TEST(SwitchUserTest, LogEventWritesOneLineCutAt999Characters) {
  testing::internal::CaptureStderr();
  LogEvent("main() Caught %s, Exiting", "text");
  LogEvent("%s", std::string(2000, 'y').c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "main() Caught text, Exiting\n" + std::string(999, 'y') + "\n");
}

TEST(SwitchUserTest, TheSoftOpenFilesLimitIsRaisedToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  qtftp::test::OpenFilesLimit limit;
  ASSERT_TRUE(limit.set(64));
  ASSERT_TRUE(raiseOpenFilesLimit());
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
}

}  // namespace
