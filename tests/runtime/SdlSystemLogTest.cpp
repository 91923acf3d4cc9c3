// The signal-trace log with real files in a temporary folder: file numbering and the index
// file, rotation by lines, bytes and local midnight, statistics lines, dropping, sub-numbered
// application lines, the cleaning header, and the trace operations' line bodies.
#include "runtime/SdlSystemLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "RuntimeFixture.h"
#include "platform/trace/fastGettimeofday.h"
#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "support/TempRoot.h"

namespace runtime_test {
namespace {

namespace fs = std::filesystem;

// The log's clock: seconds set by the test.
std::atomic<long> gNow{0};
// Seconds come from gNow, which tests move forward, and microseconds stay at 500000, so the log's
// time changes only in whole-second steps.
timeval fakeClock() { return timeval{gNow.load(), 500000}; }

// Local midnight of an arbitrary day, so that tests do not depend on the machine's zone.
long localMidnight() {
  // tm_mon counts from 0, and tm_isdst of -1 lets mktime decide whether summer time applies, so
  // the result is 00:00 local time on that day in any zone.
  std::tm day{};
  day.tm_year = 2026 - 1900;
  day.tm_mon = 5;
  day.tm_mday = 10;
  day.tm_isdst = -1;
  return static_cast<long>(std::mktime(&day));
}

// getline drops each '\n', so a line's size here is one less than the bytes it takes in the file;
// tests that count bytes add the 1 back.
std::vector<std::string> readLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test starts one hour after local midnight on the fake clock. The log runs as node 1,
// application 600, "TFTP", with every trace type on and a set of ten files. Its files land in a
// fresh "trace" folder under the temporary root and are named from the node and application
// numbers.
class SdlSystemLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hour keeps the first lines clear of the midnight rotation until a test moves gNow
    // itself.
    gNow = localMidnight() + 3600;
    // The log takes its time through fastGettimeofday, so every line time comes from fakeClock;
    // TearDown removes the hook.
    fastGettimeofday::setClock(&fakeClock);
    folder = root.path() / "trace";
    SdlService::myNodeId = 1;
    SdlService::myAppId = 600;
    SdlService::myAppName = "TFTP";
    SdlService::traceFilePath((folder.string() + "/").c_str(), nullptr);
    SdlService::mTraceFlag = 1;
    SdlService::mTraceTypeFlags = 0xFFFFFFFFu;
    // Ten files in the set: once the index names file 10, the next file is number 1 again, as the
    // test with five files shows.
    SdlService::mTraceNumberFiles = 10;
  }
  void TearDown() override { fastGettimeofday::setClock(nullptr); }

  // init() starts the writer and queues the file header; before it, lines only pile up in the pool
  // of `buffers` buffers.
  SdlSystemLog& start(unsigned buffers = 100) {
    log = std::make_unique<SdlSystemLog>(buffers, 500);
    log->init();
    return *log;
  }
  void app(const std::string& text) { log->appTracef(nullptr, text.c_str(), nullptr, false); }
  // Writes the stop line and waits for the writer to end after it.
  void drain() {
    // ASSERT_TRUE inside a helper only leaves this helper; the calling test goes on after a
    // timeout and fails on its own checks.
    log->sdlAppStopped(nullptr);
    ASSERT_TRUE(waitUntil([&] { return !log->writerRunning(); }));
  }
  // The number is padded to six digits, e.g. n = 4 gives SDL001_600_000004.txt.
  fs::path file(int n) const {
    char name[64];
    std::snprintf(name, sizeof name, "SDL001_600_%06d.txt", n);
    return folder / name;
  }
  fs::path index() const { return folder / "SDL001_600.index"; }
  // Two lines of 16 zero-padded digits: the current file number, then the byte limit. For example,
  // (1, 409600) gives "0000000000000001\n0000000000409600\n".
  std::string indexText(unsigned current, unsigned long bytes) const {
    char text[64];
    std::snprintf(text, sizeof text, "%016u\n%016lu\n", current, bytes);
    return text;
  }

  qtftp::test::TempRoot root;
  fs::path folder;
  std::unique_ptr<SdlSystemLog> log;
};

TEST_F(SdlSystemLogTest, AFreshFolderStartsWithFileOneAndAnIndex) {
  start();
  app("first");
  drain();
  std::vector<std::string> lines = readLines(file(1));
  ASSERT_GE(lines.size(), 4u);
  // The first 14 characters hold the sequence number with its ".000" sub-number and a bar; the
  // next 13 hold the time, and the type column starts at offset 27.
  EXPECT_EQ(lines[0].substr(0, 14), "00000001.000 |");
  EXPECT_EQ(lines[0].substr(27, 15), "|FileHead |UTC:");
  EXPECT_NE(lines[0].find(", AppName: TFTP, AppId: 600, AppNodeId: 1, AppVersion: "),
            std::string::npos);
  EXPECT_NE(lines[0].find(", FileNumber: 1, TraceVer: 3.0"), std::string::npos);
  // The expected text reuses the line's own first 27 characters, so only the type column is
  // checked here; the time is not fixed.
  EXPECT_EQ(lines[1].substr(0, 38),
            lines[1].substr(0, 14) + lines[1].substr(14, 13) + "|AppStart |");
  EXPECT_EQ(lines[2].substr(0, 14), "00000003.000 |");
  EXPECT_EQ(lines[2].substr(27), "|AppInfo  |first");
  EXPECT_EQ(lines[3].substr(27), "|AppStop  |Application Stopped");
  // Both limits 0: the byte limit becomes 409,600.
  EXPECT_EQ(readAll(index()), indexText(1, 409600));
}

TEST_F(SdlSystemLogTest, AnIndexAtTheLastFileRestartsTheSetAtOneAndTruncatesIt) {
  SdlService::mTraceNumberFiles = 5;
  fs::create_directories(folder);
  // The index names the last file of a five-file set, so the next file wraps to number 1, which is
  // emptied, while file 5 stays as it was.
  std::ofstream(index()) << indexText(5, 409600);
  std::ofstream(file(1)) << "old content of file one\n";
  std::ofstream(file(5)) << "file five\n";
  start();
  drain();
  EXPECT_EQ(readAll(index()), indexText(1, 409600));
  EXPECT_EQ(readAll(file(1)).find("old content"), std::string::npos);
  EXPECT_EQ(readAll(file(5)), "file five\n");
}

TEST_F(SdlSystemLogTest, ASecondFolderDecidesWhereTheSetContinues) {
  const fs::path ramfs = root.path() / "ramfs";
  fs::create_directories(ramfs);
  // The second folder's index says file 3, so the set continues at 4.
  std::ofstream(ramfs / "SDL001_600.index") << indexText(3, 409600);
  // The second folder is only taken together with a change of the trace folder.
  SdlService::traceFilePath((root.path().string() + "/other/").c_str(), nullptr);
  SdlService::traceFilePath((folder.string() + "/").c_str(), (ramfs.string() + "/").c_str());
  fs::create_directories(folder);
  start();
  drain();
  // The index and the files are written in the trace folder, continuing from the second one.
  EXPECT_TRUE(fs::exists(file(4)));
  EXPECT_EQ(readAll(index()), indexText(4, 409600));
  // The second folder's index is only read, never rewritten.
  EXPECT_EQ(readAll(ramfs / "SDL001_600.index"), indexText(3, 409600));
}

TEST_F(SdlSystemLogTest, ALineLimitRotatesThroughTheSet) {
  SdlService::mTraceMaxNumberLines = 100;
  SdlService::mTraceMaxNumberBytes = 0;
  SdlService::mTraceNumberFiles = 3;
  start();
  // With the header and the start line: files of 100, 100, 100 and 100 lines, the fourth
  // reusing number 1.
  for (int i = 0; i < 350; ++i) {
    app("line " + std::to_string(i));
  }
  drain();
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    std::vector<std::string> lines = readLines(file(n));
    ASSERT_FALSE(lines.empty());
    // Offset 28 skips the bar before the type column, which is nine characters wide.
    EXPECT_EQ(lines[0].substr(28, 9), "FileHead ");
    EXPECT_LE(lines.size(), 100u);
  }
  EXPECT_EQ(readLines(file(2)).size(), 100u);
  EXPECT_EQ(readLines(file(3)).size(), 100u);
  // The current file is number 1 again, holding the last lines.
  EXPECT_EQ(readAll(index()), indexText(1, 0));
  EXPECT_NE(readAll(file(1)).find("|line 349"), std::string::npos);
  // The header keeps counting across the set (4) while the file name wraps back to 1.
  EXPECT_NE(readAll(file(1)).find("FileNumber: 4,"), std::string::npos);
  EXPECT_FALSE(fs::exists(file(4)));
}

TEST_F(SdlSystemLogTest, AByteLimitKeepsEveryFileBelowIt) {
  SdlService::mTraceMaxNumberLines = 0;
  SdlService::mTraceMaxNumberBytes = 3000;
  SdlService::mTraceNumberFiles = 20;
  start();
  for (int i = 0; i < 100; ++i) {
    app("a line of some length " + std::to_string(i));
  }
  drain();
  int files = 0;
  // Files are counted from 1 while they exist in an unbroken run; twenty files leave room for the
  // whole run without a wrap.
  for (int n = 1; fs::exists(file(n)); ++n, ++files) {
    SCOPED_TRACE(n);
    EXPECT_LT(fs::file_size(file(n)), 3000u);
    EXPECT_EQ(readLines(file(n))[0].substr(28, 9), "FileHead ");
  }
  EXPECT_GT(files, 1);
  EXPECT_EQ(readAll(index()), indexText(static_cast<unsigned>(files), 3000));
}

// A line that brings a file's count to the byte limit exactly starts the next file. The log
// counts each line with the NUL that ends it in its buffer. A first set, with no limit in
// reach, gives the head lines and one line; the second set's limit is their count and two
// lines'.
TEST_F(SdlSystemLogTest, TheLineThatReachesTheByteLimitStartsTheNextFile) {
  SdlService::mTraceMaxNumberLines = 0;
  SdlService::mTraceNumberFiles = 20;
  const auto writeSet = [&](unsigned long limit) {
    SdlService::mTraceMaxNumberBytes = limit;
    start();
    for (int i = 0; i < 3; ++i) {
      app("a line of one length");
    }
    drain();
  };
  writeSet(1000000);
  std::size_t head = 0;
  std::size_t headLines = 0;
  std::vector<std::size_t> lines;
  for (const std::string& line : readLines(file(1))) {
    if (line.find("a line of one length") != std::string::npos) {
      // The +1 restores the newline that getline removed, giving each line's bytes in the file.
      lines.push_back(line.size() + 1);
    } else if (lines.empty()) {
      // Bytes before the first application line, that is, the header and the start line.
      head += line.size() + 1;
      ++headLines;
    }
  }
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(lines[0], lines[1]);
  // Removing the folder also removes the index, so the second set starts again at file 1.
  fs::remove_all(folder);

  // The limit is each head byte plus one NUL per head line, plus two lines with their NULs. For
  // example, 300 head bytes in 3 lines and 60-byte lines give 300 + 3 + 2 * 61 = 425. After the
  // first line the count is 364; the second line makes it exactly 425 and goes to file 2.
  writeSet(head + headLines + 2 * (lines[0] + 1));
  EXPECT_EQ(fs::file_size(file(1)), head + lines[0]);
  ASSERT_TRUE(fs::exists(file(2)));
  EXPECT_EQ(readLines(file(2))[0].substr(28, 9), "FileHead ");
  EXPECT_NE(readAll(file(2)).find("a line of one length"), std::string::npos);
}

TEST_F(SdlSystemLogTest, TheFirstLineAfterLocalMidnightStartsANewFile) {
  SdlService::mTraceMaxNumberBytes = 1000000;
  // Two seconds before midnight, so the header and the first line fall on the earlier day.
  gNow = localMidnight() - 2;
  start();
  app("before midnight");
  gNow = localMidnight() + 1;
  app("after midnight");
  drain();
  EXPECT_NE(readAll(file(1)).find("before midnight"), std::string::npos);
  std::vector<std::string> second = readLines(file(2));
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ(second[0].substr(28, 9), "FileHead ");
  // In the new file, the application line comes straight after the header.
  EXPECT_NE(second[1].find("after midnight"), std::string::npos);
}

TEST_F(SdlSystemLogTest, AStatisticsLineFollowsTheFirstLineAfterFiveSeconds) {
  start();
  app("early");
  // At five seconds nothing is written yet; the line at six seconds brings the single statistics
  // line, with Period 6s.
  gNow = gNow + 5;
  app("five seconds later");
  gNow = gNow + 1;
  app("six seconds later");
  drain();
  std::vector<std::string> lines = readLines(file(1));
  std::vector<std::string> stats;
  for (const std::string& line : lines) {
    if (line.substr(28, 9) == "SdlStat  ") {
      // Offset 38 skips the sequence, time and type columns, leaving the body.
      stats.push_back(line.substr(38));
    }
  }
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].rfind("Period: 6s #Lines: ", 0), 0u) << stats[0];
  EXPECT_NE(stats[0].find(" Total Number of Buffers: 100 Free LWM: "), std::string::npos);
  // With nothing dropped, the statistics line has no drop field.
  EXPECT_EQ(stats[0].find("#DropTraceLines"), std::string::npos);
}

TEST_F(SdlSystemLogTest, WithDroppingAllowedAFullPoolDropsAndTheStatisticsCountIt) {
  ::setenv("SDLLOG_ALLOW_DROP_TRACE", "", 1);
  // No writer yet: lines pile up until the pool is used up.
  log = std::make_unique<SdlSystemLog>(6, 500);
  int written = 0;
  for (int i = 0; i < 10; ++i) {
    // appTracef returns 1 for a line it queued and 0 for one it dropped.
    written += log->appTracef(nullptr, "pile", nullptr, false);
  }
  ::unsetenv("SDLLOG_ALLOW_DROP_TRACE");
  EXPECT_GE(written, 1);
  EXPECT_EQ(log->numDroppedTraces(), 10 - written);
  // The writer frees the pool; the next statistics line reports the drops. The piled-up lines
  // are in file 1, the header of init() opens file 2.
  log->init();
  // Ten seconds later, the next line is followed by a statistics line that carries the drop count.
  gNow = gNow + 10;
  app("after");
  drain();
  const std::string all = readAll(file(2));
  EXPECT_NE(all.find("#DropTraceLines: " + std::to_string(10 - written)), std::string::npos) << all;
}

TEST_F(SdlSystemLogTest, WithoutDroppingEveryLineWaitsForABufferAndIsWritten) {
  SdlService::mTraceMaxNumberBytes = 10000000;
  // Only two buffers for 300 lines: each call waits until the writer frees one.
  start(2);
  for (int i = 0; i < 300; ++i) {
    app("waited " + std::to_string(i));
  }
  drain();
  EXPECT_EQ(log->numDroppedTraces(), 0);
  const std::string all = readAll(file(1));
  for (int i = 0; i < 300; ++i) {
    // The trailing "\n" makes the match exact, so "waited 1" cannot be found inside "waited 10".
    ASSERT_NE(all.find("|waited " + std::to_string(i) + "\n"), std::string::npos) << i;
  }
}

TEST_F(SdlSystemLogTest, ACleaningHeaderEmptiesTheTraceFolderAndRestartsAtOne) {
  SdlService::mTraceNumberFiles = 10;
  start();
  for (int i = 0; i < 3; ++i) {
    unsigned long sub = 0;
    // Each plain header opens the next file, so after init()'s file 1 these make files 2, 3 and 4.
    log->enqueueTraceLine(log->formatFileHeader(false), 0, sub);
  }
  ASSERT_TRUE(waitUntil([&] { return fs::exists(file(4)); }));
  std::ofstream(folder / "not-a-trace-file.txt") << "x";
  fs::create_directories(folder / "sub");
  std::ofstream(folder / "sub" / "kept.txt") << "x";
  std::ofstream(root.path() / "outside.txt") << "x";
  unsigned long sub = 0;
  // The cleaning header removes the plain files in the trace folder but leaves subfolders and
  // anything outside. The set restarts at file 1, while the header keeps counting (FileNumber 5).
  log->enqueueTraceLine(log->formatFileHeader(true), 0, sub);
  drain();
  EXPECT_FALSE(fs::exists(folder / "not-a-trace-file.txt"));
  EXPECT_FALSE(fs::exists(file(2)));
  EXPECT_FALSE(fs::exists(file(4)));
  EXPECT_TRUE(fs::exists(folder / "sub" / "kept.txt"));
  EXPECT_TRUE(fs::exists(root.path() / "outside.txt"));
  EXPECT_EQ(readAll(index()), indexText(1, 409600));
  EXPECT_NE(readAll(file(1)).find("FileNumber: 5,"), std::string::npos);
}

TEST_F(SdlSystemLogTest, ARootTraceFolderIsNeverCleaned) {
  // A folder of "/" given outright: the cleaning must refuse it. File writes are off so that
  // nothing is opened at the root either.
  ::setenv("SDLLOG_DISABLE_FILE_WRITE", "", 1);
  fs::create_directories(folder);
  std::ofstream(folder / "survivor") << "x";
  SdlService::traceFilePath((folder.string() + "/").c_str(), nullptr);
  // The second call makes "/" the trace folder itself; the first only gives it a real folder to
  // replace.
  SdlService::traceFilePath("/", nullptr);
  start();
  unsigned long sub = 0;
  log->enqueueTraceLine(log->formatFileHeader(true), 0, sub);
  drain();
  ::unsetenv("SDLLOG_DISABLE_FILE_WRITE");
  EXPECT_TRUE(fs::exists(folder / "survivor"));
  // With file writes off, no index is written in the folder either.
  EXPECT_FALSE(fs::exists(index()));
}

TEST_F(SdlSystemLogTest, DisabledTracingWritesNothing) {
  ::setenv("SDLLOG_DISABLE", "", 1);
  start();
  app("invisible");
  log->sdlErrorTrace("invisible", nullptr, nullptr);
  EXPECT_EQ(log->formatFileHeader(false), nullptr);
  ::unsetenv("SDLLOG_DISABLE");
  EXPECT_FALSE(fs::exists(folder));
  // The flag is static and stays set after the variable is removed, so it is cleared here for the
  // tests that follow.
  SdlSystemLog::mDisableTrace = 0;
}

TEST_F(SdlSystemLogTest, QueuesAreEmptyBeforeInitAndAfterTheWriterEnds) {
  log = std::make_unique<SdlSystemLog>(10, 500);
  EXPECT_TRUE(log->queuesEmpty());
  log->init();
  drain();
  EXPECT_TRUE(log->queuesEmpty());
  // Lines after the stop line stay unwritten.
  app("too late");
  EXPECT_EQ(readAll(file(1)).find("too late"), std::string::npos);
}

// Line bodies of the trace operations, captured as queued (no files).
class SdlSystemLogOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SdlService::mTraceFlag = 1;
    SdlService::mTraceTypeFlags = SdlSystemLog::traceDefault;
    SdlService::mTraceDataFlags = 0;
    log = std::make_unique<CapturingLog>();
    SdlSystemLog::createTraceBlock();
    // Sender (1,600,2,1) and destination (1,600,3,1); line text shows the destination first.
    signal.mSenderPid = SdlProcessId(1, 600, 2, 1);
    signal.mDestinationPid = SdlProcessId(1, 600, 3, 1);
  }
  std::string lastBody() { return log->lines().back().body; }

  std::unique_ptr<CapturingLog> log;
  SdlStartSig signal;
};

TEST_F(SdlSystemLogOperationsTest, SignalLinesCarryQueueAndRouterCounts) {
  struct Case {
    const char* name;
    SignalPriority priority;
    SdlSystemLog::SignalTraceType type;
    int counts[6];  // high (-1: no priority queues), normal, low, lowest, lazy, db update
    int settings;
    const char* body;
  };
  // Each body starts with a letter for the signal's path (R router, T threaded, U save queue) and
  // one for its priority, then the queue counts H, N, L, V, Z, D. A high count of -1 leaves only
  // the N count, as in "[T:H-N:3] ".
  const Case cases[] = {
      {"router",
       kNormalPriority,
       SdlSystemLog::SignalRouterThread,
       {0, 3, 0, 0, 0, 0},
       0,
       "[R:N-H:0,N:3,L:0,V:0,Z:0,D:0] "},
      {"no priorities",
       kHighPriority,
       SdlSystemLog::SignalThreadedNoPriorities,
       {-1, 3, 0, 0, 0, 0},
       SdlSystemLog::SdlTransitionTraceNoDumpData,
       "[T:H-N:3] "},
      {"delete priority",
       kDeletePriority,
       SdlSystemLog::SignalSaveQueue,
       {0, 3, 0, 0, 0, 0},
       SdlSystemLog::SdlTransitionTraceNoDumpData,
       "[U:U-H:0,N:3,L:0,V:0,Z:0,D:0] "},
      // Every other priority has a letter of its own; each queue count has its own column.
      {"low priority",
       kLowPriority,
       SdlSystemLog::SignalThreadedWithPriorities,
       {1, 2, 3, 4, 5, 6},
       0,
       "[T:L-H:1,N:2,L:3,V:4,Z:5,D:6] "},
      {"lowest priority",
       kLowestPriority,
       SdlSystemLog::SignalRouterThread,
       {6, 5, 4, 3, 2, 1},
       0,
       "[R:V-H:6,N:5,L:4,V:3,Z:2,D:1] "},
      {"lazy priority",
       kLazyPriority,
       SdlSystemLog::SignalRouterThread,
       {0, 0, 0, 0, 7, 0},
       0,
       "[R:Z-H:0,N:0,L:0,V:0,Z:7,D:0] "},
      {"db update priority",
       kDbUpdatePriority,
       SdlSystemLog::SignalRouterThread,
       {0, 0, 0, 0, 0, 8},
       0,
       "[R:D-H:0,N:0,L:0,V:0,Z:0,D:8] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signal.mPriority = c.priority;
    const int* n = c.counts;
    // Each case passes its six counts in column order: high, normal, low, lowest, lazy, db update.
    log->traceSignal(SdlState::start, signal, c.type, n[0], n[1], n[2], n[3], n[4], n[5],
                     c.settings);
    CapturingLog::Line line = log->lines().back();
    EXPECT_EQ(line.type, SdlSystemLog::SdlSig);
    EXPECT_EQ(line.signal, "Start");
    EXPECT_EQ(line.state, "start");
    EXPECT_EQ(line.body, c.body);
  }
}

// The other signal lines: each its own type column; a remote signal sent out shows no state and
// counts the router's queues; the queue lines have no body.
TEST_F(SdlSystemLogOperationsTest, EachSignalOperationWritesItsOwnTypeAndColumns) {
  using Log = SdlSystemLog;
  const int nd = Log::SdlTransitionTraceNoDumpData;
  struct Case {
    const char* name;
    std::function<void(CapturingLog&, SdlStartSig&)> trace;
    Log::TraceType type;
    const char* state;
    const char* body;
  };
  const Case cases[] = {
      {"incoming",
       [&](CapturingLog& l, SdlStartSig& s) {
         l.traceIncomingRemoteSignal(SdlState::start, s, Log::SignalThreadedNoPriorities, -1, 2, 0,
                                     0, 0, 0, nd);
       },
       Log::SdlSigI, "start", "[T:N-N:2] "},
      {"outgoing",
       [&](CapturingLog& l, SdlStartSig& s) {
         // An outgoing remote signal passes no state; its state column reads "NA RemoteSignal".
         l.traceOutgoingRemoteSignal(s, 1, 2, 3, 4, 5, 6, nd);
       },
       Log::SdlSigO, "NA RemoteSignal", "[R:N-H:1,N:2,L:3,V:4,Z:5,D:6] "},
      {"queued", [](CapturingLog& l, SdlStartSig& s) { l.traceQueuedSignal(SdlState::start, s); },
       Log::SdlSigQ, "start", ""},
      {"disposed",
       [](CapturingLog& l, SdlStartSig& s) { l.traceSignalDisposed(SdlState::start, s); },
       Log::SdlSigD, "start", ""},
      {"enqueued",
       [](CapturingLog& l, SdlStartSig& s) { l.traceSignalEnqueued(SdlState::start, s); },
       Log::SdlSigS, "start", ""},
  };
  signal.mPriority = kNormalPriority;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.trace(*log, signal);
    CapturingLog::Line line = log->lines().back();
    EXPECT_EQ(line.type, c.type);
    EXPECT_EQ(line.signal, "Start");
    EXPECT_EQ(line.state, c.state);
    EXPECT_EQ(line.body, c.body);
  }
}

// Each link line is written under its own trace-data flag only, with its own type.
TEST_F(SdlSystemLogOperationsTest, EachLinkLineHasItsOwnFlagAndType) {
  using Log = SdlSystemLog;
  struct Case {
    void (Log::*trace)(const char*);
    unsigned flag;
    Log::TraceType type;
  };
  const Case cases[] = {{&Log::sdlLinkStateTrace, Log::traceSdlLinkState, Log::LnkState},
                        {&Log::sdlLowLevelTrace, Log::traceSdlLowLevel, Log::SdlLowLev},
                        {&Log::sdlLinkPollOutTrace, Log::traceSdlLinkPoll, Log::LnkPolOut},
                        {&Log::sdlLinkPollInTrace, Log::traceSdlLinkPoll, Log::LnkPolIn},
                        {&Log::sdlLinkMsgRcvTrace, Log::traceSdlLinkMsg, Log::LnkMsgRcv},
                        {&Log::sdlLinkMsgSentTrace, Log::traceSdlLinkMsg, Log::LnkMsgSnt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Log::traceTypeString(c.type));
    // Each line is tried under each of the four link flags alone; only its own flag may produce a
    // line.
    for (const unsigned flag : {Log::traceSdlLinkState, Log::traceSdlLowLevel,
                                Log::traceSdlLinkPoll, Log::traceSdlLinkMsg}) {
      SdlService::mTraceDataFlags = flag;
      const size_t before = log->lines().size();
      ((*log).*c.trace)("message");
      const std::vector<CapturingLog::Line> lines = log->lines();
      ASSERT_EQ(lines.size(), before + (flag == c.flag ? 1 : 0)) << flag;
      if (flag == c.flag) {
        EXPECT_EQ(lines.back().type, c.type);
        EXPECT_EQ(lines.back().body, "message");
      }
    }
    // Its own flag is set but the main trace switch is off, so no line may appear.
    SdlService::mTraceDataFlags = c.flag;
    SdlService::mTraceFlag = 0;
    const size_t before = log->lines().size();
    ((*log).*c.trace)("message");
    EXPECT_EQ(log->lines().size(), before);  // tracing off
    SdlService::mTraceFlag = 1;
  }
}

// Process creation and stopping are traced only under the creation switch, with the process and
// its parent as the two process columns and the type's instance count as the body.
TEST_F(SdlSystemLogOperationsTest, ProcessLinesNeedTheCreationSwitch) {
  const SdlProcessId process(1, 600, 7, 2);
  const SdlProcessId parent(1, 600, 3, 1);
  // The second value sets every bit except the creation bit, so no line may appear.
  for (const unsigned flags : {SdlSystemLog::traceCreate, ~SdlSystemLog::traceCreate}) {
    SCOPED_TRACE(flags);
    SdlService::mTraceDataFlags = flags;
    const size_t before = log->lines().size();
    log->sdlProcessEventTrace(SdlSystemLog::Created, SdlProcessType(), process, SdlProcessType(),
                              parent);
    log->sdlProcessEventTrace(SdlSystemLog::Stopping, SdlProcessType(), process, SdlProcessType(),
                              process);
    const std::vector<CapturingLog::Line> lines = log->lines();
    if (flags != SdlSystemLog::traceCreate) {
      EXPECT_EQ(lines.size(), before);
      continue;
    }
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_EQ(lines[before].type, SdlSystemLog::Created);
    EXPECT_EQ(lines[before + 1].type, SdlSystemLog::Stopping);
    const std::string& text = lines[before].text;
    // The process's column comes before its parent's; with default process types, both show as
    // UnknownProcessName.
    const size_t first = text.find("UnknownProcessName(1,600,7,2)");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("UnknownProcessName(1,600,3,1)", first), std::string::npos) << text;
    EXPECT_EQ(lines[before].body, "NumOfCurrentInstances: 0");
  }
}

TEST_F(SdlSystemLogOperationsTest, NoPrettyPrintSeparatesColumnsWithSingleBars) {
  SdlService::mTraceDataFlags = SdlSystemLog::traceNoPrettyPrint;
  log->traceSignalDisposed(SdlState::start, signal);
  // From offset 38: the signal, the state, the destination, the sender, then two empty columns,
  // joined by single bars.
  EXPECT_EQ(log->lines().back().text.substr(38),
            "Start|start|UnknownProcessName(1,600,3,1)|UnknownProcessName(1,600,2,1)||\n");
}

TEST_F(SdlSystemLogOperationsTest, AppLinesUnderASignalShareItsNumber) {
  // Opening the block writes a queued-signal line first, with sub-number .000.
  SdlSystemLog::beginTraceBlock(&signal, SdlState::start, SdlSystemLog::SignalSaveQueue);
  log->appTracef(nullptr, "one", nullptr, false);
  log->appTracef(nullptr, "two", nullptr, false);
  SdlSystemLog::endTraceBlock();
  std::vector<CapturingLog::Line> lines = log->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].type, SdlSystemLog::SdlSigQ);
  EXPECT_EQ(lines[0].body, "*TraceFlagOverrode");
  const std::string number = lines[0].text.substr(0, 8);
  EXPECT_EQ(lines[0].text.substr(8, 4), ".000");
  // Application lines inside the block keep the signal line's number and count up the sub-number.
  EXPECT_EQ(lines[1].text.substr(0, 12), number + ".001");
  EXPECT_EQ(lines[2].text.substr(0, 12), number + ".002");
  EXPECT_EQ(lines[2].body, "two");
}

TEST_F(SdlSystemLogOperationsTest, AppTraceObeysTheMaskButTheInterceptorsFormDoesNot) {
  // These masks, checked against the fixture's flags, make the call return 0 and queue nothing.
  EXPECT_EQ(log->appTracef(nullptr, 0x800, 0x80000, "masked %d", 1), 0);
  EXPECT_TRUE(log->lines().empty());
  EXPECT_EQ(log->appTracef(nullptr, static_cast<int>(SdlSystemLog::traceDefault), 0, "in %d", 2),
            1);
  EXPECT_EQ(lastBody(), "in 2");
  // This form takes no mask; its text is written as given, so "%s" is not expanded.
  EXPECT_EQ(log->appTracef(nullptr, "%s", nullptr, true), 1);
  EXPECT_EQ(lastBody(), "%s");
  // appTrace uses the same masks as the masked appTracef: it returns 0, and the last body is still
  // "%s".
  EXPECT_EQ(log->appTrace(nullptr, 0x800, 0x80000, "no"), 0);
  EXPECT_EQ(lastBody(), "%s");
}

TEST_F(SdlSystemLogOperationsTest, ErrorAndTagMapBodies) {
  SdlExceptionStateMachine own(45, "my own words", "Proc", SdlState::start, 0);
  log->sdlError(own, SdlProcessId(1, 600, 7, 1));
  EXPECT_EQ(lastBody(), "Error: my own words");
  SdlExceptionStateMachine other(12345, "x", "Proc", SdlState::start, 0);
  log->sdlError(other, SdlProcessId(1, 600, 7, 1));
  // A code the log does not know gives the fixed text, with two spaces after the colon.
  EXPECT_EQ(lastBody(), "Error:  Unknown Error.");

  SdlService::mTraceDataFlags = SdlSystemLog::traceSdlTagMap | SdlSystemLog::traceSdlLinkMsg;
  SdlSignalTag tag;
  tag.tagId = 15;
  tag.pid = SdlProcessId(1, 600, 7, 2);
  log->traceTagMap(SdlProcessId(), tag, "key", "value", "key1", "value1", nullptr, nullptr);
  // The body joins the tag's process numbers and tag id as "1,600,7,2.15", then the key=value
  // pairs; the null pair adds nothing.
  EXPECT_EQ(lastBody(), "1,600,7,2.15:key=value, key1=value1");
  log->sdlLinkMsgRcvTrace("received");
  EXPECT_EQ(log->lines().back().type, SdlSystemLog::LnkMsgRcv);
  EXPECT_EQ(lastBody(), "received");
}

}  // namespace
}  // namespace runtime_test
