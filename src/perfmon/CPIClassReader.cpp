// Counter class, reading side and dump: opening a writer's area, following the change ring,
// reading values and instance lists under the class's read lock (see CPIClass.h).
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "perfmon/CPIClass.h"
#include "perfmon/ExAppCrashCheck.h"
#include "perfmon/MemMgr.h"
#include "perfmon/ObjectPool_NonRecyclable.h"
#include "perfmon/PITrace.h"
#include "perfmon/PIUtil.h"

namespace perfmon {

// Clears the reader's instance high-water mark and records why the writer is gone. A crash
// reported by the crash check sets PI_MMF_CRASHED and returns kWriterCrashed (-5000). Any other
// exit sets PI_MMF_NOEXIST and returns 0, so callers can tell an ordinary shutdown from a crash by
// the result. The before flag only picks the word used in the trace.
int CPIClass::writerGone(int state, bool before) {
  m_nMaxCreatedInstanceIndex = -1;
  const bool crashed = m_pAppCrashCheck->isWriterCrashed(false);
  const char* when = before ? "before" : "after";
  if (crashed) {
    PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
             "%s openMMF: nResult =%d, m_nWriterPID=%d, writer crashed already!!!", when, state,
             m_nWriterPID);
    m_eMmfOpened = PI_MMF_CRASHED;
    return kWriterCrashed;
  }
  PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
           "%s openMMF: nResult =%d, m_nWriterPID=%d, writer terminated normally!!!", when, state,
           m_nWriterPID);
  m_eMmfOpened = PI_MMF_NOEXIST;
  return 0;
}

// Replays change-ring entries onto the reader's name and index maps in ring order. A create entry
// raises m_nMaxCreatedInstanceIndex and inserts the pool record. A delete entry removes the name
// held for that index. rc is overwritten by each entry, so the value returned is the outcome of
// the last entry handled.
int CPIClass::applyRingEntries(const std::vector<tagBITMAP_BASE>& entries) {
  int rc = 0;
  for (const tagBITMAP_BASE& entry : entries) {
    const auto index = static_cast<unsigned long>(entry.i);
    if (entry.flag == ACTION_CREATE) {
      // The widening to 64 bits compares the unsigned ring index with the signed high-water mark,
      // whose empty value is -1. For example, entry 0 against -1 gives 0 > -1 and sets the mark to
      // 0.
      if (static_cast<std::int64_t>(entry.i) > m_nMaxCreatedInstanceIndex) {
        m_nMaxCreatedInstanceIndex = static_cast<std::int32_t>(entry.i);
      }
      tagCPIInstanceDef* record = (*m_pObjectPool)[entry.i];
      if (record == nullptr) {
        PI_TRACE(PI_TRACE_LEVEL_ERROR, " the added instance_index:%lu is not found in ObjectPool",
                 index);
        rc = -1;
        continue;
      }
      // A slot created and deleted since the last update enters with its "-Rem-" name, which
      // its delete entry then removes again.
      rc = insertInstanceIntoMAPs(*record);
    } else if (entry.flag == ACTION_DELETE) {
      // The name is looked up by index because the delete entry carries only the slot index, not
      // the instance name.
      auto it = m_mapPIInstanceIndex.find(static_cast<std::int32_t>(entry.i));
      if (it != m_mapPIInstanceIndex.end()) {
        // The name is copied out of the map so the argument stays valid even if the removal erases
        // this very entry.
        const std::wstring name = it->second;
        rc = deleteInstanceFromMAPs(name, entry.i);
      } else {
        PI_TRACE(PI_TRACE_LEVEL_ERROR,
                 " the deleted instance_index:%lu is not found in InstanceRevMapClass", index);
        rc = -1;
      }
    } else {
      PI_TRACE(PI_TRACE_LEVEL_ERROR,
               " the update flag is a wierd value : %d for instance_index : %lu",
               static_cast<int>(entry.flag), index);
      rc = -1;
    }
  }
  return rc;
}

// Builds a new mapping of the class area and fills the maps from its used slots. The control block
// is sized to the class's shared info block, and the shared pointer is taken only when the header
// reports a non-empty control area.
int CPIClass::freshOpen(bool detailedDebug) {
  // Reset first, so a failed or abandoned open leaves no high-water mark from a previous mapping.
  m_nMaxCreatedInstanceIndex = -1;
  PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT, L"[IMPORTANT INFO]  freshly open MMF(%ls)",
           m_sControlFileName.c_str());
  m_pMemMgr =
      std::make_unique<MemMgr>(do_cast(m_sControlFileName), sizeof(tagPIClassSharedInfoBlk));
  m_pObjectPool = std::make_unique<ObjectPool_NonRecyclable>(*m_pMemMgr, detailedDebug);
  if (m_pMemMgr->initOk() && m_pMemMgr->header()->m_nCtrlSize > 0) {
    m_pPIClassSharedInfoBlk = static_cast<tagPIClassSharedInfoBlk*>(m_pMemMgr->ctrlBlock());
  }
  PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
           "===>after openMMF: do double-check writer state again, m_nWriterPID(%d)!!!",
           m_nWriterPID);
  // The writer is checked a second time after mapping, because it can exit between the check in
  // openMMF and the creation of the MemMgr. In that case the fresh mapping is dropped at once.
  const int state = m_pAppCrashCheck->isWriterRunning(m_nWriterPID);
  if (state == SEE_NOT_RUNNING) {
    const int result = writerGone(state, false);
    PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
             " after openMMF: since writer is not running, close just opened MMF images.");
    closeMMF();
    PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
             "<===after openMMF: do double-check writer state again(not running).!!!");
    return result;
  }
  // Every slot must hold an instance record followed by one 32-bit value per counter. For example,
  // with 4 counters the header's type size must be sizeof(tagCPIInstanceDef) + 16, or the layouts
  // disagree and the open is refused.
  const bool complete =
      m_pMemMgr->initOk() && m_pPIClassSharedInfoBlk != nullptr &&
      m_pObjectPool->tracker() != nullptr && m_pObjectPool->tracker()->initOk() &&
      m_pMemMgr->header()->m_nSizeOfType == sizeof(tagCPIInstanceDef) + 4 * getNumOfCounters();
  // A failed open still returns 0. The failure is carried by PI_MMF_OPENERROR, which later calls
  // such as readValue and getInstances turn into kMmfNotOpen.
  if (!complete) {
    m_nMaxCreatedInstanceIndex = -1;
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"unknown error in initialization process of MemMgr [%ls] . errorno=%d",
             m_sControlFileName.c_str(), errno);
    m_eMmfOpened = PI_MMF_OPENERROR;
    PI_TRACE(PI_TRACE_LEVEL_ERROR, " close just opened MMF images because of error.");
    closeMMF();
    PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
             "<===after openMMF, do double-check writer state again(running,but error).!!!");
    return 0;
  }
  PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
           "<===after openMMF, do double-check writer state again(running).!!!");
  m_eMmfOpened = PI_MMF_OPENED;
  unsigned long entered = 0;
  // The high-water mark counts every used slot, including slots whose flag is not in use. Only
  // slots flagged kSlotInUse enter the name and index maps.
  for (const auto& [index, info] : m_pObjectPool->usedSlots()) {
    tagCPIInstanceDef* record = (*m_pObjectPool)[index];
    if (record == nullptr) {
      continue;
    }
    if (static_cast<std::int64_t>(record->m_nInstanceIndex) > m_nMaxCreatedInstanceIndex) {
      m_nMaxCreatedInstanceIndex = static_cast<std::int32_t>(record->m_nInstanceIndex);
    }
    if (m_pObjectPool->flagOf(index) == kSlotInUse) {
      insertInstanceIntoMAPs(*record);
      ++entered;
    }
  }
  PI_TRACE(
      PI_TRACE_LEVEL_SIGNIFICANT,
      "CPIClass::openMMF() insertInstanceIntoMAPs total =  %lu, m_nMaxCreatedInstanceIndex=%ld",
      entered, static_cast<long>(m_nMaxCreatedInstanceIndex));
  // The tracker position is copied at the end, so the next openMMF synchronizes only the changes
  // made after this scan.
  m_TrackObj = *m_pObjectPool->tracker()->info();
  return 0;
}

// Brings the reader up to date with the writer under the class's process lock. While the writer
// runs and the ring can be followed, only new ring entries are applied. Forced reopen, a rebooted
// writer, an unreadable ring or no current mapping lead to freshOpen. A stopped writer leads to
// writerGone.
int CPIClass::openMMF(bool forcedReopen, bool detailedDebug) {
  if (m_pPIClassCtrBlk == nullptr) {
    m_eMmfOpened = PI_MMF_OPENERROR;
    PI_TRACE(PI_TRACE_LEVEL_ERROR, L"m_pPIClassCtrBlk==NULL,MMF file[%ls]",
             m_sControlFileName.c_str());
    return -1;
  }
  ACE_TimedGuard<ACE_RWX_Process_Mutex> guard(processMutex(), kProcessLockWaitMs);
  // When the lock does not exist yet, -1 is returned and the open state is left as it was, so a
  // later call can retry once the writer has created the lock.
  if (!guard.lockExist()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "!guard.lockExist(), ProcessMutex lock doesn't exist yet, return");
    return -1;
  }
  // A lock that exists but cannot be taken within kProcessLockWaitMs marks the class
  // PI_MMF_OPENERROR.
  if (!guard.locked()) {
    m_eMmfOpened = PI_MMF_OPENERROR;
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L"Fatal error, openmmf(%ls) couldn't acquire ProcessMutex,errorno =%d",
             m_sControlFileName.c_str(), errno);
    return -1;
  }
  try {
    const int state = m_pAppCrashCheck->isWriterRunning(m_nWriterPID);
    if (state == SEE_RUNNING_CONTINUOUS || state == SEE_RUNNING_MESELF) {
      PI_TRACE(PI_TRACE_LEVEL_DETAILED,
               L" before openMMF: nResult =%d, m_nWriterPID=%d, writer running. MMF file[%ls]",
               state, m_nWriterPID, m_sControlFileName.c_str());
    } else if (state == SEE_REBOOTED) {
      PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT, "before openMMF: nResult =%d, writer rebooted!!!",
               state);
      // A rebooted writer has new contents in the area, so any existing mapping is discarded
      // instead of being synchronized.
      forcedReopen = true;
    } else {
      const int result = writerGone(state, true);
      if (m_pObjectPool) {
        PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
                 "before openMMF: writer is not running there, thus close already opened MMF "
                 "images and return.");
        closeMMF();
      }
      return result;
    }
    if (m_pObjectPool) {
      if (forcedReopen) {
        PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
                 " forced to close the currently opened MMF images before reopen.");
        closeMMF();
      } else {
        std::vector<tagBITMAP_BASE> entries;
        // synchronize reads the ring from the position saved in m_TrackObj. Results 0 and 1 mean
        // the entries can be applied. -1 means an unexpected track index or round. Any other value
        // means too many changes were made since the last call, and the code falls through to a
        // full reopen.
        const int r = m_pObjectPool->synchronize(m_TrackObj, entries);
        if (r != 0 || !entries.empty()) {
          PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
                   L"[IMPORTANT INFO] MMF(%ls)  the synchronize  : %d num of changes : %lu",
                   m_sControlFileName.c_str(), r, static_cast<unsigned long>(entries.size()));
        }
        if (r == 0 || r == 1) {
          // The control block pointer is read again from the MemMgr after synchronizing, instead
          // of being kept from the earlier open.
          m_pPIClassSharedInfoBlk = static_cast<tagPIClassSharedInfoBlk*>(m_pMemMgr->ctrlBlock());
          // The result of applying the entries is only traced. The class is still marked opened
          // and 0 is returned.
          const int rc = applyRingEntries(entries);
          if (!entries.empty()) {
            PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
                     "[IMPORTANT INFO] Finished the synchronization with rc = %d "
                     "m_nMaxCreatedInstanceIndex=%ld",
                     rc, static_cast<long>(m_nMaxCreatedInstanceIndex));
          }
          m_eMmfOpened = PI_MMF_OPENED;
          return 0;
        }
        if (r == -1) {
          PI_TRACE(PI_TRACE_LEVEL_ERROR,
                   L"MMF file : [%ls] the track index and round number is in un-expected "
                   L"state,re-open MMF to sync,MAY NOT AN ERROR!!!",
                   m_sControlFileName.c_str());
        } else {
          PI_TRACE(PI_TRACE_LEVEL_ERROR,
                   L" MMF file : [%ls]  more than 2 rounds change detected,re-open MMF to sync, "
                   L"NOT AN ERROR!!!",
                   m_sControlFileName.c_str());
        }
        PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT, " close currently opened MMF images before reopen.");
        closeMMF();
      }
    } else {
      // Counts the opens made with no mapping in place. The count is used only in the trace.
      ++m_nOpenFromClose;
      PI_TRACE(PI_TRACE_LEVEL_SIGNIFICANT,
               L"open from close state , MMF file[%ls], statistics  : %lu",
               m_sControlFileName.c_str(), m_nOpenFromClose);
    }
    return freshOpen(detailedDebug);
  } catch (...) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR, L"CPIClass::openMMF(%ls) crashed and be caught, FATAL ERROR!!!",
             m_sControlFileName.c_str());
    m_eMmfOpened = PI_MMF_OPENERROR;
    return -1;
  }
}

// Reads one counter value of instance i. While the writer is gone, a singleton class reads as 0
// with success, while a class with instances fails with -1. An open error gives kMmfNotOpen.
int CPIClass::readValue(std::uint32_t i, std::uint32_t c, std::uint32_t& value) {
  PI_TRACE(PI_TRACE_LEVEL_DETAILED,
           "CPIClass::readValue() _instanceIndex=%u, uint _counterIndex=%u. PIClass(Enum=%d)", i, c,
           enumForTrace());
  if (m_eMmfOpened == PI_MMF_OPENERROR) {
    return kMmfNotOpen;
  }
  if (m_eMmfOpened == PI_MMF_CRASHED || m_eMmfOpened == PI_MMF_NOEXIST) {
    if (isSingleton()) {
      value = 0;
      return 0;
    }
    return -1;
  }
  ACE_TimedGuard<ACE_RWX_Process_Mutex> guard(processMutex(), kProcessLockWaitMs);
  if (!guard.locked()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::readValue() Fatal error, couldn't acquire ProcessMutex,errorno =%d. "
             "PIClass(Enum=%d)",
             errno, enumForTrace());
    return -1;
  }
  if (!m_pObjectPool) {
    return -1;
  }
  const long maxIndex = m_nMaxCreatedInstanceIndex;
  const tagCPIInstanceDef* record = (*m_pObjectPool)[i];
  if (record == nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::readValue(), instance %lu associated pInstanceDef = NULL. "
             "m_nMaxCreatedInstanceIndex[%ld]. PIClass(Enum=%d)",
             static_cast<unsigned long>(i), maxIndex, enumForTrace());
    return -1;
  }
  // The record stored in slot i must carry index i. A mismatch, for example a slot reused or still
  // being filled, is rejected instead of being read.
  if (record->m_nInstanceIndex != i) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::readValue(), instance %lu does not match with info(%lu) in block. "
             "PIClass(Enum=%d)",
             static_cast<unsigned long>(i), static_cast<unsigned long>(record->m_nInstanceIndex),
             enumForTrace());
    return -1;
  }
  if (record->m_bIsdeleted != 0) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::readValue(), instance %lu was already deleted. "
             "m_nMaxCreatedInstanceIndex[%ld]. PIClass(Enum=%d)",
             static_cast<unsigned long>(i), maxIndex, enumForTrace());
    return -1;
  }
  std::uint32_t* counters = m_pObjectPool->countersOf(i);
  // The counter index is checked against the class's configured count. For example, with 4
  // counters, c = 4 returns -1.
  if (counters == nullptr || c >= getNumOfCounters()) {
    return -1;
  }
  // The value is read atomically as one relaxed 32-bit load, so a value being written at the same
  // moment is never seen half-updated.
  value = std::atomic_ref<std::uint32_t>(counters[c]).load(std::memory_order_relaxed);
  PI_TRACE(PI_TRACE_LEVEL_DETAILED,
           "readValue(_instanceIndex=%u,_counterIndex=%u) = %u. PIClass(Enum=%d)", i, c, value,
           enumForTrace());
  return 0;
}

// Appends to the list and does not clear it. Entries come from the pool's used slots in the mapped
// area, not from the reader's maps. While the writer is gone, the list is left unchanged and 0 is
// returned.
int CPIClass::getInstances(std::list<tagPIInstanceNameIndex>& list, bool includeDeleted) {
  CPITraceScope scope(PI_TRACE_LEVEL_DETAILED, L"CPIClass::getInstances()");
  if (m_eMmfOpened == PI_MMF_OPENERROR) {
    return kMmfNotOpen;
  }
  if (m_eMmfOpened == PI_MMF_CRASHED || m_eMmfOpened == PI_MMF_NOEXIST) {
    return 0;
  }
  ACE_TimedGuard<ACE_RWX_Process_Mutex> guard(processMutex(), kProcessLockWaitMs);
  if (!guard.locked()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::getInstances() Fatal error, couldn't acquire ProcessMutex,errorno =%d. "
             "PIClass(Enum=%d)",
             errno, enumForTrace());
    return -1;
  }
  if (!m_pObjectPool) {
    scope.end_trace();
    return 0;
  }
  for (const auto& [index, info] : m_pObjectPool->usedSlots()) {
    const tagCPIInstanceDef* record = (*m_pObjectPool)[index];
    if (record == nullptr) {
      continue;
    }
    // Without includeDeleted, a slot is skipped when its pool flag is not in use or its record is
    // marked deleted. Both marks are checked because they are separate fields.
    if (!includeDeleted &&
        (m_pObjectPool->flagOf(index) != kSlotInUse || record->m_bIsdeleted != 0)) {
      continue;
    }
    tagPIInstanceNameIndex entry{};
    // The name is copied into the fixed array, bounded by kInstanceNameChars.
    name_copyW(entry.instanceName, instanceNameOf(record).c_str(), kInstanceNameChars);
    entry.instanceIndex = record->m_nInstanceIndex;
    entry.bIsdeleted = record->m_bIsdeleted != 0;
    list.push_back(entry);
  }
  scope.end_trace();
  return 0;
}

// With no mapping this reports true, so a caller reacts by calling openMMF. With no tracker it
// reports false. Otherwise the tracker is compared with the position saved at the last open or
// synchronize.
bool CPIClass::isInstancesChanged() {
  if (!m_pObjectPool) {
    return true;
  }
  ExObjectUpdateTracker* tracker = m_pObjectPool->tracker();
  if (tracker == nullptr) {
    return false;
  }
  return tracker->is_there_update(m_TrackObj);
}

tagCPIInstanceDef* CPIClass::getInstanceDefOf(std::uint32_t index) {
  if (m_eMmfOpened != PI_MMF_OPENED || !m_pObjectPool) {
    return nullptr;
  }
  // A singleton class always resolves to slot 0, whatever index is asked for.
  return (*m_pObjectPool)[isSingleton() ? 0 : index];
}

tagCPIInstanceDef* CPIClass::getInstanceDefOf(const std::wstring& name) {
  if (m_eMmfOpened != PI_MMF_OPENED || !m_pObjectPool) {
    return nullptr;
  }
  // The lookup uses the maps built at the last openMMF, so instances created after that call are
  // not found until the next sync.
  auto it = m_mapPIInstanceNames.find(name);
  if (it == m_mapPIInstanceNames.end()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L" getInstanceDefOf() can not find instance with name(%ls), PIClass(Enum=%d)",
             name.c_str(), enumForTrace());
    return nullptr;
  }
  // Duplicate names are only traced. The multimap's find returns one of the equal entries.
  if (m_mapPIInstanceNames.count(name) > 1) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             L" CPIClass::getInstanceDefOf() matches multiple instancename = %ls. "
             L"PIClass(Enum=%d), something is fishy!!!",
             name.c_str(), enumForTrace());
  }
  return (*m_pObjectPool)[static_cast<std::uint32_t>(it->second)];
}

// The two unnamed parameters are ignored. The name lookup is made under the process lock so that
// openMMF cannot rebuild the maps during the lookup.
bool CPIClass::isInstanceStringValid(const std::wstring& name, const wchar_t*, std::uint32_t) {
  if (m_eMmfOpened != PI_MMF_OPENED) {
    return false;
  }
  ACE_TimedGuard<ACE_RWX_Process_Mutex> guard(processMutex(), kProcessLockWaitMs);
  if (!guard.locked()) {
    PI_TRACE(PI_TRACE_LEVEL_ERROR,
             "CPIClass::isInstanceStringValid() Fatal error, couldn't acquire ProcessMutex,errorno "
             "=%d. PIClass(Enum=%d)",
             errno, enumForTrace());
    return false;
  }
  return getInstanceDefOf(name) != nullptr;
}

int CPIClass::dumpPICountersDef() const {
  for (std::uint32_t i = 0; i < getNumOfCounters(); ++i) {
    PI_TRACE(PI_TRACE_LEVEL_NONE, "\t\t PICounter[%u]", i);
    if (const _tagCPICounterDef* def = getPICounterDef(i)) {
      PI_TRACE(PI_TRACE_LEVEL_NONE, L"\t\t PICounter: CounterId=%d CounterName=%ls",
               static_cast<int>(def->m_nCounterId), def->m_szCounterName);
      PI_TRACE(PI_TRACE_LEVEL_NONE, L"\t\t PICounter: LanguageId=%d DisplayName=%ls",
               def->m_languageCode, def->m_szDisplayName);
    }
  }
  return 0;
}

// Traces one instance's name, hash key and every counter value. The counter name is shown as "?"
// when no definition is held for that position.
void CPIClass::dumpPIInstanceDef(const tagCPIInstanceDef* record, std::uint32_t index) {
  const std::wstring name = instanceNameOf(record);
  PI_TRACE(PI_TRACE_LEVEL_NONE, L"\t\t\t InstanceName=%ls Hashkey = %ld", name.c_str(),
           static_cast<long>(record->m_nHashkey));
  const std::uint32_t* counters = m_pObjectPool->countersOf(index);
  for (std::uint32_t c = 0; counters != nullptr && c < getNumOfCounters(); ++c) {
    const _tagCPICounterDef* def = getPICounterDef(c);
    PI_TRACE(PI_TRACE_LEVEL_NONE, L"\t\t\t  PICounter[%ls]=%u",
             def != nullptr ? def->m_szCounterName : L"?", counters[c]);
  }
}

void CPIClass::dumpInstances() {
  PI_TRACE(PI_TRACE_LEVEL_NONE, "\t\t ---- DUMPED INSTANCES ----------------------------");
  if (!m_pObjectPool) {
    return;
  }
  for (const auto& [index, info] : m_pObjectPool->usedSlots()) {
    if (const tagCPIInstanceDef* record = (*m_pObjectPool)[index]) {
      dumpPIInstanceDef(record, index);
    }
  }
}

// Dumps instances according to the open state. For a crashed writer with showCrashedInstance set,
// the area is mapped again only to trace the instances left behind by the crash, and then it is
// closed.
int CPIClass::dumpPIInstancesDef(bool showCrashedInstance) {
  switch (m_eMmfOpened) {
    case PI_MMF_OPENERROR:
      PI_TRACE(PI_TRACE_LEVEL_NONE, "MMF is not opened. instances can not be dumped");
      return kMmfNotOpen;
    case PI_MMF_NOEXIST:
      PI_TRACE(PI_TRACE_LEVEL_NONE, "\t\t --------------NO INSTANCES------------------------");
      return 0;
    case PI_MMF_CRASHED:
      if (showCrashedInstance) {
        PI_TRACE(PI_TRACE_LEVEL_NONE, "\t\t !!! Uncleaned instances image from last crash !!!");
        m_pMemMgr =
            std::make_unique<MemMgr>(do_cast(m_sControlFileName), sizeof(tagPIClassSharedInfoBlk));
        m_pObjectPool = std::make_unique<ObjectPool_NonRecyclable>(*m_pMemMgr, false);
        dumpInstances();
        closeMMF();
      }
      return 0;
    default:
      dumpInstances();
      return 0;
  }
}

// Traces the class configuration and counter definitions, and the instances when asked. The
// creator pid is printed only when a shared info block is mapped.
int CPIClass::dump(bool includeInstances, bool showCrashedInstance) {
  CPITraceScope scope(PI_TRACE_LEVEL_DETAILED, L"CPIClass::dump()");
  if (m_pPIClassSharedInfoBlk != nullptr) {
    PI_TRACE(PI_TRACE_LEVEL_NONE, "CPIClass -------- CreatorId=%d --------------------------------",
             getCreatorPid());
  } else {
    PI_TRACE(PI_TRACE_LEVEL_NONE,
             "CPIClass ------------------------------------------------------");
  }
  PI_TRACE(PI_TRACE_LEVEL_NONE, L"\t ClassEnum= %d ClassId=%d ClassName=%ls", enumForTrace(),
           static_cast<int>(getClassId()), m_pPIClassCtrBlk->m_szClassName);
  PI_TRACE(PI_TRACE_LEVEL_NONE, L"\t LockType=%ls Singleton=%ls",
           m_pPIClassCtrBlk->m_bThreadLock ? L"ThreadLock" : L"NULL",
           isSingleton() ? L"true" : L"False");
  PI_TRACE(PI_TRACE_LEVEL_NONE, L"\t languageId=%d DisplayName=%ls",
           m_pPIClassCtrBlk->m_languageCode, m_pPIClassCtrBlk->m_szDisplayName);
  PI_TRACE(PI_TRACE_LEVEL_NONE, "\t InitialSize=%u IncrementalSize=%u",
           m_pPIClassCtrBlk->m_nNumOfInstanceInitialSize,
           m_pPIClassCtrBlk->m_nNumOfInstanceIncrementalSize);
  PI_TRACE(PI_TRACE_LEVEL_NONE, "\t NumOfCOunters=%u", getNumOfCounters());
  PI_TRACE(PI_TRACE_LEVEL_NONE, "\t NumOfAllocatedInstances=%u ", getNumOfInstances());
  // The high-water mark is printed only for the creating side.
  if (m_bIsCreator) {
    PI_TRACE(PI_TRACE_LEVEL_NONE, "\t MaxCreatedInstanceIndex=%ld",
             static_cast<long>(m_nMaxCreatedInstanceIndex));
  }
  dumpPICountersDef();
  if (includeInstances) {
    dumpPIInstancesDef(showCrashedInstance);
  }
  scope.end_trace();
  return 0;
}

}  // namespace perfmon
