// Time stamps of the trace library under a fixed clock, across midnight and the new year.
#include "platform/trace/fastGettimeofday.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/trace/TraceTestSupport.h"

namespace {

using qtftp::test::FixedClock;

struct Case {
  const char* name;
  timeval now;
  const char* hms;
  const char* ymd;
  int yday;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class fastGettimeofdayTest : public testing::TestWithParam<Case> {};

TEST_P(fastGettimeofdayTest, FormatsTheStampsOfTheClockTime) {
  const Case& c = GetParam();
  // The clock is fixed before time is built, since constructing with true reads it.
  FixedClock clock(c.now);
  fastGettimeofday time(true);
  EXPECT_STREQ(time.getTimestamp_HMSmS(false), c.hms);
  // Stamps keep fixed widths and are zero-padded, as in "00:00:00.005" for 5000 microseconds.
  EXPECT_EQ(std::strlen(time.getTimestamp_HMSmS(false)), 12u);
  EXPECT_STREQ(time.getTimestamp_YYYYMD(false), c.ymd);
  EXPECT_EQ(std::strlen(time.getTimestamp_YYYYMD(false)), 10u);
  EXPECT_EQ(time.m_curr_timeval.tv_sec, c.now.tv_sec);
  // tm_yday counts from 0: 13 December is day 346 of a common year, and 1 January is day 0.
  EXPECT_EQ(time.m_curr_localtime.tm_yday, c.yday);
  // FixedClock sets the zone to UTC, so local time has no offset.
  EXPECT_EQ(time.m_curr_localtime.tm_gmtoff, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Times, fastGettimeofdayTest,
    testing::Values(Case{"Noon", qtftp::test::kNoonish, "12:34:56.789", "2026/12/13", 346},
                    Case{"BeforeMidnight", {1797206399, 999999}, "23:59:59.999", "2026/12/13", 346},
                    Case{"Midnight", {1797206400, 0}, "00:00:00.000", "2026/12/14", 347},
                    Case{"NewYear", {1798761600, 5000}, "00:00:00.005", "2027/01/01", 0}),
    qtftp::test::CaseName());

// Reads with false reuse the time last read. Passing true reads the clock again, and the date
// stamp moves with it.
TEST(fastGettimeofdayClockTest, UpdateReadsTheClockAgainAcrossMidnight) {
  FixedClock clock({1797206399, 500000});
  fastGettimeofday time(true);
  EXPECT_STREQ(time.getTimestamp_YYYYMD(false), "2026/12/13");
  clock.set({1797206400, 1000});
  EXPECT_STREQ(time.getTimestamp_YYYYMD(false), "2026/12/13");  // not re-read yet
  EXPECT_STREQ(time.getTimestamp_HMSmS(true), "00:00:00.001");
  EXPECT_STREQ(time.getTimestamp_YYYYMD(false), "2026/12/14");
}

}  // namespace
