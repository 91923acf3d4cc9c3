// The object pool over a class area's slots: it knows the free slots and the slots in use or
// released, hands out slots (never one that was used before, unless a caller takes that very
// index), releases them, grows the area, announces every change in the change ring it owns, and
// keeps a reader's view up to date from that ring. Not thread-safe: the class's process lock
// serialises writer and readers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "perfmon/ExObjectUpdateTracker.h"
#include "perfmon/MemMgr.h"
#include "perfmon/PIFormat.h"

namespace perfmon {

struct InfoWrapperDrived {
  std::uint32_t nIndex = 0;
  bool bIsDeleted = false;
};

class ObjectPool_NonRecyclable {
 public:
  // Builds (writer) or opens (reader) the change ring beside `classArea`, then the maps.
  ObjectPool_NonRecyclable(MemMgr& classArea, bool detailedDebug);
  ~ObjectPool_NonRecyclable();
  ObjectPool_NonRecyclable(const ObjectPool_NonRecyclable&) = delete;
  ObjectPool_NonRecyclable& operator=(const ObjectPool_NonRecyclable&) = delete;

  tagCPIInstanceDef* allocateAt(std::uint32_t i);
  tagCPIInstanceDef* allocate();
  bool releaseAt(std::uint32_t i);
  bool release(tagCPIInstanceDef* record);
  std::uint32_t getNumOfUsedObj() const;
  tagCPIInstanceDef* operator[](std::uint32_t i);
  int synchronize(tagTRACK_BASE_EX& copy, std::vector<tagBITMAP_BASE>& list);
  bool _synchronizeMAP(std::uint32_t i, bool forced);
  bool _buildMAPs();
  void debug_image();

  std::uint32_t totalSize() const { return m_nTotalSize; }
  const std::map<std::uint32_t, InfoWrapperDrived>& usedSlots() const { return m_mapIndexAndInfo; }
  const std::set<std::uint32_t>& freeSlots() const { return m_setFreeIndexs; }
  // The slot's flag, or -1 when it cannot be addressed.
  std::int32_t flagOf(std::uint32_t i) const;
  // Counter values of slot i (null when it cannot be addressed).
  std::uint32_t* countersOf(std::uint32_t i) const;
  ExObjectUpdateTracker* tracker() const { return m_pTracker.get(); }

 private:
  void takeSlot(std::uint32_t i, char* unit, const char* noTrackerText);
  bool expand();

  std::unique_ptr<MemMgr> m_pTrackerMemMgr;
  std::unique_ptr<ExObjectUpdateTracker> m_pTracker;
  std::uint32_t m_nTotalSize = 0;
  MemMgr& m_mMemMgr;
  const bool m_bDetailedDebug;
  std::set<std::uint32_t> m_setFreeIndexs;
  std::map<std::uint32_t, InfoWrapperDrived> m_mapIndexAndInfo;
};

}  // namespace perfmon
