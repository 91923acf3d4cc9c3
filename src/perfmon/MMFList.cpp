// Growable shared-memory areas (see MMFList.h).
#include "perfmon/MMFList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "perfmon/PIUtil.h"

namespace perfmon {

// Keeps one growable shared-memory area as a control object plus numbered data objects whose byte
// ranges lie end to end in one offset space. The writer's createMem maps the control object,
// zeroes its header and appends the first data object; addNewMMF appends more, filling each new
// entry before raising the shared count. A reader's openMem maps every entry listed at that
// moment. Offsets are resolved by scanning the local list and checking both the shared entry's
// range and the locally mapped top. The area name is cut to 1023 characters.
MMFList::MMFList(const char* areaName) {
  std::strncpy(name, areaName != nullptr ? areaName : "", sizeof name - 1);
}

MMFList::~MMFList() {
  // Also frees what a failed create or open left behind.
  if (!m_bIsClosed) {
    releaseAll();
  }
}

// The address is recomputed from the current mapping on every call, so it stays right after a
// resize has moved the control object.
tagSharedCtrlFileBlk* MMFList::entry(std::uint32_t i) const {
  auto* base = reinterpret_cast<char*>(m_pSharedGlobalDB);
  return reinterpret_cast<tagSharedCtrlFileBlk*>(base + sizeof(tagSharedGlobalDB) +
                                                 i * sizeof(tagSharedCtrlFileBlk));
}

int MMFList::createMem(unsigned size) {
  m_bWriter = true;
  m_pCtrlFile = create_memory_mapped_file(name, kCtrlObjectInitialSize);
  if (m_pCtrlFile == nullptr) {
    return -1;
  }
  m_pSharedGlobalDB = static_cast<tagSharedGlobalDB*>(m_pCtrlFile->lpMapAddress);
  m_pSharedGlobalDB->num = 0;
  m_pSharedGlobalDB->size = 0;
  if (addNewMMF(size) != 0) {
    return -1;
  }
  m_bInitialized = true;
  return 0;
}

int MMFList::addNewMMF(unsigned size) {
  if (!m_bWriter || m_pSharedGlobalDB == nullptr) {
    return -1;
  }
  const std::uint32_t num = m_pSharedGlobalDB->num;
  // The control object grows each time the count reaches a nonzero multiple of
  // kCtrlEntriesPerBlock, to room for num + 200 entries.
  if (num != 0 && num % kCtrlEntriesPerBlock == 0) {
    const unsigned grown = sizeof(tagSharedGlobalDB) + sizeof(tagSharedCtrlFileBlk) * (num + 200);
    const unsigned current = sizeof(tagSharedGlobalDB) + sizeof(tagSharedCtrlFileBlk) * num;
    debug_significant(
        "[IMPORTANT INFO,NOT ERROR]: MMF ctrl file(%s) is going to be resized to %u from %u with "
        "number of associated MMF=%d",
        name, grown, current, static_cast<int>(num));
    if (resize_memory_mapped_file(m_pCtrlFile, grown) != 0) {
      return -1;
    }
    // Resizing unmaps and maps again, possibly at a new address, so the header pointer must be
    // taken again before entry() is used.
    m_pSharedGlobalDB = static_cast<tagSharedGlobalDB*>(m_pCtrlFile->lpMapAddress);
  }
  // The index comes from this object's own list, which matches the shared count in the writer that
  // created the area.
  const auto i = static_cast<std::uint32_t>(m_MMFCtrlFileBlkList.size());
  // Names are cut at 1023 characters like every name field of the format.
  char fileName[1024] = {};
  const std::string full = std::string(name) + "_mmf_" + std::to_string(i);
  full.copy(fileName, sizeof fileName - 1);
  tagMemoryMappedFile* file = create_memory_mapped_file(fileName, size);
  if (file == nullptr) {
    return -1;
  }
  tagSharedCtrlFileBlk* e = entry(i);
  // Ranges are contiguous: a first object of 4096 bytes covers offsets 0 to 4096, and a second of
  // 8192 then covers 4096 to 12288.
  e->offset = m_pSharedGlobalDB->size;
  e->size = size;
  e->limit = e->offset + size;
  std::memcpy(e->name, fileName, sizeof e->name);
  auto* base = static_cast<char*>(file->lpMapAddress);
  m_MMFCtrlFileBlkList.push_back({i, file, base, base + size});
  // The count and total are raised only after the entry is filled, so the entry is complete before
  // it is counted.
  m_pSharedGlobalDB->num = num + 1;
  m_pSharedGlobalDB->size += size;
  return 0;
}

int MMFList::resizeMem(unsigned newSize) {
  if (!m_bWriter) {
    throw "Operation aborted because reader does not have resize permission";
  }
  const unsigned current = getSize();
  if (newSize <= current) {
    return -1;
  }
  // newSize is the wanted total: with 4096 bytes now and newSize 6144, one data object of 2048
  // bytes is appended; a total not above the current one returns -1.
  return addNewMMF(newSize - current);
}

int MMFList::openMem() {
  m_bWriter = false;
  m_pCtrlFile = open_memory_mapped_file(name);
  if (m_pCtrlFile == nullptr || m_pCtrlFile->length < sizeof(tagSharedGlobalDB)) {
    return -1;
  }
  m_pSharedGlobalDB = static_cast<tagSharedGlobalDB*>(m_pCtrlFile->lpMapAddress);
  const std::uint32_t num = m_pSharedGlobalDB->num;
  for (std::uint32_t i = 0; i < num; ++i) {
    // An entry beyond what this mapping of the control object covers cannot be read.
    if (sizeof(tagSharedGlobalDB) + (i + 1) * sizeof(tagSharedCtrlFileBlk) > m_pCtrlFile->length) {
      return -1;
    }
    const tagSharedCtrlFileBlk* e = entry(i);
    char fileName[1024];
    std::memcpy(fileName, e->name, sizeof fileName);
    fileName[sizeof fileName - 1] = '\0';
    tagMemoryMappedFile* file = open_memory_mapped_file(fileName);
    if (file == nullptr) {
      return -1;
    }
    auto* base = static_cast<char*>(file->lpMapAddress);
    // Never trust the entry's size beyond what was actually mapped.
    const std::uint32_t size = std::min(e->size, file->length);
    m_MMFCtrlFileBlkList.push_back({i, file, base, base + size});
  }
  m_bInitialized = true;
  return 0;
}

unsigned MMFList::getSize() const {
  // In a reader this is the writer's current total, which can exceed what this reader has mapped;
  // the lookups below check the mapped top for that reason.
  return m_pSharedGlobalDB != nullptr ? m_pSharedGlobalDB->size : 0;
}

void* MMFList::getMemAddressAtOffset(unsigned offset) const {
  if (offset >= getSize()) {
    return nullptr;
  }
  for (const tagMMFCtrlFile& file : m_MMFCtrlFileBlkList) {
    const tagSharedCtrlFileBlk* e = entry(file.index);
    // Example: offset 5000 with objects at 0 to 4096 and 4096 to 12288 falls in the second object,
    // 904 bytes past its base.
    if (e->offset <= offset && offset < e->limit &&
        file.pBaseAddress + (offset - e->offset) < file.pTopAddress) {
      return file.pBaseAddress + (offset - e->offset);
    }
  }
  return nullptr;
}

unsigned MMFList::getOffsetOfMemAddress(const void* pMem) const {
  const auto* p = static_cast<const char*>(pMem);
  if (p == nullptr) {
    // 0xFFFFFFFF marks a null address or one outside every mapped data object.
    return 0xFFFFFFFFu;
  }
  for (const tagMMFCtrlFile& file : m_MMFCtrlFileBlkList) {
    if (file.pBaseAddress <= p && p < file.pTopAddress) {
      return static_cast<unsigned>(p - file.pBaseAddress) + entry(file.index)->offset;
    }
  }
  return 0xFFFFFFFFu;
}

int MMFList::closeMem() {
  // An area never fully created or opened is left for the destructor to free.
  if (!m_bInitialized || m_bIsClosed) {
    return 0;
  }
  return releaseAll();
}

int MMFList::releaseAll() {
  for (tagMMFCtrlFile& file : m_MMFCtrlFileBlkList) {
    destroy_memory_mapped_file(file.pMmfFile);
  }
  m_MMFCtrlFileBlkList.clear();
  const int result = m_pCtrlFile != nullptr ? destroy_memory_mapped_file(m_pCtrlFile) : 0;
  m_pCtrlFile = nullptr;
  m_pSharedGlobalDB = nullptr;
  // The list counts as closed only when the control object was unmapped cleanly; failures while
  // freeing data objects are not reported.
  if (result == 0) {
    m_bIsClosed = true;
  }
  return result;
}

}  // namespace perfmon
