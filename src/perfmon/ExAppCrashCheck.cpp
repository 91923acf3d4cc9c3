// Writer crash check of a counter category (see ExAppCrashCheck.h).
#include "perfmon/ExAppCrashCheck.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <ctime>

#include "perfmon/PIUtil.h"

namespace perfmon {

namespace {
// Mode of the record file when the writer creates it: owner read-write, group and others
// read-only, which is all a reader's O_RDONLY open needs.
constexpr mode_t kRecordMode = 0644;
constexpr int kLockFileMode = 0666;

// The writer's fetch_add and a reader's load both go through this atomic view of the heartbeat
// word, so a reader in another process mapping the same record never sees a torn value.
std::atomic_ref<std::uint32_t> heartBeatWord(tagSharedInfo* record) {
  return std::atomic_ref<std::uint32_t>(wordAt(record, offsetof(tagSharedInfo, nHeartBeat)));
}
}  // namespace

// A reader does nothing here; its mutex object is made only later, in checkWriterState, without a
// creation flag.
AppCrashCheckBase::AppCrashCheckBase(bool bWriter, const std::string& mutexName)
    : m_bWriter(bWriter), m_sMutexName(mutexName) {
  if (!m_bWriter) {
    return;
  }
  debug_significant(
      "[IMPORTANT INFO]  AppCrashCheckBase::AppCrashCheckBase() the RW_Process_Mutex is :%s",
      m_sMutexName.c_str());
  m_pRWProcessMutex = std::make_unique<ACE_RWX_Process_Mutex>(m_sMutexName.c_str(), true,
                                                              O_RDWR | O_CREAT, kLockFileMode, 0);
  // A second writer of the same category waits here until the first one ends.
  if (m_pRWProcessMutex->acquire() != 0) {
    // A failed acquire does not stop the writer: the flag is copied into the record's
    // nWriterAcquireFailed by writerFirstCheck.
    m_bWriterAcquireFailed = true;
    debug_error("AppCrashCheckBase::AppCrashCheckBase() acquire lock failed.");
  } else {
    debug_error("[IMPORTANT INFO] AppCrashCheckBase::AppCrashCheckBase() acquire lock successed.");
  }
}

// Only a writer keeps the lock for the object's life; a reader's lock from checkWriterState is
// released there, not here.
AppCrashCheckBase::~AppCrashCheckBase() {
  if (m_bWriter && m_pRWProcessMutex) {
    m_pRWProcessMutex->release();
  }
}

ExAppCrashCheck::ExAppCrashCheck(bool bWriter, const std::string& mutexName,
                                 const std::string& mmfName)
    : AppCrashCheckBase(bWriter, mutexName),
      m_sMmfFileName(mmfName),
      m_tvStartTime(static_cast<std::int64_t>(std::time(nullptr))) {}

// Removes the record only when this writer created or opened it, so an orderly end leaves no
// record file; the next writer's writerFirstCheck relies on that to tell an orderly end from a
// crash.
ExAppCrashCheck::~ExAppCrashCheck() {
  unmapRecord();
  if (m_bCreated) {
    ::unlink(storeFilePath(m_sMmfFileName).c_str());
    m_bCreated = false;
  }
}

void ExAppCrashCheck::unmapRecord() {
  if (m_pAppSharedInfo != nullptr) {
    ::munmap(m_pAppSharedInfo, sizeof(tagSharedInfo));
    m_pAppSharedInfo = nullptr;
  }
}

// With bOpenFileOnlyCheck true it only tests that the record exists; otherwise it maps it
// read-only and copies pid and heartbeat into the members. O_NOFOLLOW makes the open fail on a
// symbolic link.
bool ExAppCrashCheck::ReaderSideCheck_OpenMMF(bool bOpenFileOnlyCheck) {
  const std::string path = storeFilePath(m_sMmfFileName);
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  debug_significant("ExAppCrashCheck::ReaderSideCheck_OpenMMF errno is %d after shm_open", errno);
  if (fd < 0) {
    debug_significant(
        "ExAppCrashCheck::ReaderSideCheck_OpenMMF(%s) crash_check_mmf doesn't exist!!!",
        m_sMmfFileName.c_str());
    return false;
  }
  if (bOpenFileOnlyCheck) {
    ::close(fd);
    return true;
  }
  // The old mapping is dropped before the new open is mapped, so a record recreated by a restarted
  // writer is read rather than the previous one.
  unmapRecord();
  // A record shorter than 20 bytes would fault on access: treat it as not mapped.
  struct stat info {};
  const bool whole =
      ::fstat(fd, &info) == 0 && info.st_size >= static_cast<off_t>(sizeof(tagSharedInfo));
  void* address =
      whole ? ::mmap(nullptr, sizeof(tagSharedInfo), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  ::close(fd);
  if (address == MAP_FAILED) {
    debug_significant(
        "ExAppCrashCheck::ReaderSideCheck_OpenMMF errno is %d if m_pAppSharedInfo is false", errno);
    debug_error("[ERROR] ReaderSideCheck_OpenMMF() map crash_check_mmf failed!!!");
    return false;
  }
  m_pAppSharedInfo = static_cast<tagSharedInfo*>(address);
  // Counts successful maps; for a writer, a nonzero count makes isWriterCrashed return the cached
  // verdict.
  if (++m_nOpenTimes == 1) {
    debug_significant("ExAppCrashCheck::ReaderSideCheck_OpenMMF(%s) FIRST TIME TO OPEN!!!",
                      m_sMmfFileName.c_str());
  }
  m_nWriterPID = m_pAppSharedInfo->pid;
  m_nHeartBeat = m_pAppSharedInfo->nHeartBeat;
  return true;
}

// Always remaps first, then classifies: the own pid gives SEE_RUNNING_MESELF; a lock that another
// process holds means a live writer, SEE_RUNNING_CONTINUOUS if its pid equals knownPid, else
// SEE_REBOOTED; anything else gives SEE_NOT_RUNNING. Example: knownPid 100, record pid 200, lock
// held gives SEE_REBOOTED and knownPid becomes 200, so the next call gives SEE_RUNNING_CONTINUOUS.
STATUS_Process ExAppCrashCheck::checkWriterState(int& knownPid) {
  if (m_pAppSharedInfo != nullptr) {
    unmapRecord();
  } else {
    debug_significant(
        "AppCrashCheckBase::isWriterRunning(%s) reader try 1st time to open crash_check_mmf",
        m_sMmfFileName.c_str());
  }
  if (!ReaderSideCheck_OpenMMF(false)) {
    debug_significant(
        "AppCrashCheckBase::isWriterRunning(%s) m_pAppSharedInfo==NULL, writer is not running "
        "now!!!",
        m_sMmfFileName.c_str());
    return SEE_NOT_RUNNING;
  }
  const int recordPid = m_pAppSharedInfo->pid;
  STATUS_Process state = SEE_NOT_RUNNING;
  if (recordPid == static_cast<int>(::getpid())) {
    state = SEE_RUNNING_MESELF;
  } else {
    // Flags 0 carry no O_CREAT, so the reader only opens an existing lock file; when
    // open_ace_file_lock fails, the result is SEE_NOT_RUNNING.
    if (!m_pRWProcessMutex) {
      m_pRWProcessMutex =
          std::make_unique<ACE_RWX_Process_Mutex>(m_sMutexName.c_str(), false, 0, 0444, 0);
    }
    const bool haveFile = m_pRWProcessMutex->open_ace_file_lock();
    if (haveFile && m_pRWProcessMutex->tryacquire() != 0) {
      if (recordPid == knownPid) {
        debug_trace("AppCrashCheckBase::isWriterRunning(%s) writer(%ld) is holding the lock!",
                    m_sMmfFileName.c_str(), static_cast<long>(recordPid));
        state = SEE_RUNNING_CONTINUOUS;
      } else {
        debug_significant(
            "AppCrashCheckBase::isWriterRunning(%s) writer rebooted from (%ld) to (%ld)!!!",
            m_sMmfFileName.c_str(), static_cast<long>(knownPid), static_cast<long>(recordPid));
        state = SEE_REBOOTED;
      }
    } else {
      // The reader got the lock, so no writer holds it; releasing at once keeps a starting
      // writer's blocking acquire from waiting on this reader.
      m_pRWProcessMutex->release();
      debug_significant(
          "AppCrashCheckBase::isWriterRunning(%s) writer(%ld) does not holding the lock and not "
          "running!",
          m_sMmfFileName.c_str(), static_cast<long>(recordPid));
      state = SEE_NOT_RUNNING;
    }
  }
  if (knownPid != recordPid) {
    knownPid = recordPid;
  }
  return state;
}

// A writer never inspects the record and reports itself. m_pAppSharedInfoMutex is recursive
// because isWriterCrashed holds it while ReaderSideCheck_WriterCrash takes it again.
STATUS_Process ExAppCrashCheck::isWriterRunning(int& _nWriterPID) {
  if (m_bWriter) {
    return SEE_RUNNING_MESELF;
  }
  std::scoped_lock lock(m_pAppSharedInfoMutex);
  return checkWriterState(_nWriterPID);
}

// A crash means the writer is not running while its record file still exists, since an orderly end
// removes it. With _bCheckWriterRunning false, the caller's _bIsWriterRunning is taken as given.
bool ExAppCrashCheck::ReaderSideCheck_WriterCrash(bool _bCheckWriterRunning,
                                                  bool _bIsWriterRunning) {
  std::scoped_lock lock(m_pAppSharedInfoMutex);
  if (_bCheckWriterRunning) {
    if (m_bWriter) {
      return false;
    }
    // A local copy lets checkWriterState update the known pid, which is then stored back into
    // m_nWriterPID.
    int pid = m_nWriterPID;
    const STATUS_Process state = checkWriterState(pid);
    m_nWriterPID = pid;
    if (state != SEE_NOT_RUNNING) {
      return false;
    }
  } else if (_bIsWriterRunning) {
    return false;
  }
  return ReaderSideCheck_OpenMMF(true);
}

// The O_EXCL create separates a fresh start (no file, verdict false) from a record left by a
// predecessor that did not end in order (EEXIST, verdict true). It then sizes, maps and stamps the
// record. Each failure caches false and leaves m_nOpenTimes at 0, so a later call retries.
bool ExAppCrashCheck::writerFirstCheck() {
  const std::string path = storeFilePath(m_sMmfFileName);
  bool verdict = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kRecordMode);
  if (fd < 0 && errno == EEXIST) {
    debug_error(
        "[IMPORTANT INFO]WriterSideCheck() open existing flag_check_mmf left from last run.");
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kRecordMode);
    verdict = true;
  }
  if (fd < 0) {
    debug_error("[ERROR] WriterSideCheck_WriterCrash() open flag_check_mmf failed!!!");
    m_bCrashedLastTime = false;
    return false;
  }
  m_bCreated = true;
  debug_error(
      "[IMPORTANT INFO]ExAppCrashCheck::WriterSideCheck() create/open flag_check_mmf successed!!!");
  // Also resizes a leftover record of another length, so the 20-byte mapping lies wholly inside
  // the file.
  if (::ftruncate(fd, sizeof(tagSharedInfo)) != 0) {
    debug_error("[ERROR] WriterSideCheck_WriterCrash() ftruncate crash_check_mmf failed!!!");
    ::close(fd);
    m_bCrashedLastTime = false;
    return false;
  }
  unmapRecord();
  void* address = ::mmap(nullptr, sizeof(tagSharedInfo), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (address == MAP_FAILED) {
    debug_error("[ERROR] WriterSideCheck_WriterCrash() map flag_check_mmf failed!!!");
    m_bCrashedLastTime = false;
    return false;
  }
  m_pAppSharedInfo = static_cast<tagSharedInfo*>(address);
  m_pAppSharedInfo->pid = static_cast<std::int32_t>(::getpid());
  // Starts at 1, so a heartbeat of 0 from readHeartBeat means no record is mapped.
  heartBeatWord(m_pAppSharedInfo).store(1);
  m_pAppSharedInfo->nWriterAcquireFailed = m_bWriterAcquireFailed ? 1 : 0;
  m_nWriterPID = m_pAppSharedInfo->pid;
  // From here on, isWriterCrashed returns m_bCrashedLastTime without touching the file again.
  ++m_nOpenTimes;
  m_bCrashedLastTime = verdict;
  return verdict;
}

bool ExAppCrashCheck::isWriterCrashed(bool bWriterIsRunning) {
  std::scoped_lock lock(m_pAppSharedInfoMutex);
  if (!m_bWriter) {
    return ReaderSideCheck_WriterCrash(false, bWriterIsRunning);
  }
  if (m_nOpenTimes != 0) {
    return m_bCrashedLastTime;
  }
  return writerFirstCheck();
}

// No lock is taken on this per-update path; relaxed ordering is enough because only the counter
// itself is shared.
void ExAppCrashCheck::advanceHeartBeat() {
  if (m_bWriter && m_pAppSharedInfo != nullptr) {
    heartBeatWord(m_pAppSharedInfo).fetch_add(1, std::memory_order_relaxed);
  }
}

// A reader maps the record lazily on first use and gets 0 while no record exists; a writer is
// never remapped here.
std::uint32_t ExAppCrashCheck::readHeartBeat() {
  std::scoped_lock lock(m_pAppSharedInfoMutex);
  if (m_pAppSharedInfo == nullptr && !m_bWriter) {
    ReaderSideCheck_OpenMMF(false);
  }
  if (m_pAppSharedInfo == nullptr) {
    return 0;
  }
  m_nHeartBeat = heartBeatWord(m_pAppSharedInfo).load();
  return m_nHeartBeat;
}

}  // namespace perfmon
