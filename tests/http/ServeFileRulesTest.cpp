// The router's pure rules: name cleaning, the static rule, the configuration-file counters and
// the fitting of byte ranges.
#include <gtest/gtest.h>

#include <string>

#include "http/ServeFile.h"
#include "servicecore/PerfMonCache.h"

namespace http_test {
namespace {

// Everything before an AXG folder is cut, in either case, keeping the folder; a VDPC folder is
// removed with either slash; other names are unchanged.
TEST(ServeFileRulesTest, NamesAreCleanedOfAxgPathsAndDialRuleFolders) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"a/b/AXG/x.cfg", "AXG/x.cfg"}, Case{"a/axg/x.cfg", "axg/x.cfg"},
                        Case{"VDPC/AppDialRules.xml", "AppDialRules.xml"},
                        Case{"VDPC\\AppDialRules.xml", "AppDialRules.xml"},
                        Case{"x/VDPC/DirLookupDialRules.xml", "DirLookupDialRules.xml"},
                        Case{"AXG/x.cfg", "AXG/x.cfg"}, Case{"ringlist.xml", "ringlist.xml"}}) {
    EXPECT_EQ(cleanRequestedFileName(c.in), c.out) << c.in;
  }
}

// x.CFG is not static while dialrules.xml is, so both the extension and the dial-rule names are
// checked with their case.
TEST(ServeFileRulesTest, TheStaticRuleSeparatesFilesFromBuiltOnes) {
  struct Case {
    const char* name;
    bool isStatic;
  };
  // clang-format off
  for (const Case& c : {Case{"firmware/x.bin", true},           Case{"firmware/x.cnf", true},
                        Case{"headset/config/user/u1.json", false},
                        Case{"KXP0011223344AA.cnf.xml", false}, Case{"ringlist.xml", true},
                        Case{"SKDefault.xml", false},           Case{"DRules.xml", false},
                        Case{"SPDefault.xml", false},           Case{"AppDialRules.xml", false},
                        Case{"abc.xml", true},                  Case{"caconfig.json", false},
                        Case{"Version.txt", false},             Case{"g729.bin", true},
                        Case{"CTLKXP0011223344AA.tlv", false},  Case{"x.CFG", false},
                        Case{"dialrules.xml", true}}) {
    // clang-format on
    EXPECT_EQ(isStaticFileName(c.name), c.isStatic) << c.name;
  }
}

TEST(ServeFileRulesTest, ConfigurationFilesAreCountedByTheirBeginning) {
  struct Case {
    const char* name;
    bool found;
    PerfMonIndex counter;  // 0: none
  };
  // The lower-case kxp name still counts as KXP found, so the beginning is matched ignoring case;
  // ITLFile.tlv touches no counter.
  for (const Case& c : {Case{"kxp0011223344aa.cnf.xml", true, PERF_KXP_FOUND_COUNT},
                        Case{"gkabc.cnf", false, PERF_GK_NOT_FOUND_COUNT},
                        Case{"LDfile.bin", true, PERF_LD_FOUND_COUNT},
                        Case{"sip0011.cnf", false, PERF_SIP_NOT_FOUND_COUNT},
                        Case{"ITLFile.tlv", true, static_cast<PerfMonIndex>(0)}}) {
    SCOPED_TRACE(c.name);
    // Slot 0 is skipped, so a case whose counter is 0 expects no slot from 1 up to change.
    unsigned long before[PerfMonCache::kSlots];
    for (int i = 1; i < PerfMonCache::kSlots; ++i) {
      before[i] = PerfMonCache::present(static_cast<PerfMonIndex>(i));
    }
    updateConfigFileCounter(c.name, c.found);
    for (int i = 1; i < PerfMonCache::kSlots; ++i) {
      // Only the case's own slot may rise, and by exactly one.
      const unsigned long expected = before[i] + (i == c.counter ? 1 : 0);
      EXPECT_EQ(PerfMonCache::present(static_cast<PerfMonIndex>(i)), expected) << "slot " << i;
    }
  }
}

// A range before and after fitting: kind -1 is a suffix, -2 an open end, -3 both bounds empty, -4
// refused and 0 a closed range, as the row names show.
struct RangeCase {
  const char* name;
  bool header;
  int kind;
  long long start;
  long long end;
  // For example, a ten-byte suffix of a 100-byte file becomes 90 to 99, ten bytes; a 100-byte
  // suffix of a 50-byte file becomes 0 to 49, 50 bytes.
  int length;
  long long fittedStart;
  long long fittedEnd;
  unsigned long bytes;
  int fittedKind;
};

// clang-format off
const RangeCase kRanges[] = {
    {"NoRangeIsTheWholeFile",          false,  0,   0,    0, 100,   0,  0, 100,  0},
    {"SuffixLongerThanTheFile",        true,  -1,   0,  100,  50,   0, 49,  50, -1},
    {"SuffixOfTenBytes",               true,  -1,   0,   10, 100,  90, 99,  10, -1},
    {"OpenRangeRunsToTheEnd",          true,  -2,  10,    0, 100,  10, 99,  90, -2},
    {"ClosedRangeIsClippedToTheFile",  true,   0,  10, 5000, 100,  10, 99,  90,  0},
    {"ClosedRangeWithinTheFile",       true,   0,   5,    9, 100,   5,  9,   5,  0},
    {"FirstByteOnly",                  true,   0,   0,    0, 100,   0,  0,   1,  0},
    {"BothBoundsEmptyIsTheLastByte",   true,  -3,   0,    0, 100,  99, 99,   1, -3},
    {"StartAtTheLastByte",             true,  -2,  99,    0, 100,  99, 99,   1, -2},
    {"ClosedAtTheLastByte",            true,   0,  99,   99, 100,  99, 99,   1,  0},
    {"StartPastTheEndIsRefused",       true,   0, 200,  300, 100, 200, 99,   0, -4},
    {"StartOnePastTheEndIsRefused",    true,   0, 101,  101, 100, 101, 99,   0, -4},
    {"StartAtTheEndIsRefused",         true,  -2, 100,    0, 100, 100, 99,   0, -4},
    {"EndBeforeStartIsRefused",        true,   0,  50,   10, 100,  50, 10,   0, -4},
    {"EmptySuffixIsRefused",           true,  -1,   0,    0, 100, 100, 99,   0, -4},
    {"InvalidRangeIsRefused",          true,  -4,   0,    0, 100,   0, 0,    0, -4},
    {"AnyRangeOfAnEmptyFileIsRefused", true,  -2,   0,    0,   0,   0, -1,   0, -4},
};
// clang-format on

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

// Runs one range fitting per row of kRanges.
class RangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeTest, FitsTheRangeToTheFile) {
  const RangeCase& c = GetParam();
  FileResponseInfo answer;
  answer.fileContentLength = c.length;
  // The fourth constructor argument is always 0 here; only header, start, end and kind vary.
  answer.staticFileRange = FileRange(c.header, c.start, c.end, 0, c.kind);
  setRangeRequest(answer);
  const FileRange& r = answer.staticFileRange;
  EXPECT_EQ(r.mRangeHeaderPresent, c.header);
  EXPECT_EQ(r.mIsValidRange, c.fittedKind);
  EXPECT_EQ(r.mRangeBytes, c.bytes);
  // Without a header the positions are left unchecked; the whole file is sent, 100 bytes for a
  // 100-byte file.
  if (c.header) {
    EXPECT_EQ(r.mStartRange, c.fittedStart);
    EXPECT_EQ(r.mEndRange, c.fittedEnd);
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeTest, ::testing::ValuesIn(kRanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServeFileRulesTest, RangesOfLargeFilesUseSixtyFourBitPositions) {
  FileResponseInfo answer;
  answer.fileContentLength = 2000000000;
  // An open range near two billion: start 1999999000 runs to the last byte 1999999999, which is
  // 1000 bytes.
  answer.staticFileRange = FileRange(true, 1999999000, 0, 0, -2);
  setRangeRequest(answer);
  EXPECT_EQ(answer.staticFileRange.mEndRange, 1999999999);
  EXPECT_EQ(answer.staticFileRange.mRangeBytes, 1000u);
}

}  // namespace
}  // namespace http_test
