// The entry's small helpers: in-place lower-casing and the standard-error line writer. The
// account switch itself is exercised by the end-to-end tests (it needs root and a fresh process).
#include "service/SwitchUser.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
