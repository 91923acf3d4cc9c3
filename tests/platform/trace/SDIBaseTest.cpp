// Line layouts of the trace object, mask filtering, long texts, and how file objects are
// added, replaced and removed.
#include "platform/trace/SDIBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace/SDIFile.h"
#include "platform/trace/TraceTestSupport.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::traceLines;

// Mask given to both the trace object and its files. The line cases show that error-level BUILD
// and SERVE lines pass, while a detailed-level line or a SYSTEM-category line is filtered.
constexpr SDI_SystemBitType kSettings = SDI_TFTP_BUILD | SDI_TFTP_SERVE | SDI_LEVEL_SIGNIFICANT;

class SDIBaseTest : public testing::Test {
 protected:
  // Every test starts with one open file in folder "a", listed in m_base.
  SDIBaseTest() {
    m_file = newFile("a");
    m_base.add(m_file);
  }
  SDIFile* newFile(const char* folder) {
    auto* file = new SDIFile((m_root.path() / folder).string(), "tftp", 3, 1 << 20);
    EXPECT_TRUE(file->open());
    file->setMask(kSettings);
    return file;
  }
  void setSuffix(bool yes) {
    m_base.setIncludeSuffix(yes);
    m_file->setIncludeSuffix(yes);
  }
  std::vector<std::string> lines(const char* folder = "a") {
    return traceLines(m_root.path() / folder);
  }

  qtftp::test::TempRoot m_root;
  // The fixed clock makes every time stamp "12:34:56.789", so expected lines can be spelled out.
  qtftp::test::FixedClock m_clock{qtftp::test::kNoonish};
  // Declared after the root and the clock, so it is destroyed before them: members are destroyed
  // in reverse order.
  SDIBase m_base{"test", kSettings};
  SDIFile* m_file;  // owned by m_base
};

struct LineCase {
  const char* name;
  bool suffix;
  std::function<int(SDIBase&)> call;
  const char* line;  // nullptr: nothing written
};

// clang-format off
const LineCase kLineCases[] = {
    {"Tracef", false, [](SDIBase& b) { return b.tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "n=%d", 5); }, "12:34:56.789 |n=5"},
    {"TracefSuffix", true, [](SDIBase& b) { return b.tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "x"); }, "12:34:56.789 |x|*^*^*"},
    {"TracefIntMask", false, [](SDIBase& b) { return b.tracef(0x10004, "int"); }, "12:34:56.789 |int"},
    {"TracefFilteredLevel", false, [](SDIBase& b) { return b.tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "no"); }, nullptr},
    {"TracefFilteredCategory", false, [](SDIBase& b) { return b.tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "no"); }, nullptr},
    {"TracefNullFormat", false, [](SDIBase& b) { return b.tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, nullptr); }, nullptr},
    {"Trace", false, [](SDIBase& b) { return b.trace(SDI_TFTP_SERVE | SDI_LEVEL_ERROR, "%d kept"); }, "12:34:56.789 |%d kept"},
    {"LayerSuffixEmptyTag", true, [](SDIBase& b) { return b.traceLayer("", nullptr, "KXP1", SDI_TFTP_SERVE | SDI_LEVEL_ERROR, "t"); }, "12:34:56.789 |t|*^*^KXP1"},
    {"LayerSuffixAll", true, [](SDIBase& b) { return b.traceLayer("tag", "10.0.0.1", "KXP1", 4, 0x10000, "t"); }, "12:34:56.789 |t|tag^10.0.0.1^KXP1"},
    {"LayerNoSuffix", false, [](SDIBase& b) { return b.traceLayer("tag", "a", "d", 4, 0x10000, "t"); }, "12:34:56.789 |t"},
    {"TraceString", false, [](SDIBase& b) { return b.traceString(nullptr, nullptr, nullptr, 0x80004, "s"); }, "12:34:56.789 |s"},
    {"MapTraceSuffix", true, [](SDIBase& b) { b.setMask(SDI_TFTP_ALL | SDI_LEVEL_DETAILED); return b.mapTrace("tg", "dev", "N", "V"); }, nullptr},
    {"GenLog", false, [](SDIBase& b) { return b.genLogf("g%d", 1); }, "2026/12/13 12:34:56.789|g1"},
    {"FunctionEntry", false, [](SDIBase& b) { return b.traceFunction("f", SDI_TFTP_BUILD | SDI_LEVEL_ERROR, true); }, "12:34:56.789 |Entering f"},
};
// clang-format on

TEST_F(SDIBaseTest, LinesHaveTheirLayoutAndObeyTheMasks) {
  std::vector<std::string> expected;
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    setSuffix(c.suffix);
    const int written = c.call(m_base);
    if (c.line == nullptr) {
      EXPECT_EQ(written, 0);
    } else {
      // The count is one more than the line's text. "12:34:56.789 |n=5" has 17 characters and
      // gives 18.
      EXPECT_EQ(written, static_cast<int>(std::string(c.line).size() + 1));
      expected.push_back(c.line);
    }
    // Restores the mask after each case, since MapTraceSuffix widens it and would change what the
    // later cases let through.
    m_base.setMask(kSettings);
  }
  // Filtered cases add nothing, so the file must hold exactly the expected lines in call order.
  EXPECT_EQ(lines(), expected);
}

TEST_F(SDIBaseTest, MapTraceNeedsTheDetailedLevelOfTheFileToo) {
  setSuffix(true);
  // Both masks are widened. In the line cases only the base's mask was, and mapTrace wrote
  // nothing.
  for (SDI* sdi : {static_cast<SDI*>(&m_base), static_cast<SDI*>(m_file)}) {
    sdi->setMask(SDI_TFTP_ALL | SDI_LEVEL_DETAILED);
  }
  EXPECT_GT(m_base.mapTrace("tg", "dev", "N", "V"), 0);
  // Null arguments give empty names and a "*" for each empty suffix field.
  EXPECT_GT(m_base.mapTrace(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"12:34:56.789 |<MN::N><MV::V>|tg^*^dev",
                                               "12:34:56.789 |<MN::><MV::>|*^*^*"}));
}

TEST_F(SDIBaseTest, BigTraceWritesALongTextAsSeveralLines) {
  const std::string text(12000, 'b');
  EXPECT_GT(m_base.bigTrace(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, text.c_str()), 12000);
  std::string joined;
  for (const auto& line : lines()) {
    // Each line is cut after its 14-character prefix "12:34:56.789 |", so joining the bodies must
    // rebuild the 12000-character text.
    joined += line.substr(14);
  }
  EXPECT_EQ(joined, text);
  EXPECT_GT(lines().size(), 2u);
}

TEST_F(SDIBaseTest, AddingAFileObjectReplacesAndClosesTheListedOne) {
  SDIFile* second = newFile("b");
  // The new file takes the old one's place, so there is still one entry. The old folder stays
  // empty.
  EXPECT_EQ(m_base.add(second), second);
  EXPECT_EQ(m_base.entries(), 1);
  EXPECT_EQ(m_base.get(0), second);
  m_base.tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "to b");
  EXPECT_TRUE(lines("a").empty());
  EXPECT_EQ(lines("b"), std::vector<std::string>{"12:34:56.789 |to b"});
  EXPECT_EQ(m_base.remove(second), nullptr);  // closed and deleted
  EXPECT_EQ(m_base.entries(), 0);
  // With no file listed, a line that passes the mask writes nothing and returns 0.
  EXPECT_EQ(m_base.tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "nowhere"), 0);
}

TEST_F(SDIBaseTest, CompositeAddUnlistsTheOldFileObjectButLeavesItToTheReplacer) {
  SDIFile* second = newFile("b");
  // The qualified call skips SDIBase's own add. The old file is unlisted but stays open and
  // unowned, so the test writes to it and deletes it itself.
  EXPECT_EQ(m_base.SDIComposite::add(second), second);
  EXPECT_EQ(m_base.entries(), 1);
  EXPECT_EQ(m_base.get(0), second);
  fastGettimeofday time(true);
  // 18 bytes: 14 blanks, "old" and the newline. The written line shows the blanks taken by the
  // 14-character time prefix.
  EXPECT_GT(m_file->prefabricated_trace("              old\n", 18, time), 0);  // still open
  delete m_file;
  EXPECT_EQ(lines("a"), std::vector<std::string>{"12:34:56.789 |old"});
}

TEST_F(SDIBaseTest, CompositeListsOtherSinksOnceAndHandsThemBack) {
  auto plain = std::make_unique<SDI>();
  EXPECT_EQ(m_base.add(plain.get()), plain.get());
  // Adding the same sink again does not list it twice: the 2 entries are the file and this sink.
  EXPECT_EQ(m_base.add(plain.get()), plain.get());
  EXPECT_EQ(m_base.entries(), 2);
  // An index past the last entry gives nullptr.
  EXPECT_EQ(m_base.get(2), nullptr);
  // Unlike a file (see remove above), another sink is handed back and stays owned by the caller.
  EXPECT_EQ(m_base.remove(plain.get()), plain.get());
  // removeFirst hands back the file without deleting it, so the test must delete it.
  EXPECT_EQ(m_base.removeFirst(), m_file);
  delete m_file;
  EXPECT_EQ(m_base.entries(), 0);
  EXPECT_FALSE(m_base.deleteAllSDIWithSelf(false));
}

TEST_F(SDIBaseTest, WillTraceFunctionAsksTheSettings) {
  // The tag may be null. This form takes category and level in one mask, the two-argument form
  // below takes them apart.
  EXPECT_TRUE(m_base.willTraceFunction(nullptr, SDI_TFTP_BUILD | SDI_LEVEL_ERROR));
  EXPECT_FALSE(m_base.willTraceFunction("tag", SDI_TFTP_BUILD | SDI_LEVEL_DETAILED));
  EXPECT_TRUE(m_base.willTraceFunction(nullptr, SDI_TFTP_SERVE, SDI_LEVEL_SIGNIFICANT));
  EXPECT_FALSE(m_base.willTraceFunction(nullptr, SDI_TFTP_SYSTEM, SDI_LEVEL_ERROR));
  EXPECT_FALSE(m_base.supportsDirectOutput());
  EXPECT_FALSE(m_base.isForFileDirect());
}

TEST_F(SDIBaseTest, ReplacingTheFileWhileThreadsTraceLosesNoLine) {
  constexpr int kThreads = 3;
  constexpr int kLines = 400;
  constexpr int kReplacements = 20;
  std::vector<std::thread> tracers;
  for (int t = 0; t < kThreads; ++t) {
    tracers.emplace_back([this] {
      for (int i = 0; i < kLines; ++i) {
        m_base.tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "line %d", i);
      }
    });
  }
  for (int r = 0; r < kReplacements; ++r) {
    // Each add replaces and closes the listed file while the three threads keep tracing into
    // m_base.
    m_base.add(newFile(("r" + std::to_string(r)).c_str()));
  }
  for (auto& tracer : tracers) {
    tracer.join();
  }
  std::size_t total = lines("a").size();
  for (int r = 0; r < kReplacements; ++r) {
    total += lines(("r" + std::to_string(r)).c_str()).size();
  }
  // 3 threads of 400 lines: all 1200 lines must be found across folder "a" and the 20 replacement
  // folders.
  EXPECT_EQ(total, static_cast<std::size_t>(kThreads * kLines));
}

}  // namespace
