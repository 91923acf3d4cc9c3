// Alarm values and the bounded text helpers.
// Plain value tests: no library set-up.
#include <gtest/gtest.h>

#include <string>

#include "alarm/AlarmUtility.h"
#include "alarm/AlarmValue.h"

namespace {

TEST(AlarmValueTest, NamesDefaultToUnknownAndAreCutAtFifty) {
  const AlarmValue unnamed("", "text");
  EXPECT_STREQ(unnamed.getAlarmParamName(), "Unknown");
  EXPECT_STREQ(unnamed.getAlarmParamNameText(), "Unknown");
  const std::string sixty(60, 'n');
  const AlarmValue longNames(sixty.c_str(), 1, sixty.c_str());
  EXPECT_EQ(std::string(longNames.getAlarmParamName()), sixty.substr(0, 50));
  EXPECT_EQ(std::string(longNames.getAlarmParamNameText()), sixty.substr(0, 50));
  const AlarmValue noText("Reason", "x");
  EXPECT_STREQ(noText.getAlarmParamNameText(), "Reason");
}

TEST(AlarmValueTest, EachTypeHasItsTagAndText) {
  struct Case {
    const char* name;
    AlarmValue value;
    ParamType type;
    const char* text;
  };
  const Case cases[] = {
      {"int", AlarmValue("p", -5), Integer, "-5"},
      {"unsigned long", AlarmValue("p", 4294967295UL), UnsignedLong, "4294967295"},
      {"unsigned int", AlarmValue("p", 7U), UnsignedInteger, "7"},
      {"long", AlarmValue("p", -9L), Long, "-9"},
      {"float", AlarmValue("p", 1.5F), Float, "1.500000"},
      {"bool", AlarmValue("p", true), Boolean, "1"},
      {"null pointer", AlarmValue("p", static_cast<void*>(nullptr)), Ptr, "0"},
      {"pointer", AlarmValue("p", reinterpret_cast<void*>(0x1f)), Ptr, "1f"},
      {"string", AlarmValue("p", std::string("abc")), String, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.getAlarmValueType(), c.type);
    EXPECT_STREQ(c.value.getAlarmValueStr(), c.text);
  }
}

TEST(AlarmValueTest, LongTextIsKeptWholeOnlyByTheLongTextForm) {
  const std::string text(200, 'v');
  const AlarmValue shortForm("p", text.c_str());
  EXPECT_EQ(std::string(shortForm.getAlarmValueStr()), text.substr(0, 129));
  AlarmValue longForm("p", text.c_str(), true, nullptr, nullptr);
  EXPECT_EQ(std::string(longForm.getAlarmValueStr()), text);
  EXPECT_STREQ(static_cast<const char*>(longForm.getAlarmValue()), "");
  const AlarmValue copy(longForm);
  EXPECT_EQ(std::string(copy.getAlarmValueStr()), text);
}

TEST(AlarmValueTest, TypedPointerAndSetters) {
  AlarmValue number("n", 42);
  EXPECT_EQ(*static_cast<int*>(number.getAlarmValue()), 42);
  AlarmValue text("t", "abc");
  EXPECT_STREQ(static_cast<const char*>(text.getAlarmValue()), "abc");
  text.setAlarmParamName("");
  text.setAlarmParamName(nullptr);
  EXPECT_STREQ(text.getAlarmParamName(), "t");
  text.setAlarmParamNameText("Shown");
  EXPECT_STREQ(text.getAlarmParamNameText(), "Shown");
}

TEST(AlarmUtilityTest, BoundedCopyAndAppend) {
  const AlarmUtility util;
  char four[4] = "xy";
  EXPECT_EQ(util.safeStrCpy(four, "abcdef", 4), 3U);
  EXPECT_STREQ(four, "abc");
  EXPECT_EQ(util.safeStrCpy(four, "zz", 0), 0U);
  EXPECT_STREQ(four, "abc");
  char five[5] = "ab";
  EXPECT_EQ(util.safeStrCat(five, "cdef", 5), 2U);
  EXPECT_STREQ(five, "abcd");
  EXPECT_EQ(util.safeStrCat(five, "cdef", 5), 0U);
  EXPECT_STREQ(five, "abcd");
}

TEST(AlarmUtilityTest, ServerListSplitting) {
  struct Case {
    const char* text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a%&%c", {"a", "", "c", "-", "-"}},
      {"a%b%c%d%e%f", {"a", "b", "c", "d", "e"}},
      {"10.0.0.1", {"10.0.0.1", "-", "-", "-", "-"}},
      {"%a", {"", "a", "-", "-", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string slots[5] = {"-", "-", "-", "-", "-"};
    AlarmUtility().ParseDeLimitedSTRs(slots, c.text, "%");
    EXPECT_EQ(std::vector<std::string>(slots, slots + 5), c.expected);
  }
}

}  // namespace
