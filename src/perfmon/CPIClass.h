// One counter class of a performance category: a fixed list of 32-bit counters and a set of
// named instances kept in a class area in shared memory, which the platform's collector reads
// while the service writes. The writer creates the area, creates and deletes instances under the
// class's process lock and writes values under its thread lock; a reader (another process, or
// this library as reader) opens the area and follows the writer through the change ring.
// Writer threads reach a class through the writer interface (PIWriter.h); a reader object is
// used by one thread at a time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "perfmon/ACE_RWX_Process_Mutex.h"
#include "perfmon/PIFormat.h"

namespace perfmon {

class CPICategory;
class ExAppCrashCheck;
class MemMgr;
class ObjectPool_NonRecyclable;

enum PI_MMF_STATE {
  PI_MMF_CLOSED = 0,
  PI_MMF_OPENED = 1,
  PI_MMF_CRASHED = 2,
  PI_MMF_NOEXIST = 3,
  PI_MMF_OPENERROR = 4,
};

// Result codes of the class operations.
inline constexpr int kMmfNotOpen = -2010;
inline constexpr int kWriterCrashed = -5000;

// A class's configuration from the category file.
struct tagCPIClassCtrBlk {
  std::uint32_t m_nClassEnum = 0;
  std::uint32_t m_nClassId = 0;
  wchar_t m_szClassName[256] = {};
  int m_languageCode = 0;
  wchar_t m_szDisplayName[1024] = {};
  wchar_t m_szDisplayhelp[1024] = {};
  std::uint32_t m_nNumOfCounters = 0;
  std::uint32_t m_nNumOfInstanceInitialSize = 0;
  std::uint32_t m_nNumOfInstanceIncrementalSize = 0;
  bool m_bThreadLock = true;
  bool m_bSingleton = true;
};

struct _tagCPICounterDef {
  std::uint32_t m_nCounterId = 0;
  wchar_t m_szCounterName[256] = {};
  int m_languageCode = 0;
  wchar_t m_szDisplayName[1024] = {};
  wchar_t m_szDisplayHelp[1024] = {};
};

struct tagPICounterNameId {
  wchar_t counterDisplayName[1024];
  std::uint32_t counterId;
};

struct tagPIInstanceNameIndex {
  wchar_t instanceName[256];
  std::uint32_t instanceIndex;
  bool bIsdeleted;
};

class CPIClass {
 public:
  using tagPIClassSharedInfoBlk = perfmon::tagPIClassSharedInfoBlk;

  CPIClass(CPICategory* category, const std::wstring& categoryName, const tagCPIClassCtrBlk* config,
           ExAppCrashCheck* crashCheck);
  virtual ~CPIClass();
  CPIClass(const CPIClass&) = delete;
  CPIClass& operator=(const CPIClass&) = delete;

  // Writer: creates the class area and its change ring. Throws the text
  // "Fatal Error, CPIClass::createMMF() failed!!!!" when the area cannot be created.
  int createMMF();
  bool closeMMF();

  // Counter definitions (the class owns them).
  int addPICounterDef(std::unique_ptr<_tagCPICounterDef> definition);
  const _tagCPICounterDef* getPICounterDef(std::uint32_t index) const;
  int getCounterIndexFromCounterId(std::uint32_t id) const;
  int getCounterIdFromCounterDisplayName(const wchar_t* name) const;
  bool isCounterValid(const wchar_t* name) const;
  int getCounterExplainTextOf(const wchar_t* name, wchar_t* buffer, std::size_t length) const;
  int getCounterDisplayNameOf(std::uint32_t index, wchar_t* buffer, std::size_t length) const;
  int getCounters(std::list<tagPICounterNameId>& list) const;

  // Instances and values (writer).
  int createInstance(std::uint32_t instanceIndex, const std::wstring& name);
  int deleteInstance(std::uint32_t instanceIndex);
  int clearAll(bool trace);
  int incValue(std::uint32_t i, std::uint32_t c, std::uint32_t value, bool lock);
  int decValue(std::uint32_t i, std::uint32_t c, std::uint32_t value, bool lock);
  int setValue(std::uint32_t i, std::uint32_t c, std::uint32_t value, bool lock);
  int clearValue(std::uint32_t i, std::uint32_t c, bool lock);
  int checkDuplicatedNameInMAPs(const std::wstring& name) const;
  int insertInstanceIntoMAPs(const tagCPIInstanceDef& record);
  int deleteInstanceFromMAPs(const std::wstring& name, std::uint32_t index);

  // Reading side.
  int openMMF(bool forcedReopen, bool detailedDebug);
  int readValue(std::uint32_t i, std::uint32_t c, std::uint32_t& value);
  int getInstances(std::list<tagPIInstanceNameIndex>& list, bool includeDeleted);
  bool isInstancesChanged();
  tagCPIInstanceDef* getInstanceDefOf(std::uint32_t index);
  tagCPIInstanceDef* getInstanceDefOf(const std::wstring& name);
  bool isInstanceStringValid(const std::wstring& name, const wchar_t* unused1,
                             std::uint32_t unused2);
  int lock_ctrs();
  int unlock_ctrs();

  // Accessors.
  PI_MMF_STATE isMmfOpened() const { return m_eMmfOpened; }
  int getCreatorPid() const;
  bool isCreator() const { return m_bIsCreator; }
  CPICategory* getPICategory() const { return m_pPICategory; }
  std::uint32_t getClassEnum() const { return m_pPIClassCtrBlk->m_nClassEnum; }
  std::uint32_t getClassId() const { return m_pPIClassCtrBlk->m_nClassId; }
  int getClassName(wchar_t* buffer, std::size_t length) const;
  int getDisplayName(wchar_t* buffer, std::size_t length) const;
  std::wstring displayName() const { return m_pPIClassCtrBlk->m_szDisplayName; }
  bool isSingleton() const { return m_pPIClassCtrBlk->m_bSingleton; }
  std::uint32_t getNumOfInstances(bool unused = false) const;
  std::uint32_t getNumOfCounters() const { return m_pPIClassCtrBlk->m_nNumOfCounters; }
  int maxCreatedInstanceIndex() const { return m_nMaxCreatedInstanceIndex; }
  const std::wstring& processMutexName() const { return m_sProcessMutexName; }
  const std::wstring& controlFileName() const { return m_sControlFileName; }
  std::recursive_mutex* writeMutex() const { return m_pWriteMutex.get(); }

  int dump(bool includeInstances, bool showCrashedInstance);

 private:
  enum class ValueOp { kInc, kDec, kSet, kClear };
  int changeValue(ValueOp op, const char* opName, std::uint32_t i, std::uint32_t c,
                  std::uint32_t value, bool lock);
  int changeValueLocked(ValueOp op, const char* opName, std::uint32_t i, std::uint32_t c,
                        std::uint32_t value);
  ACE_RWX_Process_Mutex& processMutex();
  void markDeleted(tagCPIInstanceDef* record, std::uint32_t index);
  void setParams(tagCPIInstanceDef* record, const std::wstring& name, std::uint32_t index,
                 bool deleted);
  void zeroCounters(std::uint32_t index);
  int freshOpen(bool detailedDebug);
  int writerGone(int state, bool before);
  int applyRingEntries(const std::vector<tagBITMAP_BASE>& entries);
  int dumpPICountersDef() const;
  int dumpPIInstancesDef(bool showCrashedInstance);
  void dumpInstances();
  void dumpPIInstanceDef(const tagCPIInstanceDef* record, std::uint32_t index);
  int enumForTrace() const { return static_cast<int>(m_pPIClassCtrBlk->m_nClassEnum); }

  tagPIClassSharedInfoBlk* m_pPIClassSharedInfoBlk = nullptr;
  CPICategory* const m_pPICategory;
  std::wstring m_sProcessMutexName;
  std::wstring m_sControlFileName;
  bool m_bIsCreator = false;
  PI_MMF_STATE m_eMmfOpened = PI_MMF_CLOSED;
  int m_nWriterPID = 0;
  ExAppCrashCheck* const m_pAppCrashCheck;
  std::unique_ptr<MemMgr> m_pMemMgr;
  std::unique_ptr<ObjectPool_NonRecyclable> m_pObjectPool;
  unsigned long m_nOpenFromClose = 0;
  std::multimap<std::wstring, std::int32_t> m_mapPIInstanceNames;
  std::map<std::int32_t, std::wstring> m_mapPIInstanceIndex;
  std::map<std::wstring, const _tagCPICounterDef*> m_mapPICounterDisplayNames;
  std::map<std::uint32_t, const _tagCPICounterDef*> m_mapPICounterIndexes;
  std::vector<std::unique_ptr<_tagCPICounterDef>> m_counterDefs;  // owns every definition
  std::unique_ptr<ACE_RWX_Process_Mutex> m_pProcessMutex;
  std::unique_ptr<std::recursive_mutex> m_pWriteMutex;
  tagTRACK_BASE_EX m_TrackObj{};
  std::int32_t m_nMaxCreatedInstanceIndex = -1;
  const tagCPIClassCtrBlk* const m_pPIClassCtrBlk;
};

}  // namespace perfmon
