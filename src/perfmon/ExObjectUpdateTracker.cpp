// The change ring of a counter class (see ExObjectUpdateTracker.h).
#include "perfmon/ExObjectUpdateTracker.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "perfmon/PITrace.h"
#include "perfmon/PIUtil.h"

namespace perfmon {

namespace {

// Fills seconds and milliseconds from gettimeofday, and the time zone in minutes west of UTC
// (tm_gmtoff 7200 at UTC+2 gives -120). Readers compare time and millitm to recognise a new writer
// run.
tagTimeStamp timeStampNow() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  tagTimeStamp stamp{};
  stamp.time = static_cast<std::int32_t>(tv.tv_sec);
  stamp.millitm = static_cast<std::uint16_t>(tv.tv_usec / 1000);
  std::tm local{};
  const time_t seconds = tv.tv_sec;
  ::localtime_r(&seconds, &local);
  stamp.timezone = static_cast<std::int16_t>(-local.tm_gmtoff / 60);
  stamp.dstflag = static_cast<std::int16_t>(local.tm_isdst > 0 ? 1 : 0);
  return stamp;
}

// One-character marks for the entries printed by debug_image.
char actionMark(std::int32_t action) {
  switch (action) {
    case ACTION_NULL:
      return 'o';
    case ACTION_UPDATE:
      return '*';
    case ACTION_CREATE:
      return '+';
    case ACTION_DELETE:
      return '-';
    default:
      return '?';
  }
}

}  // namespace

// Needs both a control block (the track block) and entries starting kSlotFlagSize bytes into slot
// 0, or m_bInitOK stays false. A writer resets the track block, stamps its start time and clears
// every entry; a reader leaves the shared contents untouched.
ExObjectUpdateTracker::ExObjectUpdateTracker(MemMgr* ringArea, bool readMode, bool detailedDebug)
    : m_bReadMode(readMode), m_bDetailedDebug(detailedDebug) {
  if (ringArea != nullptr && ringArea->initOk()) {
    if (ringArea->header()->m_nCtrlSize > 0) {
      m_pInfo = static_cast<tagTRACK_BASE_EX*>(ringArea->ctrlBlock());
    }
    char* slot0 = ringArea->getUnit(0);
    m_pBitmap =
        slot0 != nullptr ? reinterpret_cast<tagBITMAP_BASE*>(slot0 + kSlotFlagSize) : nullptr;
    m_nSize = ringArea->header()->m_nInitialSize;
    // The entries must lie inside the ring's mapping.
    if (m_pBitmap != nullptr &&
        ringArea->getUnit(0) + kSlotFlagSize + std::uint64_t{m_nSize} * sizeof(tagBITMAP_BASE) >
            ringArea->getUnit(0) + std::uint64_t{ringArea->totalSlots()} * ringArea->unitSize()) {
      m_pBitmap = nullptr;
    }
  }
  if (m_pInfo != nullptr && m_pBitmap != nullptr) {
    m_bInitOK = true;
    if (!m_bReadMode) {
      // After this reset and the new time stamp, a reader's older copy differs in its stamp, so
      // get_updated_object_index_list returns 2147483647 instead of misreading the reset ring.
      m_pInfo->m_nRoundCount = 0;
      m_pInfo->m_nIndex = 0;
      m_pInfo->m_nTick = 0;
      m_pInfo->m_tTimeStamp = timeStampNow();
      for (std::uint32_t k = 0; k < m_nSize; ++k) {
        m_pBitmap[k] = tagBITMAP_BASE{0, ACTION_NULL};
      }
    }
    PI_TRACE(m_bReadMode ? PI_TRACE_LEVEL_DETAILED : PI_TRACE_LEVEL_ERROR,
             "ExObjectUpdateTracker::ExObjectUpdateTracker::_synchronizeMAP() m_nIndex  :%lu "
             "m_nRoundCount : %lu  m_nTick: %lu",
             static_cast<unsigned long>(m_pInfo->m_nIndex),
             static_cast<unsigned long>(m_pInfo->m_nRoundCount),
             static_cast<unsigned long>(m_pInfo->m_nTick));
    if (m_bDetailedDebug) {
      debug_image();
    }
  } else {
    debug_error(m_bReadMode
                    ? "ExObjectUpdateTracker::ExObjectUpdateTracker(), constructor failed, may not "
                      "be error at the condition writer is not running!!!"
                    : "exObjectUpdateTracker::ExObjectUpdateTracker(), constructor failed, fatal "
                      "error!!!");
  }
}

// The tick counts every write; the index wraps at m_nSize and each wrap adds a round. Example with
// size 4 and index 3: the entry goes to slot 3, the index becomes 0 and the round count rises by
// 1.
void ExObjectUpdateTracker::new_updated_object_index(std::uint32_t i, std::int32_t action) {
  if (!m_bInitOK) {
    debug_error("ObjectUpdateTrackerBase::new_updated_object_index(), m_bInitOK = false");
    return;
  }
  if (m_bReadMode) {
    debug_error(
        "ObjectUpdateTrackerBase::new_updated_object_index(), how come it is in ReadMode???");
    return;
  }
  m_pInfo->m_nTick = m_pInfo->m_nTick + 1;
  m_pBitmap[m_pInfo->m_nIndex] = tagBITMAP_BASE{i, action};
  std::uint32_t next = m_pInfo->m_nIndex + 1;
  if (next >= m_nSize) {
    m_pInfo->m_nRoundCount = m_pInfo->m_nRoundCount + 1;
    next = 0;
  }
  m_pInfo->m_nIndex = next;
}

// `copy` is the reader's snapshot of the track block from its last read; the result depends on how
// far the writer's round and index have moved since.
int ExObjectUpdateTracker::get_updated_object_index_list(const tagTRACK_BASE_EX& copy,
                                                         std::vector<tagBITMAP_BASE>& list) {
  if (!m_bInitOK) {
    debug_error(
        "ObjectUpdateTrackerBase::get_updated_object_index_list(), un-initialized at reader side "
        "yet, not error");
    return -1;
  }
  list.clear();
  const std::uint32_t rr = copy.m_nRoundCount;
  const std::uint32_t ir = copy.m_nIndex;
  const std::uint32_t rw = m_pInfo->m_nRoundCount;
  const std::uint32_t iw = m_pInfo->m_nIndex;
  debug_trace(
      "ObjectUpdateTrackerBase::get_updated_object_index_list() reader.rounder[%lu] index[%lu]<-> "
      "writer.round[%lu] index[%lu]",
      static_cast<unsigned long>(rr), static_cast<unsigned long>(ir),
      static_cast<unsigned long>(rw), static_cast<unsigned long>(iw));
  if (m_pInfo->m_tTimeStamp.time != copy.m_tTimeStamp.time ||
      m_pInfo->m_tTimeStamp.millitm != copy.m_tTimeStamp.millitm) {
    // A different start stamp means the writer restarted and reset the ring, so positions in
    // `copy` say nothing about the new entries.
    return 2147483647;
  }
  // Indexes come from shared memory: never read past the ring.
  if (ir > m_nSize || iw > m_nSize) {
    return -1;
  }
  // Same round: the new entries are ir through iw-1; a reader index beyond the writer's cannot
  // arise in one run and gives -1.
  if (rw == rr) {
    if (ir > iw) {
      return -1;
    }
    list.assign(m_pBitmap + ir, m_pBitmap + iw);
    return 0;
  }
  // One round ahead, the entries are ir to the end plus 0 to iw-1, unless the writer has passed ir
  // and overwritten some. Size 8, copy round 5 index 6, writer round 6 index 2 gives entries 6, 7,
  // 0 and 1 and result 1; with writer index 7 the result is 2.
  if (rw == rr + 1) {
    if (iw > ir) {
      return 2;
    }
    list.assign(m_pBitmap + ir, m_pBitmap + m_nSize);
    list.insert(list.end(), m_pBitmap, m_pBitmap + iw);
    return 1;
  }
  if (rw > rr + 1) {
    // Two or more rounds behind, nothing is listed; e.g. rr 3 and rw 7 return 4.
    return static_cast<int>(rw - rr);
  }
  // Reached when the writer's round is below the reader's.
  return -1;
}

// An uninitialised reader reports an update, so the caller keeps trying. The tick catches writes
// even when round and index both match the copy.
bool ExObjectUpdateTracker::is_there_update(const tagTRACK_BASE_EX& copy) {
  if (!m_bInitOK) {
    debug_error(
        "ObjectUpdateTrackerBase::is_there_update(), un-initialized at reader side yet, not error");
    return true;
  }
  return m_pInfo->m_nTick != copy.m_nTick || m_pInfo->m_nRoundCount != copy.m_nRoundCount ||
         m_pInfo->m_nIndex != copy.m_nIndex ||
         m_pInfo->m_tTimeStamp.time != copy.m_tTimeStamp.time ||
         m_pInfo->m_tTimeStamp.millitm != copy.m_tTimeStamp.millitm;
}

// Prints ten entries per line as "(slot mark)", and stops adding entries once a line reaches 240
// characters so it stays within its 256-byte buffer.
void ExObjectUpdateTracker::debug_image() {
  debug_trace("========================tracker object image=====(%lu)======================",
              static_cast<unsigned long>(m_nSize));
  for (std::uint32_t first = 0; m_pBitmap != nullptr && first < m_nSize; first += 10) {
    char line[256];
    int used = std::snprintf(line, sizeof line, "%05d==>", static_cast<int>(first));
    for (std::uint32_t k = first; k < first + 10 && k < m_nSize && used < 240; ++k) {
      used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " (%05d %c)",
                            static_cast<int>(m_pBitmap[k].i), actionMark(m_pBitmap[k].flag));
    }
    debug_trace("%s", line);
  }
  debug_trace("========================tracker object image================================");
}

}  // namespace perfmon
