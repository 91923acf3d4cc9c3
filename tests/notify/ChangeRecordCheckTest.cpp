// The check of a received change record: each kind of bad record gives its own fault (empty,
// broken XML, no table, an action other than exactly Q, I, U or D, an unknown table, a key that
// is missing or no plain identifier wherever it stands), good records of every action pass, a
// change-log table column that is empty or names another table is refused after those; and
// the report of refusals counts each one while its trace lines stay within the limit of each
// window, the rest summed up once the next window opens.
#include "notify/ChangeRecordCheck.h"

#include <gtest/gtest.h>

#include "NotifyTestSupport.h"
#include "service/TraceCapture.h"
#include "servicecore/PerfMonCache.h"

namespace qtftp::test {
namespace {

using Fault = ChangeRecordFault;

struct CheckCase {
  const char* name;
  std::string text;
  Fault fault;
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) { return out << c.name; }

class ChangeRecordCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(ChangeRecordCheckTest, GivesTheRecordsFirstFault) {
  EXPECT_EQ(checkChangeRecord(GetParam().text), GetParam().fault) << GetParam().text;
}

const Columns kLine = {{"pkid", "line-1"}, {"fkdevice", "phone-1"}, {"numplanindex", "1"}};

Columns withKey(const char* key) {
  Columns columns = kLine;
  columns[0].second = key;
  return columns;
}

// clang-format off
const CheckCase kCheckCases[] = {
  // Records as the triggers write them, and the forms the tables accept.
  {"Insert", changeText("devicenumplanmap", "I", {}, kLine), Fault::kNone},
  {"UpdateEndingInALineFeed", changeText("devicenumplanmap", "U", kLine, kLine) + "\n",
   Fault::kNone},
  {"Delete", changeText("devicenumplanmap", "D", kLine, {}), Fault::kNone},
  {"UpperCaseTable", changeText("DEVICENUMPLANMAP", "I", {}, kLine), Fault::kNone},
  {"UpdateKeyOnlyInOld", changeText("devicenumplanmap", "U", kLine, {{"label", "x"}}),
   Fault::kNone},
  {"QueryIsNotLookedAtFurther", changeText("devicenumplanmap", "Q", {{"pkid", "a b"}}, {}),
   Fault::kNone},
  {"IntegerKey", changeText("typemodel", "U", {{"enum", "7"}}, {{"enum", "-7"}}), Fault::kNone},
  {"EscapedValuesAndBlanks", " " + changeText("location", "I", {},
   {{"pkid", "l1"}, {"name", "a &lt;b&gt; &amp; c > d"}}) + "\r\n", Fault::kNone},
  // Empty.
  {"Empty", "", Fault::kEmpty},
  {"BlanksOnly", " \r\n\t", Fault::kEmpty},
  // Broken XML.
  {"Unclosed", "<msg><table>location</table><action>I</action><new><pkid>l1</pkid></new>",
   Fault::kBrokenXml},
  {"ClosedOutOfOrder", "<msg><table>location</action><action>I</table></msg>",
   Fault::kBrokenXml},
  {"CutInATag", "<msg><table>location</table><action>I</act", Fault::kBrokenXml},
  {"TwoRoots", changeText("location", "I", {}, {{"pkid", "l1"}}) + "<msg></msg>",
   Fault::kBrokenXml},
  {"TextAfterTheRoot", changeText("location", "I", {}, {{"pkid", "l1"}}) + "x",
   Fault::kBrokenXml},
  {"Attribute", "<msg><table a=\"1\">location</table><action>I</action></msg>",
   Fault::kBrokenXml},
  {"EmptyElementsInAValue", changeText("location", "I", {}, {{"pkid", "l1"}, {"name", "<a/><b/>"}}),
   Fault::kNone},
  {"EmptyElementAsTheRoot", "<msg/>", Fault::kNoTable},
  {"EmptyElementWithAnAttribute", changeText("location", "I", {}, {{"pkid", "l1"}, {"name", "<a b/>"}}),
   Fault::kBrokenXml},
  {"NamelessEmptyElement", changeText("location", "I", {}, {{"pkid", "l1"}, {"name", "</>"}}),
   Fault::kBrokenXml},
  {"Prolog", "<?xml version=\"1.0\"?>" + changeText("location", "I", {}, {{"pkid", "l1"}}),
   Fault::kBrokenXml},
  {"LessThanInAValue", changeText("location", "I", {}, {{"pkid", "l1"}, {"name", "a<b"}}),
   Fault::kBrokenXml},
  {"NoTagAtAll", "location I l1", Fault::kBrokenXml},
  // No table.
  {"NoTable", "<msg><action>I</action><new><pkid>l1</pkid></new></msg>", Fault::kNoTable},
  {"EmptyTable", changeText("", "I", {}, {{"pkid", "l1"}}), Fault::kNoTable},
  // Actions are compared exactly.
  {"LowerCaseAction", changeText("location", "i", {}, {{"pkid", "l1"}}), Fault::kBadAction},
  {"UnknownLetter", changeText("location", "X", {}, {{"pkid", "l1"}}), Fault::kBadAction},
  {"Word", changeText("location", "UPDATE", {}, {{"pkid", "l1"}}), Fault::kBadAction},
  {"NoAction", "<msg><table>location</table><new><pkid>l1</pkid></new></msg>",
   Fault::kBadAction},
  // Unknown table.
  {"UnknownTable", changeText("nowhere", "I", {}, {{"pkid", "l1"}}), Fault::kUnknownTable},
  {"MirroredButNotNotified", changeText("typeclass", "I", {}, {{"enum", "1"}}),
   Fault::kUnknownTable},
  // Keys.
  {"KeyWithQuotes", changeText("devicenumplanmap", "U", kLine, withKey("x' OR '1'='1")),
   Fault::kBadKey},
  {"KeyWithSemicolon", changeText("devicenumplanmap", "I", {}, withKey("x;y")), Fault::kBadKey},
  {"KeyWithBlank", changeText("devicenumplanmap", "I", {}, withKey("line 1")), Fault::kBadKey},
  {"KeyEscaped", changeText("devicenumplanmap", "I", {}, withKey("a&amp;b")), Fault::kBadKey},
  {"KeyAtItsLongest", changeText("devicenumplanmap", "I", {}, withKey(std::string(64, 'a').c_str())),
   Fault::kNone},
  {"KeyTooLong", changeText("devicenumplanmap", "I", {}, withKey(std::string(65, 'a').c_str())),
   Fault::kBadKey},
  {"KeyNull", changeText("devicenumplanmap", "I", {}, withKey("null")), Fault::kBadKey},
  {"KeyMissing", changeText("devicenumplanmap", "I", {}, {{"fkdevice", "phone-1"}}),
   Fault::kBadKey},
  {"BadKeyInTheOldSectionOfAnUpdate",
   changeText("devicenumplanmap", "U", withKey("x'y"), kLine), Fault::kBadKey},
  {"BadKeyOfADelete", changeText("devicenumplanmap", "D", withKey("x y"), {}), Fault::kBadKey},
  {"DeleteKeyOnlyInNew", "<msg><table>location</table><action>D</action><new><pkid>l1</pkid>"
   "</new></msg>", Fault::kBadKey},
  {"IntegerKeyWithText", changeText("typemodel", "I", {}, {{"enum", "7; x"}}), Fault::kBadKey},
  {"IntegerKeyAtItsLongest", changeText("typemodel", "I", {}, {{"enum", "-1234567890"}}),
   Fault::kNone},
  {"IntegerKeyTooLong", changeText("typemodel", "I", {}, {{"enum", "123456789012"}}),
   Fault::kBadKey},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Records, ChangeRecordCheckTest, testing::ValuesIn(kCheckCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A record as the change log holds it: its table column against the table its text names.
struct LoggedCase {
  const char* name;
  const char* logTable;
  std::string text;
  Fault fault;
};

std::ostream& operator<<(std::ostream& out, const LoggedCase& c) { return out << c.name; }

class LoggedChangeRecordCheckTest : public testing::TestWithParam<LoggedCase> {};

TEST_P(LoggedChangeRecordCheckTest, GivesTheRecordsFirstFault) {
  EXPECT_EQ(checkLoggedChangeRecord(GetParam().logTable, GetParam().text), GetParam().fault)
      << GetParam().text;
}

const std::string kLocation = changeText("location", "I", {}, {{"pkid", "l1"}});

// clang-format off
const LoggedCase kLoggedCases[] = {
  {"SameTable", "location", kLocation, Fault::kNone},
  {"ColumnInAnotherCase", "LOCATION", kLocation, Fault::kNone},
  {"ElementInAnotherCase", "location", changeText("Location", "I", {}, {{"pkid", "l1"}}),
   Fault::kNone},
  {"OtherNotifiedTable", "devicepool", kLocation, Fault::kOtherTable},
  {"EmptyColumn", "", kLocation, Fault::kOtherTable},
  {"ColumnWithABlank", "location ", kLocation, Fault::kOtherTable},
  {"ColumnLonger", "locations", kLocation, Fault::kOtherTable},
  {"ColumnShorter", "locatio", kLocation, Fault::kOtherTable},
  {"OtherTableForAQuery", "devicepool", changeText("location", "Q", {{"pkid", "l1"}}, {}),
   Fault::kOtherTable},
  // The text's own faults come first.
  {"EmptyColumnEmptyText", "", "", Fault::kEmpty},
  {"EmptyColumnBrokenXml", "", "<msg><table>location</table><action>I</action>",
   Fault::kBrokenXml},
  {"OtherTableNoTable", "location", "<msg><action>I</action></msg>", Fault::kNoTable},
  {"OtherTableUnknownTable", "location", changeText("nowhere", "I", {}, {{"pkid", "l1"}}),
   Fault::kUnknownTable},
  {"OtherTableBadKey", "devicepool", changeText("location", "I", {}, {{"pkid", "a b"}}),
   Fault::kBadKey},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Records, LoggedChangeRecordCheckTest, testing::ValuesIn(kLoggedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeRecordCheckTest, EveryFaultHasItsOwnReason) {
  EXPECT_STREQ(changeRecordFaultText(Fault::kEmpty), "empty record");
  EXPECT_STREQ(changeRecordFaultText(Fault::kBrokenXml), "broken XML");
  EXPECT_STREQ(changeRecordFaultText(Fault::kNoTable), "no table");
  EXPECT_STREQ(changeRecordFaultText(Fault::kBadAction), "unknown action");
  EXPECT_STREQ(changeRecordFaultText(Fault::kUnknownTable), "unknown table");
  EXPECT_STREQ(changeRecordFaultText(Fault::kBadKey), "key is not a plain identifier");
  EXPECT_STREQ(changeRecordFaultText(Fault::kOtherTable), "table column disagrees");
}

TEST(ChangeRecordRefusalsTest, EveryRefusalCountsAndTheTraceStaysWithinItsLimit) {
  TraceCapture trace;
  ChangeRecordRefusals refusals;
  const unsigned long before = PerfMonCache::present(PERF_CHANGE_RECORDS_REFUSED);
  const auto start = ChangeRecordRefusals::Clock::time_point{} + std::chrono::hours(1);
  constexpr int kFlood = 25;
  for (int i = 0; i < kFlood; ++i) {
    refusals.refuse(Fault::kBrokenXml, start + std::chrono::milliseconds(i));
  }
  EXPECT_EQ(PerfMonCache::present(PERF_CHANGE_RECORDS_REFUSED), before + kFlood);
  std::vector<std::string> expected(ChangeRecordRefusals::kTracedPerWindow,
                                    "Change record refused: broken XML");
  EXPECT_EQ(trace.lines(), expected);

  // The last moment of the window still counts without a line; the next window opens with the
  // sum of what went untraced, then the reason.
  refusals.refuse(Fault::kBadKey,
                  start + ChangeRecordRefusals::kWindow - std::chrono::milliseconds(1));
  refusals.refuse(Fault::kUnknownTable, start + ChangeRecordRefusals::kWindow);
  expected.push_back("Change record refused: 16 more since the last such line, not traced");
  expected.push_back("Change record refused: unknown table");
  EXPECT_EQ(trace.lines(), expected);
  EXPECT_EQ(PerfMonCache::present(PERF_CHANGE_RECORDS_REFUSED), before + kFlood + 2);

  // A window with nothing untraced opens without a sum.
  refusals.refuse(Fault::kEmpty, start + 3 * ChangeRecordRefusals::kWindow);
  expected.push_back("Change record refused: empty record");
  EXPECT_EQ(trace.lines(), expected);
}

}  // namespace
}  // namespace qtftp::test
