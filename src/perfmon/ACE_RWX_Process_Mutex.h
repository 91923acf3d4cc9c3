// The process reader-writer lock between the counter writer and its readers (the collector):
// an fcntl record lock on the first byte of a lock file next to the shared memory, exclusive for
// the writer and shared for a reader. The kernel drops it when the holder ends, so a crashed
// writer never leaves it taken. Record locks belong to the process: callers serialise their own
// threads. ACE_TimedGuard holds the lock for a scope, waiting at most until its deadline.
#pragma once

#include <string>

namespace perfmon {

class ACE_RWX_Process_Mutex {
 public:
  // `name` is the lock file's platform path ("/dev/shm/..."), mapped by storeFilePath(). A
  // writer opens (and with O_CREAT creates) it at once; a reader opens it only once it exists.
  ACE_RWX_Process_Mutex(const char* name, bool isWriter, int flags, int permission,
                        int remove_on_destructor);
  ~ACE_RWX_Process_Mutex();
  ACE_RWX_Process_Mutex(const ACE_RWX_Process_Mutex&) = delete;
  ACE_RWX_Process_Mutex& operator=(const ACE_RWX_Process_Mutex&) = delete;

  // True for a writer, and for a reader whose file is open or can now be opened.
  bool open_ace_file_lock();
  // One non-blocking request; -1 with errno EBUSY when the other side holds the byte.
  int tryacquire();
  // One blocking request; the kernel answers when granted or refused.
  int acquire();
  int release();
  // Requests until granted or `deadlineMs` (CLOCK_MONOTONIC milliseconds) passes: -1 with errno
  // ETIMEDOUT then, so one stalled holder cannot block the other side for ever.
  int acquireUntil(long long deadlineMs);

  bool isWriter() const { return isWriter_; }
  bool lockExist() const { return m_fd >= 0; }
  const std::string& fileName() const { return m_sFileName; }

 private:
  int request(short type, int command);

  const bool isWriter_;
  const std::string m_sFileName;
  const bool m_bRemoveOnDestructor;
  int m_fd = -1;
};

// Scope guard over the process lock. owner_ is -1 while the lock is not held.
template <typename Mutex>
class ACE_TimedGuard {
 public:
  ACE_TimedGuard(Mutex& mutex, long milliseconds) : lock_(mutex) { wait(milliseconds); }
  virtual ~ACE_TimedGuard() {
    if (owner_ != -1) {
      owner_ = -1;
      lock_.release();
    }
  }
  ACE_TimedGuard(const ACE_TimedGuard&) = delete;
  ACE_TimedGuard& operator=(const ACE_TimedGuard&) = delete;

  int wait(long milliseconds);
  bool locked() const { return owner_ != -1; }
  bool lockExist() const { return lock_.lockExist(); }

 private:
  Mutex& lock_;
  int owner_ = 0;
};

long long monotonicMilliseconds();

template <typename Mutex>
int ACE_TimedGuard<Mutex>::wait(long milliseconds) {
  owner_ = lock_.acquireUntil(monotonicMilliseconds() + milliseconds);
  return owner_;
}

// How long the store's operations wait for the other side's lock.
inline constexpr long kProcessLockWaitMs = 5000;

}  // namespace perfmon
