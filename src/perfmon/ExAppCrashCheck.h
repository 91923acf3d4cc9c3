// The writer crash check of a counter category. The writer holds an exclusive lock on a lock
// file ("..._crash_checker") for its life and keeps a 20-byte record file
// ("..._crash_checker_mmf": pid, heartbeat) mapped, which it removes at an orderly end. A reader
// (the collector, or this library as reader) tells from the two whether the writer runs, was
// restarted or crashed; a writer learns at start whether its predecessor crashed. The checks are
// serialised within a process by a recursive mutex; the heartbeat is advanced atomically.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "perfmon/ACE_RWX_Process_Mutex.h"
#include "perfmon/PIFormat.h"

namespace perfmon {

enum STATUS_Process {
  SEE_NOT_RUNNING = 0,
  SEE_RUNNING_CONTINUOUS = 1,
  SEE_RUNNING_MESELF = 2,
  SEE_REBOOTED = 3,
  SEE_CRASHED = 4,
  SEE_ERROR = 5,
};

class AppCrashCheckBase {
 public:
  // The writer opens the lock file and waits for its exclusive lock here.
  AppCrashCheckBase(bool bWriter, const std::string& mutexName);
  virtual ~AppCrashCheckBase();
  AppCrashCheckBase(const AppCrashCheckBase&) = delete;
  AppCrashCheckBase& operator=(const AppCrashCheckBase&) = delete;

  bool isWriter() const { return m_bWriter; }

 protected:
  const bool m_bWriter;
  const std::string m_sMutexName;
  std::unique_ptr<ACE_RWX_Process_Mutex> m_pRWProcessMutex;
  bool m_bWriterAcquireFailed = false;
};

class ExAppCrashCheck : public AppCrashCheckBase {
 public:
  ExAppCrashCheck(bool bWriter, const std::string& mutexName, const std::string& mmfName);
  ~ExAppCrashCheck() override;

  STATUS_Process isWriterRunning(int& _nWriterPID);
  bool isWriterCrashed(bool bWriterIsRunning);
  virtual bool ReaderSideCheck_WriterCrash(bool _bCheckWriterRunning, bool _bIsWriterRunning);
  bool ReaderSideCheck_OpenMMF(bool bOpenFileOnlyCheck);

  // The writer's heartbeat: +1 per update call (atomic, no lock). Nothing when not mapped.
  void advanceHeartBeat();
  // The heartbeat in the record (a reader maps the record first when it has not yet).
  std::uint32_t readHeartBeat();
  int writerPid() const { return m_nWriterPID; }

 private:
  STATUS_Process checkWriterState(int& knownPid);
  bool writerFirstCheck();
  void unmapRecord();

  bool m_bCreated = false;
  bool m_bCrashedLastTime = false;
  int m_nOpenTimes = 0;
  const std::string m_sMmfFileName;
  tagSharedInfo* m_pAppSharedInfo = nullptr;
  int m_nWriterPID = 0;
  std::int64_t m_tvStartTime = 0;
  std::uint32_t m_nHeartBeat = 0;
  std::recursive_mutex m_pAppSharedInfoMutex;
};

}  // namespace perfmon
