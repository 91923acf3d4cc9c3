// The service's own use of the counter store, checked byte by byte: statsInit with the project's
// index and category files, the instance "Norva TFTP" and a few values, read back from shared
// memory by an independent reader at the offsets of the format; the library's own reader agrees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <list>

#include "perfmon/CPIStore.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIWriter.h"
#include "tests/perfmon/StoreFixture.h"

namespace perfmon {
namespace {

using qtftp::test::Bytes;
using qtftp::test::StoreRoot;

constexpr const char* kArea = "/Category_NorvaTFTP_PIClass_NorvaTFTP_MDB";
constexpr std::uint32_t kCounters = 47;
constexpr std::uint32_t kSlot = 1048 + 4 * kCounters;

class WriterFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root.installProjectData();
    ASSERT_EQ(statsInit(nullptr, "Norva TFTP", false), 0);
    ASSERT_EQ(statsUpdate(0, 0, CREATE_INSTANCE, "Norva TFTP", 0), 0);
  }
  StoreRoot m_root;
};

TEST_F(WriterFormatTest, ServiceInstanceAndValuesSitAtTheFormatsOffsets) {
  // The service pushes counter id 2 x index for its indexes 1..47.
  struct Push {
    std::uint32_t id;
    std::uint32_t value;
  };
  const Push pushes[] = {{2, 7}, {14, 3}, {28, 1}, {92, 4294967295u}, {94, 5}};
  for (const Push& p : pushes) {
    ASSERT_EQ(statsUpdate(0, p.id, SET_VALUE, "", p.value), 0) << p.id;
  }

  const Bytes control = m_root.shmObject(kArea);
  ASSERT_EQ(control.size(), 207208u);
  EXPECT_EQ(control.u32(0), 1u);            // one data object
  EXPECT_EQ(control.u32(4), 28u + kSlot);   // area size
  EXPECT_EQ(control.u32(8), 0u);            // entry 0: offset
  EXPECT_EQ(control.u32(12), 28u + kSlot);  // size
  EXPECT_EQ(control.u32(16), 28u + kSlot);  // limit
  EXPECT_EQ(control.text(20, 1024), std::string(kArea) + "_mmf_0");

  const Bytes area = m_root.area(kArea);
  EXPECT_EQ(area.u32(0), 1u);   // control blocks
  EXPECT_EQ(area.u32(4), 1u);   // InitialSize of a single-instance class
  EXPECT_EQ(area.u32(8), 0u);   // IncrementalSize
  EXPECT_EQ(area.u32(12), 1u);  // slots
  EXPECT_EQ(area.u32(16), 1044u + 4 * kCounters);
  EXPECT_EQ(area.u32(20), 28u + kSlot);
  EXPECT_EQ(area.i32(24), static_cast<std::int32_t>(::getpid()));
  const std::size_t slot = 28;
  EXPECT_EQ(area.i32(slot), 1);  // in use
  EXPECT_EQ(area.utf32(slot + 4, 256), "Norva TFTP");
  EXPECT_EQ(area.u32(slot + 4 + 4 * 10), 0u);  // NUL-padded
  EXPECT_EQ(area.u32(slot + 1028), 0u);        // own index
  EXPECT_EQ(area.u8(slot + 1032), 0u);         // not deleted
  // Hash over the narrowed name: h = h * 31 + byte.
  std::uint32_t hash = 0;
  for (char c : std::string("Norva TFTP")) {
    hash = hash * 31 + static_cast<std::uint32_t>(static_cast<signed char>(c));
  }
  EXPECT_EQ(area.u32(slot + 1036), hash);
  EXPECT_EQ(area.i32(slot + 1040), -1);
  EXPECT_EQ(area.u32(slot + 1044), 0u);
  for (const Push& p : pushes) {
    EXPECT_EQ(area.u32(slot + 1048 + 4 * (p.id / 2 - 1)), p.value) << p.id;
  }
  EXPECT_EQ(area.u32(slot + 1048 + 4 * 1), 0u);  // id 4, never written

  const Bytes ring = m_root.area(std::string(kArea) + "_tracker");
  const std::uint32_t n = 80 * 2;
  EXPECT_EQ(ring.size(), 12u * n + 56);
  EXPECT_EQ(ring.u32(4), n);
  EXPECT_EQ(ring.u32(16), 8u);
  EXPECT_EQ(ring.u32(20), 12u * n + 56);
  EXPECT_EQ(ring.u32(24), 0u);  // round
  EXPECT_EQ(ring.u32(28), 1u);  // index
  EXPECT_EQ(ring.u32(32), 1u);  // tick
  EXPECT_NE(ring.i32(36), 0);   // writer start time
  EXPECT_EQ(ring.u32(48), 1u);  // used
  EXPECT_EQ(ring.u32(52), 1u);  // in use
  EXPECT_EQ(ring.u32(60), 0u);  // entry 0: slot 0 ...
  EXPECT_EQ(ring.i32(64), 2);   // ... created

  // Crash-check record: pid, heartbeat 1 + one per update call (create + pushes).
  const Bytes record(m_root.under("/dev/shm/Category_NorvaTFTP_Mutex_crash_checker_mmf"));
  ASSERT_EQ(record.size(), 20u);
  EXPECT_EQ(record.i32(0), static_cast<std::int32_t>(::getpid()));
  EXPECT_EQ(record.u32(4), 1u + 1 + std::size(pushes));
  EXPECT_EQ(record.u32(16), 0u);
  EXPECT_TRUE(
      std::filesystem::exists(m_root.under("/dev/shm/Category_NorvaTFTP_PIClass_NorvaTFTP_Mutex")));
  EXPECT_TRUE(
      std::filesystem::exists(m_root.under("/dev/shm/Category_NorvaTFTP_Mutex_crash_checker")));
}

TEST_F(WriterFormatTest, LibraryReaderAgreesWithTheBytes) {
  ASSERT_EQ(statsUpdate(0, 28, SET_VALUE, "", 12), 0);
  ASSERT_EQ(statsUpdate(0, 2, INCREMENT, "", 5), 0);
  ASSERT_EQ(statsUpdate(0, 2, DECREMENT, "", 2), 0);

  CPIStore reader;
  ASSERT_EQ(reader.readInit(), 0);
  CPIClass* piClass = reader.getPIClassByEnum(1);
  ASSERT_NE(piClass, nullptr);
  ASSERT_EQ(piClass->openMMF(false, false), 0);
  EXPECT_EQ(piClass->isMmfOpened(), PI_MMF_OPENED);

  std::list<tagPIInstanceNameIndex> instances;
  ASSERT_EQ(piClass->getInstances(instances, false), 0);
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(std::wstring(instances.front().instanceName), L"Norva TFTP");

  const Bytes area = m_root.area(kArea);
  for (std::uint32_t c = 0; c < kCounters; ++c) {
    std::uint32_t value = 99;
    ASSERT_EQ(piClass->readValue(0, c, value), 0);
    EXPECT_EQ(value, area.u32(28 + 1048 + 4 * c)) << c;
  }
  std::uint32_t value = 0;
  piClass->readValue(0, 13, value);
  EXPECT_EQ(value, 12u);
  piClass->readValue(0, 0, value);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(piClass->getCreatorPid(), static_cast<int>(::getpid()));
  EXPECT_FALSE(piClass->isInstancesChanged());
}

TEST_F(WriterFormatTest, TheServicesCategoryNamesItsCounters) {
  CPIClass* piClass =
      CPISTOREBase::instance().g_PIStoreWriterSide()->getCurrentActiveCategory()->getPIClassByEnum(
          1);
  ASSERT_NE(piClass, nullptr);
  EXPECT_EQ(piClass->getNumOfCounters(), kCounters);
  EXPECT_TRUE(piClass->isSingleton());
  wchar_t name[64];
  piClass->getCounterDisplayNameOf(0, name, 64);
  EXPECT_EQ(std::wstring(name), L"Heartbeat");
  piClass->getCounterDisplayNameOf(45, name, 64);
  EXPECT_EQ(std::wstring(name), L"RequestsToOffCluster");
  piClass->getCounterDisplayNameOf(46, name, 64);
  EXPECT_EQ(std::wstring(name), L"ChangeRecordsRefused");
  EXPECT_EQ(piClass->getCounterIdFromCounterDisplayName(L"BuildCount"), 28);
  // Id 0 is the service's reserved index: not a counter of the class.
  EXPECT_EQ(statsUpdate(0, 0, SET_VALUE, "", 1), -1);
}

TEST_F(WriterFormatTest, TheDumpListsTheClassTheInstanceAndItsValues) {
  struct Sink : ITrace {
    void trace(int, const char* text) override { all += std::string(text) + "\n"; }
    std::string all;
  } sink;
  ASSERT_EQ(statsInit(&sink, "Norva TFTP", false), 0);  // a new sink for the open category
  ASSERT_EQ(statsUpdate(0, 4, SET_VALUE, "", 31), 0);
  ASSERT_EQ(CPISTOREBase::instance().g_PIStoreWriterSide()->dump(true), 0);
  EXPECT_NE(sink.all.find("CPIClass -------- CreatorId=" + std::to_string(::getpid())),
            std::string::npos);
  EXPECT_NE(sink.all.find("heartbeat = 3"), std::string::npos);
  EXPECT_NE(sink.all.find("InstanceName=Norva TFTP"), std::string::npos);
  EXPECT_NE(sink.all.find("PICounter[Requests]=31"), std::string::npos);
  EXPECT_NE(sink.all.find("Writer crashed last time : false"), std::string::npos);
}

}  // namespace
}  // namespace perfmon
