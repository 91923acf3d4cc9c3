// In-memory table throughput on a 50,000-row device pool table: inserts per second, copied
// finds per second (one thread, host lock installed) and process memory per row, against a
// peer that keeps the same records in a std::unordered_map under a recursive mutex (no
// secondary indexes, no interning). Prints a configuration line, then "name ours peer ratio".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "generated/imdb/devicepool.h"

namespace {

// The row count sizes the table, the peer map and the per-row divisions, and bounds the probe
// indexes drawn in main.
constexpr int kRows = 50000;
constexpr int kFinds = 2000000;
// A fixed seed makes the rows, their keys and the probe sequence the same on every run, so results
// from different runs can be compared.
constexpr unsigned kSeed = 20261213;

// Installed as the table's lock hooks in main and also taken by the peer around each call, so both
// sides pay for the same recursive mutex.
std::recursive_mutex gHostLock;
void acquire() { gHostLock.lock(); }
void release() { gHostLock.unlock(); }

// The second field of /proc/self/statm is resident pages, converted to bytes with the page size;
// if the file cannot be read, both fields stay 0 and the result is 0.
long residentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Builds a 36-character text: positions 8, 13, 18 and 23 keep their '-', and every other position
// gets a random lowercase hex digit.
std::string guid(std::mt19937& rng) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(36, '-');
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != 8 && i != 13 && i != 18 && i != 23) {
      text[i] = kHex[rng() % 16];
    }
  }
  return text;
}

std::vector<QTFTPDB_DEVICEPOOL> makeRows(std::mt19937& rng) {
  std::vector<std::string> parents;
  for (int i = 0; i < 200; ++i) {
    parents.push_back(guid(rng));
  }
  // Each foreign-key field draws one of the 200 parent keys and passes it through gStrDict2.find,
  // so the six fields of a row repeat among only 200 values.
  auto parent = [&] { return gStrDict2.find(parents[rng() % parents.size()]); };
  std::vector<QTFTPDB_DEVICEPOOL> rows(kRows);
  for (int i = 0; i < kRows; ++i) {
    QTFTPDB_DEVICEPOOL& row = rows[i];
    row.pkid_m = guid(rng);
    row.name_m = "Pool-" + std::to_string(i);
    row.versionstamp_m = "1700000000-" + guid(rng);
    row.fktelvanegroup_m = parent();
    row.fkdatetimesetting_m = parent();
    row.fkregion_m = parent();
    row.fklocation_m = parent();
    row.fksrst_m = parent();
    row.fkcallingsearchspace_aar_m = parent();
    row.tkcountry_m = static_cast<int>(rng() % 100);
  }
  return rows;
}

template <class F>
double perSecond(int count, F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return count / took.count();
}

void line(const char* name, double ours, double peer) {
  // The ratio is ours divided by peer, so above 1 means our figure is higher; for bytes per row,
  // that means we use more memory.
  std::printf("%-22s %14.0f %14.0f %8.2f\n", name, ours, peer, ours / peer);
}

}  // namespace

int main() {
  // The hooks must be set before the table is built or used, so that every insert and find takes
  // gHostLock.
  QTFTPDB_LOCK::qtftpdb_lock_acquire = &acquire;
  QTFTPDB_LOCK::qtftpdb_lock_release = &release;
  std::mt19937 rng(kSeed);
  const std::vector<QTFTPDB_DEVICEPOOL> rows = makeRows(rng);
  // The probes are drawn after the rows from the same generator, each in 0..kRows-1, so every find
  // hits a key that was inserted.
  std::vector<int> probes(kFinds);
  for (int& p : probes) {
    p = static_cast<int>(rng() % kRows);
  }
  std::printf("imdb_bench: devicepool, %d rows, %d copied finds, seed %u, one thread\n", kRows,
              kFinds, kSeed);
  std::printf("%-22s %14s %14s %8s\n", "name", "ours", "peer", "ratio");

  QTFTPDB_DEVICEPOOL_TABLE table;
  // The memory delta covers only the insert loop and counts anything else the process allocates
  // meanwhile.
  const long before = residentBytes();
  const double inserts = perSecond(kRows, [&] {
    for (const QTFTPDB_DEVICEPOOL& row : rows) {
      table.insert(row.pkid_m, row, nullptr);
    }
  });
  const long oursBytes = residentBytes() - before;
  // One record is reused as the target of every find, so both sides pay for a copy-assignment
  // rather than a fresh construction.
  QTFTPDB_DEVICEPOOL copy;
  const double finds = perSecond(kFinds, [&] {
    for (int p : probes) {
      table.find(rows[p].pkid_m, copy);
    }
  });

  std::unordered_map<std::string, QTFTPDB_DEVICEPOOL> peer;
  const long peerBefore = residentBytes();
  const double peerInserts = perSecond(kRows, [&] {
    for (const QTFTPDB_DEVICEPOOL& row : rows) {
      // Locking per row mirrors the table, which takes its lock inside each call.
      std::scoped_lock lock(gHostLock);
      peer.emplace(row.pkid_m, row);
    }
  });
  const long peerBytes = residentBytes() - peerBefore;
  const double peerFinds = perSecond(kFinds, [&] {
    for (int p : probes) {
      std::scoped_lock lock(gHostLock);
      auto it = peer.find(rows[p].pkid_m);
      if (it != peer.end()) {
        copy = it->second;
      }
    }
  });

  line("inserts/s", inserts, peerInserts);
  line("copied finds/s", finds, peerFinds);
  line("bytes/row (process)", static_cast<double>(oursBytes) / kRows,
       static_cast<double>(peerBytes) / kRows);
  // mem_size is the table's own count of its memory, printed beside the process delta.
  std::printf("counted table memory: %zu bytes, %.0f bytes/row\n", table.mem_size(),
              static_cast<double>(table.mem_size()) / kRows);
  return 0;
}
