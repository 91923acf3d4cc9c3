// Installs the host's recursive lock into QTFTPDB_LOCK, as the service does before it loads
// tables, and counts how deep it is held so tests can check who takes it.
#pragma once

#include <mutex>

#include "imdb/Row.h"

namespace qtftp::test {

class HostLock {
 public:
  static void install() {
    QTFTPDB_LOCK::qtftpdb_lock_acquire = &acquire;
    QTFTPDB_LOCK::qtftpdb_lock_release = &release;
    // Lookups take this lock too: no shared side of another lock may stay installed.
    QTFTPDB_LOCK::qtftpdb_lock_acquire_shared = nullptr;
    QTFTPDB_LOCK::qtftpdb_lock_release_shared = nullptr;
  }
  static int depth() { return s_depth; }

 private:
  static void acquire() {
    mutex().lock();
    ++s_depth;
  }
  static void release() {
    --s_depth;
    mutex().unlock();
  }
  static std::recursive_mutex& mutex() {
    static std::recursive_mutex m;
    return m;
  }
  static inline int s_depth = 0;
};

}  // namespace qtftp::test
