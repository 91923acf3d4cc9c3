// The counter cache: which slot an id changes, lossless updates from many threads, the
// printout, and the once-a-second push of changed counters to a real counter store (the
// project's category installed under a private QTFTP_ROOT, read back with the store's reader).
#include "servicecore/PerfMonCache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "perfmon/CPIClass.h"
#include "perfmon/CPIStore.h"
#include "perfmon/PIWriter.h"
#include "tests/perfmon/StoreFixture.h"

namespace {

TEST(PerfMonCacheTest, CounterIdsSelectSlotsByHalf) {
  struct Case {
    int id;
    int slot;  // 0: nothing changes
  };
  // An id selects slot id/2, rounding down: 92 gives 46, 94 and 95 give 47, 25 gives 12, 2 gives
  // 1; 0, negative ids and 96 change no slot.
  const Case cases[] = {{92, 46}, {94, 47}, {95, 47}, {96, 0}, {-3, 0},
                        {-1, 0},  {25, 12}, {2, 1},   {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The counters are process-wide and other tests change them, so each case compares against a
    // snapshot taken just before the call.
    std::vector<unsigned long> before(PerfMonCache::kSlots);
    for (int i = 0; i < PerfMonCache::kSlots; ++i) {
      before[i] = PerfMonCache::m_iPresent[i];
    }
    PerfMonCache::IncreaseCounter(c.id, true);
    for (int i = 0; i < PerfMonCache::kSlots; ++i) {
      EXPECT_EQ(PerfMonCache::m_iPresent[i], before[i] + (i == c.slot && c.slot != 0 ? 1 : 0)) << i;
    }
  }
  PerfMonCache::DecreaseCounter(92, true);
  PerfMonCache::DecreaseCounter(92, false);
  // Slot 46 was raised once in the loop above; two decreases take it from 1 to -1, which as an
  // unsigned long is its largest value.
  EXPECT_EQ(PerfMonCache::present(PERF_REQUESTS_TO_OFF_CLUSTER), static_cast<unsigned long>(-1));
  // The last slot has a name; one past it and before the first have none.
  EXPECT_STRNE(PerfMonCache::counterName(PerfMonCache::kSlots - 1), "");
  EXPECT_STREQ(PerfMonCache::counterName(PerfMonCache::kSlots), "");
  EXPECT_STREQ(PerfMonCache::counterName(-1), "");
}

TEST(PerfMonCacheTest, UpdatesFromManyThreadsAreNotLost) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kRounds; ++i) {
        // Each of 8 threads makes 20000 updates per counter, so exact totals of 160000 show no
        // update is lost; an id of twice the slot names that slot.
        PerfMonCache::IncreaseCounter(2 * PERF_SEGMENTS_SENT, false);
        PerfMonCache::add(PERF_REQUESTS_PROCESSED, 1, true);
        PerfMonCache::set(PERF_REQUESTS_IN_PROGRESS, static_cast<unsigned long>(t));
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(PerfMonCache::present(PERF_SEGMENTS_SENT), kThreads * kRounds);
  EXPECT_EQ(PerfMonCache::present(PERF_REQUESTS_PROCESSED), kThreads * kRounds);
  // Set by every thread, the in-progress counter ends as one thread's index, 0 to 7, whichever
  // wrote last.
  EXPECT_LT(PerfMonCache::present(PERF_REQUESTS_IN_PROGRESS), static_cast<unsigned long>(kThreads));
}

// Splits printed text into its lines, without the newlines.
std::vector<std::string> lines(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

TEST(PerfMonCachePrintTest, PrintsLastPushedValuesAndTheThreeTrailingLines) {
  PerfMonCache::set(PERF_MAX_SERVING_COUNT, 500);
  PerfMonCache::IncreaseCounter(2 * PERF_REQUESTS, false);
  dbLoadupTime = 3;
  char buf[PerfMonCache::kPrintBufferSize];
  PerfMonCache::PerfMonPrint(buf, sizeof buf);
  // Names are right-aligned to 27 columns: "Requests" has 8 letters, so 19 spaces. The print shows
  // the last pushed value, so the raised Requests counter still prints 0 until PushChanged.
  EXPECT_EQ(lines(buf)[1], std::string(27 - 8, ' ') + "Requests 0");  // not pushed yet
  PerfMonCache::PushChanged();
  const int n = PerfMonCache::PerfMonPrint(buf, sizeof buf);
  // The returned count equals the text's length, so it counts the bytes written, not the lines.
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
  const auto all = lines(buf);
  // 50 lines: the counter lines followed by three trailing lines, here ending with
  // TftpdbLoadupTime 3 taken from dbLoadupTime and HttpRestartListenCount.
  ASSERT_EQ(all.size(), 50u);
  EXPECT_EQ(all[0], std::string(27 - 9, ' ') + "Heartbeat 0");
  EXPECT_EQ(all[1], std::string(27 - 8, ' ') + "Requests 1");
  EXPECT_EQ(all[18], std::string(27 - 15, ' ') + "MaxServingCount 500");
  EXPECT_EQ(all[32], std::string(27 - 19, ' ') + "HttpRequestsAborted 0");
  EXPECT_EQ(all[44], std::string(27 - 22, ' ') + "HttpRequestsInProgress 0");
  EXPECT_EQ(all[46], std::string(27 - 20, ' ') + "ChangeRecordsRefused 0");
  EXPECT_EQ(all[47], std::string(27 - 16, ' ') + "TftpdbLoadupTime 3");
  EXPECT_EQ(all[49], std::string(27 - 22, ' ') + "HttpRestartListenCount 0");
}

TEST(PerfMonCachePrintTest, BufsizeBoundsOnlyTheCounterLines) {
  char buf[PerfMonCache::kPrintBufferSize];
  // With no buffer nothing is printed and 0 is returned.
  EXPECT_EQ(PerfMonCache::PerfMonPrint(nullptr, 100), 0);

  // A negative size prints no counter line but still the three trailing lines, each 30 bytes with
  // a 0 value: 90 bytes.
  const int trailing = PerfMonCache::PerfMonPrint(buf, -1);
  const auto onlyTrailing = lines(buf);
  ASSERT_EQ(onlyTrailing.size(), 3u);
  EXPECT_EQ(onlyTrailing[0], std::string(27 - 16, ' ') + "TftpdbLoadupTime 0");
  EXPECT_EQ(trailing, 3 * 30);

  // Each counter line is 30 bytes ("%27s 0\n"): 50 is exceeded by the second line.
  const int n = PerfMonCache::PerfMonPrint(buf, 50);
  const auto cut = lines(buf);
  ASSERT_EQ(cut.size(), 5u);
  EXPECT_EQ(cut[1], std::string(27 - 8, ' ') + "Requests 0");
  EXPECT_EQ(cut[2], std::string(27 - 16, ' ') + "TftpdbLoadupTime 0");
  EXPECT_EQ(n, 2 * 30 + trailing);
}

class PerfMonCacheStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installs the project's counter category under the private root; Init must succeed before any
    // push can reach the store.
    m_root.installProjectData();
    ASSERT_TRUE(PerfMonCache::Init());
  }
  // The value the platform's collector would read for slot `slot`.
  static std::uint32_t stored(int slot) {
    // Reads through the store's own reader, as the collector would: class 1, instance 0, and index
    // slot - 1, since the cache's slots start at 1 and the store's entries at 0.
    perfmon::CPIStore reader;
    EXPECT_EQ(reader.readInit(), 0);
    perfmon::CPIClass* piClass = reader.getPIClassByEnum(1);
    EXPECT_NE(piClass, nullptr);
    // The placeholder stays if the read fails, so a failed read cannot pass as a stored 0.
    std::uint32_t value = 0xdeadbeef;
    if (piClass != nullptr) {
      piClass->openMMF(false, false);
      EXPECT_EQ(piClass->readValue(0, static_cast<std::uint32_t>(slot - 1), value), 0);
    }
    return value;
  }

  qtftp::test::StoreRoot m_root;
};

TEST_F(PerfMonCacheStoreTest, PushWritesChangedCountersOnly) {
  for (int i = 0; i < 3; ++i) {
    PerfMonCache::IncreaseCounter(2 * PERF_REQUESTS, false);
  }
  PerfMonCache::set(PERF_MAX_SERVING_COUNT, 500);
  PerfMonCache::IncreaseCounter(92, true);
  PerfMonCache::add(PERF_CHANGE_RECORDS_REFUSED, 2, true);
  // Four counters changed, so 4 are pushed, though Requests was raised three times; the untouched
  // Heartbeat stays 0 in the store.
  EXPECT_EQ(PerfMonCache::PushChanged(), 4);
  EXPECT_EQ(stored(PERF_REQUESTS), 3u);
  EXPECT_EQ(stored(PERF_MAX_SERVING_COUNT), 500u);
  EXPECT_EQ(stored(PERF_REQUESTS_TO_OFF_CLUSTER), 1u);
  EXPECT_EQ(stored(PERF_CHANGE_RECORDS_REFUSED), 2u);
  EXPECT_EQ(stored(PERF_HEARTBEAT), 0u);

  // A value changed in the store behind the cache stays while the counter does not change.
  ASSERT_EQ(perfmon::statsUpdate(0, 2 * PERF_REQUESTS, perfmon::SET_VALUE, "", 99), 0);
  // The cache's counter has not changed, so nothing is pushed and the store keeps 99.
  EXPECT_EQ(PerfMonCache::PushChanged(), 0);
  EXPECT_EQ(stored(PERF_REQUESTS), 99u);
  PerfMonCache::IncreaseCounter(2 * PERF_REQUESTS, false);
  EXPECT_EQ(PerfMonCache::PushChanged(), 1);
  // After one more increase the push writes the cache's own total, 3 + 1 = 4, over the 99: a push
  // writes values, not differences.
  EXPECT_EQ(stored(PERF_REQUESTS), 4u);
}

TEST(PerfMonCacheInitTest, MissingStoreIndexIsReportedNotThrown) {
  qtftp::test::StoreRoot root;  // nothing installed
  // With no category installed, Init reports failure by returning false, and no exception leaves
  // it.
  EXPECT_FALSE(PerfMonCache::Init());
}

}  // namespace
