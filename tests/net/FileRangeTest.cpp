// Range header values split into start, end and form; byte counts in 64 bits.
#include "net/FileRange.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// One header value with the form, start and end that validateHeader must leave: in this table
// "100-199" gives 0, "-500" gives -1, "9500-" gives -2, "\r\n-\r\n" gives -3 and every rejected
// value gives -4.
struct Case {
  const char* value;
  int form;
  off_t start;
  off_t end;
};

TEST(FileRangeTest, HeaderValuesGiveTheirFormAndPositions) {
  const Case cases[] = {
      {"100-199", 0, 100, 199},
      {"-500", -1, 0, 500},
      {"9500-", -2, 9500, 0},
      {"-", -4, 0, 0},
      {"", -4, 0, 0},
      {"1-2-3", -4, 1, 2},
      {"abc-5", -4, 0, 5},
      {"-5-10", -4, -5, 10},
      {"\\r\\n-\\r\\n", -3, 0, 0},
      {"-\\r\\n", -2, 0, 0},
      {"5-\\r\\n", -2, 5, 0},
      {"1 - 2", -4, 1, 2},
      {"1-2,5-6", -4, 1, 2},
      {"bytes=1-2", -4, 0, 2},
      {"500", -4, 500, 0},
      {"3000000000-3000000001", 0, 3000000000, 3000000001},
      {"5368709110-", -2, 5368709110, 0},
      {"99999999999999999999-", -2, LLONG_MAX, 0},
  };
  // Each value goes through a fresh range. A rejected value still keeps the digits read, so
  // "1-2-3" leaves 1 and 2, and an overlong number stops at LLONG_MAX. validateHeader never sets
  // the header-present flag.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    FileRange range;
    range.validateHeader(c.value);
    EXPECT_EQ(range.getIsValidRange(), c.form);
    EXPECT_EQ(range.getStartRange(), c.start);
    EXPECT_EQ(range.getEndRange(), c.end);
    EXPECT_FALSE(range.isRangeHeaderPresent());
  }
}

// A closed value such as "1-2" keeps a form of -2 that was set before it.
TEST(FileRangeTest, AClosedValueKeepsAFormAlreadySet) {
  FileRange range;
  range.setIsValidRange(-2);
  range.validateHeader("1-2");
  EXPECT_EQ(range.getIsValidRange(), -2);
}

// Bytes are end minus start plus one: 199 - 100 + 1 = 100. A start at 5 GiB with the last byte at
// 6 GiB - 1 gives 1 GiB, past 32 bits. A start past the last byte gives 0 bytes and form -4, and
// an invalid range keeps its preset count of 7.
TEST(FileRangeTest, TheByteCountIsSixtyFourBitAndNeverWraps) {
  FileRange range;
  range.validateHeader("100-199");
  range.applyContentLength(199);
  EXPECT_EQ(range.getRangeBytes(), 100u);

  FileRange big(true, off_t{5} << 30, 0, 0, -2);
  big.applyContentLength((size_t{6} << 30) - 1);
  EXPECT_EQ(big.getRangeBytes(), size_t{1} << 30);

  FileRange pastEnd;
  pastEnd.validateHeader("500-600");
  pastEnd.applyContentLength(99);
  EXPECT_EQ(pastEnd.getRangeBytes(), 0u);
  EXPECT_EQ(pastEnd.getIsValidRange(), -4);

  FileRange invalid;
  invalid.validateHeader("x-y");
  invalid.setRangeBytes(7);
  invalid.applyContentLength(1000);
  EXPECT_EQ(invalid.getRangeBytes(), 7u);
}

// "99-" on a last byte of 99 counts 99 - 99 + 1 = 1 byte, and 100 or more is rejected.
TEST(FileRangeTest, ARangeMayStartAtTheLastByteButNotPastIt) {
  struct Bound {
    const char* value;
    size_t bytes;
    int form;
  };
  // A file of 100 bytes: its last byte is at 99.
  const Bound cases[] = {
      {"99-", 1, -2}, {"99-99", 1, 0}, {"100-", 0, -4}, {"100-100", 0, -4}, {"101-", 0, -4},
  };
  for (const Bound& c : cases) {
    SCOPED_TRACE(c.value);
    FileRange range;
    range.validateHeader(c.value);
    range.applyContentLength(99);
    EXPECT_EQ(range.getRangeBytes(), c.bytes);
    EXPECT_EQ(range.getIsValidRange(), c.form);
  }
}

// Only a non-empty run of digits counts, leading zeros included; a sign, a space or a trailing
// letter fails.
TEST(FileRangeTest, NumbersAreDigitsOnly) {
  EXPECT_TRUE(FileRange::isNumber("0123"));
  for (const char* text : {"", "+1", "-1", " 1", "1a"}) {
    EXPECT_FALSE(FileRange::isNumber(text)) << text;
  }
}

}  // namespace
