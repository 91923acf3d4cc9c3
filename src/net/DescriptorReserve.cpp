// The count of open descriptors from /proc/self/fd against the soft RLIMIT_NOFILE.
#include "net/DescriptorReserve.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <climits>

bool isResourceShortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

long DescriptorReserve::reserveFor(long limit) { return std::min(kReserve, limit / 4); }

long DescriptorReserve::openDescriptors() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    return -1;
  }
  long entries = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') {
      ++entries;
    }
  }
  ::closedir(dir);
  // The listing's own descriptor is in it.
  return entries - 1;
}

long DescriptorReserve::openFilesLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > static_cast<rlim_t>(LONG_MAX)) {
    return LONG_MAX;
  }
  return static_cast<long>(limit.rlim_cur);
}

bool DescriptorReserve::reached(Clock::time_point now) {
  // The limit is cheap to read, and an operator may lower it at any time.
  m_limit = openFilesLimit();
  const long room = m_limit - reserveFor(m_limit) - m_open;
  if (m_counted && !m_reached && now - m_countedAt < kRecountAfter && 2 * m_takenSince < room) {
    return false;
  }
  m_counted = true;
  m_countedAt = now;
  m_takenSince = 0;
  m_open = openDescriptors();
  if (m_open < 0) {
    m_reached = isResourceShortage(errno);
    m_open = m_reached ? m_limit : 0;
    return m_reached;
  }
  m_reached = m_open + reserveFor(m_limit) >= m_limit;
  return m_reached;
}
