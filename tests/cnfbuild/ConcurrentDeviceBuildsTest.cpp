// Request-time device builds on many threads at once, under the service's own table lock: a
// generated cluster of phones of four models in three pools, with lines, users and speed dials
// (tools/clustergen, ConcurrentBuilds.profile) loaded into the tables, every phone's XML file
// built on one thread, then the same files built by eight threads at once, each thread over
// different phones, from emptied group caches and while a writer adds and removes other devices
// (new texts interned, the device table's maps changed between the builders' lookups): every
// file has exactly the one thread's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/FakeBuildHost.h"
#include "cnfbuild/TFTPList.h"
#include "generated/imdb/device.h"
#include "imdb/SchemaDatabaseTest.h"
#include "service/IMDBLoad.h"
#include "servicecore/CNFFileBufferPool.h"
#include "support/ChildProcess.h"

namespace qtftp::test {
namespace {

constexpr int kPhones = 160;  // as tests/cnfbuild/ConcurrentBuilds.profile has them
constexpr int kThreads = 8;
constexpr int kRounds = 5;

// The service's table lock, both sides, in place of the tests' exclusive one.
void installServiceLock() {
  QTFTPDB_LOCK::qtftpdb_lock_acquire = nullptr;
  QTFTPDB_LOCK::qtftpdb_lock_release = nullptr;
  installIMDBLockHooks();
  ASSERT_NE(QTFTPDB_LOCK::qtftpdb_lock_acquire_shared, nullptr);
}

class ConcurrentDeviceBuildsTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    installServiceLock();
    // The seeds (parameters, process nodes) in their order, then the phones.
    m_shell->readSeeds(QTFTP_SOURCE_DIR "/data");
    const std::string script = (m_root.makeDir("/tmp/cluster") / "cluster.sql").string();
    const std::string command = "python3 " QTFTP_SOURCE_DIR
                                "/tools/clustergen/clustergen.py --devices " +
                                std::to_string(kPhones) +
                                " --profile " QTFTP_SOURCE_DIR
                                "/tests/cnfbuild/ConcurrentBuilds.profile --dialect sqlite --out " +
                                script;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    m_shell->run(".read " + script);
    IMDBLoader().loadAll();
    m_builder = std::make_unique<ConfigFileBuilder>(std::make_unique<FakeBuildHost>());
  }

  // The bytes of the phone's XML file as a TFTP or HTTP request has it built; empty for none.
  std::string build(const std::string& pkid) const {
    CNFFileBufferLease buffers = CNFFileBufferPool::instance().lease();
    CNF_BUILD_INFO info;
    info.Pkid = pkid;
    DeviceBuildListPtr list = m_builder->newTFTPList();
    list->SelectByDeviceID(info);
    long length = 0;
    long encLength = 0;
    long plainLength = 0;
    m_builder->BuildDevices(BUILD_DEVICE, info, false, buffers.get(), FILE_XML, &length, &encLength,
                            &plainLength, list.get(), 0, false, nullptr);
    return std::string(reinterpret_cast<const char*>(buffers->xmlbuf.get()),
                       static_cast<std::size_t>(std::max(0L, length)));
  }

  std::unique_ptr<ConfigFileBuilder> m_builder;
};

// Adds and removes devices that no phone's file names, each in a device pool of a new name: the
// exclusive side of the table lock, taken between the builders' lookups of the same table and
// dictionary. It makes one change for each one a builder asks for after a build, so changes fall
// among the other builders' builds however the threads are scheduled.
class Rewriter {
 public:
  Rewriter() : m_thread([this] { run(); }) {}
  ~Rewriter() {
    {
      std::scoped_lock lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  void ask() {
    {
      std::scoped_lock lock(m_mutex);
      ++m_asked;
    }
    m_wake.notify_all();
  }
  // Waits, bounded, until every change asked for is made; the number made.
  int settle() {
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::seconds(60), [this] { return m_made == m_asked; });
    return m_made;
  }
  int changes() const { return m_changes.load(); }

 private:
  void run() {
    auto& devices = qtftpdb_get_device_table();
    for (int i = 0;; ++i) {
      {
        std::unique_lock lock(m_mutex);
        // Bounded: the destructor's stop, or a minute without a request, ends the thread.
        if (!m_wake.wait_for(lock, std::chrono::seconds(60),
                             [this] { return m_stop || m_made < m_asked; }) ||
            m_made == m_asked) {
          return;
        }
      }
      QTFTPDB_DEVICE row;
      row.pkid_m = "rewriter-" + std::to_string(i % 16);
      row.name_m = "SEP-REWRITER-" + std::to_string(i);
      row.tkclass_m = 1;
      row.fkdevicepool_m = qtftpdb_getStrDict2().find("rewriter-pool-" + std::to_string(i));
      if (devices.insert(row.pkid_m, row, nullptr) &&
          (i % 2 == 0 || devices.remove(row.pkid_m, nullptr))) {
        ++m_changes;
      }
      {
        std::scoped_lock lock(m_mutex);
        ++m_made;
      }
      m_wake.notify_all();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;  // guarded by m_mutex
  int m_asked = 0;      // guarded by m_mutex
  int m_made = 0;       // guarded by m_mutex
  std::atomic<int> m_changes{0};
  std::thread m_thread;
};

TEST_P(ConcurrentDeviceBuildsTest, EightThreadsBuildingDifferentPhonesGetTheOneThreadsBytes) {
  // Built on one thread first.
  std::vector<std::pair<std::string, std::string>> expected;
  std::set<int> models;
  for (const auto& [key, row] : qtftpdb_get_device_table().handle()) {
    expected.emplace_back(key, build(key));
    ASSERT_FALSE(expected.back().second.empty()) << key;
    models.insert(static_cast<const QTFTPDB_DEVICE&>(*row).tkmodel_m);
  }
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kPhones));
  ASSERT_EQ(models.size(), 4U);

  TFTPList::ClearTableCache(-1);
  std::atomic<int> built{0};
  std::atomic<int> mismatches{0};
  std::vector<std::string> firstMismatch(kThreads);
  {
    Rewriter rewriter;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < kRounds; ++round) {
          for (std::size_t i = static_cast<std::size_t>(t); i < expected.size(); i += kThreads) {
            const auto& [pkid, bytes] = expected[i];
            if (build(pkid) != bytes) {
              ++mismatches;
              if (firstMismatch[t].empty()) {
                firstMismatch[t] = pkid;
              }
            }
            ++built;
            rewriter.ask();
          }
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
    EXPECT_EQ(rewriter.settle(), kPhones * kRounds);
    EXPECT_GT(rewriter.changes(), 0);
  }
  EXPECT_EQ(built.load(), kPhones * kRounds);
  EXPECT_EQ(mismatches.load(), 0) << testing::PrintToString(firstMismatch);
}

// Long enough for a thread that could go on to have gone on; waited out only when the lock
// holds it off, as it should.
constexpr auto kHeldOff = std::chrono::milliseconds(100);

TEST(TableLockTest, LookupsRunTogetherAndAChangeWaitsForTheLookupInside) {
  installServiceLock();
  auto& devices = qtftpdb_get_device_table();
  QTFTPDB_DEVICE row;
  row.pkid_m = "d1";
  row.name_m = "KXP000000000001";
  ASSERT_TRUE(devices.insert(row.pkid_m, row, nullptr));

  // A walk that stays inside its lookup until told to leave.
  static std::atomic<bool> inside{false};
  static std::atomic<bool> leave{false};
  std::thread walker([&devices] {
    QTFTPDB_DEVICE_LIST rows;
    devices.build_custom_list(
        QTFTPDB_DEVICE(), rows,
        [](const QTFTPDB_DEVICE&, const QTFTPDB_DEVICE&, bool&, void*) {
          inside = true;
          waitUntil([] { return leave.load(); });
          return true;
        },
        nullptr, QTFTPDB_CLEAR);
  });
  ASSERT_TRUE(waitUntil([] { return inside.load(); }));
  QTFTPDB_DEVICE found;
  EXPECT_TRUE(devices.find("d1", found)) << "a lookup beside the walk";
  EXPECT_EQ(found.name_m, row.name_m);

  std::atomic<bool> changed{false};
  std::thread writer([&] {
    row.name_m = "KXP000000000002";
    devices.insert(row.pkid_m, row, nullptr);
    changed = true;
  });
  EXPECT_FALSE(waitUntil([&] { return changed.load(); }, kHeldOff)) << "the walk is inside";
  leave = true;
  EXPECT_TRUE(waitUntil([&] { return changed.load(); }));
  walker.join();
  writer.join();
  EXPECT_TRUE(devices.find("d1", found));
  EXPECT_EQ(found.name_m, "KXP000000000002");
}

INSTANTIATE_TEST_SUITE_P(SQLite, ConcurrentDeviceBuildsTest, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
