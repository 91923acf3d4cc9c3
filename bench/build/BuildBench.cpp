// Request-time device builds measured through the real builder: a phone's plain configuration
// file built the way a TFTP or HTTP request has it built (pooled buffers, its own build list,
// BuildDevices for the plain XML), on an SQLite database made from the generated schema and the
// seeds in data/, with N phones in the in-memory device table.
// Workloads: 1 and 8 concurrent requesters, each over distinct phones; caches warm (a build of
// every phone first) and cold (the group caches emptied before the run). Printed per workload:
// files per second, files per second per core used, p50 and p99 latency.
// Aim: at least 2,000 plain phone files per second per core; p99 under 10 ms at 8 concurrent.
// Arguments: phones (default 2000), builds per requester (default 2000).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HostLock.h"
#include "SqlShell.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/FakeBuildHost.h"
#include "cnfbuild/TFTPList.h"
#include "db/BackendTest.h"
#include "generated/imdb/device.h"
#include "platform/dbl/Connector.h"
#include "servicecore/CNFFileBufferPool.h"
#include "support/TempRoot.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string phoneId(int i) { return "bench-phone-" + std::to_string(i); }

void addPhones(int count) {
  for (int i = 0; i < count; ++i) {
    QTFTPDB_DEVICE row{};
    row.pkid_m = phoneId(i);
    char name[32];
    std::snprintf(name, sizeof name, "KXP%012X", i);
    row.name_m = name;
    row.description_m = "bench phone";
    row.tkclass_m = 1;
    row.tkmodel_m = 36;
    row.tkproduct_m = 36;
    row.tkdeviceprotocol_m = 0;
    row.tkdeviceprofile_m = 0;
    row.versionstamp_m = "1-" + row.pkid_m;
    row.ecpublickeycurve_m = "NULL";
    qtftpdb_get_device_table().insert(row.key(), row, nullptr);
  }
}

std::atomic<long> builtBytes{0};

// One request's build; its latency in microseconds, or -1 when nothing was built.
long buildOne(ConfigFileBuilder& builder, const std::string& pkid) {
  const auto start = Clock::now();
  CNFFileBufferLease buffers = CNFFileBufferPool::instance().lease();
  CNF_BUILD_INFO info;
  info.Pkid = pkid;
  DeviceBuildListPtr list = builder.newTFTPList();
  list->SelectByDeviceID(info);
  long length = 0;
  long encLength = 0;
  long plainLength = 0;
  builder.BuildDevices(BUILD_DEVICE, info, false, buffers.get(), FILE_XML, &length, &encLength,
                       &plainLength, list.get(), 0, false, nullptr);
  const long micros =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  builtBytes += length;
  return length > 0 ? micros : -1;
}

void workload(const char* name, ConfigFileBuilder& builder, int phones, int threads, int perThread,
              bool cold) {
  if (cold) {
    TFTPList::ClearTableCache(-1);
  }
  builtBytes = 0;
  std::vector<std::vector<long>> latencies(static_cast<std::size_t>(threads));
  std::vector<int> failures(static_cast<std::size_t>(threads), 0);
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto& mine = latencies[static_cast<std::size_t>(t)];
      mine.reserve(static_cast<std::size_t>(perThread));
      for (int i = 0; i < perThread; ++i) {
        const long micros = buildOne(builder, phoneId((t * perThread + i) % phones));
        if (micros < 0) {
          ++failures[static_cast<std::size_t>(t)];
        } else {
          mine.push_back(micros);
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<long> all;
  int failed = 0;
  for (int t = 0; t < threads; ++t) {
    all.insert(all.end(), latencies[static_cast<std::size_t>(t)].begin(),
               latencies[static_cast<std::size_t>(t)].end());
    failed += failures[static_cast<std::size_t>(t)];
  }
  std::sort(all.begin(), all.end());
  const auto at = [&all](double q) {
    return all.empty() ? 0L
                       : all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))];
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const double rate = static_cast<double>(all.size()) / seconds;
  const double perCore = rate / std::min<double>(threads, cores);
  std::printf(
      "%-26s %8.0f files/s %8.0f files/s/core  p50 %6.2f ms  p99 %6.2f ms  %6ld B/file  "
      "failed %d\n",
      name, rate, perCore, at(0.50) / 1000.0, at(0.99) / 1000.0,
      all.empty() ? 0L : builtBytes.load() / static_cast<long>(all.size()), failed);
}

}  // namespace

int main(int argc, char** argv) {
  const int phones = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int perThread = argc > 2 ? std::atoi(argv[2]) : 2000;
  qtftp::test::HostLock::install();
  qtftp::test::TempRoot root;
  qtftp::test::SqlShell shell(root.path(), QTFTP_IMDB_GENERATED_DIR "/schema_sqlite.sql");
  // The seeds in their order (their names begin with a number).
  std::vector<std::filesystem::path> seeds;
  for (const auto& seed : std::filesystem::directory_iterator(QTFTP_SOURCE_DIR "/data")) {
    if (seed.path().extension() == ".sql") {
      seeds.push_back(seed.path());
    }
  }
  std::sort(seeds.begin(), seeds.end());
  for (const auto& seed : seeds) {
    shell.run(".read " + seed.string());
  }
  qtftp::test::setDsn(dbl::kDsnKey, shell.dsn());
  addPhones(phones);
  ConfigFileBuilder builder(std::make_unique<qtftp::test::FakeBuildHost>());
  std::printf("build bench: %d phones, %d builds per requester, %u cores, plain XML on request\n",
              phones, perThread, std::thread::hardware_concurrency());
  workload("warm-up (all phones)", builder, phones, 1, phones, false);
  workload("plain-1-requester-cold", builder, phones, 1, perThread, true);
  workload("plain-1-requester-warm", builder, phones, 1, perThread, false);
  workload("plain-8-requesters-cold", builder, phones, 8, perThread, true);
  workload("plain-8-requesters-warm", builder, phones, 8, perThread, false);
  return 0;
}
