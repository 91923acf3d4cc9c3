// The counter library's own trace file: one file per local calendar day in the temporary folder
// ("<tmp>/PIFileTrace_YYYY-MM-DD.hh.mm.ss_pid.txt"), written by PI_TRACE when the store index
// switches the standalone trace on. A file is bounded: past kMaxFileBytes it is moved to the
// same name with ".old" (replacing an earlier one) and a fresh file is started, so one day's
// trace never takes more than twice that. One object per process; any thread may write.
#pragma once

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace perfmon {

class FileTrace {
 public:
  static constexpr unsigned long kMaxFileBytes = 4ul * 1024 * 1024;

  static FileTrace& instance();

  void WriteTrace(const unsigned long& nLevel, const wchar_t* strMsg);
  void WriteTrace(unsigned long nLevel, const char* strMsg);

  // Path of the file being written ("" when none is open).
  std::string currentPath();

 private:
  FileTrace();
  bool OpenTraceFile(const std::tm& now);
  // Opens the day's file or rotates a full one; false when nothing can be written.
  bool PrepareTraceFile(const std::tm& now, std::size_t lineBytes);
  void closeFile();

  std::recursive_mutex m_xWriteMutex;
  // Guarded by m_xWriteMutex:
  std::FILE* m_pTraceFile = nullptr;
  unsigned long m_nTraceLevel = 0x400000;
  std::string m_sTraceFilePrefix;
  std::string m_sTraceFilePath;
  bool m_bFirstTime = true;
  std::tm m_tvLastTime{};
  unsigned long m_nWrittenBytes = 0;
};

}  // namespace perfmon
