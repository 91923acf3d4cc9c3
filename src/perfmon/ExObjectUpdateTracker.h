// The change ring of a counter class: a fixed ring of (slot, action) entries in its own area
// ("<class area>_tracker") in which the writer announces every creation and deletion of an
// instance, with a track block (round, index, tick, the writer's start time, slot counts), so a
// reader follows the writer without scanning every slot. Owned by the object pool; serialised
// by the class's process lock.
#pragma once

#include <cstdint>
#include <vector>

#include "perfmon/MemMgr.h"
#include "perfmon/PIFormat.h"

namespace perfmon {

class ExObjectUpdateTracker {
 public:
  // `ringArea` holds the track block as control block and the entries from slot 0 + 4.
  ExObjectUpdateTracker(MemMgr* ringArea, bool readMode, bool detailedDebug);

  bool initOk() const { return m_bInitOK; }
  std::uint32_t size() const { return m_nSize; }
  tagTRACK_BASE_EX* info() const { return m_pInfo; }

  // Writer: one entry (slot i, action) at the ring's index.
  void new_updated_object_index(std::uint32_t i, std::int32_t action);
  // Reader: entries written since `copy`; 0 or 1 with `list` filled, 2147483647 for another
  // writer run, -1 for an unexpected state, or the number of rounds missed.
  int get_updated_object_index_list(const tagTRACK_BASE_EX& copy,
                                    std::vector<tagBITMAP_BASE>& list);
  bool is_there_update(const tagTRACK_BASE_EX& copy);
  void debug_image();

 private:
  tagTRACK_BASE_EX* m_pInfo = nullptr;
  tagBITMAP_BASE* m_pBitmap = nullptr;
  std::uint32_t m_nSize = 0;
  bool m_bInitOK = false;
  bool m_bReadMode = false;
  bool m_bDetailedDebug = false;
};

}  // namespace perfmon
