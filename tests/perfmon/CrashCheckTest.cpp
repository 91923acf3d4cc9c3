// The writer crash check across real processes: a writer that dies leaves its record, which the
// next writer reports as "crashed last time" and a reader as a crashed writer; a writer that ends
// in order leaves nothing; a restarted writer is seen as rebooted.
#include <gtest/gtest.h>
#include <unistd.h>

#include "perfmon/CPIStore.h"
#include "perfmon/ExAppCrashCheck.h"
#include "perfmon/PIWriter.h"
#include "tests/perfmon/TestCategory.h"
#include "tests/perfmon/WriterChild.h"

namespace perfmon {
namespace {

using qtftp::test::Bytes;
using qtftp::test::StoreRoot;
using qtftp::test::WriterChild;

constexpr const char* kRecord = "/dev/shm/Category_TestCat_Mutex_crash_checker_mmf";
constexpr const char* kLock = "/dev/shm/Category_TestCat_Mutex_crash_checker";

// statsInit + one instance of each multi-instance class; the result says whether this writer
// found its predecessor crashed (1) or not (0), 2 on failure.
int openAsWriter() {
  if (statsInit(nullptr, qtftp::test::kTestCategory, false) != 0 ||
      statsUpdate(2, 0, 0, CREATE_INSTANCE, "w", 0) != 0 ||
      statsUpdate(2, 0, 102, SET_VALUE, "", 41) != 0 ||
      statsUpdate(1, 0, 0, CREATE_INSTANCE, "s", 0) != 0) {
    return 2;
  }
  return CPISTOREBase::instance()
                 .g_PIStoreWriterSide()
                 ->getCurrentActiveCategory()
                 ->writerCrashedLastTime()
             ? 1
             : 0;
}

class CrashCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { qtftp::test::installTestStore(m_root); }
  bool recordExists() const { return std::filesystem::exists(m_root.under(kRecord)); }
  StoreRoot m_root;
};

TEST_F(CrashCheckTest, AWriterThatDiedIsReportedAtTheNextStart) {
  {
    WriterChild first(openAsWriter);
    ASSERT_EQ(first.ready(), 0);  // nothing crashed before it
    const Bytes record(m_root.under(kRecord));
    EXPECT_EQ(record.i32(0), first.pid());
    EXPECT_EQ(record.u32(4), 4u);  // 1 at start + three updates
    EXPECT_EQ(first.kill(), -SIGKILL);
  }
  ASSERT_TRUE(recordExists());
  ASSERT_TRUE(m_root.shmExists(qtftp::test::kGrowingArea));

  {
    // A reader sees a crashed writer: nothing runs, the record is there.
    CPIStore reader;
    ASSERT_EQ(reader.readInit(), 0);
    CPICategory* category = reader.getPICategory(L"Test Cat");
    ASSERT_NE(category, nullptr);
    EXPECT_TRUE(category->writerCrashedLastTime());
    int pid = 0;
    EXPECT_EQ(category->crashCheck()->isWriterRunning(pid), SEE_NOT_RUNNING);
    CPIClass* single = category->getPIClassByEnum(1);
    EXPECT_EQ(single->openMMF(false, false), kWriterCrashed);
    EXPECT_EQ(single->isMmfOpened(), PI_MMF_CRASHED);
    std::uint32_t value = 7;
    EXPECT_EQ(single->readValue(0, 0, value), 0);
    EXPECT_EQ(value, 0u);
    std::uint32_t other = 0;
    EXPECT_EQ(category->getPIClassByEnum(2)->readValue(0, 0, other), -1);
  }

  {
    WriterChild second(openAsWriter);
    EXPECT_EQ(second.ready(), 1);  // "crashed last time"
    EXPECT_EQ(Bytes(m_root.under(kRecord)).i32(0), second.pid());
    EXPECT_EQ(second.finish(), 0);
  }
  // An orderly end removes the record and the areas.
  EXPECT_FALSE(recordExists());
  EXPECT_FALSE(m_root.shmExists(qtftp::test::kGrowingArea));
  EXPECT_FALSE(m_root.shmExists(std::string(qtftp::test::kGrowingArea) + "_mmf_0"));
  EXPECT_TRUE(std::filesystem::exists(m_root.under(kLock)));  // lock files stay

  CPIStore reader;
  ASSERT_EQ(reader.readInit(), 0);
  CPICategory* category = reader.getPICategory(L"Test Cat");
  EXPECT_FALSE(category->writerCrashedLastTime());
  CPIClass* growing = category->getPIClassByEnum(2);
  EXPECT_EQ(growing->openMMF(false, false), 0);
  EXPECT_EQ(growing->isMmfOpened(), PI_MMF_NOEXIST);

  WriterChild third(openAsWriter);
  EXPECT_EQ(third.ready(), 0);
}

TEST_F(CrashCheckTest, AReaderSeesARestartedWriterAsRebootedOnce) {
  auto first = std::make_unique<WriterChild>(openAsWriter);
  ASSERT_EQ(first->ready(), 0);
  CPIStore reader;
  ASSERT_EQ(reader.readInit(), 0);
  CPICategory* category = reader.getPICategory(L"Test Cat");
  CPIClass* growing = category->getPIClassByEnum(2);
  ASSERT_EQ(growing->openMMF(false, false), 0);
  ASSERT_EQ(growing->isMmfOpened(), PI_MMF_OPENED);
  std::uint32_t value = 0;
  ASSERT_EQ(growing->readValue(0, 0, value), 0);
  EXPECT_EQ(value, 41u);
  int known = first->pid();
  EXPECT_EQ(category->crashCheck()->isWriterRunning(known), SEE_RUNNING_CONTINUOUS);

  ASSERT_EQ(first->finish(), 0);
  first.reset();
  WriterChild second(openAsWriter);
  ASSERT_EQ(second.ready(), 0);
  EXPECT_EQ(category->crashCheck()->isWriterRunning(known), SEE_REBOOTED);
  EXPECT_EQ(known, second.pid());
  EXPECT_EQ(category->crashCheck()->isWriterRunning(known), SEE_RUNNING_CONTINUOUS);

  // The class still knows the first writer: its next update drops the view and rebuilds it
  // from the new writer's area.
  EXPECT_EQ(growing->openMMF(false, false), 0);
  EXPECT_EQ(growing->isMmfOpened(), PI_MMF_OPENED);
  EXPECT_EQ(growing->getCreatorPid(), second.pid());
  EXPECT_EQ(growing->readValue(0, 0, value), 0);
  EXPECT_EQ(value, 41u);
}

TEST_F(CrashCheckTest, HeartbeatAdvancesOnEveryUpdateCallEvenARefusedOne) {
  ASSERT_EQ(statsInit(nullptr, qtftp::test::kTestCategory, false), 0);
  const auto heartbeat = [&] { return Bytes(m_root.under(kRecord)).u32(4); };
  EXPECT_EQ(heartbeat(), 1u);
  statsUpdate(9, 0, 0, SET_VALUE, "", 0);     // unknown class
  statsUpdate(2, 0, 7777, SET_VALUE, "", 0);  // counter beyond the class
  _StatData storage[kBulkCapacity] = {};
  StatDataArray batch(storage);
  BulkStatsUpdate(2, 0, batch, 0);  // empty batch
  statsClearAll();
  EXPECT_EQ(heartbeat(), 5u);
}

}  // namespace
}  // namespace perfmon
