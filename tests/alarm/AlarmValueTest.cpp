// Alarm values, the bounded text helpers and what a monitor keeps of its source name.
// Plain value tests: no library set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "alarm/AlarmMonitorBase.h"
#include "alarm/AlarmUtility.h"
#include "alarm/AlarmValue.h"

namespace {

// An empty name becomes "Unknown" for both the name and the name text. Names and name texts longer
// than 50 characters are cut to 50. A value built without a name text takes its name as the text.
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

// The typed field a value's pointer leads to, as text ("-" for a text value).
std::string typedField(AlarmValue& value) {
  // getAlarmValue returns an untyped pointer to the stored field, which is cast according to the
  // value's type tag.
  void* field = value.getAlarmValue();
  switch (value.getAlarmValueType()) {
    case Integer:
      return std::to_string(*static_cast<int*>(field));
    case UnsignedInteger:
      return std::to_string(*static_cast<unsigned*>(field));
    case Long:
      return std::to_string(*static_cast<long*>(field));
    case UnsignedLong:
      return std::to_string(*static_cast<unsigned long*>(field));
    case Float:
      return std::to_string(*static_cast<float*>(field));
    case Ptr:
      // A Ptr field holds the pointer itself, printed here in decimal, while the value's text is
      // hex: 0x1f gives the text "1f" and the field "31".
      return std::to_string(reinterpret_cast<unsigned long>(*static_cast<void**>(field)));
    case Boolean:
      return std::to_string(static_cast<int>(*static_cast<bool*>(field)));
    default:
      // String values have no typed field to read, so they report "-".
      return "-";
  }
}

// Each row's name text differs from its name, so a copy that took one for the other shows.
TEST(AlarmValueTest, EachTypeHasItsTagAndTextAndACopyKeepsAllOfThem) {
  struct Case {
    const char* name;
    AlarmValue value;
    ParamType type;
    const char* text;
    const char* field;
  };
  // Covers every type tag. Float text uses six decimals, so 1.5 gives "1.500000", and a null
  // pointer's text is "0".
  Case cases[] = {
      {"int", AlarmValue("pi", -5, "Int text"), Integer, "-5", "-5"},
      {"unsigned long", AlarmValue("pul", 4294967295UL, "ULong text"), UnsignedLong, "4294967295",
       "4294967295"},
      {"unsigned int", AlarmValue("pui", 7U, "UInt text"), UnsignedInteger, "7", "7"},
      {"long", AlarmValue("pl", -9L, "Long text"), Long, "-9", "-9"},
      {"float", AlarmValue("pf", 1.5F, "Float text"), Float, "1.500000", "1.500000"},
      {"bool", AlarmValue("pb", true, "Bool text"), Boolean, "1", "1"},
      {"null pointer", AlarmValue("pn", static_cast<void*>(nullptr), "Null text"), Ptr, "0", "0"},
      {"pointer", AlarmValue("pp", reinterpret_cast<void*>(0x1f), "Ptr text"), Ptr, "1f", "31"},
      {"string", AlarmValue("ps", std::string("abc"), "String text"), String, "abc", "-"},
      {"empty text", AlarmValue("pe", "", "Empty text"), String, "", "-"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.getAlarmValueType(), c.type);
    EXPECT_STREQ(c.value.getAlarmValueStr(), c.text);
    EXPECT_EQ(typedField(c.value), c.field);
    // Each copy must reproduce the name, name text, type, text and typed field of its source.
    AlarmValue copy(c.value);
    EXPECT_STREQ(copy.getAlarmParamName(), c.value.getAlarmParamName());
    EXPECT_STREQ(copy.getAlarmParamNameText(), c.value.getAlarmParamNameText());
    EXPECT_EQ(copy.getAlarmValueType(), c.type);
    EXPECT_STREQ(copy.getAlarmValueStr(), c.text);
    EXPECT_EQ(typedField(copy), c.field);
  }
  // Copying leaves the source's name untouched, and a temporary copy still carries the name text.
  EXPECT_STREQ(cases[0].value.getAlarmParamName(), "pi");
  EXPECT_STREQ(AlarmValue(cases[0].value).getAlarmParamNameText(), "Int text");
}

TEST(AlarmValueTest, LongTextIsKeptWholeOnlyByTheLongTextForm) {
  const std::string text(200, 'v');
  const AlarmValue shortForm("p", text.c_str());
  // The plain text form keeps only the first 129 characters.
  EXPECT_EQ(std::string(shortForm.getAlarmValueStr()), text.substr(0, 129));
  // The long-text form keeps all 200 characters, but its typed pointer then leads to an empty
  // string rather than to the text.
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
  // An empty or null name is ignored, so the name stays "t".
  text.setAlarmParamName("");
  text.setAlarmParamName(nullptr);
  EXPECT_STREQ(text.getAlarmParamName(), "t");
  text.setAlarmParamNameText("Shown");
  EXPECT_STREQ(text.getAlarmParamNameText(), "Shown");
}

// Each operation is given an array of `size` bytes inside a larger buffer of '#': the whole
// buffer is compared, so a byte written past the array shows.
TEST(AlarmUtilityTest, BoundedCopyAndAppendCutAtTheArraysSize) {
  enum Op { kCopy, kAppend };
  struct Case {
    const char* name;
    Op op;
    const char* dest;  // the array's text before the call
    const char* src;
    int size;
    const char* expected;  // the result, then the whole 12-byte buffer, NULs as '0'
  };
  // A copy returns the number of characters it copied, at most size - 1, followed by a NUL. For
  // example, "abcdef" into size 6 keeps "abcde" and returns 5. With size 1 only the first byte
  // becomes NUL, so the old "y" and its NUL remain. Size 0 or no source writes nothing at all. An
  // append returns the number of characters it added: "cdef" onto "ab" in size 5 adds 2. A
  // destination already at or past size - 1 gets nothing.
  const Case cases[] = {
      {"copy one under the size: whole", kCopy, "xy", "abcde", 6, "5 abcde0######"},
      {"copy of exactly the size: cut by one", kCopy, "xy", "abcdef", 6, "5 abcde0######"},
      {"copy one over the size: cut by two", kCopy, "xy", "abcdefg", 6, "5 abcde0######"},
      {"copy of abcdef into four", kCopy, "xy", "abcdef", 4, "3 abc0########"},
      {"copy into size one: empty", kCopy, "xy", "abc", 1, "0 0y0#########"},
      {"copy into size zero: untouched", kCopy, "xy", "zz", 0, "0 xy0#########"},
      {"copy of no source: untouched", kCopy, "xy", nullptr, 6, "0 xy0#########"},
      {"lengths add up to one under the size: whole", kAppend, "ab", "cde", 6, "3 abcde0######"},
      {"lengths add up to the size: cut by one", kAppend, "ab", "cdef", 6, "3 abcde0######"},
      {"lengths add up to one over the size: cut by two", kAppend, "ab", "cdefg", 6,
       "3 abcde0######"},
      {"cdef onto ab in five", kAppend, "ab", "cdef", 5, "2 abcd0#######"},
      {"room for one more", kAppend, "abcd", "xy", 6, "1 abcdx0######"},
      {"full: unchanged", kAppend, "abcde", "x", 6, "0 abcde0######"},
      {"over full: unchanged", kAppend, "abcdef", "x", 6, "0 abcdef0#####"},
      {"append of an empty source", kAppend, "ab", "", 6, "0 ab0#########"},
      {"append of no source", kAppend, "ab", nullptr, 6, "0 ab0#########"},
      {"append into size zero", kAppend, "ab", "cd", 0, "0 ab0#########"},
  };
  const AlarmUtility util;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    // Copies the starting text together with its NUL; the rest of the buffer stays '#'.
    std::memcpy(buffer, c.dest, std::strlen(c.dest) + 1);
    const unsigned result = c.op == kAppend ? util.safeStrCat(buffer, c.src, c.size)
                                            : util.safeStrCpy(buffer, c.src, c.size);
    std::string bytes(buffer, sizeof buffer);
    // NULs become '0' so the whole buffer, NULs included, compares as one string.
    std::replace(bytes.begin(), bytes.end(), '\0', '0');
    EXPECT_EQ(std::to_string(result) + " " + bytes, c.expected);
  }
}

// A monitor that overrides only the delivery.
class BareMonitor : public AlarmMonitorBase {
 public:
  using AlarmMonitorBase::AlarmMonitorBase;
  void handleEvent(AlarmDefStruct&, const char*) override {}
};

TEST(AlarmMonitorBaseTest, KeepsTheFirstEightyCharactersOfItsSourceName) {
  // The lengths straddle 80. The characters cycle through the alphabet, so a cut at the wrong
  // place changes the text.
  for (const std::size_t length : {79u, 80u, 81u, 100u}) {
    SCOPED_TRACE(length);
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
      name += static_cast<char>('a' + i % 26);
    }
    const BareMonitor monitor(name.c_str());
    EXPECT_EQ(std::string(monitor.sourceName()), name.substr(0, 80));
  }
  BareMonitor bare("Norva Tftp");
  EXPECT_STREQ(bare.sourceName(), "Norva Tftp");
  // These are the base's defaults: unknown alarms allowed, no server names needed, no alternate
  // syslog settings needed.
  EXPECT_TRUE(bare.AllowUnknownAlarms());
  EXPECT_FALSE(bare.IsServerNameRequired());
  EXPECT_FALSE(bare.IsAlternateSyslogSettingsRequired());
}

TEST(AlarmUtilityTest, ServerListSplitting) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> expected;
  };
  // Fields fill the five slots in order. A field of just "&" comes out empty, and fields past the
  // fifth are dropped. A leading delimiter gives an empty first field. A trailing delimiter after
  // four fields gives an empty fifth, and one after five fields adds nothing. The delimiter may be
  // longer than one character.
  const Case cases[] = {
      {"a%&%c", "%", {"a", "", "c", "-", "-"}},
      {"a%b%c%d%e%f", "%", {"a", "b", "c", "d", "e"}},
      {"10.0.0.1", "%", {"10.0.0.1", "-", "-", "-", "-"}},
      {"%a", "%", {"", "a", "-", "-", "-"}},
      {"a%b%c%d%e", "%", {"a", "b", "c", "d", "e"}},
      {"a%b%c%d%", "%", {"a", "b", "c", "d", ""}},
      {"a%b%c%d%e%", "%", {"a", "b", "c", "d", "e"}},
      {"a::b::&", "::", {"a", "b", "", "-", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Slots start as "-", so any slot the split leaves untouched still shows "-".
    std::string slots[5] = {"-", "-", "-", "-", "-"};
    AlarmUtility().ParseDeLimitedSTRs(slots, c.text, c.delimiter);
    EXPECT_EQ(std::vector<std::string>(slots, slots + 5), c.expected);
  }
}

}  // namespace
