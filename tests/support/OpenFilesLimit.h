// The soft open-files limit of the test process, set for a scope and put back afterwards, or
// raised for the whole process; and descriptors held for a scope: a test makes descriptors run
// short for real (the next open fails with EMFILE) and gives them back.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace qtftp::test {

class OpenFilesLimit {
 public:
  OpenFilesLimit() { ::getrlimit(RLIMIT_NOFILE, &m_saved); }
  ~OpenFilesLimit() { restore(); }
  OpenFilesLimit(const OpenFilesLimit&) = delete;
  OpenFilesLimit& operator=(const OpenFilesLimit&) = delete;

  // The soft limit becomes `soft` (the hard limit stays); false when the system refuses.
  bool set(rlim_t soft) {
    rlimit limit = m_saved;
    limit.rlim_cur = soft;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }
  // No descriptor left: the soft limit becomes the lowest free descriptor number, so that every
  // number a new descriptor could take is taken or past the limit.
  bool exhaust() {
    const int free = lowestFree();
    return free >= 0 && set(static_cast<rlim_t>(free));
  }
  void restore() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

  // The number the next descriptor would take; -1 when none is left.
  static int lowestFree() {
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (probe >= 0) {
      ::close(probe);
    }
    return probe;
  }

 private:
  rlimit m_saved{};
};

// Raises the test process's soft open-files limit (and the hard one, as root) to at least `atLeast`
// for the rest of the process, for tests that hold many connections; "" on success, else why
// not (skip the test with it).
inline std::string raiseOpenFilesLimitTo(rlim_t atLeast) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return "getrlimit failed";
  }
  if (limit.rlim_cur < atLeast) {
    limit.rlim_cur = atLeast;
    limit.rlim_max = std::max(limit.rlim_max, atLeast);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      return "cannot raise the open-files limit";
    }
  }
  return "";
}

// Descriptors of /dev/null opened for a test and closed with it.
class HeldDescriptors {
 public:
  HeldDescriptors() = default;
  ~HeldDescriptors() { closeAll(); }
  HeldDescriptors(const HeldDescriptors&) = delete;
  HeldDescriptors& operator=(const HeldDescriptors&) = delete;

  // Opens `count` more; false when one cannot be opened.
  bool open(long count) {
    for (long i = 0; i < count; ++i) {
      if (!openOne()) {
        return false;
      }
    }
    return true;
  }
  // Opens until none is left (bounded by `most`); true when the last open failed for want of a
  // descriptor.
  bool takeAll(long most = 1 << 20) {
    for (long i = 0; i < most; ++i) {
      if (!openOne()) {
        return errno == EMFILE;
      }
    }
    return false;
  }
  void closeAll() {
    for (int fd : m_fds) {
      ::close(fd);
    }
    m_fds.clear();
  }

 private:
  bool openOne() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    m_fds.push_back(fd);
    return true;
  }
  std::vector<int> m_fds;
};

}  // namespace qtftp::test
