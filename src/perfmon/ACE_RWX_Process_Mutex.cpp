// fcntl record locks on the store's lock files (see ACE_RWX_Process_Mutex.h).
#include "perfmon/ACE_RWX_Process_Mutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "perfmon/PIUtil.h"

namespace perfmon {

// Milliseconds on the steady clock, which wall-clock changes cannot move; acquireUntil compares
// its deadline against this, and ACE_TimedGuard adds its wait to it.
long long monotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ACE_RWX_Process_Mutex::ACE_RWX_Process_Mutex(const char* name, bool isWriter, int flags,
                                             int permission, int remove_on_destructor)
    : isWriter_(isWriter),
      m_sFileName(name != nullptr ? name : ""),
      m_bRemoveOnDestructor(remove_on_destructor != 0) {
  // A writer opens the lock file at once; a reader leaves m_fd at -1 until the file exists,
  // retrying in each open_ace_file_lock call.
  if (isWriter_) {
    // O_NOFOLLOW: the folder is world-writable; a planted link must not redirect the lock file.
    const std::string path = storeFilePath(m_sFileName);
    m_fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(permission));
  } else if (!open_ace_file_lock()) {
    debug_significant(
        "****[IMPORTANT DEBUG INFO] just because writer has nerver run once, the ACE_FILE_LOCK "
        "file (%s) is not there yet.\n",
        m_sFileName.c_str());
  }
}

ACE_RWX_Process_Mutex::~ACE_RWX_Process_Mutex() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
  if (m_bRemoveOnDestructor) {
    ::unlink(storeFilePath(m_sFileName).c_str());
  }
}

bool ACE_RWX_Process_Mutex::open_ace_file_lock() {
  // A writer answers true even when its open failed, so request checks m_fd itself and returns -1
  // with EBADF in that case.
  if (isWriter_ || m_fd >= 0) {
    return true;
  }
  errno = 0;
  const std::string path = storeFilePath(m_sFileName);
  // Checking existence first lets a missing file return false quietly instead of failing an open.
  if (::access(path.c_str(), F_OK) != 0) {
    return false;
  }
  m_fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (m_fd >= 0) {
    debug_significant(
        "****[IMPORTANT DEBUG INFO] reader side just get the chance to open after access "
        "ACE_FILE_LOCK file is :%s \n",
        m_sFileName.c_str());
  }
  return m_fd >= 0;
}

int ACE_RWX_Process_Mutex::request(short type, int command) {
  if (!open_ace_file_lock()) {
    return 0;  // A reader before any writer ran goes on without a lock.
  }
  if (m_fd < 0) {
    errno = EBADF;
    return -1;
  }
  // Both sides lock the same single byte at offset 0, so a shared reader lock and the writer's
  // exclusive lock exclude each other.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(m_fd, command, &lock);
}

int ACE_RWX_Process_Mutex::tryacquire() {
  const int result = request(isWriter_ ? F_WRLCK : F_RDLCK, F_SETLK);
  // POSIX lets a refused F_SETLK report EAGAIN or EACCES; both become EBUSY so acquireUntil has
  // one errno to test.
  if (result != 0 && (errno == EAGAIN || errno == EACCES)) {
    errno = EBUSY;
  }
  return result;
}

int ACE_RWX_Process_Mutex::acquire() { return request(isWriter_ ? F_WRLCK : F_RDLCK, F_SETLKW); }

int ACE_RWX_Process_Mutex::release() { return request(F_UNLCK, F_SETLK); }

// Each retry doubles the pause up to a 20 ms cap: 1, 2, 4, 8, 16, 20, 20 ms. A reader with no lock
// file gets 0 from tryacquire on the first pass without any lock held.
int ACE_RWX_Process_Mutex::acquireUntil(long long deadlineMs) {
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (tryacquire() == 0) {
      return 0;
    }
    if (errno != EBUSY) {
      return -1;
    }
    if (monotonicMilliseconds() >= deadlineMs) {
      errno = ETIMEDOUT;
      return -1;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace perfmon
