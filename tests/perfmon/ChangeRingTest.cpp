// The change ring and the object pool on their own: a writer's ring of 160 entries lapped by a
// writer and followed by a reader's copy of the track block, and the pool's slot states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "perfmon/ExObjectUpdateTracker.h"
#include "perfmon/MemMgr.h"
#include "perfmon/ObjectPool_NonRecyclable.h"
#include "tests/perfmon/StoreFixture.h"

namespace perfmon {
namespace {

using qtftp::test::StoreRoot;

class ChangeRingTest : public ::testing::Test {
 protected:
  // A singleton-sized class area (1 slot) gives a ring of 80 x 2 = 160 entries.
  StoreRoot m_root;
  MemMgr m_area{"/ring_area", 1, 2, sizeof(tagPIClassSharedInfoBlk), sizeof(tagCPIInstanceDef)};
  ObjectPool_NonRecyclable m_pool{m_area, false};
};

TEST_F(ChangeRingTest, AReaderListsWhatItHasNotSeenAndRebuildsAfterALap) {
  ExObjectUpdateTracker& ring = *m_pool.tracker();
  ASSERT_TRUE(ring.initOk());
  ASSERT_EQ(ring.size(), 160u);
  const tagTRACK_BASE_EX start = *ring.info();
  std::vector<tagBITMAP_BASE> seen;

  for (std::uint32_t k = 0; k < 160; ++k) {
    ring.new_updated_object_index(k, ACTION_CREATE);
  }
  EXPECT_EQ(ring.info()->m_nIndex, 0u);
  EXPECT_EQ(ring.info()->m_nRoundCount, 1u);
  EXPECT_EQ(ring.get_updated_object_index_list(start, seen), 1);
  ASSERT_EQ(seen.size(), 160u);
  EXPECT_EQ(seen.front().i, 0u);
  EXPECT_EQ(seen.back().i, 159u);

  ring.new_updated_object_index(7, ACTION_DELETE);
  EXPECT_EQ(ring.get_updated_object_index_list(start, seen), 2);  // overwritten unread

  tagTRACK_BASE_EX current = *ring.info();
  EXPECT_EQ(ring.get_updated_object_index_list(current, seen), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(ring.is_there_update(current));
  ring.new_updated_object_index(8, ACTION_DELETE);
  EXPECT_TRUE(ring.is_there_update(current));

  current.m_tTimeStamp.millitm = static_cast<std::uint16_t>(current.m_tTimeStamp.millitm + 1);
  EXPECT_EQ(ring.get_updated_object_index_list(current, seen), 2147483647);  // another run
}

// A writer three laps and two entries on (round 3, index 2), read from copies at each side of
// the bounds: the same round, the lap before, and further behind or ahead.
TEST_F(ChangeRingTest, EachPositionOfAReaderAgainstTheWriterHasItsAnswer) {
  ExObjectUpdateTracker& ring = *m_pool.tracker();
  ASSERT_TRUE(ring.initOk());
  for (std::uint32_t k = 0; k < 3 * 160 + 2; ++k) {
    ring.new_updated_object_index(k % 160, ACTION_CREATE);
  }
  ASSERT_EQ(ring.info()->m_nRoundCount, 3u);
  ASSERT_EQ(ring.info()->m_nIndex, 2u);
  struct Case {
    std::uint32_t round;
    std::uint32_t index;
    int result;
    std::size_t listed;
  };
  const Case cases[] = {
      {3, 2, 0, 0}, {3, 1, 0, 1}, {3, 3, -1, 0}, {2, 2, 1, 160}, {2, 3, 1, 159},
      {2, 1, 2, 0}, {1, 2, 2, 0}, {0, 2, 3, 0},  {4, 0, -1, 0},
  };
  std::vector<tagBITMAP_BASE> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.round) + "/" + std::to_string(c.index));
    tagTRACK_BASE_EX copy = *ring.info();
    copy.m_nRoundCount = c.round;
    copy.m_nIndex = c.index;
    seen.assign(1, tagBITMAP_BASE{});
    EXPECT_EQ(ring.get_updated_object_index_list(copy, seen), c.result);
    EXPECT_EQ(seen.size(), c.listed);
    if (c.listed != 0) {
      EXPECT_EQ(seen.front().i, c.index);
      EXPECT_EQ(seen.back().i, 1u);
    }
  }
}

TEST_F(ChangeRingTest, ReleasedSlotsAreNeverHandedOutAgain) {
  ASSERT_EQ(m_pool.totalSize(), 1u);
  ASSERT_NE(m_pool.allocateAt(0), nullptr);
  EXPECT_EQ(m_pool.allocateAt(0), nullptr);  // in use
  ASSERT_NE(m_pool.allocate(), nullptr);     // grows by 2, takes slot 1
  EXPECT_EQ(m_pool.totalSize(), 3u);
  EXPECT_TRUE(m_pool.releaseAt(0));
  EXPECT_FALSE(m_pool.releaseAt(2));  // never taken
  EXPECT_EQ(m_pool.flagOf(0), kSlotReleased);
  EXPECT_EQ(m_pool.flagOf(1), kSlotInUse);
  EXPECT_EQ(m_pool.flagOf(2), kSlotFree);
  tagCPIInstanceDef* third = m_pool.allocate();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(m_pool.flagOf(2), kSlotInUse);  // slot 2, not the released slot 0
  EXPECT_TRUE(m_pool.release(third));
  const tagTRACK_BASE_EX& track = *m_pool.tracker()->info();
  EXPECT_EQ(track.m_nUsedObjects, 3u);
  EXPECT_EQ(track.m_nInUseObjects, 1u);
  EXPECT_EQ(track.m_nTick, 5u);
  EXPECT_EQ(m_pool[3], nullptr);  // beyond the area

  // A reader builds the same view from the slot flags.
  MemMgr readerArea("/ring_area", sizeof(tagPIClassSharedInfoBlk));
  ObjectPool_NonRecyclable reader(readerArea, false);
  EXPECT_EQ(reader.totalSize(), 3u);
  EXPECT_EQ(reader.usedSlots().size(), 3u);
  EXPECT_TRUE(reader.usedSlots().at(0).bIsDeleted);
  EXPECT_FALSE(reader.usedSlots().at(1).bIsDeleted);
  EXPECT_EQ(reader.allocate(), nullptr);  // readers never take slots
}

}  // namespace
}  // namespace perfmon
