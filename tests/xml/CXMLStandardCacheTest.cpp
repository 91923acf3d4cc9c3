// The fragment caches with stand-in builders: one build per key until Clear, the keyless
// fragment, a build that throws, and the device pool cache's keys, roaming exchange and locking
// (hits together, misses built unlocked, a fragment built across a clear not kept).
#include "xml/CXMLStandardCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "xml/CXMLDevicePoolCache.h"

namespace {

// The build count goes into each name, so a returned text shows which build made it: "A#1" then
// "A#1" again means the second call was served from the cache.
struct CountingBuilder : CXMLElement {
  // Static, so each fixture resets it in SetUp.
  static inline int builds = 0;
  void BuildFromId(const std::string& pkid) {
    ++builds;
    // Throws before any element is written.
    if (pkid == "throws") {
      throw std::runtime_error("build failed");
    }
    PutName("group");
    // An empty key writes no name child, leaving "<group></group>" on one line.
    if (!pkid.empty()) {
      PutChild("name", pkid + "#" + std::to_string(builds));
    }
  }
  // The keyless build; its count likewise shows whether a text was rebuilt.
  void BuildFromDatabase() {
    ++builds;
    PutName("mobility");
    PutChild("handoffdn", std::to_string(builds));
  }
};

class StandardCacheTest : public testing::Test {
 protected:
  void SetUp() override { CountingBuilder::builds = 0; }
  // A new cache for each test, so no stored text carries over.
  CXMLStandardCache<CountingBuilder> m_cache;
};

TEST_F(StandardCacheTest, BuildsEachKeyOnceUntilClear) {
  const std::string first = m_cache.GetXML("A");
  EXPECT_EQ(first, "<group>\r\n<name>A#1</name>\r\n</group>\r\n");
  EXPECT_EQ(m_cache.GetXML("A"), first);
  EXPECT_EQ(m_cache.GetXML("a"), "<group>\r\n<name>a#2</name>\r\n</group>\r\n")
      << "keys compare exactly";
  EXPECT_EQ(CountingBuilder::builds, 2);
  m_cache.Clear();
  // After Clear the key is built again, as build 3.
  EXPECT_EQ(m_cache.GetXML("A"), "<group>\r\n<name>A#3</name>\r\n</group>\r\n");
}

TEST_F(StandardCacheTest, AnEmptyOrMissingRowsTextIsKeptToo) {
  EXPECT_EQ(m_cache.GetXML(""), "<group></group>\r\n");
  EXPECT_EQ(m_cache.GetXML(""), "<group></group>\r\n");
  // Two calls with the empty key, one build: the empty key is stored like any other.
  EXPECT_EQ(CountingBuilder::builds, 1);
}

TEST_F(StandardCacheTest, ABuildThatThrowsStoresNothingAndReleasesTheLock) {
  EXPECT_THROW(m_cache.GetXML("throws"), std::runtime_error);
  EXPECT_THROW(m_cache.GetXML("throws"), std::runtime_error);
  // Two builds: the failed build left no entry behind.
  EXPECT_EQ(CountingBuilder::builds, 2);
  // "B#3" shows the cache still works after the throws instead of blocking.
  EXPECT_EQ(m_cache.GetXML("B"), "<group>\r\n<name>B#3</name>\r\n</group>\r\n");
}

TEST_F(StandardCacheTest, KeylessFragmentIsBuiltOnceUntilClear) {
  EXPECT_EQ(m_cache.GetXML(), "<mobility>\r\n<handoffdn>1</handoffdn>\r\n</mobility>\r\n");
  EXPECT_EQ(m_cache.GetXML(), "<mobility>\r\n<handoffdn>1</handoffdn>\r\n</mobility>\r\n");
  EXPECT_EQ(CountingBuilder::builds, 1);
  m_cache.GetXML("A");
  m_cache.Clear();
  // Count 3: build 1 was the first keyless text, build 2 was "A", then Clear dropped both.
  EXPECT_EQ(m_cache.GetXML(), "<mobility>\r\n<handoffdn>3</handoffdn>\r\n</mobility>\r\n")
      << "the clear empties the keyless fragment as well as the keyed ones";
  EXPECT_EQ(m_cache.GetXML("A"), "<group>\r\n<name>A#4</name>\r\n</group>\r\n");
}

// Two builds of one key that overlap: each waits (bounded) until both are building.
struct OverlappingBuilder : CXMLElement {
  static inline std::atomic<int> building{0};
  void BuildFromId(const std::string& pkid) {
    // mine is 1 for the first build to start and 2 for the second; the two texts differ in it.
    const int mine = ++building;
    // The deadline bounds the wait, so a cache that runs one build at a time fails the check on
    // building instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (building.load() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PutName("group");
    PutChild("name", pkid + "#" + std::to_string(mine));
  }
};

// Both threads miss and both build, yet each gets the same text, the one stored first; the third
// call is a hit that returns it too.
TEST(StandardCacheThreadsTest, TwoMissesOfOneKeyBothGetTheTextStoredFirst) {
  CXMLStandardCache<OverlappingBuilder> cache;
  std::string first;
  std::string second;
  std::thread other([&] { second = cache.GetXML("K"); });
  first = cache.GetXML("K");
  other.join();
  EXPECT_EQ(OverlappingBuilder::building.load(), 2);
  EXPECT_EQ(first, second);
  EXPECT_EQ(cache.GetXML("K"), first);
}

// Pool fragments whose inner elements name the pool they came from.
struct FakePool : CXMLElement {
  static inline int builds = 0;
  // Called at the start of every build, when set: what the test does while a pool is built.
  static inline std::function<void(const std::string& dpid)> whileBuilding;
  // The name carries both keys; "nosrst" writes no srstInfo, so the cases with a missing element
  // can be built.
  void BuildFromId(const std::string& dpid, const std::string& cpid) {
    ++builds;
    if (whileBuilding) {
      whileBuilding(dpid);
    }
    PutName("devicePool");
    PutChild("name", dpid + "/" + cpid);
    PutChild("dateTimeSetting", "dt-" + dpid);
    if (dpid != "nosrst") {
      PutChild("srstInfo", "srst-" + dpid);
    }
    PutChild("connectionMonitorDuration", "cmd-" + dpid);
  }
  // The visiting-device overload: the plain build plus an emcc element holding the flag and the
  // dynamic text.
  void BuildFromId(const std::string& dpid, bool emcc, const std::string& dynamic,
                   const std::string& cpid) {
    BuildFromId(dpid, cpid);
    PutChild("emcc", std::string(emcc ? "1" : "0") + dynamic);
  }
};

std::string pool(const std::string& name, const std::string& dt, const std::string& srst,
                 const std::string& cmd, const std::string& extra = "") {
  // An empty srst leaves srstInfo out, matching what FakePool writes for "nosrst".
  return "<devicePool>\r\n<name>" + name + "</name>\r\n<dateTimeSetting>" + dt +
         "</dateTimeSetting>\r\n" + (srst.empty() ? "" : "<srstInfo>" + srst + "</srstInfo>\r\n") +
         "<connectionMonitorDuration>" + cmd + "</connectionMonitorDuration>\r\n" + extra +
         "</devicePool>\r\n";
}

class DevicePoolCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    FakePool::builds = 0;
    FakePool::whileBuilding = nullptr;
  }
  // Clears the hook after each test, so a lambda holding this test's locals is never called later.
  void TearDown() override { FakePool::whileBuilding = nullptr; }
  std::string lookUp(const std::string& dpid) {
    // No common configuration, device "dev", flag false and no roaming pool.
    return m_cache.GetXML<FakePool>(dpid, "", "dev", false, "");
  }
  CXMLDevicePoolCache m_cache;
};

TEST_F(DevicePoolCacheTest, KeysArePoolAndCommonConfiguration) {
  EXPECT_EQ(m_cache.GetXML<FakePool>("P", "C1", "dev", false, ""),
            pool("P/C1", "dt-P", "srst-P", "cmd-P"));
  EXPECT_EQ(m_cache.GetXML<FakePool>("P", "C2", "dev", true, ""),
            pool("P/C2", "dt-P", "srst-P", "cmd-P"));
  EXPECT_EQ(m_cache.GetXML<FakePool>("P", "", "other", false, ""),
            pool("P/", "dt-P", "srst-P", "cmd-P"));
  // Pool "P" with "C1" is a hit although the device and flag differ, so those are not in the key:
  // three builds for four calls.
  EXPECT_EQ(m_cache.GetXML<FakePool>("P", "C1", "x", true, ""),
            pool("P/C1", "dt-P", "srst-P", "cmd-P"));
  EXPECT_EQ(FakePool::builds, 3);
  m_cache.Clear();
  m_cache.GetXML<FakePool>("P", "C1", "dev", false, "");
  EXPECT_EQ(FakePool::builds, 4);
}

TEST_F(DevicePoolCacheTest, RoamingTakesThreeElementsOfTheRoamingPoolIntoTheCopyOnly) {
  EXPECT_EQ(m_cache.GetXML<FakePool>("H", "C", "dev", false, "R"),
            pool("H/C", "dt-R", "srst-R", "cmd-R"));
  EXPECT_EQ(m_cache.GetXML<FakePool>("H", "C", "dev", false, ""),
            pool("H/C", "dt-H", "srst-H", "cmd-H"));
  EXPECT_EQ(m_cache.GetXML<FakePool>("R", "", "dev", false, ""),
            pool("R/", "dt-R", "srst-R", "cmd-R"))
      << "the roaming pool is stored under its bare key, which ends with no colon";
  // The count of three shows the third call was built again and not served from the roaming pool's
  // entry.
  EXPECT_EQ(FakePool::builds, 3);
}

TEST_F(DevicePoolCacheTest, AnElementMissingOnEitherSideStaysAsInTheHomeText) {
  EXPECT_EQ(m_cache.GetXML<FakePool>("H", "C", "dev", false, "nosrst"),
            pool("H/C", "dt-nosrst", "srst-H", "cmd-nosrst"));
  EXPECT_EQ(m_cache.GetXML<FakePool>("nosrst", "C", "dev", false, "R"),
            pool("nosrst/C", "dt-R", "", "cmd-R"));
}

TEST_F(DevicePoolCacheTest, VisitingDevicesPoolIsBuiltEveryTimeAndKeepsItsSrst) {
  // With the flag false the result is empty and nothing is built.
  EXPECT_EQ(m_cache.GetXML<FakePool>("H", "C", false, "dyn", "dev", false, "R"), "");
  EXPECT_EQ(FakePool::builds, 0);
  // dt and cmd come from "R", but srst stays the home one, and the emcc element follows.
  const std::string expected = pool("H/C", "dt-R", "srst-H", "cmd-R", "<emcc>1dyn</emcc>\r\n");
  EXPECT_EQ(m_cache.GetXML<FakePool>("H", "C", true, "dyn", "dev", false, "R"), expected);
  EXPECT_EQ(m_cache.GetXML<FakePool>("H", "C", true, "dyn", "dev", false, "R"), expected);
  // Two calls of two builds each (home and roaming): nothing was taken from the cache.
  EXPECT_EQ(FakePool::builds, 4);
}

// Waits, bounded, until `done` is set; whether it was.
bool waitFor(const std::atomic<bool>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done.load();
}

// The slow build waits until the hit below has returned; if the build held the cache lock, the hit
// would block, the wait would end at its deadline and sawOther would be false.
TEST_F(DevicePoolCacheTest, AMissIsBuiltWithNoLockHeldSoOtherLookupsGoOn) {
  lookUp("stored");
  std::atomic<bool> building{false};
  std::atomic<bool> otherDone{false};
  std::atomic<bool> sawOther{false};
  FakePool::whileBuilding = [&](const std::string& dpid) {
    if (dpid == "slow") {
      building = true;
      sawOther = waitFor(otherDone);
    }
  };
  std::thread slow([&] { lookUp("slow"); });
  ASSERT_TRUE(waitFor(building));
  EXPECT_EQ(lookUp("stored"), pool("stored/", "dt-stored", "srst-stored", "cmd-stored"));
  otherDone = true;
  slow.join();
  EXPECT_TRUE(sawOther) << "the hit waited for the build of another pool";
}

TEST_F(DevicePoolCacheTest, HitsHoldOnlyTheReadLockSoTheyRunTogether) {
  lookUp("A");
  lookUp("B");
  // Static so that the hook lambda can reach them without captures.
  static std::atomic<bool> inHit{false};
  static std::atomic<bool> otherDone{false};
  static std::atomic<bool> sawOther{false};
  // The first hit stays inside until another thread's hit is done.
  m_cache.setHitHook([] {
    // exchange makes only the first hit wait; the second hit passes straight through.
    if (!inHit.exchange(true)) {
      sawOther = waitFor(otherDone);
    }
  });
  std::thread first([&] { lookUp("A"); });
  ASSERT_TRUE(waitFor(inHit));
  EXPECT_EQ(lookUp("B"), pool("B/", "dt-B", "srst-B", "cmd-B"));
  otherDone = true;
  first.join();
  m_cache.setHitHook(nullptr);
  EXPECT_TRUE(sawOther) << "the second hit waited for the first";
  // Still two builds: both lookups under the hook were hits.
  EXPECT_EQ(FakePool::builds, 2);
}

TEST_F(DevicePoolCacheTest, AFragmentBuiltWhileTheCacheIsClearedIsNotKept) {
  // The hook resets itself first, so the rebuild that follows does not clear again.
  FakePool::whileBuilding = [this](const std::string&) {
    FakePool::whileBuilding = nullptr;
    m_cache.Clear();  // the full build's clear, after this build read the tables
  };
  const std::string text = pool("P/", "dt-P", "srst-P", "cmd-P");
  EXPECT_EQ(lookUp("P"), text) << "the caller gets what was built";
  EXPECT_EQ(lookUp("P"), text);
  // The second lookup missed and built again; the third is a hit, and the count stays at 2.
  EXPECT_EQ(FakePool::builds, 2) << "built again: the first text was not stored";
  EXPECT_EQ(lookUp("P"), text);
  EXPECT_EQ(FakePool::builds, 2);
}

TEST(ReplaceTagsTest, MatchesAPrefixOfALongerNameAsTheTextSearchDoes) {
  std::string dest = "<a><dateTimeSettingX>1</dateTimeSettingX></a>";
  CXMLDevicePoolCache::ReplaceTags(dest, "<dateTimeSetting>2</dateTimeSetting>", "dateTimeSetting");
  // The span from "<dateTimeSetting" up to the end of the first "</dateTimeSetting" is replaced,
  // so the "X>" after it stays.
  EXPECT_EQ(dest, "<a><dateTimeSetting>2</dateTimeSettingX></a>");
}

}  // namespace
