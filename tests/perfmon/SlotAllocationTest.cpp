// Instances in slots through the writer interface: creation order, duplicates, growth, deletion
// and re-creation, batches and clearing, checked in the shared bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "perfmon/CPIStore.h"
#include "perfmon/PIFormat.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIWriter.h"
#include "tests/perfmon/TestCategory.h"

namespace perfmon {
namespace {

using qtftp::test::Bytes;
using qtftp::test::kFixedArea;
using qtftp::test::kGrowingArea;
using qtftp::test::StoreRoot;

constexpr int kGrowing = 2;
constexpr int kFixed = 3;
constexpr std::uint32_t kSlot = 1048 + 4 * 2;  // two counters

std::size_t slotAt(std::uint32_t i) { return 28 + i * kSlot; }

class SlotAllocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::installTestStore(m_root);
    ASSERT_EQ(statsInit(nullptr, qtftp::test::kTestCategory, false), 0);
  }
  int create(int classEnum, std::uint32_t index, const char* name) {
    return statsUpdate(classEnum, index, 0, CREATE_INSTANCE, name, 0);
  }
  int set(std::uint32_t index, std::uint32_t id, std::uint32_t value) {
    return statsUpdate(kGrowing, index, id, SET_VALUE, "", value);
  }
  Bytes growing() const { return m_root.area(kGrowingArea); }
  Bytes ring() const { return m_root.area(std::string(kGrowingArea) + "_tracker"); }
  StoreRoot m_root;
};

TEST_F(SlotAllocationTest, InstancesAreCreatedInTurnAndNamesAreUnique) {
  EXPECT_EQ(create(kGrowing, 1, "early"), -1);  // only index 0 may come first
  EXPECT_EQ(create(kGrowing, 0, "abc"), 0);
  EXPECT_EQ(create(kGrowing, 0, "again"), -1);  // slot in use
  EXPECT_EQ(create(kGrowing, 1, "abc"), -1);    // duplicate name
  EXPECT_EQ(create(kGrowing, 1, "def"), 0);
  EXPECT_EQ(create(kGrowing, 3, "gap"), -1);

  const Bytes area = growing();
  EXPECT_EQ(area.i32(slotAt(0)), 1);
  EXPECT_EQ(area.utf32(slotAt(0) + 4, 256), "abc");
  EXPECT_EQ(area.u32(slotAt(0) + 1036), 96354u);
  EXPECT_EQ(area.utf32(slotAt(1) + 4, 256), "def");
  EXPECT_EQ(area.u32(slotAt(1) + 1028), 1u);
}

// A record keeps at most 255 characters of a name (its 256th is always the NUL); the hash is
// taken over the whole name.
TEST_F(SlotAllocationTest, NamesAreCutTo255CharactersAndHashedWhole) {
  const std::string names[] = {std::string(255, 'a'), std::string(256, 'b'), std::string(300, 'c')};
  for (std::uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i].size());
    ASSERT_EQ(create(kGrowing, i, names[i].c_str()), 0);
    EXPECT_EQ(growing().utf32(slotAt(i) + 4, 256), names[i].substr(0, 255));
    EXPECT_EQ(growing().i32(slotAt(i) + 1036), instanceNameHash(names[i]));
  }
}

// A duplicate name is looked for while the class holds 1 to 199 instances; from 200 on it is
// accepted.
TEST_F(SlotAllocationTest, DuplicatesAreRefusedUpTo199InstancesAndAcceptedFrom200) {
  for (std::uint32_t i = 0; i < 199; ++i) {
    ASSERT_EQ(create(kGrowing, i, ("n" + std::to_string(i)).c_str()), 0) << i;
  }
  EXPECT_EQ(create(kGrowing, 199, "n0"), -1);
  ASSERT_EQ(create(kGrowing, 199, "n199"), 0);
  EXPECT_EQ(create(kGrowing, 200, "n0"), 0);
}

TEST_F(SlotAllocationTest, AFullAreaGrowsByOneDataObjectOfTheIncrement) {
  ASSERT_EQ(create(kGrowing, 0, "a"), 0);
  ASSERT_EQ(create(kGrowing, 1, "b"), 0);
  ASSERT_EQ(create(kGrowing, 2, "c"), 0);
  ASSERT_EQ(set(2, 104, 77), 0);

  const Bytes control = m_root.shmObject(kGrowingArea);
  ASSERT_EQ(control.u32(0), 2u);
  EXPECT_EQ(control.u32(8 + 1036), 28u + 2 * kSlot);  // data object 1 starts after object 0
  EXPECT_EQ(control.u32(8 + 1036 + 4), 3 * kSlot);    // and holds exactly 3 slots
  const Bytes area = growing();
  EXPECT_EQ(area.u32(12), 5u);  // slots
  EXPECT_EQ(area.u32(20), 28u + 5 * kSlot);
  EXPECT_EQ(area.u32(4), 2u);  // the other header fields keep their values
  EXPECT_EQ(area.u32(8), 3u);
  EXPECT_EQ(area.utf32(slotAt(2) + 4, 256), "c");
  EXPECT_EQ(area.u32(slotAt(2) + 1048 + 4), 77u);

  // Without an increment the area cannot take a third instance.
  ASSERT_EQ(create(kFixed, 0, "x"), 0);
  ASSERT_EQ(create(kFixed, 1, "y"), 0);
  EXPECT_EQ(create(kFixed, 2, "z"), -1);
  EXPECT_EQ(m_root.area(kFixedArea).u32(12), 2u);
}

TEST_F(SlotAllocationTest, ADeletedInstanceKeepsItsSlotUntilCreatedThereAgain) {
  ASSERT_EQ(create(kGrowing, 0, "abc"), 0);
  ASSERT_EQ(create(kGrowing, 1, "def"), 0);
  ASSERT_EQ(set(0, 102, 5), 0);
  ASSERT_EQ(statsUpdate(kGrowing, 0, 0, DELETE_INSTANCE, "", 0), 0);

  Bytes area = growing();
  EXPECT_EQ(area.i32(slotAt(0)), 2);  // released
  EXPECT_EQ(area.utf32(slotAt(0) + 4, 256), "-Rem-abc");
  EXPECT_EQ(area.u8(slotAt(0) + 1032), 1u);
  EXPECT_EQ(area.u32(slotAt(0) + 1048), 0u);
  const Bytes track = ring();
  EXPECT_EQ(track.u32(28), 3u);  // index after (0,create) (1,create) (0,delete)
  EXPECT_EQ(track.u32(60 + 16), 0u);
  EXPECT_EQ(track.i32(60 + 16 + 4), 3);
  EXPECT_EQ(track.u32(48), 2u);  // used
  EXPECT_EQ(track.u32(52), 1u);  // in use

  EXPECT_EQ(set(0, 102, 1), -1);  // deleted
  EXPECT_EQ(statsUpdate(kGrowing, 0, 0, DELETE_INSTANCE, "", 0), -1);
  EXPECT_EQ(create(kGrowing, 2, "ghi"), 0);  // slot 2, never the released slot 0
  EXPECT_EQ(create(kGrowing, 0, "xyz"), 0);  // an explicit re-creation at 0
  area = growing();
  EXPECT_EQ(area.i32(slotAt(0)), 1);
  EXPECT_EQ(area.utf32(slotAt(0) + 4, 256), "xyz");
  EXPECT_EQ(ring().u32(48), 3u);  // re-taking slot 0 does not count it as used again
}

// Instances 0 and 1 exist: the newest (1) may be changed and deleted like the oldest; one past
// it (2) may not. Each row starts from a fresh pair.
TEST_F(SlotAllocationTest, TheNewestInstanceIsTheBoundOfDeletionAndValues) {
  struct Case {
    const char* name;
    StatAction action;
    std::uint32_t index;
    int result;
  };
  const Case cases[] = {
      {"delete the oldest", DELETE_INSTANCE, 0, 0},
      {"delete the newest", DELETE_INSTANCE, 1, 0},
      {"delete one past the newest", DELETE_INSTANCE, 2, -1},
      {"set the newest", SET_VALUE, 1, 0},
      {"set one past the newest", SET_VALUE, 2, -1},
      {"increment one past the newest", INCREMENT, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(statsClearAll(), 0);
    ASSERT_EQ(create(kGrowing, 0, "old"), 0);
    ASSERT_EQ(create(kGrowing, 1, "new"), 0);
    ASSERT_EQ(set(0, 104, 3), 0);
    ASSERT_EQ(set(1, 104, 4), 0);
    EXPECT_EQ(statsUpdate(kGrowing, c.index, 104, c.action, "", 9), c.result);
    const Bytes area = growing();
    for (std::uint32_t i : {0u, 1u}) {
      const bool deleted = c.action == DELETE_INSTANCE && c.index == i;
      const bool written = c.action == SET_VALUE && c.index == i;
      EXPECT_EQ(area.u8(slotAt(i) + 1032), deleted ? 1u : 0u) << i;
      EXPECT_EQ(area.utf32(slotAt(i) + 4, 256),
                std::string(deleted ? "-Rem-" : "") + (i == 0 ? "old" : "new"))
          << i;
      EXPECT_EQ(area.u32(slotAt(i) + 1048 + 4), deleted ? 0u : written ? 9u : 3u + i) << i;
    }
    EXPECT_EQ(area.u32(12), 2u) << "no slot was added for index 2";
  }
  EXPECT_EQ(statsUpdate(kFixed, 0, 0, DELETE_INSTANCE, "", 0), -1) << "no instance yet";
}

// Every accessor that takes a counter index, at the class's last counter (index 1, id 104) and
// one past it (index 2, id 106: the next slot's flag word). The last is read or written; one past
// is refused with the accessor's own trace line and leaves every byte as it was. The writer's
// interface checks the id before the class does, so its rows show its refusal in the trace.
TEST_F(SlotAllocationTest, TheLastCounterIsTheBoundOfEveryCounterAccessor) {
  struct Sink : ITrace {
    void trace(int, const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
  } sink;
  ASSERT_EQ(statsInit(&sink, qtftp::test::kTestCategory, false), 0);
  ASSERT_EQ(create(kGrowing, 0, "a"), 0);
  ASSERT_EQ(create(kGrowing, 1, "b"), 0);
  CPIClass* writer =
      CPISTOREBase::instance().g_PIStoreWriterSide()->getCurrentActiveCategory()->getPIClassByEnum(
          kGrowing);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->getNumOfCounters(), 2u);
  CPIStore reader;
  ASSERT_EQ(reader.readInit(), 0);
  CPIClass* readerClass = reader.getPIClassByEnum(kGrowing);
  ASSERT_NE(readerClass, nullptr);
  ASSERT_EQ(readerClass->openMMF(false, false), 0);

  const std::string wrongId =
      "::statsUpdateImpl_(Test Cat) FATAL, Caller's error,inappropriate statVariable_ = 106  out "
      "range of PIClass(Enum=2)";
  const std::string wrongBulkId =
      "::BulkStatsUpdateImpl_[0]() FATAL, Caller's error,inappropriate statVariable_ = 106  out "
      "range of PIClass(Enum=2) statInstance_(0) category(Test Cat)";
  auto outOfRange = [](const char* op) {
    return std::string("CPIClass::") + op + "(), counter index 2 out of range. PIClass(Enum=2)";
  };
  _StatData storage[kBulkCapacity] = {};
  StatDataArray batch(storage);
  std::uint32_t read = 0;
  struct Case {
    const char* name;
    std::function<int(std::uint32_t index)> access;  // counter index 1 or 2
    std::uint32_t last;                              // counter 1 of slot 0 after the last
    std::string refusal;                             // the trace line of one past
  };
  const Case cases[] = {
      {"setValue", [&](std::uint32_t c) { return writer->setValue(0, c, 9, true); }, 9,
       outOfRange("setValue")},
      {"incValue", [&](std::uint32_t c) { return writer->incValue(0, c, 9, true); }, 13,
       outOfRange("incValue")},
      {"decValue", [&](std::uint32_t c) { return writer->decValue(0, c, 1, true); }, 3,
       outOfRange("decValue")},
      {"clearValue", [&](std::uint32_t c) { return writer->clearValue(0, c, true); }, 0,
       outOfRange("clearValue")},
      {"statsUpdate",
       [&](std::uint32_t c) { return statsUpdate(kGrowing, 0, 102 + 2 * c, SET_VALUE, "", 9); }, 9,
       wrongId},
      {"BulkStatsUpdate",
       [&](std::uint32_t c) {
         batch[0] = {102 + 2 * c, BULK_SET_VALUE, 9};
         return BulkStatsUpdate(kGrowing, 0, batch, 1);
       },
       9, wrongBulkId},
      {"readValue",
       [&](std::uint32_t c) {
         const int result = readerClass->readValue(0, c, read);
         return result == 0 && read != 4 ? -2 : result;  // the last counter holds 4
       },
       4, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(set(0, 104, 4), 0);
    EXPECT_EQ(c.access(1), 0);
    EXPECT_EQ(growing().u32(slotAt(0) + 1048 + 4), c.last);
    ASSERT_EQ(set(0, 104, 4), 0);
    const std::vector<char> before = growing().data();
    sink.lines.clear();
    read = 77;
    EXPECT_EQ(c.access(2), -1);
    EXPECT_EQ(growing().data(), before);
    EXPECT_EQ(growing().i32(slotAt(1)), 1) << "the next slot's flag";
    EXPECT_EQ(read, 77u) << "nothing read";
    if (!c.refusal.empty()) {
      EXPECT_EQ(sink.lines, std::vector<std::string>{c.refusal});
    }
  }
}

// The reader's instance accessors at the area's last slot (1 of 2) and one past it: the last is
// read, one past is refused.
TEST_F(SlotAllocationTest, TheLastSlotIsTheBoundOfTheReadersInstanceAccessors) {
  ASSERT_EQ(create(kGrowing, 0, "a"), 0);
  ASSERT_EQ(create(kGrowing, 1, "b"), 0);
  ASSERT_EQ(set(1, 102, 5), 0);
  ASSERT_EQ(growing().u32(12), 2u) << "two slots";
  CPIStore reader;
  ASSERT_EQ(reader.readInit(), 0);
  CPIClass* piClass = reader.getPIClassByEnum(kGrowing);
  ASSERT_NE(piClass, nullptr);
  ASSERT_EQ(piClass->openMMF(false, false), 0);

  std::uint32_t value = 77;
  EXPECT_EQ(piClass->readValue(1, 0, value), 0);
  EXPECT_EQ(value, 5u);
  value = 77;
  EXPECT_EQ(piClass->readValue(2, 0, value), -1);
  EXPECT_EQ(value, 77u);
  const tagCPIInstanceDef* last = piClass->getInstanceDefOf(1u);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->m_nInstanceIndex, 1u);
  EXPECT_EQ(piClass->getInstanceDefOf(2u), nullptr);
}

TEST_F(SlotAllocationTest, ValuesWrapAndStopAtZero) {
  ASSERT_EQ(create(kGrowing, 0, "v"), 0);
  struct Case {
    const char* name;
    StatAction action;
    std::uint32_t start;
    std::uint32_t operand;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"decrement below zero stops at 0", DECREMENT, 3, 5, 0},
      {"increment wraps", INCREMENT, 4294967295u, 1, 0},
      {"clear", CLEAR, 9, 0, 0},
      {"set", SET_VALUE, 1, 42, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(set(0, 104, c.start), 0);
    ASSERT_EQ(statsUpdate(kGrowing, 0, 104, c.action, "", c.operand), 0);
    EXPECT_EQ(growing().u32(slotAt(0) + 1048 + 4), c.expected);
  }
  EXPECT_EQ(statsUpdate(kGrowing, 0, 106, SET_VALUE, "", 1), -1);  // beyond the class
  EXPECT_EQ(statsUpdate(kGrowing, 0, 104, static_cast<StatAction>(6), "", 1), 0);
  EXPECT_EQ(statsUpdate(9, 0, 104, SET_VALUE, "", 1), 1);  // unknown class
}

TEST_F(SlotAllocationTest, ABatchReturnsItsLastElementsResult) {
  ASSERT_EQ(create(kGrowing, 0, "b"), 0);
  _StatData storage[kBulkCapacity] = {};
  StatDataArray batch(storage);
  batch[0] = {102, BULK_SET_VALUE, 10};
  batch[1] = {104, BULK_INCREMENT, 3};
  batch[2] = {102, static_cast<BulkStatAction>(1), 0};  // not a batch action
  EXPECT_EQ(BulkStatsUpdate(kGrowing, 0, batch, 3), -1);
  EXPECT_EQ(growing().u32(slotAt(0) + 1048), 10u);
  EXPECT_EQ(growing().u32(slotAt(0) + 1052), 3u);

  batch[0] = {999, BULK_SET_VALUE, 1};  // refused first element does not stop the batch
  batch[1] = {102, BULK_DECREMENT, 4};
  EXPECT_EQ(BulkStatsUpdate(kGrowing, 0, batch, 2), 0);
  EXPECT_EQ(growing().u32(slotAt(0) + 1048), 6u);
  EXPECT_EQ(BulkStatsUpdate(kGrowing, 0, batch, 0), 0);
  EXPECT_EQ(BulkStatsUpdate(kGrowing, 0, batch, kBulkCapacity + 1), -1);
  EXPECT_EQ(BulkStatsUpdate(kGrowing, 0, batch, -1), -1);
  EXPECT_EQ(BulkStatsUpdate(7, 0, batch, 1), 1);
  EXPECT_EQ(BulkStatsUpdateExt("Never Opened", kGrowing, 0, batch, 1), -1);
  EXPECT_EQ(BulkStatsUpdateExt(qtftp::test::kTestCategory, kGrowing, 0, batch, 2), 0);

  // A full batch is taken whole, by both forms.
  for (int i = 0; i < kBulkCapacity; ++i) {
    batch[i] = {104, BULK_INCREMENT, 1};
  }
  EXPECT_EQ(BulkStatsUpdate(kGrowing, 0, batch, kBulkCapacity), 0);
  EXPECT_EQ(BulkStatsUpdateExt(qtftp::test::kTestCategory, kGrowing, 0, batch, kBulkCapacity), 0);
  EXPECT_EQ(growing().u32(slotAt(0) + 1052), 3u + 2 * kBulkCapacity);
  EXPECT_EQ(BulkStatsUpdateExt(qtftp::test::kTestCategory, kGrowing, 0, batch, kBulkCapacity + 1),
            -1);
  // One counter past the class (the next slot's first word) is refused and writes nothing.
  batch[0] = {106, BULK_SET_VALUE, 9};
  EXPECT_EQ(BulkStatsUpdate(kGrowing, 0, batch, 1), -1);
  EXPECT_EQ(growing().i32(slotAt(1)), 0);
}

TEST_F(SlotAllocationTest, ClearingDeletesEveryInstanceUntilCreatedAgain) {
  ASSERT_EQ(create(kGrowing, 0, "one"), 0);
  ASSERT_EQ(create(kGrowing, 1, "two"), 0);
  ASSERT_EQ(create(kFixed, 0, "three"), 0);
  ASSERT_EQ(set(1, 102, 8), 0);

  EXPECT_EQ(statsClearAll(), 0);
  const Bytes area = growing();
  for (std::uint32_t i : {0u, 1u}) {
    EXPECT_EQ(area.i32(slotAt(i)), 2) << i;
    EXPECT_EQ(area.u8(slotAt(i) + 1032), 1u) << i;
    EXPECT_EQ(area.utf32(slotAt(i) + 4, 256).rfind("-Rem-", 0), 0u) << i;
  }
  EXPECT_EQ(area.u32(slotAt(1) + 1048), 0u);
  EXPECT_EQ(m_root.area(kFixedArea).i32(28), 2);
  EXPECT_EQ(set(1, 102, 1), -1);
  EXPECT_EQ(create(kGrowing, 1, "two"), 0);  // at its old index
  EXPECT_EQ(set(1, 102, 1), 0);
  EXPECT_EQ(statsClearAllExt(qtftp::test::kTestCategory), 0);
  EXPECT_EQ(statsClearAllExt("Never Opened"), -1);
}

TEST_F(SlotAllocationTest, IncrementsFromSeveralThreadsAreNotLost) {
  // The service writes from its timer thread and its HTTP server at once.
  ASSERT_EQ(create(kGrowing, 0, "shared"), 0);
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kPerThread; ++i) {
        statsUpdate(kGrowing, 0, 104, INCREMENT, "", 1);
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(growing().u32(slotAt(0) + 1048 + 4), 4u * kPerThread);
}

TEST_F(SlotAllocationTest, ASingleInstanceClassIgnoresASecondCreation) {
  EXPECT_EQ(create(1, 0, "first"), 0);
  EXPECT_EQ(create(1, 0, "second"), 0);
  EXPECT_EQ(m_root.area("/Category_TestCat_PIClass_Single_MDB").utf32(32, 256), "first");
  EXPECT_EQ(create(kGrowing, 0, ""), -1);
  EXPECT_EQ(create(kGrowing, 0, nullptr), -1);
  EXPECT_EQ(statsUpdate(kGrowing, 0, 0, CREATE_INSTANCE, "id not checked", 0), 0);
}

}  // namespace
}  // namespace perfmon
