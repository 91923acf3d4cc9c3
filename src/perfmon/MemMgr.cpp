// Slot manager of one area (see MemMgr.h).
#include "perfmon/MemMgr.h"

#include <cstring>

namespace perfmon {

namespace {
// Lays one area out as a header at offset 0, m_nCtrlSize control blocks after it and fixed-size
// slots after those, all on top of an MMFList. The writer constructor sizes the area and fills the
// header; the reader constructor takes the slot size from that header. takeAddresses derives the
// three base pointers and must run again after any change of mapping, which grow and ReOpenToSync
// both do. getUnit and indexOfUnit translate between slot numbers and addresses through the list's
// offset space.
constexpr std::uint32_t kHeaderSize = sizeof(tagShareInfo);
}

MemMgr::MemMgr(const std::string& name, std::uint32_t initial, std::uint32_t delta,
               std::uint32_t ctrlBlockSize, std::uint32_t valueSize)
    : m_sFilename(name),
      m_pSharedMem(std::make_unique<TMemoryMapped<false>>(name.c_str())),
      m_bOpenMode(false),
      m_nCtrlBlockSize(ctrlBlockSize),
      m_nSizeOfUnit(valueSize + kSlotFlagSize) {
  // Example: 10 initial slots with valueSize 60 and a 4-byte flag make 64-byte units, so bytes =
  // header + control block + 640.
  const std::uint32_t bytes = kHeaderSize + ctrlBlockSize + initial * m_nSizeOfUnit;
  if (m_pSharedMem->list()->createMem(bytes) != 0) {
    return;
  }
  m_pSharedMem->setInitialized();
  auto* header = static_cast<tagShareInfo*>(m_pSharedMem->list()->getMemAddressAtOffset(0));
  if (header == nullptr) {
    return;
  }
  // One control block is recorded; takeAddresses places the first slot after m_nCtrlSize control
  // blocks.
  header->m_nCtrlSize = 1;
  header->m_nInitialSize = initial;
  header->m_nDeltaSize = delta;
  header->m_nTotalSize = initial;
  header->m_nSizeOfType = valueSize;
  header->m_nMemSize = bytes;
  m_bInitOk = takeAddresses();
}

MemMgr::MemMgr(const std::string& name, std::uint32_t ctrlBlockSize)
    : m_sFilename(name),
      m_pSharedMem(std::make_unique<TMemoryMapped<false>>(name.c_str())),
      m_bOpenMode(true),
      m_nCtrlBlockSize(ctrlBlockSize) {
  if (m_pSharedMem->list()->openMem() != 0) {
    return;
  }
  m_pSharedMem->setInitialized();
  m_bInitOk = takeAddresses();
  if (m_bInitOk) {
    // A reader does not know the value size, so the unit size comes from the header the writer
    // filled.
    m_nSizeOfUnit = m_pShareInfoBlk->m_nSizeOfType + kSlotFlagSize;
  }
}

MemMgr::~MemMgr() = default;

bool MemMgr::takeAddresses() {
  MMFList* list = m_pSharedMem->list();
  m_pShareInfoBlk = static_cast<tagShareInfo*>(list->getMemAddressAtOffset(0));
  if (m_pShareInfoBlk == nullptr || list->getSize() < kHeaderSize) {
    m_pShareInfoBlk = nullptr;
    return false;
  }
  m_pCtrlBlksBase = static_cast<char*>(list->getMemAddressAtOffset(kHeaderSize));
  // This stays null when the slots lie beyond the mapping, and getUnit then throws.
  m_pTypeBlksBase = static_cast<char*>(
      list->getMemAddressAtOffset(kHeaderSize + m_pShareInfoBlk->m_nCtrlSize * m_nCtrlBlockSize));
  return true;
}

std::uint32_t MemMgr::totalSlots() const {
  return m_bInitOk && m_pShareInfoBlk != nullptr ? m_pShareInfoBlk->m_nTotalSize : 0;
}

char* MemMgr::getUnit(std::uint32_t i) const {
  if (!m_bInitOk || i >= totalSlots()) {
    return nullptr;
  }
  MMFList* list = m_pSharedMem->list();
  const std::uint32_t base = list->getOffsetOfMemAddress(m_pTypeBlksBase);
  if (m_pTypeBlksBase == nullptr || base == 0xFFFFFFFFu) {
    throw "fatal error for memory access in getUnit(index)";
  }
  // Computed in 64 bits, so a large index times the unit size cannot wrap around and slip past the
  // size check.
  const std::uint64_t offset = static_cast<std::uint64_t>(base) + std::uint64_t{i} * m_nSizeOfUnit;
  if (offset + m_nSizeOfUnit > list->getSize()) {
    return nullptr;
  }
  auto* unit = static_cast<char*>(list->getMemAddressAtOffset(static_cast<std::uint32_t>(offset)));
  // A slot always lies whole in one data object; check its last byte too (a reader's mapping
  // may be shorter than the header claims).
  if (unit != nullptr && list->getMemAddressAtOffset(static_cast<std::uint32_t>(
                             offset + m_nSizeOfUnit - 1)) != unit + m_nSizeOfUnit - 1) {
    return nullptr;
  }
  return unit;
}

std::uint32_t MemMgr::indexOfUnit(const void* unit) const {
  MMFList* list = m_pSharedMem->list();
  const std::uint32_t base = list->getOffsetOfMemAddress(m_pTypeBlksBase);
  const std::uint32_t offset = list->getOffsetOfMemAddress(unit);
  if (base == 0xFFFFFFFFu || offset == 0xFFFFFFFFu || offset < base || m_nSizeOfUnit == 0 ||
      (offset - base) % m_nSizeOfUnit != 0) {
    return 0xFFFFFFFFu;
  }
  // Only exact slot starts map back: with base 100 and 64-byte units, offset 228 is slot 2, while
  // offset 230 gives 0xFFFFFFFF.
  return (offset - base) / m_nSizeOfUnit;
}

bool MemMgr::grow(std::uint32_t extraBytes) {
  if (m_bOpenMode || !m_bInitOk) {
    return false;
  }
  MMFList* list = m_pSharedMem->list();
  // The header's slot counts are not changed here; the caller raises them once the new bytes
  // exist.
  return list->resizeMem(list->getSize() + extraBytes) == 0 && takeAddresses();
}

bool MemMgr::ReOpenToSync() {
  if (!m_bOpenMode) {
    return false;
  }
  m_bInitOk = false;
  m_pShareInfoBlk = nullptr;
  m_pCtrlBlksBase = nullptr;
  m_pTypeBlksBase = nullptr;
  // Pointers are cleared first so that none dangles if the reopen fails; replacing m_pSharedMem
  // deletes the old list, which unmaps it. The unit size stays the one read at the first open.
  m_pSharedMem = std::make_unique<TMemoryMapped<false>>(m_sFilename.c_str());
  if (m_pSharedMem->list()->openMem() != 0) {
    return false;
  }
  m_pSharedMem->setInitialized();
  m_bInitOk = takeAddresses();
  return m_bInitOk;
}

}  // namespace perfmon
