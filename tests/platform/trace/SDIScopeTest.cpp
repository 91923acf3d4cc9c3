// The scope tracer writes entry and exit lines only when the level is on; the free tracef
// reaches the object installed as instance 0.
#include "platform/trace/SDIScope.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/trace/SDIFile.h"
#include "platform/trace/SDIGOFSingleton.h"
#include "platform/trace/SDITrace.h"
#include "platform/trace/TraceTestSupport.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::traceLines;

// settings is the mask given to both the trace object and its file. written says whether the
// scope's entry and exit lines appear.
struct ScopeCase {
  const char* name;
  SDI_SystemBitType settings;
  SDI_SystemBitType component;
  bool written;
};

void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.name; }

class SDIScopeTest : public testing::TestWithParam<ScopeCase> {
 protected:
  // Gives instance 0 and a new file in the temporary root the same mask, then hands the file to
  // instance 0, so its lines land where traceLines reads them.
  void configure(SDI_SystemBitType settings) {
    SDIBase* trace = SDIGOFSingleton<SDIBase>::instance(SDI_CIID_APP);
    auto* file = new SDIFile(m_root.path().string(), "app", 2, 1 << 20);
    ASSERT_TRUE(file->open());
    for (SDI* sink : {static_cast<SDI*>(trace), static_cast<SDI*>(file)}) {
      sink->setMask(settings);
    }
    trace->add(file);  // owned by the trace object
  }

  qtftp::test::TempRoot m_root;
  qtftp::test::FixedClock m_clock{qtftp::test::kNoonish};
};

TEST_P(SDIScopeTest, WritesEntryAndExitOnlyWhenTheLevelIsOn) {
  const ScopeCase& c = GetParam();
  configure(c.settings);
  {
    // The block ends the scope, so its Leaving line is written before the files are read.
    SDIScope scope("TFTPServer::serve", c.component);
    tracef(SDI_TFTP_SERVE | SDI_LEVEL_ERROR, "inside %d", 1);
  }
  std::vector<std::string> expected;
  if (c.written) {
    expected.push_back("12:34:56.789 |Entering TFTPServer::serve");
  }
  // The error-level line needs only its category: SignificantOnly still writes it without entry
  // and exit lines, while OtherComponent writes nothing.
  if (SDI::userMaskPart(c.settings) & SDI_TFTP_SERVE) {
    expected.push_back("12:34:56.789 |inside 1");
  }
  if (c.written) {
    expected.push_back("12:34:56.789 |Leaving TFTPServer::serve");
  }
  EXPECT_EQ(traceLines(m_root.path()), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Settings, SDIScopeTest, testing::Values(
    ScopeCase{"EntryExitOn", SDI_TFTP_SERVE | SDI_LEVEL_ENTRY_EXIT, SDI_TFTP_SERVE, true},
    ScopeCase{"DetailedIncludesEntryExit", SDI_TFTP_ALL | SDI_LEVEL_DETAILED, SDI_TFTP_SERVE, true},
    ScopeCase{"SignificantOnly", SDI_TFTP_SERVE | SDI_LEVEL_SIGNIFICANT, SDI_TFTP_SERVE, false},
    ScopeCase{"OtherComponent", SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, SDI_TFTP_SERVE, false}),
    qtftp::test::CaseName());
// clang-format on

// An installed trace object (the runtime's interceptor in the service) gets the free tracef.
class CapturingBase : public SDIBase {
 public:
  CapturingBase() : SDIBase(nullptr, 0) {}
  // Records the mask in decimal and the text formatted into at most 256 bytes, instead of writing
  // a trace line.
  int tracef(SDI_SystemBitType mask, const char* format, ...) override {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    lines.push_back(std::to_string(mask) + ":" + text);
    return 1;
  }
  using SDIBase::tracef;
  std::vector<std::string> lines;
};

TEST(SDITraceTest, FreeTracefFormatsAndCallsTheInstalledInstanceZero) {
  auto capture = std::make_unique<CapturingBase>();
  CapturingBase* raw = capture.get();
  SDIGOFSingleton<SDIBase>::install(SDI_CIID_APP, std::move(capture));
  EXPECT_EQ(tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "file %s size %d", "a.cnf", 10), 1);
  // A null format returns 0 without reaching the override, so only the first call is recorded.
  EXPECT_EQ(tracef(SDI_TFTP_BUILD, nullptr), 0);
  EXPECT_EQ(raw->lines, std::vector<std::string>{"65538:file a.cnf size 10"});
}

}  // namespace
