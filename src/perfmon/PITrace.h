// The counter library's own trace: PI_TRACE formats one text and hands it to the trace sink
// (ITrace) that the library's user registered for a category, and, with the standalone switch
// on, to the library's trace file (FileTrace). CPITraceBase is the process-wide registry of sinks
// by category name; each entry also carries the category's recursive mutex and the thread that
// is using the category. Every operation is safe from any thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace perfmon {

enum PI_TraceLevelBitType : int {
  PI_TRACE_LEVEL_NONE = 0,
  PI_TRACE_LEVEL_ERROR = 0x10000,
  PI_TRACE_LEVEL_SPECIAL = 0x20000,
  PI_TRACE_LEVEL_STATE_TRANS = 0x40000,
  PI_TRACE_LEVEL_SIGNIFICANT = 0x80000,
  PI_TRACE_LEVEL_ENTRY_EXIT = 0x100000,
  PI_TRACE_LEVEL_ARBITRARY = 0x200000,
  PI_TRACE_LEVEL_DETAILED = 0x400000,
};

// A sink of the library's user. Sinks are called from any thread without a lock of ours.
class ITrace {
 public:
  ITrace() = default;
  virtual ~ITrace();
  ITrace(const ITrace&) = delete;
  ITrace& operator=(const ITrace&) = delete;

  virtual void trace(int level, const char* text) = 0;
  virtual void trace(int level, const wchar_t* text);
};

void PI_TRACE(int level, const wchar_t* format, ...);
void PI_TRACE(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The sink registered for the calling thread, or null.
ITrace* getVariablePITraceObj();

class CPITraceBase {
 public:
  static CPITraceBase& instance();

  int AddITraceObjWithAsssociatedName(const std::wstring& name, ITrace* pTrace, bool bWriter);
  int RemoveITraceObjWithAsssociatedName(const std::wstring& name);
  int RemoveITraceObjWithPointer(ITrace* pTrace);
  int RemoveAllITraceObjs();
  int GetITraceObjTidWithAsssociatedName(const std::wstring& name, pid_t& tid);
  int GetITraceObjMutexWithAsssociatedName(const std::wstring& name, std::recursive_mutex*& pMutex);
  int UpdateITraceObjWithCurrentTid(const std::wstring& name);
  int UpdateITraceObjWithNullTid(const std::wstring& name);
  ITrace* GetITraceObjWithCurrentTid(bool& bHasThisTid);
  void DumpITraceObjs();

  // Switches from the store index ("Trace", "DetailedTrace", "StandaloneFileTrace").
  void setSwitches(bool trace, bool detailed, bool standaloneFile);
  bool detailedTrace() const { return m_bPIDetailedTrace.load(std::memory_order_relaxed); }
  bool standaloneFileTrace() const {
    return m_bStandaloneFileTrace.load(std::memory_order_relaxed);
  }

  // Read without the map lock by PI_TRACE.
  ITrace* defaultSink() const { return m_pPITrace.load(std::memory_order_acquire); }
  int numOfSinks() const { return m_nNumOfPITrace.load(std::memory_order_acquire); }
  bool hasReader() const { return m_bHasReader.load(std::memory_order_acquire); }

 private:
  struct tagPITraceInfoBlk {
    pid_t nTid = 0;
    bool bWriter = false;
    bool bLoaded = false;
    ITrace* pPITraceObj = nullptr;
    std::unique_ptr<std::recursive_mutex> pMutex;
  };

  CPITraceBase() = default;
  void eraseEntry(std::map<std::wstring, tagPITraceInfoBlk>::iterator it);

  std::recursive_mutex m_PITraceInfoMapMutex;
  std::map<std::wstring, tagPITraceInfoBlk> m_ITraceInfoMap;  // guarded by m_PITraceInfoMapMutex
  std::atomic<ITrace*> m_pPITrace{nullptr};
  std::atomic<int> m_nNumOfPITrace{0};
  std::atomic<bool> m_bPITrace{true};
  std::atomic<bool> m_bPIDetailedTrace{false};
  std::atomic<bool> m_bStandaloneFileTrace{false};
  std::atomic<bool> m_bHasReader{false};
};

// Traces "----> name" at construction and "<---- name" at end_trace().
class CPITraceScope {
 public:
  CPITraceScope(int level, const wchar_t* name);
  CPITraceScope(int level, const char* name);
  void end_trace();

 private:
  const char* m_szStr = nullptr;
  const wchar_t* m_wszStr = nullptr;
  bool m_bFlag = false;
  int m_nTraceLevel = 0;
};

}  // namespace perfmon
