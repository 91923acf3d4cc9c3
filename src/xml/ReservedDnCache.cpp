// The scan of the dial-plan table for the reserved mobility numbers.
#include "xml/ReservedDnCache.h"

#include "generated/imdb/numplan.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

constexpr int kUsageHandoff = 16;
constexpr int kUsageIvr = 18;

// Keeps pattern usages 16 to 18 inclusive.
bool ReservedDnMatch(const QTFTPDB_NUMPLAN& row, const QTFTPDB_NUMPLAN&, bool&, void*) {
  return row.tkpatternusage_m >= kUsageHandoff && row.tkpatternusage_m <= kUsageIvr;
}

}  // namespace

void ReservedDnCache::build() {
  QTFTPDB_NUMPLAN_LIST rows;
  QTFTPDB_NUMPLAN match;
  qtftpdb_get_numplan_table().build_custom_list(match, rows, ReservedDnMatch, nullptr,
                                                QTFTPDB_CLEAR);
  // In table key order, the first row of a usage gives its number.
  for (const QTFTPDB_NUMPLAN& row : rows) {
    m_Cache.emplace(row.tkpatternusage_m, row.dnorpattern_m);
  }
  // Set even when no row matched, so later misses do not rescan the table.
  m_cached = true;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "ReservedDnCache::BuildCache(), total[%d] records",
         static_cast<int>(m_Cache.size()));
}

void ReservedDnCache::clear() {
  m_Cache.clear();
  m_cached = false;
}

// Does not clear first, and emplace keeps numbers already present. Clear, then BuildCache, gives a
// fresh scan.
void ReservedDnCache::BuildCache() {
  std::scoped_lock guard(m_lock);
  build();
}

void ReservedDnCache::Clear() {
  std::scoped_lock guard(m_lock);
  clear();
}

// Builds on the first call, or on the first call after Clear, and returns a copy made under the
// lock.
std::string ReservedDnCache::GetDN(int usage) {
  std::scoped_lock guard(m_lock);
  if (!m_cached) {
    clear();
    build();
  }
  const auto found = m_Cache.find(usage);
  if (found == m_Cache.end()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "ReservedDnCache::GetDN(%d), Not Found", usage);
    return std::string();
  }
  return found->second;
}
