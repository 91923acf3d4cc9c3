// Slot allocation of a class area (see ObjectPool_NonRecyclable.h).
#include "perfmon/ObjectPool_NonRecyclable.h"

#include <cstdio>
#include <cstring>

#include "perfmon/PITrace.h"
#include "perfmon/PIUtil.h"

namespace perfmon {

namespace {

// Hands out fixed-size slots of one class area and tracks their state in process-local collections
// that follow each slot's shared flag: free, in use or released. Every allocation and release is
// also recorded in a change ring, a second area named "<area>_tracker", through
// ExObjectUpdateTracker, whose info holds the used and in-use counts. The writer allocates, grows
// the area by its delta and releases slots. A reader calls synchronize to follow the writer,
// reopening after growth and applying either the ring's changed indices or a full rescan. Released
// slots never return to the free set, so allocate does not reuse them.
constexpr std::uint32_t kRingEntriesPerSlot = 80;

// memcpy reads the flag without assuming that the slot address is aligned for an int32.
std::int32_t readFlag(const char* unit) {
  std::int32_t flag = 0;
  std::memcpy(&flag, unit, sizeof flag);
  return flag;
}

void writeFlag(char* unit, std::int32_t flag) { std::memcpy(unit, &flag, sizeof flag); }

}  // namespace

ObjectPool_NonRecyclable::ObjectPool_NonRecyclable(MemMgr& classArea, bool detailedDebug)
    : m_mMemMgr(classArea), m_bDetailedDebug(detailedDebug) {
  // Example: an area created with 10 initial slots gets a ring of 80 × 11 = 880 entries; an area
  // that failed to initialise still gets 80.
  const std::uint32_t n = classArea.initOk()
                              ? kRingEntriesPerSlot * (classArea.header()->m_nInitialSize + 1)
                              : kRingEntriesPerSlot;
  const std::string ringName = classArea.name() + "_tracker";
  if (classArea.isReader()) {
    m_pTrackerMemMgr = std::make_unique<MemMgr>(ringName, sizeof(tagTRACK_BASE_EX));
  } else {
    // A delta of 0 means the ring itself never grows.
    m_pTrackerMemMgr =
        std::make_unique<MemMgr>(ringName, n, 0, sizeof(tagTRACK_BASE_EX), sizeof(tagBITMAP_BASE));
  }
  m_pTracker = std::make_unique<ExObjectUpdateTracker>(m_pTrackerMemMgr.get(), classArea.isReader(),
                                                       detailedDebug);
  m_nTotalSize = classArea.totalSlots();
  for (std::uint32_t i = 0; i < m_nTotalSize; ++i) {
    const char* unit = m_mMemMgr.getUnit(i);
    // A slot that cannot be reached reads as -1 and is logged as an unknown flag.
    const std::int32_t flag = unit != nullptr ? readFlag(unit) : -1;
    if (flag == kSlotFree) {
      m_setFreeIndexs.insert(i);
    } else if (flag == kSlotInUse || flag == kSlotReleased) {
      // Released slots go into the map marked deleted, not into the free set.
      m_mapIndexAndInfo[i] = InfoWrapperDrived{i, flag == kSlotReleased};
    } else {
      debug_error("CreationPolicy_NonRecyclable::_synchronizeMAP() unknown flag ");
    }
  }
  if (m_bDetailedDebug) {
    debug_image();
  }
}

ObjectPool_NonRecyclable::~ObjectPool_NonRecyclable() {
  m_setFreeIndexs.clear();
  m_mapIndexAndInfo.clear();
  // The tracker is dropped before the ring's MemMgr because it was handed a raw pointer to it.
  m_pTracker.reset();
  m_pTrackerMemMgr.reset();
}

std::int32_t ObjectPool_NonRecyclable::flagOf(std::uint32_t i) const {
  const char* unit = m_mMemMgr.getUnit(i);
  return unit != nullptr ? readFlag(unit) : -1;
}

std::uint32_t* ObjectPool_NonRecyclable::countersOf(std::uint32_t i) const {
  char* unit = m_mMemMgr.getUnit(i);
  return unit != nullptr
             ? reinterpret_cast<std::uint32_t*>(unit + kSlotFlagSize + sizeof(tagCPIInstanceDef))
             : nullptr;
}

void ObjectPool_NonRecyclable::takeSlot(std::uint32_t i, char* unit, const char* noTrackerText) {
  // The old flag is read before it is overwritten: only a free slot raises the used count, while a
  // released slot taken again raises only the in-use count.
  const std::int32_t oldFlag = readFlag(unit);
  m_setFreeIndexs.erase(i);
  // try_emplace keeps any entry that already exists for this index.
  m_mapIndexAndInfo.try_emplace(i, InfoWrapperDrived{i, false});
  writeFlag(unit, kSlotInUse);
  if (!m_pTracker) {
    debug_error(noTrackerText);
    return;
  }
  // Each allocation is logged as ACTION_CREATE so that readers applying the ring pick up the
  // slot's change.
  m_pTracker->new_updated_object_index(i, ACTION_CREATE);
  if (tagTRACK_BASE_EX* info = m_pTracker->info()) {
    if (oldFlag == kSlotFree) {
      info->m_nUsedObjects = info->m_nUsedObjects + 1;
    }
    info->m_nInUseObjects = info->m_nInUseObjects + 1;
  }
}

tagCPIInstanceDef* ObjectPool_NonRecyclable::allocateAt(std::uint32_t i) {
  if (m_mMemMgr.isReader()) {
    return nullptr;
  }
  if (i == 0xFFFFFFFFu) {
    debug_error("CreationPolicy_NonRecyclable::isObjInUse() invalid index.");
    return nullptr;
  }
  char* unit = m_mMemMgr.getUnit(i);
  if (unit == nullptr) {
    return nullptr;
  }
  // A released or free slot may be taken here, unlike in allocate, which draws only from the free
  // set.
  if (readFlag(unit) == kSlotInUse) {
    debug_error(
        "CreationPolicy_NonRecyclable::allocateAt() the to be allocated slot is already in use "
        "now!!!");
    return nullptr;
  }
  takeSlot(i, unit, "CreationPolicy_NonRecyclable::allocateAt() m_pTracker == NULL ");
  return reinterpret_cast<tagCPIInstanceDef*>(unit + kSlotFlagSize);
}

bool ObjectPool_NonRecyclable::expand() {
  tagShareInfo* header = m_mMemMgr.header();
  // An area made with delta 0 cannot grow, so allocation fails once every free slot has been
  // taken.
  const std::uint32_t delta = header->m_nDeltaSize;
  if (delta == 0) {
    debug_error("CreationPolicyBase::allocate() unable to resize or resize failed");
    return false;
  }
  const std::uint32_t memSize = header->m_nMemSize;
  const std::uint32_t total = header->m_nTotalSize;
  const std::uint32_t unit = m_mMemMgr.unitSize();
  debug_trace("CreationPolicyBase::_expand(...) resize from  :%lu to  : %lu",
              static_cast<unsigned long>(total), static_cast<unsigned long>(total + delta));
  PI_TRACE(PI_TRACE_LEVEL_ERROR,
           "[IMPORTANT INFO,NOT ERROR] resize memory_mgr(%s) from %u to %u with unitsize=%u",
           m_mMemMgr.name().c_str(), memSize, memSize + delta * unit, unit);
  // Example: 10 slots, delta 5 and 64-byte units grow the area by 320 bytes to 15 slots, and
  // indices 10 to 14 become free.
  if (!m_mMemMgr.grow(delta * unit)) {
    debug_error("CreationPolicyBase::allocate() unable to resize or resize failed");
    return false;
  }
  // The header is fetched again after growth, and its counts are raised only once the new bytes
  // exist, so the header never claims slots beyond the area.
  header = m_mMemMgr.header();
  header->m_nTotalSize = total + delta;
  header->m_nMemSize = memSize + delta * unit;
  for (std::uint32_t i = total; i < total + delta; ++i) {
    m_setFreeIndexs.insert(i);
  }
  m_nTotalSize = total + delta;
  return true;
}

tagCPIInstanceDef* ObjectPool_NonRecyclable::allocate() {
  if (m_mMemMgr.isReader()) {
    return nullptr;
  }
  // An empty free set triggers one expansion; if that fails, null is returned.
  if (m_setFreeIndexs.empty() && !expand()) {
    return nullptr;
  }
  const std::uint32_t i = *m_setFreeIndexs.begin();
  char* unit = m_mMemMgr.getUnit(i);
  if (unit == nullptr) {
    debug_error("CreationPolicyBase::allocate() block pMem at index == NULL");
    return nullptr;
  }
  takeSlot(i, unit, "CreationPolicyBase::allocate() m_pTracker == NULL ");
  return reinterpret_cast<tagCPIInstanceDef*>(unit + kSlotFlagSize);
}

bool ObjectPool_NonRecyclable::releaseAt(std::uint32_t i) {
  if (m_mMemMgr.isReader()) {
    return false;
  }
  auto it = m_mapIndexAndInfo.find(i);
  char* unit = m_mMemMgr.getUnit(i);
  if (it == m_mapIndexAndInfo.end() || unit == nullptr) {
    debug_error("CreationPolicy_NonRecyclable::releaseAt() index can not be found.");
    debug_trace("CreationPolicy_NonRecyclable::releaseAt() failed in find index : %lu",
                static_cast<unsigned long>(i));
    return false;
  }
  it->second.bIsDeleted = true;
  // The slot becomes released rather than free and stays out of the free set; the used count is
  // left as it is and only the in-use count drops.
  writeFlag(unit, kSlotReleased);
  if (!m_pTracker) {
    debug_error("CreationPolicy_NonRecyclable::releaseAt() m_pTracker == NULL ");
    return true;
  }
  m_pTracker->new_updated_object_index(i, ACTION_DELETE);
  if (tagTRACK_BASE_EX* info = m_pTracker->info()) {
    info->m_nInUseObjects = info->m_nInUseObjects - 1;
  }
  return true;
}

bool ObjectPool_NonRecyclable::release(tagCPIInstanceDef* record) {
  // The record starts kSlotFlagSize bytes into its slot, so stepping back gives the slot start
  // that indexOfUnit expects; any other address inside the area is refused.
  const char* unit = reinterpret_cast<const char*>(record) - kSlotFlagSize;
  const std::uint32_t i = record != nullptr ? m_mMemMgr.indexOfUnit(unit) : 0xFFFFFFFFu;
  if (i == 0xFFFFFFFFu || i >= m_nTotalSize) {
    debug_error("CreationPolicy_NonRecyclable::release(pointer ...) invalid index.");
    return false;
  }
  return releaseAt(i);
}

std::uint32_t ObjectPool_NonRecyclable::getNumOfUsedObj() const {
  // The count of slots ever taken from free, as kept in the tracker's info; 0 when there is none.
  return m_pTracker && m_pTracker->info() != nullptr ? m_pTracker->info()->m_nUsedObjects : 0;
}

tagCPIInstanceDef* ObjectPool_NonRecyclable::operator[](std::uint32_t i) {
  // Checked against this object's count, which in a reader changes only through synchronize; the
  // record is returned whatever its flag.
  if (i >= m_nTotalSize) {
    debug_error("CreationPolicyBase::operator[]() index beyond range");
    debug_trace("CreationPolicyBase::operator[]() index = %lu, beyond [0-%lu)",
                static_cast<unsigned long>(i), static_cast<unsigned long>(m_nTotalSize));
    return nullptr;
  }
  char* unit = m_mMemMgr.getUnit(i);
  return unit != nullptr ? reinterpret_cast<tagCPIInstanceDef*>(unit + kSlotFlagSize) : nullptr;
}

// With forced, the index is also removed from the other collection, so a state change read from
// the ring replaces the old state. Without it entries are only added, which is enough after
// _buildMAPs has cleared both collections.
bool ObjectPool_NonRecyclable::_synchronizeMAP(std::uint32_t i, bool forced) {
  if (!m_mMemMgr.initOk() || i >= m_mMemMgr.totalSlots()) {
    debug_error("CreationPolicy_NonRecyclable::_synchronizeMAP() unknown flag ");
    return false;
  }
  const char* unit = m_mMemMgr.getUnit(i);
  if (unit == nullptr) {
    debug_error("CreationPolicy_NonRecyclable::_synchronizeMAP() block pMem at index == NULL");
    debug_trace("CreationPolicy_NonRecyclable::_synchronizeMAP() failed in index : %lu",
                static_cast<unsigned long>(i));
    return false;
  }
  const std::int32_t flag = readFlag(unit);
  if (flag == kSlotFree) {
    m_setFreeIndexs.insert(i);
    if (forced) {
      m_mapIndexAndInfo.erase(i);
    }
    return true;
  }
  if (flag == kSlotInUse || flag == kSlotReleased) {
    m_mapIndexAndInfo.try_emplace(i, InfoWrapperDrived{i, flag == kSlotReleased});
    if (forced) {
      m_setFreeIndexs.erase(i);
    }
    return true;
  }
  debug_error("CreationPolicy_NonRecyclable::_synchronizeMAP() unknown flag ");
  return false;
}

bool ObjectPool_NonRecyclable::_buildMAPs() {
  m_setFreeIndexs.clear();
  m_mapIndexAndInfo.clear();
  for (std::uint32_t i = 0; i < m_nTotalSize; ++i) {
    _synchronizeMAP(i, false);
  }
  if (m_bDetailedDebug) {
    debug_image();
  }
  return true;
}

int ObjectPool_NonRecyclable::synchronize(tagTRACK_BASE_EX& copy,
                                          std::vector<tagBITMAP_BASE>& list) {
  if (!m_mMemMgr.isReader()) {
    debug_error("CreationPolicyBase::synchronize(...) not in read mode");
    return -1;
  }
  if (!m_pTracker) {
    debug_error("CreationPolicyBase::synchronize(...) no m_pTracker pointer");
    return -1;
  }
  // Read from the header, which shows the writer's current count even while this reader's mappings
  // are older.
  const std::uint32_t newSize = m_mMemMgr.totalSlots();
  debug_trace("CreationPolicyBase::synchronize(...)0 old_size :%lu new_size : %lu",
              static_cast<unsigned long>(m_nTotalSize), static_cast<unsigned long>(newSize));
  if (newSize != m_nTotalSize) {
    debug_trace("CreationPolicyBase::synchronize(...) old_size :%lu new_size : %lu",
                static_cast<unsigned long>(m_nTotalSize), static_cast<unsigned long>(newSize));
    // Reopening maps the data objects added since the last open. Gained indices are marked free
    // for now and lost ones dropped, before the ring's entries correct their state.
    if (!m_mMemMgr.ReOpenToSync()) {
      debug_error("CreationPolicyBase::synchronize(...) failed in ReOpenToSync()");
      return -1;
    }
    for (std::uint32_t i = m_nTotalSize; i < newSize; ++i) {
      m_setFreeIndexs.insert(i);
    }
    for (std::uint32_t i = newSize; i < m_nTotalSize; ++i) {
      m_setFreeIndexs.erase(i);
      m_mapIndexAndInfo.erase(i);
    }
    m_nTotalSize = newSize;
  }
  const int result = m_pTracker->get_updated_object_index_list(copy, list);
  if (m_pTracker->info() != nullptr) {
    // The caller's copy is replaced with the tracker's current info after the list has been taken.
    copy = *m_pTracker->info();
  }
  // For results 0 and 1 each changed index is applied; any other result rebuilds both collections
  // from every slot's flag.
  if (result == 0 || result == 1) {
    for (const tagBITMAP_BASE& entry : list) {
      _synchronizeMAP(entry.i, true);
    }
  } else {
    debug_trace("CreationPolicyBase::synchronize(...) _buildMAPS");
    _buildMAPs();
  }
  return result;
}

void ObjectPool_NonRecyclable::debug_image() {
  debug_trace(
      "======================== CreationPolicy_NonRecyclable object image=====(%lu)================"
      "======",
      static_cast<unsigned long>(m_nTotalSize));
  // Prints 20 slots per line, marked o for free, * for in use, - for released and ? for
  // unreadable, for example "00020==> o * -".
  for (std::uint32_t first = 0; first < m_nTotalSize; first += 20) {
    char line[128];
    int used = std::snprintf(line, sizeof line, "%05d==>", static_cast<int>(first));
    for (std::uint32_t i = first; i < first + 20 && i < m_nTotalSize; ++i) {
      const std::int32_t flag = flagOf(i);
      const char mark = flag == kSlotFree       ? 'o'
                        : flag == kSlotInUse    ? '*'
                        : flag == kSlotReleased ? '-'
                                                : '?';
      used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " %c", mark);
    }
    debug_trace("%s", line);
  }
  debug_trace(
      "======================== CreationPolicy_NonRecyclable object "
      "image================================");
}

}  // namespace perfmon
