// The counter library's trace: sink registry and routing, the level switch, and the standalone
// trace file with its line format and its size bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "perfmon/FileTrace.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIUtil.h"
#include "tests/perfmon/StoreFixture.h"

namespace perfmon {
namespace {

// Collects each text the sink receives, in order, and ignores the level.
class RecordingSink : public ITrace {
 public:
  void trace(int, const char* text) override { lines.emplace_back(text); }
  std::vector<std::string> lines;
};

class TraceTest : public ::testing::Test {
 protected:
  // The registry is a process-wide singleton, so each test removes its sinks, which live on the
  // test's stack. The switches go back to trace on, detailed off and standalone file off, as the
  // tests use the three arguments.
  void TearDown() override {
    CPITraceBase::instance().RemoveAllITraceObjs();
    CPITraceBase::instance().setSwitches(true, false, false);
  }
  CPITraceBase& registry() { return CPITraceBase::instance(); }
};

TEST_F(TraceTest, OneSinkGetsEveryTextAndDetailedTextsOnlyWhenSwitchedOn) {
  RecordingSink sink;
  registry().AddITraceObjWithAsssociatedName(L"A", &sink, true);
  // A wide format is narrowed before it reaches the sink, so L"w%ls" with L"2" arrives as "w2".
  // The detailed text is dropped while the second switch is off.
  PI_TRACE(PI_TRACE_LEVEL_ERROR, "n%d", 1);
  PI_TRACE(PI_TRACE_LEVEL_ARBITRARY, L"w%ls", L"2");
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, "held back");
  registry().setSwitches(true, true, false);
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, "detail");
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"n1", "w2", "detail"}));

  // Texts are cut at 1023 characters.
  PI_TRACE(PI_TRACE_LEVEL_ERROR, "%s", std::string(2000, 'x').c_str());
  // 2000 characters are cut to 1023, for narrow, wide and debug_trace texts alike.
  EXPECT_EQ(sink.lines.back().size(), 1023u);
  PI_TRACE(PI_TRACE_LEVEL_ERROR, L"%ls", std::wstring(2000, L'w').c_str());
  EXPECT_EQ(sink.lines.back(), std::string(1023, 'w'));
  debug_trace("%s", std::string(2000, 'y').c_str());
  EXPECT_EQ(sink.lines.back(), std::string(1023, 'y'));
}

TEST_F(TraceTest, WithTwoCategoriesATextGoesToTheSinkOfTheCallingThread) {
  RecordingSink a;
  RecordingSink b;
  registry().AddITraceObjWithAsssociatedName(L"A", &a, true);
  registry().AddITraceObjWithAsssociatedName(L"B", &b, true);
  // With both thread ids cleared, a text from a thread bound to neither category reaches no sink,
  // as "for nobody" shows.
  registry().UpdateITraceObjWithNullTid(L"A");
  registry().UpdateITraceObjWithNullTid(L"B");
  // The binding is made inside the thread because UpdateITraceObjWithCurrentTid records the
  // calling thread.
  std::thread([&] {
    registry().UpdateITraceObjWithCurrentTid(L"B");
    PI_TRACE(PI_TRACE_LEVEL_ERROR, "for b");
    registry().UpdateITraceObjWithNullTid(L"B");
    PI_TRACE(PI_TRACE_LEVEL_ERROR, "for nobody");
  }).join();
  EXPECT_TRUE(a.lines.empty());
  EXPECT_EQ(b.lines, (std::vector<std::string>{"for b"}));
}

TEST_F(TraceTest, RegisteringAgainKeepsTheEntryAndItsMutex) {
  RecordingSink first;
  RecordingSink second;
  registry().AddITraceObjWithAsssociatedName(L"A", &first, true);
  std::recursive_mutex* before = nullptr;
  registry().GetITraceObjMutexWithAsssociatedName(L"A", before);
  // Registering A again swaps in the new sink but keeps the entry, its mutex and the count of one.
  registry().AddITraceObjWithAsssociatedName(L"A", &second, true);
  std::recursive_mutex* after = nullptr;
  registry().GetITraceObjMutexWithAsssociatedName(L"A", after);
  EXPECT_EQ(before, after);
  EXPECT_EQ(registry().numOfSinks(), 1);
  EXPECT_EQ(registry().defaultSink(), &second);
  // Unknown names give -1 both on remove and on tid lookup; removing by pointer also clears the
  // default sink.
  EXPECT_EQ(registry().RemoveITraceObjWithAsssociatedName(L"missing"), -1);
  pid_t tid = 0;
  EXPECT_EQ(registry().GetITraceObjTidWithAsssociatedName(L"missing", tid), -1);
  EXPECT_EQ(registry().RemoveITraceObjWithPointer(&second), 0);
  EXPECT_EQ(registry().defaultSink(), nullptr);
}

TEST_F(TraceTest, TheStandaloneFileTakesTimedLinesAndStaysBounded) {
  qtftp::test::StoreRoot root;
  ::unsetenv("TMPDIR");  // the platform's /tmp, under the test's root
  // Only the third switch is on, the standalone file, so no sink is involved.
  registry().setSwitches(true, false, true);
  PI_TRACE(PI_TRACE_LEVEL_ERROR, "narrow %d", 1);
  PI_TRACE(PI_TRACE_LEVEL_ERROR, L"wide %ls", L"two");
  // The path is known only once the first line has opened the file.
  const std::string path = FileTrace::instance().currentPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.rfind((root.path() / "tmp" / "PIFileTrace_").string(), 0), 0u) << path;
  EXPECT_TRUE(std::regex_search(
      path, std::regex(R"(PIFileTrace_\d{4}-\d\d-\d\d\.\d\d\.\d\d\.\d\d_\d{5,}\.txt$)")));
  // Each line is in the file once traced, not held back for a later flush.
  std::ifstream written(path);
  const std::string text{std::istreambuf_iterator<char>(written), {}};
  // Two newlines show that both lines reached the file at once.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;

  const std::string line(1000, 'z');
  // With the 4 MiB bound this is 4194 + 200 = 4394 lines of just over 1000 bytes each, about 4.4
  // MB. That is more than one file holds but less than two, so the file rotates once and .old
  // starts with the first two lines.
  const unsigned long lines = FileTrace::kMaxFileBytes / 1000 + 200;
  for (unsigned long i = 0; i < lines; ++i) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, "%s", line.c_str());
  }
  const auto size = std::filesystem::file_size(path);
  EXPECT_LE(size, FileTrace::kMaxFileBytes);
  ASSERT_TRUE(std::filesystem::exists(path + ".old"));
  EXPECT_LE(std::filesystem::file_size(path + ".old"), FileTrace::kMaxFileBytes);

  std::ifstream old(path + ".old");
  std::string first, second;
  std::getline(old, first);
  std::getline(old, second);
  // Each line begins with the time of day and its fraction, followed by ": ".
  EXPECT_TRUE(std::regex_match(first, std::regex(R"(\d\d:\d\d:\d\d_\d{3,6}: narrow 1)"))) << first;
  EXPECT_TRUE(std::regex_match(second, std::regex(R"(\d\d:\d\d:\d\d\.\d{3,6}: wide two)")))
      << second;
}

// A line is cut to 1023 characters and its newline, so that 4096 of them fill the file's
// 4 MiB exactly: the file takes them all, and the next line starts a new file.
TEST_F(TraceTest, TheStandaloneFileTakesLinesUpToItsBoundExactly) {
  qtftp::test::StoreRoot root;
  ::unsetenv("TMPDIR");
  registry().setSwitches(true, false, true);
  const std::string text(2000, 'y');
  constexpr unsigned long kLine = 1024;
  // 4194304 / 1024 = 4096 lines, each 1023 characters plus the newline.
  for (unsigned long i = 0; i < FileTrace::kMaxFileBytes / kLine; ++i) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, "%s", text.c_str());
  }
  const std::string path = FileTrace::instance().currentPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::file_size(path), FileTrace::kMaxFileBytes);
  EXPECT_FALSE(std::filesystem::exists(path + ".old"));
  // A file at exactly the bound is kept; only the next line moves it to .old and starts a new file
  // holding just that line.
  PI_TRACE(PI_TRACE_LEVEL_ERROR, "%s", text.c_str());
  ASSERT_TRUE(std::filesystem::exists(path + ".old"));
  EXPECT_EQ(std::filesystem::file_size(path + ".old"), FileTrace::kMaxFileBytes);
  EXPECT_EQ(std::filesystem::file_size(path), kLine);
}

// The file takes every level up to the detailed one (0x400000), in both text widths; a level
// above it reaches the sink only.
TEST_F(TraceTest, TheStandaloneFileTakesLevelsUpToDetailed) {
  qtftp::test::StoreRoot root;
  ::unsetenv("TMPDIR");
  RecordingSink sink;
  registry().AddITraceObjWithAsssociatedName(L"A", &sink, true);
  registry().setSwitches(true, true, true);
  // Twice the detailed level, so it lies above it.
  const int above = PI_TRACE_LEVEL_DETAILED * 2;
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, "narrow at");
  PI_TRACE(PI_TRACE_LEVEL_DETAILED, L"wide %ls", L"at");
  PI_TRACE(above, "narrow above");
  PI_TRACE(above, L"wide %ls", L"above");
  EXPECT_EQ(sink.lines,
            (std::vector<std::string>{"narrow at", "wide at", "narrow above", "wide above"}));
  std::ifstream written(FileTrace::instance().currentPath());
  std::vector<std::string> texts;
  for (std::string line; std::getline(written, line);) {
    // Drops the time prefix. The first ": " follows the fraction, because the colons inside the
    // time have no space after them.
    texts.push_back(line.substr(line.find(": ") + 2));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"narrow at", "wide at"}));
}

TEST_F(TraceTest, NoSinkAndNoFileMeansNoOutput) {
  qtftp::test::StoreRoot root;
  ::unsetenv("TMPDIR");
  PI_TRACE(PI_TRACE_LEVEL_ERROR, "dropped");
  // With the file switch off and no sink registered, nothing is created in tmp.
  EXPECT_TRUE(std::filesystem::is_empty(root.path() / "tmp"));
}

}  // namespace
}  // namespace perfmon
