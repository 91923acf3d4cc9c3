// The slot manager of one area of the counter store: header (tagShareInfo) at offset 0, one
// control block, then numbered slots of a fixed size (a 4-byte flag and the slot's value). The
// writer creates and grows the area; a reader opens it read-only and reopens it to follow a
// growth. Used for class areas and change rings (ObjectPool_NonRecyclable). Not thread-safe: the
// class's locks serialise its users.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "perfmon/MMFList.h"
#include "perfmon/PIFormat.h"

namespace perfmon {

class MemMgr {
 public:
  // Writer: creates the area with `initial` slots of `valueSize` bytes each (plus the flag).
  MemMgr(const std::string& name, std::uint32_t initial, std::uint32_t delta,
         std::uint32_t ctrlBlockSize, std::uint32_t valueSize);
  // Reader: opens the area by name.
  MemMgr(const std::string& name, std::uint32_t ctrlBlockSize);
  ~MemMgr();
  MemMgr(const MemMgr&) = delete;
  MemMgr& operator=(const MemMgr&) = delete;

  bool initOk() const { return m_bInitOk; }
  bool isReader() const { return m_bOpenMode; }
  const std::string& name() const { return m_sFilename; }
  std::uint32_t unitSize() const { return m_nSizeOfUnit; }

  tagShareInfo* header() const { return m_pShareInfoBlk; }
  void* ctrlBlock() const { return m_pCtrlBlksBase; }
  // Slots in the area as its header says now (0 when not initialised).
  std::uint32_t totalSlots() const;
  // Address of slot i (its flag), null when i is not a slot of the area. Throws the text
  // "fatal error for memory access in getUnit(index)" when the area itself is broken.
  char* getUnit(std::uint32_t i) const;
  // Slot index of an address inside the area, or 0xFFFFFFFF.
  std::uint32_t indexOfUnit(const void* unit) const;

  // Writer: appends `extraBytes` as one new data object; false when it cannot.
  bool grow(std::uint32_t extraBytes);
  // Reader: unmaps and opens the area again (after a growth).
  bool ReOpenToSync();

 private:
  bool takeAddresses();

  const std::string m_sFilename;
  std::unique_ptr<TMemoryMapped<false>> m_pSharedMem;
  tagShareInfo* m_pShareInfoBlk = nullptr;
  char* m_pCtrlBlksBase = nullptr;
  char* m_pTypeBlksBase = nullptr;
  bool m_bInitOk = false;
  const bool m_bOpenMode;
  const std::uint32_t m_nCtrlBlockSize;
  std::uint32_t m_nSizeOfUnit = 0;
};

}  // namespace perfmon
