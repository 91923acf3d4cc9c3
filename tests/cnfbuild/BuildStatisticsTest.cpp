// The builder's statistics: the millisecond clock and elapsed times, counts and times per kind,
// what a removed file takes off them (by kind and by the names of its signed and encrypted
// forms), the "BuildStat" alarm's parameters, the performance counters they feed, and the
// group-change abort of long builds against the real change-event list.
#include "servicecore/BuildStatistics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cnfbuild/BuildStatAlarm.h"
#include "notify/CQtftpChangeNotifyServer.h"
#include "notify/ChangeEventList.h"
#include "service/TraceCapture.h"
#include "servicecore/PerfMonCache.h"

namespace {

using Kind = BuildStatistics::Kind;

// tickCountOf turns seconds and microseconds into milliseconds: (2, 345678) is 2 * 1000 + 345 =
// 2345. 4294968 seconds are 4294968000 ms, which is past 2^32, so the result is 4294968000 -
// 4294967296 = 704.
TEST(BuildStatisticsTest, TickCountIsMillisecondsOfTheDayInThirtyTwoBits) {
  EXPECT_EQ(tickCountOf(2, 345678), 2345UL);
  EXPECT_EQ(tickCountOf(4294968, 0), 4294968000UL - 4294967296UL);  // wraps
  // The live clock must be nonzero and must fit in 32 bits.
  const unsigned long before = GetTickCount();
  EXPECT_NE(before, 0UL);
  EXPECT_LE(before, 0xffffffffUL);
}

// elapsedTicks returns at least 1 when start and end are equal, and it counts across the 32-bit
// wrap. From 0xfffffff0 to 0x10 is 0x10 ticks up to the wrap plus 0x10 after it, giving 0x20.
TEST(BuildStatisticsTest, ElapsedTimeIsNeverZeroAndSurvivesTheWrap) {
  EXPECT_EQ(elapsedTicks(1000, 1000), 1UL);
  EXPECT_EQ(elapsedTicks(1000, 1250), 250UL);
  EXPECT_EQ(elapsedTicks(0xfffffff0UL, 0x10UL), 0x20UL);
}

// record adds the time on every call but adds to the count only when its third argument is true.
// Units therefore end at count 2 and time 5 + 7 + 3 = 15.
TEST(BuildStatisticsTest, CountsAndTimesPerKind) {
  BuildStatistics stats;
  stats.record(Kind::Units, 5, true);
  stats.record(Kind::Units, 7, true);
  stats.record(Kind::Units, 3, false);  // a single-file update: time only
  stats.record(Kind::Softkeys, 2, true);
  EXPECT_EQ(stats.count(Kind::Units), 2);
  EXPECT_EQ(stats.time(Kind::Units), 15);
  EXPECT_EQ(stats.count(Kind::Softkeys), 1);
  stats.reset(Kind::Units);
  EXPECT_EQ(stats.count(Kind::Units), 0);
  EXPECT_EQ(stats.time(Kind::Units), 0);
  EXPECT_EQ(stats.count(Kind::Softkeys), 1) << "a reset touches its own kind only";
}

// For each kind in turn, every kind is recorded twice. One removeFile of the chosen kind lowers
// only that kind's count, and two more removals stop at zero instead of going negative.
TEST(BuildStatisticsTest, ARemovedFileLeavesItsKindOnlyAndNoCountGoesBelowZero) {
  for (const Kind removed : BuildStatistics::kAllKinds) {
    SCOPED_TRACE(static_cast<int>(removed));
    BuildStatistics stats;
    for (const Kind kind : BuildStatistics::kAllKinds) {
      stats.record(kind, 1, true);
      stats.record(kind, 1, true);
    }
    stats.removeFile(removed);
    for (const Kind kind : BuildStatistics::kAllKinds) {
      EXPECT_EQ(stats.count(kind), kind == removed ? 1 : 2);
      EXPECT_EQ(stats.time(kind), 2) << "the build times stay";
    }
    stats.removeFile(removed);
    stats.removeFile(removed);
    EXPECT_EQ(stats.count(removed), 0);
  }
  // On fresh statistics, the signed and encrypted removals also stop at zero.
  BuildStatistics stats;
  stats.removeSigned();
  stats.removeEncrypted();
  EXPECT_EQ(stats.signCount(), 0);
  EXPECT_EQ(stats.encryptCount(), 0);
}

// Two signed files, two encrypted files, two units and one device are recorded before each
// removal. A shared-file removal always takes one unit, and takes one signed file for a name like
// "gw1.cnf.xml.sgn" but none for "SK1.xml.sgn". A device removal takes one signed file for
// "SEP1.cnf.xml.sgn" and one encrypted file for "SEP1.cnf.xml.enc.sgn". It takes nothing for
// unsigned names or for "SEP1.cnf.enc.sgn".
TEST(BuildStatisticsTest, RemovedRecordsTakeTheSignedAndEncryptedCountsByTheirNames) {
  struct Case {
    const char* name;
    bool device;
    const char* xml;
    const char* enc;
    int signedLeft;
    int encryptedLeft;
    int unitsLeft;
  };
  // clang-format off
  const Case cases[] = {
    {"SignedUnit",           false, "gw1.cnf.xml.sgn", "",                     1, 2, 1},
    {"PlainUnit",            false, "gw1.cnf.xml",     "",                     2, 2, 1},
    {"SignedOtherName",      false, "SK1.xml.sgn",     "",                     2, 2, 1},
    {"SignedDevice",         true,  "SEP1.cnf.xml.sgn", "",                    1, 2, 2},
    {"EncryptedDevice",      true,  "",                "SEP1.cnf.xml.enc.sgn", 2, 1, 2},
    {"BothFormsSigned",      true,  "SEP1.cnf.xml.sgn", "SEP1.cnf.xml.enc.sgn", 1, 1, 2},
    {"UnsignedDevice",       true,  "SEP1.cnf.xml",    "SEP1.cnf.xml.enc",     2, 2, 2},
    {"SipTextFileEncrypted", true,  "",                "SEP1.cnf.enc.sgn",     2, 2, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets fresh statistics, so every case starts from the same counts.
    BuildStatistics stats;
    stats.record(Kind::Units, 1, true);
    stats.record(Kind::Units, 1, true);
    stats.record(Kind::Devices, 1, true);
    for (int i = 0; i < 2; ++i) {
      stats.addSigned();
      stats.addEncrypted();
    }
    if (c.device) {
      stats.deviceFilesRemoved(c.xml, c.enc);
    } else {
      stats.sharedFileRemoved(Kind::Units, c.xml);
    }
    EXPECT_EQ(stats.signCount(), c.signedLeft);
    EXPECT_EQ(stats.encryptCount(), c.encryptedLeft);
    EXPECT_EQ(stats.count(Kind::Units), c.unitsLeft);
    EXPECT_EQ(stats.count(Kind::Devices), 1) << "a device's removal leaves the device count";
  }
}

// copyToCounters overwrites the counter with the current encrypted count. The preset 99 becomes 0,
// then 3 after three additions, then 2 after a device removal whose encrypted name ends in
// ".enc.sgn".
TEST(BuildStatisticsTest, EveryTickSetsTftpEncryptCountFromTheEncryptedCount) {
  // The shared instance is used here, so its encrypted count is reset first to make the expected
  // values exact.
  BuildStatistics& stats = BuildStatistics::instance();
  PerfMonCache::set(PERF_TFTP_ENCRYPT_COUNT, 99);
  stats.resetEncrypted();
  stats.copyToCounters();
  EXPECT_EQ(PerfMonCache::present(PERF_TFTP_ENCRYPT_COUNT), 0UL);
  for (int i = 0; i < 3; ++i) {
    stats.addEncrypted();
  }
  stats.copyToCounters();
  EXPECT_EQ(PerfMonCache::present(PERF_TFTP_ENCRYPT_COUNT), 3UL);
  stats.deviceFilesRemoved("", "SEP1.cnf.xml.enc.sgn");
  stats.copyToCounters();
  EXPECT_EQ(PerfMonCache::present(PERF_TFTP_ENCRYPT_COUNT), 2UL);
}

// TotalTime is the sum of the five kinds in the alarm, 20 + 20 + 30 + 40 + 50 = 160. The 1000
// recorded for service profiles is neither a parameter nor part of the total.
TEST(BuildStatisticsTest, BuildStatCarriesTwelveParametersInOrder) {
  BuildStatistics stats;
  stats.record(Kind::Devices, 10, true);
  stats.record(Kind::Devices, 10, true);
  stats.record(Kind::Units, 20, true);
  stats.record(Kind::Softkeys, 30, true);
  stats.record(Kind::FeatureControlPolicies, 40, true);
  stats.record(Kind::Dialrules, 50, true);
  stats.record(Kind::ServiceProfiles, 1000, true);  // not part of the alarm
  AlarmValueVector values = buildStatValues(stats);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"DeviceCount", "2"},
      {"DeviceTime", "20"},
      {"UnitCount", "1"},
      {"UnitTime", "20"},
      {"SoftkeyCount", "1"},
      {"SoftkeyTime", "30"},
      {"FeatureControlPolicyCount", "1"},
      {"FeatureControlPolicyTime", "40"},
      {"DialruleCount", "1"},
      {"DialruleTime", "50"},
      {"TotalTime", "160"},
      {"BuildStatus", "Completed"},
  };
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(values[i].getAlarmParamName(), expected[i].first);
    EXPECT_EQ(values[i].getAlarmValueStr(), expected[i].second);
  }
}

// Each kind gets a different count, 1 to 6 in table order, so a counter fed from the wrong kind
// would show the wrong number.
TEST(BuildStatisticsTest, TimerCopiesTheCountsIntoTheCounters) {
  BuildStatistics& stats = BuildStatistics::instance();
  const struct {
    Kind kind;
    PerfMonIndex counter;
  } kinds[] = {
      {Kind::Units, PERF_BUILD_UNIT_COUNT},
      {Kind::Devices, PERF_BUILD_DEVICE_COUNT},
      {Kind::Softkeys, PERF_BUILD_SOFTKEY_COUNT},
      {Kind::Dialrules, PERF_BUILD_DIALRULE_COUNT},
      {Kind::ServiceProfiles, PERF_BUILD_SERVICE_PROFILE_COUNT},
      {Kind::FeatureControlPolicies, PERF_BUILD_FEATURE_POLICY_COUNT},
  };
  int n = 1;
  for (const auto& k : kinds) {
    stats.reset(k.kind);
    for (int i = 0; i < n; ++i) {
      stats.record(k.kind, 1, true);
    }
    ++n;
  }
  stats.resetSigned();
  stats.addSigned();
  stats.copyToCounters();
  n = 1;
  for (const auto& k : kinds) {
    SCOPED_TRACE(PerfMonCache::counterName(k.counter));
    EXPECT_EQ(PerfMonCache::present(k.counter), static_cast<unsigned long>(n++));
  }
  EXPECT_EQ(PerfMonCache::present(PERF_BUILD_SIGN_COUNT), 1UL);
  // The abort counter is compared with the live abort count, because earlier tests may already
  // have raised it.
  EXPECT_EQ(PerfMonCache::present(PERF_TFTP_BUILD_ABORT_COUNT),
            static_cast<unsigned long>(stats.abortCount()));
}

// abortForGroupChange returns false and calls nothing while no group change is queued. Once one is
// queued, it returns true, calls the alarm callback once, adds one abort, and traces the unit
// count 3 with the running abort count.
TEST(BuildStatisticsTest, PendingGroupChangeStopsTheBuildOnce) {
  qtftp::test::TraceCapture trace;
  ChangeEventList events;
  int alarms = 0;
  const auto countAlarm = [&alarms] { ++alarms; };
  // The abort count is shared with other tests, so the expectations are relative to its value
  // here.
  const int abortsBefore = BuildStatistics::instance().abortCount();

  EXPECT_FALSE(abortForGroupChange(events.groupChange(), kUnitBuildAbortFormat, 3, countAlarm));
  EXPECT_EQ(alarms, 0);

  CNF_BUILD_INFO info;
  info.Pkid = "dp-1";
  events.EnqueueChangeEvent(CN_GROUP, info, true);
  EXPECT_TRUE(abortForGroupChange(events.groupChange(), kUnitBuildAbortFormat, 3, countAlarm));
  EXPECT_EQ(alarms, 1);
  EXPECT_EQ(BuildStatistics::instance().abortCount(), abortsBefore + 1);
  EXPECT_TRUE(
      trace.contains("Aborting Build After(3) Units, GROUP_BUILD in the Queue. Abort Count(" +
                     std::to_string(abortsBefore + 1) + ")"));
}

// groupChangePending reads the notification server's queue: it is false before a CN_GROUP event is
// enqueued there and true after.
TEST(BuildStatisticsTest, GroupChangeIsReadFromTheNotificationServer) {
  CQtftpChangeNotifyServer* server = CQtftpChangeNotifyServer::instance();
  EXPECT_FALSE(groupChangePending());
  CNF_BUILD_INFO info;
  info.Pkid = "dp-2";
  server->EnqueueChangeEvent(CN_GROUP, info, true);
  EXPECT_TRUE(groupChangePending());
}

}  // namespace
