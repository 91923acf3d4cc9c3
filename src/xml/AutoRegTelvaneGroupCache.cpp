// The scan for the default call-control server group.
#include "xml/AutoRegTelvaneGroupCache.h"

#include "generated/imdb/telvanegroup.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// Returns at once while a pkid is kept, so the table is scanned again only while nothing has been
// found. Expects m_lock to be held by the caller.
void DefaultTelvaneGroupCache::build() {
  if (!m_pkid.empty()) {
    return;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "%s::BuildCache()", m_traceName);
  QTFTPDB_TELVANEGROUP_TABLE& groups = qtftpdb_get_telvanegroup_table();
  const int size = groups.size();
  // Rows are numbered from 1; rows that are not found are skipped, and the first row flagged
  // tftpdefault_m wins.
  for (int i = 1; i <= size; ++i) {
    QTFTPDB_TELVANEGROUP row;
    if (!groups.find_ith_record(i, row)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "*** %s::BuildCache(), ith(%d) Record Not Found ***", m_traceName, i);
      continue;
    }
    if (row.tftpdefault_m) {
      m_pkid = row.pkid_m;
      break;
    }
  }
  if (m_pkid.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "*** %s::BuildCache(), Default telvanegroup Not Found ***", m_traceName);
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "%s::BuildCache(), Default telvanegroup Found(%s)",
           m_traceName, m_pkid.c_str());
  }
}

void DefaultTelvaneGroupCache::BuildCache() {
  std::scoped_lock guard(m_lock);
  build();
}

std::string DefaultTelvaneGroupCache::GetPkid() {
  std::scoped_lock guard(m_lock);
  build();
  return m_pkid;
}

// After clearing, the next GetPkid or BuildCache scans the table again.
void DefaultTelvaneGroupCache::clear() {
  std::scoped_lock guard(m_lock);
  m_pkid.clear();
}
