// The statistics collector: the environment switch, recording per signal, process class and
// state, the columned and comma-separated dumps, and the console's choices fed line by line.
#include "runtime/SdlStatsCollector.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <istream>
#include <set>
#include <sstream>
#include <thread>

#include "RuntimeFixture.h"
#include "TestSignals.h"
#include "runtime/SdlProcessNE.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlState.h"
#include "support/TempRoot.h"

namespace runtime_test {
namespace {

namespace fs = std::filesystem;

TEST(SdlStatsCollectorStartTest, OnlyTheValueOneStartsTheConsole) {
  for (const char* value : {"yes", "11", ""}) {
    SCOPED_TRACE(value);
    ::setenv("SDL_COLLECT_STATS", value, 1);
    EXPECT_FALSE(SdlStatsCollector::startStatsThread());
    EXPECT_FALSE(SdlStatsCollector::StatsCollectorEnabled);
  }
  ::unsetenv("SDL_COLLECT_STATS");
  EXPECT_FALSE(SdlStatsCollector::startStatsThread());
}

// Console input that the test feeds one word at a time; closing it ends the input.
class FedInput : public std::streambuf {
 public:
  void feed(const std::string& text) {
    std::scoped_lock guard(m_lock);
    m_pending.insert(m_pending.end(), text.begin(), text.end());
    m_pending.push_back('\n');
    m_ready.notify_all();
  }
  void close() {
    std::scoped_lock guard(m_lock);
    m_closed = true;
    m_ready.notify_all();
  }

 protected:
  int_type underflow() override {
    std::unique_lock guard(m_lock);
    m_ready.wait(guard, [&] { return !m_pending.empty() || m_closed; });
    if (m_pending.empty()) {
      return traits_type::eof();
    }
    m_current = m_pending.front();
    m_pending.pop_front();
    setg(&m_current, &m_current, &m_current + 1);
    return traits_type::to_int_type(m_current);
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<char> m_pending;  // guarded by m_lock
  bool m_closed = false;       // guarded by m_lock
  char m_current = 0;
};

class SdlStatsCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chdir(root.path().c_str());
    SdlStatsCollector::StatsCollectorEnabled = true;
    console = std::thread([this] {
      std::istream in(&input);
      SdlStatsCollector::runConsole(in);
    });
    ASSERT_TRUE(waitUntil([] { return SdlStatsCollector::StatsCollect.load(); }));
  }
  void TearDown() override {
    input.close();
    console.join();
  }
  // Feeds a choice and waits until `done`.
  void choose(const std::string& choice, const std::function<bool()>& done) {
    input.feed(choice);
    ASSERT_TRUE(waitUntil(done));
  }
  static std::string dump() {
    std::FILE* out = std::tmpfile();
    SdlStatsCollector::dumpStats(out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) {
      text += static_cast<char>(c);
    }
    std::fclose(out);
    return text;
  }
  static std::vector<std::string> linesWith(const std::string& text, const std::string& what) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.find(what) != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  }

  qtftp::test::TempRoot root;
  FedInput input;
  std::thread console;
};

TEST_F(SdlStatsCollectorTest, OneLinePerProcessClassAndStateWithCountTotalLowAndHigh) {
  const SdlSignalId ping = Ping::myType.id;
  SdlStatsCollector::addStats(ping, 1, 4, 0.002);
  SdlStatsCollector::addStats(ping, 1, 4, 0.004);
  SdlStatsCollector::addStats(ping, 1, kStartStateId, 0.001);
  SdlStatsCollector::addStats(SdlStartSig::myType.id, 1, kStartStateId, 0.001);
  EXPECT_EQ(SdlStatsCollector::StatsRecordsAdded.load(), 3u);

  std::string text = dump();
  std::vector<std::string> pings = linesWith(text, "Ping ");
  ASSERT_EQ(pings.size(), 2u) << text;
  EXPECT_NE(pings[0].find("|      2|      6.000|      3.000|      2.000|      4.000"),
            std::string::npos)
      << pings[0];
  EXPECT_NE(pings[1].find("| start "), std::string::npos);
  // The runtime's own signals are filtered from the columned dump.
  EXPECT_TRUE(linesWith(text, "Start ").empty());
  EXPECT_NE(text.find("Total records: 3\n"), std::string::npos);

  choose("2", [] { return SdlStatsCollector::CreateCopyStatsCollect.load(); });
  SdlStatsCollector::addCreateCopyStats(ping, 0.0005);
  text = dump();
  EXPECT_NE(text.find("|       High| CreateCopy\n"), std::string::npos);
  EXPECT_NE(linesWith(text, "Ping ")[0].find("|      0.500"), std::string::npos);

  // The comma-separated file lists every record, the runtime's signals too. The console takes
  // its choices in order: once it has cleared the statistics, the file is written whole.
  input.feed("8");
  choose("x", [] { return SdlStatsCollector::StatsRecordsAdded.load() == 0; });
  std::string csv;
  for (const auto& entry : fs::directory_iterator(root.path())) {
    if (entry.path().extension() == ".csv") {
      std::ifstream in(entry.path());
      std::stringstream s;
      s << in.rdbuf();
      csv = s.str();
    }
  }
  EXPECT_EQ(csv.rfind("Captured ", 0), 0u);
  EXPECT_NE(csv.find("\nSignal Name,Process Name,Process State,Count,Total,Average,Low,High,"
                     "CreateCopy\n"),
            std::string::npos);
  const std::vector<std::string> starts = linesWith(csv, "Start,");
  ASSERT_EQ(starts.size(), 1u) << csv;
  EXPECT_NE(starts[0].find(",NA"), std::string::npos);

  EXPECT_TRUE(linesWith(dump(), "Ping ").empty());
}

// Signals whose names decide the filter of the runtime's own signals.
template <int N>
class Named : public SdlSignal {
 public:
  Named() : SdlSignal(myType) {}
  SdlSignal* createCopy() const override { return new Named(*this); }
  static constexpr const char* kNames[] = {"SdlNamed", "NotSdl", "sdlLower", "Starter", "Sd"};
  inline static SdlSignalTypeOf<Named> myType{kNames[N]};
};

// The signal column of every line of the columned dump.
std::set<std::string> signalsListed(const std::string& text) {
  std::set<std::string> names;
  std::istringstream in(text);
  int rules = 0;
  for (std::string line; std::getline(in, line) && rules < 2;) {
    if (line.rfind("---", 0) == 0) {
      ++rules;
    } else if (rules == 1) {
      std::string name = line.substr(0, line.find('|'));
      name.erase(name.find_last_not_of(' ') + 1);
      names.insert(name);
    }
  }
  return names;
}

// The filter (on at start, choice 7 toggles it) leaves out exactly the signals whose names begin
// with "Sdl" and the one named "Start".
TEST_F(SdlStatsCollectorTest, TheFilterLeavesOutSignalsNamedSdlSomethingAndStartOnly) {
  for (const SdlSignalId id :
       {Named<0>::myType.id, Named<1>::myType.id, Named<2>::myType.id, Named<3>::myType.id,
        Named<4>::myType.id, SdlProcessNE::myType.id, SdlStartSig::myType.id}) {
    SdlStatsCollector::addStats(id, 1, kStartStateId, 0.001);
  }
  const std::set<std::string> kept = {"NotSdl", "sdlLower", "Starter", "Sd"};
  EXPECT_EQ(signalsListed(dump()), kept);
  choose("7", [] { return !SdlStatsCollector::IgnoreSdlLevel.load(); });
  std::set<std::string> all = kept;
  all.insert({"SdlNamed", "SdlProcessNE", "Start"});
  EXPECT_EQ(signalsListed(dump()), all);
}

// The columned dump's name fields are 20 wide; with the field size enforced a name is cut to
// 19 characters, so a blank always parts it from the next column.
TEST_F(SdlStatsCollectorTest, EnforcedFieldSizeCutsNamesToNineteenCharacters) {
  static const SdlState nineteen("nineteen_characters");
  static const SdlState twenty("twenty_characters_ab");
  SdlStatsCollector::addStats(Ping::myType.id, 1, nineteen.mId, 0.002);
  SdlStatsCollector::addStats(Ping::myType.id, 1, twenty.mId, 0.002);
  std::string text = dump();
  EXPECT_EQ(linesWith(text, "| nineteen_characters |").size(), 1u) << text;
  EXPECT_EQ(linesWith(text, "| twenty_characters_ab|").size(), 1u) << text;
  choose("6", [] { return SdlStatsCollector::EnforceFieldSize.load(); });
  text = dump();
  EXPECT_EQ(linesWith(text, "| nineteen_characters |").size(), 1u) << text;
  EXPECT_EQ(linesWith(text, "| twenty_characters_a |").size(), 1u) << text;
}

TEST_F(SdlStatsCollectorTest, StoppingRecordingAndQuittingEndTheConsole) {
  choose("1", [] { return !SdlStatsCollector::StatsCollect.load(); });
  SdlStatsCollector::addStats(Ping::myType.id, 1, 4, 0.002);
  EXPECT_EQ(SdlStatsCollector::StatsRecordsAdded.load(), 0u);
  choose("zz", [] { return true; });  // no meaning: the menu again
  choose("q", [] { return !SdlStatsCollector::StatsCollectorEnabled.load(); });
  // With the tables gone, recording does nothing.
  SdlStatsCollector::StatsCollect = true;
  SdlStatsCollector::addStats(Ping::myType.id, 1, 4, 0.002);
  EXPECT_EQ(SdlStatsCollector::StatsRecordsAdded.load(), 0u);
}

}  // namespace
}  // namespace runtime_test
