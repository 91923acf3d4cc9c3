// Counter class: construction, the class area's creation, counter definitions, instances,
// values and the dump (see CPIClass.h). The reading side is in CPIClassReader.cpp.
#include "perfmon/CPIClass.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cwchar>

#include "perfmon/ExAppCrashCheck.h"
#include "perfmon/MemMgr.h"
#include "perfmon/ObjectPool_NonRecyclable.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIUtil.h"

namespace perfmon {

namespace {

// Read-write for everyone before the process umask applies, so reader processes of other users can
// open the lock file.
constexpr int kLockFileMode = 0666;
// One character is kept for the terminating null.
constexpr std::size_t kMaxNameChars = kInstanceNameChars - 1;
// The duplicate-name check looks only while a class holds fewer instances than this.
constexpr std::size_t kDuplicateCheckLimit = 200;

// A null buffer or a zero length copies nothing and reports nothing.
void copyOut(const std::wstring& text, wchar_t* buffer, std::size_t length) {
  if (buffer != nullptr && length > 0) {
    name_copyW(buffer, text.c_str(), length);
  }
}

}  // namespace

// The lock file and control-area names both come from the normalised category and class names, so
// writer and readers build identical names independently.
CPIClass::CPIClass(CPICategory* category, const std::wstring& categoryName,
                   const tagCPIClassCtrBlk* config, ExAppCrashCheck* crashCheck)
    : m_pPICategory(category),
      m_pAppCrashCheck(crashCheck),
      m_pWriteMutex(std::make_unique<std::recursive_mutex>()),
      m_pPIClassCtrBlk(config) {
  const std::wstring category_ = normalizeString(categoryName);
  const std::wstring class_ = normalizeString(config != nullptr ? config->m_szClassName : L"");
  m_sProcessMutexName = L"/dev/shm/Category_" + category_ + L"_PIClass_" + class_ + L"_Mutex";
  m_sControlFileName = L"/Category_" + category_ + L"_PIClass_" + class_ + L"_MDB";
}

CPIClass::~CPIClass() {
  // The area and pool go before the lock, which the constructor's counterpart does not need for
  // closing.
  closeMMF();
  m_pProcessMutex.reset();
  m_eMmfOpened = PI_MMF_CLOSED;
}

// Builds a read-only reader-side lock when none exists yet. In the writing process createMMF must
// run before any call here, or this reader lock is the one kept.
ACE_RWX_Process_Mutex& CPIClass::processMutex() {
  if (!m_pProcessMutex) {
    m_pProcessMutex = std::make_unique<ACE_RWX_Process_Mutex>(do_cast(m_sProcessMutexName).c_str(),
                                                              false, 0, 0444, 0);
  }
  return *m_pProcessMutex;
}

int CPIClass::createMMF() {
  PI_TRACE(PI_TRACE_LEVEL_ERROR, L"CPIClass::createMMF() MMF file : [%ls] is started.(no error)",
           m_sControlFileName.c_str());
  // Recorded before any check, so a failed create still leaves the caller's pid here.
  m_nWriterPID = static_cast<int>(::getpid());
  if (m_pPIClassCtrBlk == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, "CPIClass::createMMF() m_pPICLassCtrlBlk==NULL");
    return -1;
  }
  // A second create for the same class is refused with -1.
  if (m_pPIClassSharedInfoBlk != nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"CHECK.... CPIClass::createMMF() how come this method is called twice for the same "
             L"class[%ls], something must be wrong!!!",
             m_pPIClassCtrBlk->m_szClassName);
    return -1;
  }
  if (!m_pProcessMutex) {
    m_pProcessMutex = std::make_unique<ACE_RWX_Process_Mutex>(
        do_cast(m_sProcessMutexName).c_str(), true, O_RDWR | O_CREAT, kLockFileMode, 0);
  }
  ACE_TimedGuard<ACE_RWX_Process_Mutex> guard(*m_pProcessMutex, kProcessLockWaitMs);
  // locked() is false after the 5 s wait runs out; lockExist() is false when the lock file could
  // not be opened.
  if (!guard.locked() || !guard.lockExist()) {
    const int error = errno;
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "Fatal error, createmmf() couldn't acquire ProcessMutex,errorno =%d", error);
    // EOPNOTSUPP means the file system refused record locking, told apart from every other error.
    PI_TRACE(PI_TRACE_LEVEL_ERROR, error == EOPNOTSUPP ? "Fatal error, NOT supported!!!!"
                                                       : "Fatal error, supported,other error!!!!");
    return -1;
  }
  const std::uint32_t counters = m_pPIClassCtrBlk->m_nNumOfCounters;
  // Each slot holds the instance record plus one 32-bit word per counter: a class with 10 counters
  // gets sizeof(tagCPIInstanceDef) + 40 bytes per slot.
  m_pMemMgr = std::make_unique<MemMgr>(
      do_cast(m_sControlFileName), m_pPIClassCtrBlk->m_nNumOfInstanceInitialSize,
      m_pPIClassCtrBlk->m_nNumOfInstanceIncrementalSize, sizeof(tagPIClassSharedInfoBlk),
      sizeof(tagCPIInstanceDef) + 4 * counters);
  // The pool hands out slots inside the memory manager's area and is built over it, so it must be
  // released before the manager.
  m_pObjectPool = std::make_unique<ObjectPool_NonRecyclable>(*m_pMemMgr, false);
  // Success needs the manager initialised and a control block of at least one byte; the shared
  // info block lives at the start of that control block.
  if (m_pMemMgr->initOk() && m_pMemMgr->header()->m_nCtrlSize >= 1) {
    m_pPIClassSharedInfoBlk = static_cast<tagPIClassSharedInfoBlk*>(m_pMemMgr->ctrlBlock());
    m_pPIClassSharedInfoBlk->m_nCreatorID = static_cast<std::int32_t>(::getpid());
    m_bIsCreator = true;
    m_eMmfOpened = PI_MMF_OPENED;
    return 0;
  }
  PI_TRACE(PI_TRACE_LEVEL_ERROR,
           L"Fatal Error, initialize MemMgr failed, [%ls] MMF could  not be create,errorno=%d",
           m_sControlFileName.c_str(), errno);
  // Failure is thrown as a string literal, not returned, so the caller of init sees it.
  throw "Fatal Error, CPIClass::createMMF() failed!!!!";
}

bool CPIClass::closeMMF() {
  // The pointer into the area is cleared first, then the maps, then the pool before the manager it
  // refers to.
  m_pPIClassSharedInfoBlk = nullptr;
  m_mapPIInstanceNames.clear();
  m_mapPIInstanceIndex.clear();
  m_pObjectPool.reset();
  m_pMemMgr.reset();
  // -1 means no instance created yet, so the next create must use index 0.
  m_nMaxCreatedInstanceIndex = -1;
  return true;
}

int CPIClass::addPICounterDef(std::unique_ptr<_tagCPICounterDef> definition) {
  // A null definition is ignored and counts as success.
  if (!definition) {
    return 0;
  }
  const _tagCPICounterDef* def = definition.get();
  // The vector owns the definition; both maps hold raw pointers to it, which stay valid since only
  // the unique_ptr moves.
  m_counterDefs.push_back(std::move(definition));
  m_mapPICounterDisplayNames.emplace(def->m_szDisplayName, def);
  m_mapPICounterIndexes.emplace(
      static_cast<std::uint32_t>(getCounterIndexFromCounterId(def->m_nCounterId)), def);
  return 0;
}

const _tagCPICounterDef* CPIClass::getPICounterDef(std::uint32_t index) const {
  auto it = m_mapPICounterIndexes.find(index);
  return it != m_mapPICounterIndexes.end() ? it->second : nullptr;
}

int CPIClass::getCounterIndexFromCounterId(std::uint32_t id) const {
  const std::uint32_t classId = m_pPIClassCtrBlk != nullptr ? m_pPIClassCtrBlk->m_nClassId : 0;
  // Counter ids step by two from two above the class id: with class id 1000, id 1002 gives index 0
  // and id 1006 gives (6 >> 1) - 1 = 2.
  return static_cast<int>(((id - classId) >> 1) - 1u);
}

int CPIClass::getCounterIdFromCounterDisplayName(const wchar_t* name) const {
  if (name == nullptr) {
    return -1;
  }
  auto it = m_mapPICounterDisplayNames.find(name);
  return it != m_mapPICounterDisplayNames.end() ? static_cast<int>(it->second->m_nCounterId) : -1;
}

bool CPIClass::isCounterValid(const wchar_t* name) const {
  return name != nullptr && m_mapPICounterDisplayNames.count(name) != 0;
}

int CPIClass::getCounterExplainTextOf(const wchar_t* name, wchar_t* buffer,
                                      std::size_t length) const {
  CPITraceScope scope(PI_TRACE_LEVEL_DETAILED, L"CPIClass::getCounterExplainTextOf()");
  // A null name is treated as unknown rather than looked up.
  auto it =
      name != nullptr ? m_mapPICounterDisplayNames.find(name) : m_mapPICounterDisplayNames.end();
  int result = 0;
  if (it == m_mapPICounterDisplayNames.end()) {
    // For an unknown name every known counter name is traced to help the caller, and -1 is
    // returned.
    for (const auto& [display, def] : m_mapPICounterDisplayNames) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR, L"\t\t countername :%ls . PIClass(Enum=%d)\r\n",
               display.c_str(), enumForTrace());
    }
    result = -1;
  } else {
    copyOut(it->second->m_szDisplayHelp, buffer, length);
  }
  scope.end_trace();
  return result;
}

int CPIClass::getCounterDisplayNameOf(std::uint32_t index, wchar_t* buffer,
                                      std::size_t length) const {
  const _tagCPICounterDef* def = getPICounterDef(index);
  // An unknown index copies an empty string and still returns 0.
  copyOut(def != nullptr ? def->m_szDisplayName : L"", buffer, length);
  return 0;
}

int CPIClass::getCounters(std::list<tagPICounterNameId>& list) const {
  // Counters are listed in display-name order.
  for (const auto& [display, def] : m_mapPICounterDisplayNames) {
    tagPICounterNameId entry{};
    name_copyW(entry.counterDisplayName, display.c_str(), 1024);
    entry.counterId = def->m_nCounterId;
    list.push_back(entry);
  }
  return 0;
}

int CPIClass::getCreatorPid() const {
  // -1 until createMMF has mapped the shared block.
  return m_pPIClassSharedInfoBlk != nullptr ? m_pPIClassSharedInfoBlk->m_nCreatorID : -1;
}

int CPIClass::getClassName(wchar_t* buffer, std::size_t length) const {
  // Assumes the class was given a configuration record; the constructor accepts a null one.
  copyOut(m_pPIClassCtrBlk->m_szClassName, buffer, length);
  return 0;
}

int CPIClass::getDisplayName(wchar_t* buffer, std::size_t length) const {
  copyOut(m_pPIClassCtrBlk->m_szDisplayName, buffer, length);
  return 0;
}

std::uint32_t CPIClass::getNumOfInstances(bool) const {
  // Counts the names map, so it reflects instances this process created or removed; the argument
  // is not used.
  return static_cast<std::uint32_t>(m_mapPIInstanceNames.size());
}

void CPIClass::setParams(tagCPIInstanceDef* record, const std::wstring& name, std::uint32_t index,
                         bool deleted) {
  // Copies at most kMaxNameChars characters and fills the rest with nulls, so the stored name is
  // null-terminated and never holds stale characters.
  for (std::uint32_t k = 0; k < kInstanceNameChars; ++k) {
    record->m_szInstanceName[k] = k < kMaxNameChars && k < name.size() ? name[k] : L'\0';
  }
  record->m_nInstanceIndex = index;
  record->m_bIsdeleted = deleted ? 1 : 0;
  record->m_pad[0] = record->m_pad[1] = record->m_pad[2] = 0;
  // Parent links are reset on every write, so a reused slot keeps nothing from its last instance.
  record->m_nParentClassId = -1;
  record->m_nParentClassInstanceId = 0;
  // The hash is taken over the narrowed name.
  record->m_nHashkey = instanceNameHash(do_cast(name));
}

void CPIClass::zeroCounters(std::uint32_t index) {
  std::uint32_t* counters = m_pObjectPool->countersOf(index);
  for (std::uint32_t c = 0; counters != nullptr && c < getNumOfCounters(); ++c) {
    // Each word is stored through atomic_ref, so a reader mapping the same memory never sees a
    // half-written counter.
    std::atomic_ref<std::uint32_t>(counters[c]).store(0, std::memory_order_relaxed);
  }
}

int CPIClass::checkDuplicatedNameInMAPs(const std::wstring& name) const {
  const std::size_t n = m_mapPIInstanceNames.size();
  // With no instances, or 200 or more, the check reports no duplicate: the 201st instance may
  // repeat a name.
  if (n == 0 || n >= kDuplicateCheckLimit) {
    return -1;
  }
  auto it = m_mapPIInstanceNames.find(name);
  return it != m_mapPIInstanceNames.end() ? it->second : -1;
}

int CPIClass::insertInstanceIntoMAPs(const tagCPIInstanceDef& record) {
  const std::wstring name = instanceNameOf(&record);
  const auto index = static_cast<std::int32_t>(record.m_nInstanceIndex);
  // Both directions are stored: name to index for the duplicate check, index to name for lookups
  // by slot.
  m_mapPIInstanceNames.emplace(name, index);
  m_mapPIInstanceIndex.emplace(index, name);
  return 0;
}

int CPIClass::deleteInstanceFromMAPs(const std::wstring& name, std::uint32_t index) {
  // Erases only the entry whose index matches, so another instance with the same name stays in the
  // map.
  auto [first, last] = m_mapPIInstanceNames.equal_range(name);
  for (auto it = first; it != last; ++it) {
    if (it->second == static_cast<std::int32_t>(index)) {
      m_mapPIInstanceNames.erase(it);
      m_mapPIInstanceIndex.erase(static_cast<std::int32_t>(index));
      return 0;
    }
  }
  PI_TRACE(PI_TRACE_LEVEL_ERROR,
           L" deleteInstanceFromMAPs() can not find instance with name(%ls), index = [%lu]. "
           L"PIClass(Enum=%d)",
           name.c_str(), static_cast<unsigned long>(index), enumForTrace());
  return -1;
}

int CPIClass::createInstance(std::uint32_t index, const std::wstring& name) {
  const auto idx = static_cast<unsigned long>(index);
  if (m_eMmfOpened != PI_MMF_OPENED) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::createInstance(%lu) MMF is not in open created state!!!. PIClass(Enum=%d)",
             idx, enumForTrace());
    return kMmfNotOpen;
  }
  // Holds the process lock, 5 s at most, across the checks and the slot write so readers never see
  // a half-made instance.
  ACE_TimedGuard<ACE_RWX_Process_Mutex> guard(processMutex(), kProcessLockWaitMs);
  if (!guard.lockExist()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::createInstance(%lu), !guard.lockExist(), ProcessMutex lock doesn't exist "
             "yet, return. PIClass(Enum=%d)",
             idx, enumForTrace());
    return -1;
  }
  if (!guard.locked()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::createInstance() Fatal error, couldn't acquire ProcessMutex,errorno =%d. "
             "PIClass(Enum=%d)",
             errno, enumForTrace());
    return -1;
  }
  // With no instance yet m_nMaxCreatedInstanceIndex is -1, so next is 0.
  const std::uint32_t next = static_cast<std::uint32_t>(m_nMaxCreatedInstanceIndex + 1);
  const std::uint32_t slots = m_pObjectPool ? m_pObjectPool->totalSize() : 0;
  const long maxIndex = m_nMaxCreatedInstanceIndex;
  // With max 4 and next 5, index 7 is refused here, index 5 appends, and index 2 is accepted below
  // only if slot 2 is marked deleted.
  if (index > next) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::createInstance(), Caller's error,inappropriate InstanceIndex[%lu] > "
             "(m_nMaxCreatedInstanceIndex[%ld] + 1). PIClass(Enum=%d)",
             idx, maxIndex, enumForTrace());
    if (index >= slots) {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               "CPIClass::createInstance(), InstanceIndex[%lu] is beyond total MMF size [0-%lu) "
               "even though we still have spare slots(m_nMaxCreatedInstanceIndex=%ld)!!!. "
               "PIClass(Enum=%d)",
               idx, static_cast<unsigned long>(slots), maxIndex, enumForTrace());
    }
    return -1;
  }
  // An index at or past the pool's slot count needs the pool to grow; this only passes the check
  // above when index equals next.
  const bool resize = index >= slots;
  const wchar_t* resizeText = resize ? L"true" : L"false";
  // Checked before any slot is taken, so a refused name leaves the pool unchanged.
  const int other = checkDuplicatedNameInMAPs(name);
  if (other != -1) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"Found another instance that has the same name at index [%lu] when caller is trying "
             L"to add PIClass(Enum=%d) with name (%ls) and index [%lu] ",
             static_cast<unsigned long>(other), enumForTrace(), name.c_str(), idx);
    return -1;
  }
  if (!m_pObjectPool) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"CPIClass::createInstance() Fatal error, m_pObjectPool is NULL!  allocate instance "
             L"block at %lu failed. Resize=%ls,m_nMaxCreatedInstanceIndex=%ld.  PIClass(Enum=%d)",
             idx, resizeText, maxIndex, enumForTrace());
    return -1;
  }
  // Growing uses allocate(), which adds slots at the end; otherwise the exact slot is claimed.
  tagCPIInstanceDef* record = resize ? m_pObjectPool->allocate() : m_pObjectPool->allocateAt(index);
  if (record == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"CPIClass::createInstance() Fatal error, allocate instance block at %lu failed. "
             L"Resize=%ls,m_nMaxCreatedInstanceIndex=%ld.  PIClass(Enum=%d)",
             idx, resizeText, maxIndex, enumForTrace());
    return -1;
  }
  // A slot is written only when appending or when its previous instance was deleted; a live slot
  // is refused below.
  if (index == next || record->m_bIsdeleted != 0) {
    if (resize) {
      // After the pool grows, the shared-info pointer is fetched again from the memory manager
      // instead of kept.
      m_pPIClassSharedInfoBlk = static_cast<tagPIClassSharedInfoBlk*>(m_pMemMgr->ctrlBlock());
    }
    setParams(record, name, index, false);
    // Counters are zeroed so a reused slot does not show the removed instance's values.
    zeroCounters(index);
    insertInstanceIntoMAPs(*record);
    // Reusing a deleted slot below the maximum leaves m_nMaxCreatedInstanceIndex unchanged.
    if (index == next) {
      m_nMaxCreatedInstanceIndex = static_cast<std::int32_t>(index);
    }
    return 0;
  }
  PI_TRACE(PI_TRACE_LEVEL_ERROR,
           "CPIClass::createInstance(), Caller's error, inappropriate InstanceIndex[%lu] is still "
           "being used, you can't double-create. m_nMaxCreatedInstanceIndex[%ld] . "
           "PIClass(Enum=%d)",
           idx, maxIndex, enumForTrace());
  return -1;
}

void CPIClass::markDeleted(tagCPIInstanceDef* record, std::uint32_t index) {
  // The slot keeps its removed instance under "-Rem-" plus its name, shortened like any name:
  // "eth0" becomes "-Rem-eth0".
  const std::wstring removed = L"-Rem-" + instanceNameOf(record);
  setParams(record, removed, index, true);
  zeroCounters(index);
  // The pool releases the slot after it is marked, so a later create at this index finds it
  // flagged deleted.
  m_pObjectPool->releaseAt(index);
}

int CPIClass::deleteInstance(std::uint32_t index) {
  const auto idx = static_cast<unsigned long>(index);
  if (m_eMmfOpened != PI_MMF_OPENED) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::deleteInstance(%lu) MMF is not in open created state!!!. PIClass(Enum=%d)",
             idx, enumForTrace());
    return kMmfNotOpen;
  }
  ACE_TimedGuard<ACE_RWX_Process_Mutex> guard(processMutex(), kProcessLockWaitMs);
  if (!guard.lockExist()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::deleteInstance(%lu), !guard.lockExist(), ProcessMutex lock doesn't exist "
             "yet, return. PIClass(Enum=%d)",
             idx, enumForTrace());
    return -1;
  }
  if (!guard.locked()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::deleteInstance(), Fatal error, couldn't acquire ProcessMutex,errorno =%d. "
             "PIClass(Enum=%d)",
             errno, enumForTrace());
    return -1;
  }
  const long maxIndex = m_nMaxCreatedInstanceIndex;
  // The index must lie within the slots created so far; with none created, every index is refused.
  if (m_nMaxCreatedInstanceIndex < 0 ||
      static_cast<std::uint32_t>(m_nMaxCreatedInstanceIndex) < index) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::deleteInstance(), Caller's error, inappropriate InstanceIndex[%lu] > "
             "m_nMaxCreatedInstanceIndex[%ld] or m_nMaxCreatedInstanceIndex == -1. "
             "PIClass(Enum=%d)",
             idx, maxIndex, enumForTrace());
    return -1;
  }
  tagCPIInstanceDef* record = m_pObjectPool ? (*m_pObjectPool)[index] : nullptr;
  if (record == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::deleteInstance(), instance %lu associated pInstanceDef = NULL. "
             "PIClass(Enum=%d)",
             idx, enumForTrace());
    return -1;
  }
  // The stored index must match the requested slot before anything is changed.
  if (record->m_nInstanceIndex != index) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::deleteInstance(), instance %lu does not match with info(%lu) in block. "
             "PIClass(Enum=%d)",
             idx, static_cast<unsigned long>(record->m_nInstanceIndex), enumForTrace());
    return -1;
  }
  if (record->m_bIsdeleted != 0) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::deleteInstance(), instance %lu was already "
             "deleted.m_nMaxCreatedInstanceIndex=%ld. "
             "PIClass(Enum=%d)",
             idx, maxIndex, enumForTrace());
    return -1;
  }
  const std::wstring name = instanceNameOf(record);
  // The maps are updated first; when the name is missing there, the slot is left live and
  // untouched.
  if (deleteInstanceFromMAPs(name, index) != 0) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"CPIClass::deleteInstance() can not find instance with name = %ls. PIClass(Enum=%d)",
             name.c_str(), enumForTrace());
    return -1;
  }
  markDeleted(record, index);
  return 0;
}

// Marks every live slot deleted under the process lock, then empties the maps.
int CPIClass::clearAll(bool trace) {
  if (trace) {
    PI_TRACE(PI_TRACE_LEVEL_DETAILED, L"----> %ls", L"CPIClass::clearAll()");
    PI_TRACE(PI_TRACE_LEVEL_DETAILED, L"CPIClass::clearAll() with classname %ls",
             m_pPIClassCtrBlk->m_szClassName);
  }
  if (m_eMmfOpened != PI_MMF_OPENED) {
    return kMmfNotOpen;
  }
  ACE_TimedGuard<ACE_RWX_Process_Mutex> guard(processMutex(), kProcessLockWaitMs);
  if (!guard.locked()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::clearAll() Fatal error, couldn't acquire ProcessMutex,errorno =%d. "
             "PIClass(Enum=%d)",
             errno, enumForTrace());
    return -1;
  }
  if (m_pObjectPool) {
    // Copy the indexes: releasing changes the pool's map entries.
    std::vector<std::uint32_t> used;
    for (const auto& [index, info] : m_pObjectPool->usedSlots()) {
      used.push_back(index);
    }
    for (std::uint32_t index : used) {
      tagCPIInstanceDef* record = (*m_pObjectPool)[index];
      // Slots already deleted are skipped, so their "-Rem-" names are not prefixed twice.
      if (record != nullptr && record->m_bIsdeleted == 0) {
        markDeleted(record, index);
      }
    }
  }
  // m_nMaxCreatedInstanceIndex is kept, so later creates either reuse a deleted slot at its index
  // or append after the old maximum.
  m_mapPIInstanceNames.clear();
  m_mapPIInstanceIndex.clear();
  return 0;
}

// Checks the instance with the same rules as deleteInstance, then changes one counter word; the
// caller holds the thread mutex when one is needed.
int CPIClass::changeValueLocked(ValueOp op, const char* opName, std::uint32_t i, std::uint32_t c,
                                std::uint32_t value) {
  const auto idx = static_cast<unsigned long>(i);
  const long maxIndex = m_nMaxCreatedInstanceIndex;
  if (m_nMaxCreatedInstanceIndex < 0 ||
      static_cast<std::uint32_t>(m_nMaxCreatedInstanceIndex) < i) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::%s(), Caller's error, inappropriate InstanceIndex[%lu] > "
             "m_nMaxCreatedInstanceIndex[%ld] or m_nMaxCreatedInstanceIndex == -1. "
             "PIClass(Enum=%d)",
             opName, idx, maxIndex, enumForTrace());
    return -1;
  }
  tagCPIInstanceDef* record = m_pObjectPool ? (*m_pObjectPool)[i] : nullptr;
  if (record == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::%s(), instance %lu associated pInstanceDef = NULL. PIClass(Enum=%d)",
             opName, idx, enumForTrace());
    return -1;
  }
  if (record->m_nInstanceIndex != i) {
    PI_TRACE(
        PI_TRACE_LEVEL_ERROR,
        "CPIClass::%s(), instance %lu does not match with info(%lu) in block. PIClass(Enum=%d)",
        opName, idx, static_cast<unsigned long>(record->m_nInstanceIndex), enumForTrace());
    return -1;
  }
  if (record->m_bIsdeleted != 0) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::%s(), instance %lu was already deleted. m_nMaxCreatedInstanceIndex[%ld] . "
             "PIClass(Enum=%d)",
             opName, idx, maxIndex, enumForTrace());
    return -1;
  }
  std::uint32_t* counters = m_pObjectPool->countersOf(i);
  // A counter index outside the class would write into the next slot: refuse it.
  if (counters == nullptr || c >= getNumOfCounters()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::%s(), counter index %lu out of range. PIClass(Enum=%d)", opName,
             static_cast<unsigned long>(c), enumForTrace());
    return -1;
  }
  // The word is read and written through atomic_ref so readers mapping the area see whole values.
  std::atomic_ref<std::uint32_t> word(counters[c]);
  const std::uint32_t old = word.load(std::memory_order_relaxed);
  std::uint32_t next = 0;
  // Increment wraps modulo 2^32; decrement stops at zero: old 3 minus 5 gives 0, old 7 minus 5
  // gives 2.
  switch (op) {
    case ValueOp::kInc:
      next = old + value;
      break;
    case ValueOp::kDec:
      next = old < value ? 0 : old - value;
      break;
    case ValueOp::kSet:
      next = value;
      break;
    case ValueOp::kClear:
      next = 0;
      break;
  }
  word.store(next, std::memory_order_relaxed);
  return 0;
}

int CPIClass::changeValue(ValueOp op, const char* opName, std::uint32_t i, std::uint32_t c,
                          std::uint32_t value, bool lock) {
  if (m_eMmfOpened != PI_MMF_OPENED) {
    return kMmfNotOpen;
  }
  // The per-class recursive mutex is taken only when the caller asks for it and the class's
  // LockType is not NoLock; otherwise the caller serialises its own threads.
  if (lock && m_pPIClassCtrBlk->m_bThreadLock) {
    std::scoped_lock guard(*m_pWriteMutex);
    return changeValueLocked(op, opName, i, c, value);
  }
  return changeValueLocked(op, opName, i, c, value);
}

int CPIClass::incValue(std::uint32_t i, std::uint32_t c, std::uint32_t value, bool lock) {
  return changeValue(ValueOp::kInc, "incValue", i, c, value, lock);
}

int CPIClass::decValue(std::uint32_t i, std::uint32_t c, std::uint32_t value, bool lock) {
  return changeValue(ValueOp::kDec, "decValue", i, c, value, lock);
}

int CPIClass::setValue(std::uint32_t i, std::uint32_t c, std::uint32_t value, bool lock) {
  return changeValue(ValueOp::kSet, "setValue", i, c, value, lock);
}

int CPIClass::clearValue(std::uint32_t i, std::uint32_t c, bool lock) {
  return changeValue(ValueOp::kClear, "clearValue", i, c, 0, lock);
}

int CPIClass::lock_ctrs() {
  ACE_RWX_Process_Mutex& mutex = processMutex();
  // A writer skips the file check; a reader without its lock file gets -1 instead of working
  // unlocked.
  if (!mutex.isWriter() && !mutex.open_ace_file_lock()) {
    return -1;
  }
  // Waits 5 s at most: -1 with ETIMEDOUT when the other side keeps the lock.
  return mutex.acquireUntil(monotonicMilliseconds() + kProcessLockWaitMs);
}

int CPIClass::unlock_ctrs() {
  ACE_RWX_Process_Mutex& mutex = processMutex();
  if (!mutex.isWriter() && !mutex.open_ace_file_lock()) {
    return -1;
  }
  // Releases the byte lock taken by lock_ctrs; the same file check applies first.
  return mutex.release();
}

}  // namespace perfmon
