// A writer process and a reader process working on one class at once: the writer creates,
// fills and deletes instances (growing the area and lapping the change ring) while the reader
// follows it under the class's process lock; every instance the reader lists is whole, and the
// reader ends with exactly the writer's instances. The writer waits at checkpoints until the
// reader has read a round, so the reader follows it through the whole run however the two
// processes are scheduled. Also the process lock itself between two processes: refusals, a
// dead holder, and a blocking request that waits in the kernel until the holder lets go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <list>
#include <set>
#include <sstream>
#include <string>

#include "perfmon/ACE_RWX_Process_Mutex.h"
#include "perfmon/CPIStore.h"
#include "perfmon/PIWriter.h"
#include "tests/perfmon/TestCategory.h"
#include "tests/perfmon/WriterChild.h"

namespace perfmon {
namespace {

using qtftp::test::StoreRoot;
using qtftp::test::WriterChild;

constexpr std::uint32_t kInstances = 300;
constexpr int kGrowing = 2;

bool deletedByWriter(std::uint32_t i) {
  return i + 2 < kInstances && (i + 2) % 3 == 0 && i + 2 >= 3;
}

// The writer stops after every kCheckpointEvery instances until the reader has read a round.
constexpr std::uint32_t kCheckpointEvery = 50;

// Two pipes between the writer and the reader, made before the fork: "reached" from the writer,
// "read" from the reader. Every wait is bounded.
class Checkpoints {
 public:
  Checkpoints() {
    if (::pipe(m_reached) != 0 || ::pipe(m_read) != 0) {
      ADD_FAILURE() << "pipe";
    }
  }
  ~Checkpoints() {
    for (int fd : {m_reached[0], m_reached[1], m_read[0], m_read[1]}) {
      ::close(fd);
    }
  }
  Checkpoints(const Checkpoints&) = delete;
  Checkpoints& operator=(const Checkpoints&) = delete;

  // Writer: tells the reader and waits up to 10 s for its round.
  bool reach() {
    char byte = 'c';
    pollfd wait{m_read[0], POLLIN, 0};
    return ::write(m_reached[1], &byte, 1) == 1 && ::poll(&wait, 1, 10000) == 1 &&
           ::read(m_read[0], &byte, 1) == 1;
  }
  // Reader: whether the writer waits at a checkpoint now (without waiting).
  bool reached() {
    pollfd wait{m_reached[0], POLLIN, 0};
    char byte = 0;
    return ::poll(&wait, 1, 0) == 1 && ::read(m_reached[0], &byte, 1) == 1;
  }
  // Reader: lets the writer go on.
  void release() {
    const char byte = 'r';
    EXPECT_EQ(::write(m_read[1], &byte, 1), 1);
  }

 private:
  int m_reached[2] = {-1, -1};
  int m_read[2] = {-1, -1};
};

int churn(Checkpoints& checkpoints) {
  if (statsInit(nullptr, qtftp::test::kTestCategory, false) != 0) {
    return 2;
  }
  for (std::uint32_t i = 0; i < kInstances; ++i) {
    const std::string name = "inst" + std::to_string(i);
    if (statsUpdate(kGrowing, i, 0, CREATE_INSTANCE, name.c_str(), 0) != 0 ||
        statsUpdate(kGrowing, i, 102, SET_VALUE, "", i + 1) != 0) {
      return 3;
    }
    if (i >= 3 && i % 3 == 0 && statsUpdate(kGrowing, i - 2, 0, DELETE_INSTANCE, "", 0) != 0) {
      return 4;
    }
    if ((i + 1) % kCheckpointEvery == 0 && !checkpoints.reach()) {
      return 5;
    }
  }
  return 0;
}

struct Seen {
  int rounds = 0;
  int checkpoints = 0;
  int instancesChecked = 0;
};

// One reading round: every listed instance must be whole.
void readRound(CPIClass& piClass, Seen& seen) {
  if (piClass.openMMF(false, false) != 0 || piClass.isMmfOpened() != PI_MMF_OPENED) {
    return;  // the writer is not up yet
  }
  ++seen.rounds;
  std::list<tagPIInstanceNameIndex> instances;
  ASSERT_EQ(piClass.getInstances(instances, false), 0);
  for (const tagPIInstanceNameIndex& instance : instances) {
    const std::uint32_t i = instance.instanceIndex;
    EXPECT_EQ(std::wstring(instance.instanceName), L"inst" + std::to_wstring(i));
    std::uint32_t value = 0;
    if (piClass.readValue(i, 0, value) == 0) {
      EXPECT_TRUE(value == 0 || value == i + 1) << i << " " << value;
    }
    ++seen.instancesChecked;
  }
}

TEST(ConcurrentAccessTest, AReaderFollowsAWriterUnderTheProcessLock) {
  StoreRoot root;
  qtftp::test::installTestStore(root);
  Checkpoints checkpoints;
  WriterChild writer([&checkpoints] { return churn(checkpoints); });

  CPIStore reader;
  ASSERT_EQ(reader.readInit(), 0);
  CPIClass* piClass = reader.getPIClassByEnum(kGrowing);
  ASSERT_NE(piClass, nullptr);
  Seen seen;
  int result = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!writer.readyNow(result) && std::chrono::steady_clock::now() < deadline) {
    const bool atCheckpoint = checkpoints.reached();
    const int rounds = seen.rounds;
    readRound(*piClass, seen);
    if (atCheckpoint) {
      EXPECT_EQ(seen.rounds, rounds + 1) << "a round at checkpoint " << seen.checkpoints;
      ++seen.checkpoints;
      checkpoints.release();
    }
  }
  ASSERT_EQ(result, 0);
  EXPECT_EQ(seen.checkpoints, static_cast<int>(kInstances / kCheckpointEvery));
  readRound(*piClass, seen);

  std::set<std::uint32_t> expected;
  for (std::uint32_t i = 0; i < kInstances; ++i) {
    if (!deletedByWriter(i)) {
      expected.insert(i);
    }
  }
  std::list<tagPIInstanceNameIndex> instances;
  ASSERT_EQ(piClass->getInstances(instances, false), 0);
  std::set<std::uint32_t> listed;
  for (const tagPIInstanceNameIndex& instance : instances) {
    listed.insert(instance.instanceIndex);
  }
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(piClass->getNumOfInstances(), expected.size());  // the maps followed the ring
  std::uint32_t value = 0;
  ASSERT_EQ(piClass->readValue(kInstances - 1, 0, value), 0);
  EXPECT_EQ(value, kInstances);
  EXPECT_EQ(piClass->readValue(1, 0, value), -1);  // deleted by the writer
  EXPECT_EQ(writer.finish(), 0);
}

TEST(ProcessLockTest, TheWriterExcludesReadersAndTheKernelDropsADeadWritersLock) {
  StoreRoot root;
  const char* file = "/dev/shm/lock_under_test";
  ACE_RWX_Process_Mutex reader(file, false, 0, 0444, 0);
  // No writer ever ran: the reader goes on without a lock.
  EXPECT_FALSE(reader.lockExist());
  EXPECT_EQ(reader.tryacquire(), 0);
  EXPECT_EQ(reader.release(), 0);

  {
    WriterChild writer([file] {
      static ACE_RWX_Process_Mutex lock(file, true, O_RDWR | O_CREAT, 0666, 0);
      return lock.tryacquire() == 0 ? 0 : 1;
    });
    ASSERT_EQ(writer.ready(), 0);
    EXPECT_EQ(reader.tryacquire(), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(reader.lockExist());
    // A wait is bounded: a holder that never lets go cannot stall the other side for ever.
    EXPECT_EQ(reader.acquireUntil(monotonicMilliseconds() + 100), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(writer.kill(), -SIGKILL);
  }
  EXPECT_TRUE(std::filesystem::exists(root.under(file)));
  EXPECT_EQ(reader.tryacquire(), 0);
  // Readers share the byte; a writer in another process would now be refused.
  EXPECT_EQ(qtftp::test::runChild([file] {
              ACE_RWX_Process_Mutex writer(file, true, O_RDWR | O_CREAT, 0666, 0);
              return writer.tryacquire() == 0 ? 0 : 1;
            }),
            1);
  EXPECT_EQ(reader.release(), 0);
}

// Whether the kernel holds back a lock request of this process on `file`: a "->" line of
// /proc/locks with our pid and the file's inode.
bool requestWaits(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    return false;
  }
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, arrow, kind, advisory, type, where;
    pid_t pid = 0;
    if (words >> number >> arrow >> kind >> advisory >> type >> pid >> where && arrow == "->" &&
        pid == ::getpid() && where.ends_with(inode)) {
      return true;
    }
  }
  return false;
}

// A blocking request (a second writer of a category, or a reader) waits while a writer in
// another process holds the byte, and is granted once that writer has let go: the order is
// seen through /proc/locks (the request waiting) and the flag set before the holder ends.
TEST(ProcessLockTest, ABlockingRequestWaitsUntilTheWriterInAnotherProcessLetsGo) {
  StoreRoot root;
  const char* file = "/dev/shm/lock_under_test";
  for (const bool writer : {true, false}) {
    SCOPED_TRACE(writer ? "writer" : "reader");
    WriterChild holder([file] {
      static ACE_RWX_Process_Mutex lock(file, true, O_RDWR | O_CREAT, 0666, 0);
      return lock.tryacquire() == 0 ? 0 : 1;
    });
    ASSERT_EQ(holder.ready(), 0);
    ACE_RWX_Process_Mutex waiting(file, writer, writer ? O_RDWR | O_CREAT : 0, writer ? 0666 : 0444,
                                  0);
    std::atomic<bool> holderEnding{false};
    auto granted = std::async(std::launch::async, [&] {
      const int result = waiting.acquire();
      return std::make_pair(result, holderEnding.load());
    });
    bool waits = false;
    for (int i = 0; i < 1000 && !waits; ++i) {
      if (granted.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
        break;  // answered while the holder still holds
      }
      waits = requestWaits(root.under(file));
    }
    EXPECT_TRUE(waits);
    holderEnding = true;
    EXPECT_EQ(holder.finish(), 0);
    const auto [result, afterTheHolder] = granted.get();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(afterTheHolder);
    EXPECT_EQ(waiting.release(), 0);
  }
}

}  // namespace
}  // namespace perfmon
