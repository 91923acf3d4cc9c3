// The counter library's trace routing and sink registry (see PITrace.h).
#include "perfmon/PITrace.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <iostream>

#include "perfmon/FileTrace.h"
#include "perfmon/PIUtil.h"

namespace perfmon {

namespace {

// Texts are cut at 1023 characters plus the terminator.
constexpr std::size_t kTraceChars = 1025;
constexpr std::size_t kTraceFormatChars = 1024;

// A sink is chosen without checking the level: the default sink serves unless more than one sink
// is registered, and then the calling thread's sink is looked up, which may be null. A narrow call
// keeps the default sink while a reader is registered. Example: with two sinks and a reader, a
// wide trace goes to the thread's sink and a narrow one goes to the default sink.
ITrace* pickSink(bool narrow) {
  CPITraceBase& registry = CPITraceBase::instance();
  ITrace* sink = registry.defaultSink();
  const bool perThread = registry.numOfSinks() > 1 && (!narrow || !registry.hasReader());
  if (perThread) {
    sink = getVariablePITraceObj();
  }
  return sink;
}

// Levels are single bits, so only DETAILED (0x400000) reaches the threshold. It is dropped unless
// the detailed switch is on, while ERROR (0x10000) through ARBITRARY always pass.
bool heldBack(int level) {
  return level >= PI_TRACE_LEVEL_DETAILED && !CPITraceBase::instance().detailedTrace();
}

}  // namespace

// Unregisters the first loaded entry holding this sink, so the registry keeps no pointer to a
// destroyed sink. A sink registered under several names loses only one entry per call.
ITrace::~ITrace() { CPITraceBase::instance().RemoveITraceObjWithPointer(this); }

// A null text is traced as empty. The text is narrowed through do_cast, so characters without an
// 8-bit form become '@'. Any exception, such as a failed allocation, is swallowed so that tracing
// never throws into the caller.
void ITrace::trace(int level, const wchar_t* text) {
  try {
    trace(level, do_cast(std::wstring(text != nullptr ? text : L"")).c_str());
  } catch (...) {
  }
}

void PI_TRACE(int level, const wchar_t* format, ...) {
  CPITraceBase& registry = CPITraceBase::instance();
  ITrace* sink = pickSink(false);
  const bool toFile = registry.standaloneFileTrace();
  // This returns before formatting, so nothing is formatted when no output exists or when the
  // level is held back.
  if ((sink == nullptr && !toFile) || heldBack(level)) {
    return;
  }
  wchar_t text[kTraceChars];
  va_list args;
  va_start(args, format);
  if (std::vswprintf(text, kTraceFormatChars, format, args) < 0) {
    // vswprintf gives up on overflow; keep what fits, as the narrow form does.
    text[kTraceFormatChars - 1] = L'\0';
  }
  va_end(args);
  text[kTraceChars - 1] = L'\0';
  // With a sink and the standalone file switch both set, the same text goes to both.
  if (sink != nullptr) {
    sink->trace(level, text);
  }
  if (toFile) {
    FileTrace::instance().WriteTrace(static_cast<unsigned long>(level), text);
  }
}

void PI_TRACE(int level, const char* format, ...) {
  CPITraceBase& registry = CPITraceBase::instance();
  ITrace* sink = pickSink(true);
  const bool toFile = registry.standaloneFileTrace();
  if ((sink == nullptr && !toFile) || heldBack(level)) {
    return;
  }
  char text[kTraceChars];
  va_list args;
  va_start(args, format);
  // vsnprintf truncates and terminates within 1024 bytes by itself, so unlike the wide form it
  // needs no overflow check.
  std::vsnprintf(text, kTraceFormatChars, format, args);
  va_end(args);
  text[kTraceChars - 1] = '\0';
  if (sink != nullptr) {
    sink->trace(level, text);
  }
  if (toFile) {
    FileTrace::instance().WriteTrace(static_cast<unsigned long>(level), text);
  }
}

// The found flag is dropped; a thread with no registered sink gets null.
ITrace* getVariablePITraceObj() {
  bool found = false;
  return CPITraceBase::instance().GetITraceObjWithCurrentTid(found);
}

// The first call builds the registry, and C++ makes the initialisation of this local static
// thread-safe.
CPITraceBase& CPITraceBase::instance() {
  // Kept for the life of the process: sinks may still trace from static destructors.
  static CPITraceBase* registry = new CPITraceBase();
  return *registry;
}

void CPITraceBase::setSwitches(bool trace, bool detailed, bool standaloneFile) {
  m_bPITrace = trace;
  m_bPIDetailedTrace = detailed;
  m_bStandaloneFileTrace = standaloneFile;
}

// Re-registering a known name replaces its sink, thread and role but keeps its mutex and the sink
// count. A reader always becomes the default sink and sets hasReader, which nothing in this
// registry clears. The return value is always 0.
int CPITraceBase::AddITraceObjWithAsssociatedName(const std::wstring& name, ITrace* pTrace,
                                                  bool bWriter) {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  auto it = m_ITraceInfoMap.find(name);
  if (it != m_ITraceInfoMap.end()) {
    it->second.nTid = serv_utils_gettid();
    it->second.bLoaded = true;
    it->second.bWriter = bWriter;
    it->second.pPITraceObj = pTrace;
    // When the only entry is replaced, the default follows the new sink.
    if (m_nNumOfPITrace == 1) {
      m_pPITrace = pTrace;
    }
  } else {
    tagPITraceInfoBlk entry;
    entry.nTid = serv_utils_gettid();
    entry.bWriter = bWriter;
    entry.bLoaded = true;
    entry.pPITraceObj = pTrace;
    entry.pMutex = std::make_unique<std::recursive_mutex>();
    m_ITraceInfoMap.emplace(name, std::move(entry));
    // fetch_add returns the count before the increment, so 0 means this is the first sink and it
    // becomes the default.
    if (m_nNumOfPITrace.fetch_add(1) == 0) {
      m_pPITrace = pTrace;
    }
  }
  if (!bWriter) {
    m_bHasReader = true;
    m_pPITrace = pTrace;
  }
  return 0;
}

// The caller must hold the map lock.
void CPITraceBase::eraseEntry(std::map<std::wstring, tagPITraceInfoBlk>::iterator it) {
  // The entry's mutex goes with it; the named calls only hold it while the name is registered.
  if (m_pPITrace == it->second.pPITraceObj) {
    m_pPITrace = nullptr;
  }
  m_ITraceInfoMap.erase(it);
  // fetch_sub returns the count before the decrement, so 1 means the map has just become empty.
  if (m_nNumOfPITrace.fetch_sub(1) == 1) {
    m_pPITrace = nullptr;
  }
}

int CPITraceBase::RemoveITraceObjWithAsssociatedName(const std::wstring& name) {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  auto it = m_ITraceInfoMap.find(name);
  if (it == m_ITraceInfoMap.end()) {
    return -1;
  }
  eraseEntry(it);
  return 0;
}

int CPITraceBase::RemoveITraceObjWithPointer(ITrace* pTrace) {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  // Only loaded entries match, and the scan stops at the first match in name order.
  for (auto it = m_ITraceInfoMap.begin(); it != m_ITraceInfoMap.end(); ++it) {
    if (it->second.bLoaded && it->second.pPITraceObj == pTrace) {
      eraseEntry(it);
      return 0;
    }
  }
  return -1;
}

// The entries' mutexes are destroyed with them, and the return value is always 0.
int CPITraceBase::RemoveAllITraceObjs() {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  m_ITraceInfoMap.clear();
  m_nNumOfPITrace = 0;
  m_pPITrace = nullptr;
  return 0;
}

// An unknown name returns -1 and leaves tid untouched.
int CPITraceBase::GetITraceObjTidWithAsssociatedName(const std::wstring& name, pid_t& tid) {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  auto it = m_ITraceInfoMap.find(name);
  if (it == m_ITraceInfoMap.end()) {
    return -1;
  }
  tid = it->second.nTid;
  return 0;
}

int CPITraceBase::GetITraceObjMutexWithAsssociatedName(const std::wstring& name,
                                                       std::recursive_mutex*& pMutex) {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  auto it = m_ITraceInfoMap.find(name);
  if (it == m_ITraceInfoMap.end()) {
    return -1;
  }
  // The mutex sits behind a unique_ptr, so map insertions and erasures of other names never move
  // it.
  pMutex = it->second.pMutex.get();
  return 0;
}

int CPITraceBase::UpdateITraceObjWithCurrentTid(const std::wstring& name) {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  auto it = m_ITraceInfoMap.find(name);
  if (it == m_ITraceInfoMap.end()) {
    return -1;
  }
  it->second.nTid = serv_utils_gettid();
  return 0;
}

int CPITraceBase::UpdateITraceObjWithNullTid(const std::wstring& name) {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  auto it = m_ITraceInfoMap.find(name);
  if (it == m_ITraceInfoMap.end()) {
    return -1;
  }
  // Kernel thread ids are positive, so 0 makes the entry match no thread in
  // GetITraceObjWithCurrentTid.
  it->second.nTid = 0;
  return 0;
}

ITrace* CPITraceBase::GetITraceObjWithCurrentTid(bool& bHasThisTid) {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  const pid_t tid = serv_utils_gettid();
  // Entries are scanned in name order, so when several names carry this thread id, the first name
  // wins.
  for (const auto& [name, entry] : m_ITraceInfoMap) {
    if (entry.bLoaded && entry.nTid == tid) {
      bHasThisTid = true;
      return entry.pPITraceObj;
    }
  }
  bHasThisTid = false;
  return nullptr;
}

void CPITraceBase::DumpITraceObjs() {
  std::scoped_lock lock(m_PITraceInfoMapMutex);
  std::cout << "ITaceObjs has the following items :\n";
  for (const auto& [name, entry] : m_ITraceInfoMap) {
    std::cout << "key =" << do_cast(name) << " tid =" << entry.nTid << "\n";
  }
}

// Only the pointer is kept, so the name must outlive end_trace(). m_bFlag stays false, which
// selects the wide form at the end.
CPITraceScope::CPITraceScope(int level, const wchar_t* name)
    : m_wszStr(name), m_nTraceLevel(level) {
  PI_TRACE(level, L"----> %ls", name != nullptr ? name : L"");
}

CPITraceScope::CPITraceScope(int level, const char* name)
    : m_szStr(name), m_bFlag(true), m_nTraceLevel(level) {
  PI_TRACE(level, "----> %s", name != nullptr ? name : "");
}

// A null name traces nothing here, although the constructor traced it as empty.
void CPITraceScope::end_trace() {
  if (m_bFlag && m_szStr != nullptr) {
    PI_TRACE(m_nTraceLevel, "<---- %s", m_szStr);
  } else if (m_wszStr != nullptr) {
    PI_TRACE(m_nTraceLevel, L"<---- %ls", m_wszStr);
  }
}

}  // namespace perfmon
