// Trace files: line stamps, the thread prefix, rotation at the size and count limits, numbering
// after existing files, safe names and concurrent writers, in a temporary QTFTP_ROOT.
#include "platform/trace/SDIFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/trace/TraceTestSupport.h"
#include "platform/trace/fastGettimeofday.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::FixedClock;
using qtftp::test::traceFiles;
using qtftp::test::traceLines;

// Members are built in declaration order. m_folder needs m_root's path. m_clock must exist before
// m_time, because constructing m_time with true reads the clock, so every stamp written through
// m_time is the fixed 12:34:56.789.
class SDIFileTest : public testing::Test {
 protected:
  // Uses EXPECT because a fatal assertion cannot sit in a function that returns a value. The file
  // is returned even when open fails.
  std::unique_ptr<SDIFile> openFile(unsigned numFiles, std::uint64_t maxBytes) {
    auto file = std::make_unique<SDIFile>(m_folder.string(), "tftp", numFiles, maxBytes);
    EXPECT_TRUE(file->open());
    return file;
  }
  // Writes with the fixture's fixed time and returns prefabricated_trace's byte count, which is 0
  // once the file is closed or was never opened.
  int write(SDIFile& file, const std::string& line) {
    return file.prefabricated_trace(line.data(), static_cast<int>(line.size()), m_time);
  }

  qtftp::test::TempRoot m_root;
  std::filesystem::path m_folder = m_root.path() / "trace" / "tftp";
  FixedClock m_clock{qtftp::test::kNoonish};
  fastGettimeofday m_time{true};
};

TEST_F(SDIFileTest, StampsEachKindOfLine) {
  struct Case {
    const char* name;
    bool showDate;
    int kind;  // 0 prefabricated, 1 dated, 2 stamped content
    const char* written;
    const char* line;
  };
  // clang-format off
  const Case cases[] = {
      {"ReservedRoom", false, 0, "              hello\n", "12:34:56.789 |hello"},
      {"NoRoom", false, 0, "hello\n", "12:34:56.789 |hello"},
      {"WithDate", true, 0, "              hello\n", "2026/12/13 12:34:56.789 |hello"},
      {"General", false, 1, "                        gen\n", "2026/12/13 12:34:56.789|gen"},
      {"OwnStamp", false, 2, "10:00:00.000 |mine\n", "10:00:00.000 |mine"},
  };
  // clang-format on
  auto file = openFile(2, 1 << 20);
  // All cases write into the one file, so the expected lines are collected in case order and
  // compared once at the end.
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file->setShowDateEnabled(c.showDate);
    const std::string text = c.written;
    const int length = static_cast<int>(text.size());
    // Fourteen leading blanks leave room for "12:34:56.789 |", and without them the stamp is still
    // added. The dated form fills 24 blanks with "2026/12/13 12:34:56.789|" even with the date
    // setting off.
    const int written = c.kind == 0 ? file->prefabricated_trace(text.data(), length, m_time)
                        : c.kind == 1
                            ? file->prefabricated_CT_trace(text.data(), length, m_time)
                            : file->write_stampedTagedContent(text.data(), length, m_time, true);
    // The count includes the newline that traceLines strips: "12:34:56.789 |hello" is 19
    // characters, so 20 is returned.
    EXPECT_EQ(written, static_cast<int>(std::string(c.line).size() + 1));
    expected.push_back(c.line);
  }
  EXPECT_EQ(traceLines(m_folder), expected);
}

TEST_F(SDIFileTest, LinesFromOtherThreadsBeginWithTheThreadId) {
  auto file = openFile(2, 1 << 20);
  write(*file, "              main\n");
  // Set inside the worker and read only after join, which orders the write before the read.
  pid_t workerId = 0;
  std::thread worker([&] {
    fastGettimeofday time(true);
    workerId = ::gettid();
    const std::string line = "              worker\n";
    file->prefabricated_trace(line.data(), static_cast<int>(line.size()), time);
  });
  worker.join();
  char tid[32];
  // Eight lowercase hex digits, zero-padded, so a thread id of 4660 gives TID[00001234]. The main
  // thread's line carries no such prefix.
  std::snprintf(tid, sizeof tid, "TID[%08lx]", static_cast<unsigned long>(workerId));
  const auto lines = traceLines(m_folder);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "12:34:56.789 |main");
  EXPECT_EQ(lines[1], std::string(tid) + "12:34:56.789 |worker");
}

struct RotationCase {
  const char* name;
  unsigned numFiles;
  std::uint64_t maxBytes;
  int lines;
  std::vector<std::string> files;  // names left, oldest first
};

void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class SDIFileRotationTest : public SDIFileTest, public testing::WithParamInterface<RotationCase> {};

// Each stamped line is 23 bytes, so a 70-byte limit holds three lines (69) and the fourth opens a
// new file. Ten lines fill files 1 to 4, and keeping two leaves only 3 and 4. At 46 bytes two
// lines fit per file, so five lines end in file 3.
TEST_P(SDIFileRotationTest, RotatesAtTheSizeAndKeepsTheCount) {
  const RotationCase& c = GetParam();
  auto file = openFile(c.numFiles, c.maxBytes);
  char line[64];
  for (int i = 0; i < c.lines; ++i) {
    std::snprintf(line, sizeof line, "              line %03d\n", i);  // 23 bytes once stamped
    write(*file, line);
  }
  std::vector<std::string> names;
  for (const auto& path : traceFiles(m_folder)) {
    names.push_back(path.filename().string());
    // No kept file may be larger than the limit.
    EXPECT_LE(std::filesystem::file_size(path), c.maxBytes) << path;
  }
  EXPECT_EQ(names, c.files);
  char last[32];
  std::snprintf(last, sizeof last, "12:34:56.789 |line %03d", c.lines - 1);
  // traceFiles sorts by name and the numbers are zero-padded, so the last line read is the last
  // one written.
  EXPECT_EQ(traceLines(m_folder).back(), last);
  EXPECT_EQ(std::filesystem::path(file->currentPath()).filename().string(), c.files.back());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Limits, SDIFileRotationTest, testing::Values(
    RotationCase{"AllFit", 3, 1000, 10, {"tftp00000001.txt"}},
    RotationCase{"ThreeLinesPerFile", 5, 70, 10, {"tftp00000001.txt", "tftp00000002.txt", "tftp00000003.txt", "tftp00000004.txt"}},
    RotationCase{"OldestDeleted", 2, 70, 10, {"tftp00000003.txt", "tftp00000004.txt"}},
    RotationCase{"OneFile", 1, 46, 5, {"tftp00000003.txt"}}),
    qtftp::test::CaseName());
// clang-format on

TEST_F(SDIFileTest, NewFileObjectContinuesAfterTheHighestNumber) {
  auto first = openFile(3, 1 << 20);
  write(*first, "              one\n");
  // After closing, writes return 0 and write nothing, so "dropped" is absent from the expected
  // lines.
  first->closeAllFiles();
  EXPECT_EQ(write(*first, "              dropped\n"), 0);
  // The second object finds tftp00000001.txt already in the folder and continues at 2 rather than
  // reusing 1.
  auto second = openFile(3, 1 << 20);
  write(*second, "              two\n");
  const auto files = traceFiles(m_folder);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].filename(), "tftp00000002.txt");
  EXPECT_EQ(traceLines(m_folder),
            (std::vector<std::string>{"12:34:56.789 |one", "12:34:56.789 |two"}));
}

TEST_F(SDIFileTest, BaseNameCannotLeaveTheFolder) {
  SDIFile file(m_folder.string(), "../../evil", 2, 1000);
  ASSERT_TRUE(file.open());
  EXPECT_EQ(std::filesystem::path(file.currentPath()).parent_path(), m_folder);
}

TEST_F(SDIFileTest, ConcurrentWritersKeepEveryLineWhole) {
  // Lines are about 45 bytes, so 1200 of them fill roughly 14 files of 4000 bytes. Rotation
  // therefore runs under contention, while 50 kept files lose no line.
  auto file = openFile(50, 4000);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      fastGettimeofday time(true);  // each writer's own source, as each trace object has one
      for (int i = 0; i < kLines; ++i) {
        const std::string line =
            "              writer " + std::to_string(t) + " line " + std::to_string(i) + "\n";
        file->prefabricated_trace(line.data(), static_cast<int>(line.size()), time);
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  const auto lines = traceLines(m_folder);
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  // Matching the whole line rejects any line torn or mixed with another writer's. Every writer is
  // a non-main thread, so every line must carry the TID prefix.
  const std::regex whole(R"(TID\[[0-9a-f]{8}\]12:34:56\.789 \|writer \d line \d+)");
  for (const auto& line : lines) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
  }
}

TEST_F(SDIFileTest, OpenFailsWhenTheFolderCannotBeMade) {
  std::filesystem::create_directories(m_root.path() / "trace");
  std::ofstream(m_root.path() / "trace" / "plainfile") << "x";
  // The folder's path runs through a regular file, so the folder cannot be created and open fails.
  SDIFile file((m_root.path() / "trace" / "plainfile" / "sub").string(), "tftp", 2, 1000);
  EXPECT_FALSE(file.open());
  // 16 is the length of the 14 blanks, "x" and the newline. A file that failed to open writes
  // nothing.
  EXPECT_EQ(file.prefabricated_trace("              x\n", 16, m_time), 0);
}

}  // namespace
