// A growable shared-memory area: a control object (named as the area) listing its data objects
// ("<area>_mmf_<i>"), which together form one range of offsets. The writer creates and grows it;
// readers open it read-only and see data objects added later only after reopening. Used by the
// slot manager (MemMgr). Not thread-safe: one owner at a time.
#pragma once

#include <cstdint>
#include <list>

#include "perfmon/MemoryMappedFile.h"
#include "perfmon/PIFormat.h"

namespace perfmon {

class MMFList {
 public:
  explicit MMFList(const char* name);
  ~MMFList();
  MMFList(const MMFList&) = delete;
  MMFList& operator=(const MMFList&) = delete;

  int createMem(unsigned size);
  int openMem();
  // Throws the text "Operation aborted because reader does not have resize permission" in a
  // reader.
  int resizeMem(unsigned newSize);
  int addNewMMF(unsigned size);
  unsigned getSize() const;
  void* getMemAddressAtOffset(unsigned offset) const;
  unsigned getOffsetOfMemAddress(const void* pMem) const;
  int closeMem();

  bool isWriter() const { return m_bWriter; }
  const char* getName() const { return name; }

 private:
  struct tagMMFCtrlFile {
    std::uint32_t index;
    tagMemoryMappedFile* pMmfFile;
    char* pBaseAddress;
    char* pTopAddress;
  };

  tagSharedCtrlFileBlk* entry(std::uint32_t i) const;
  int releaseAll();

  std::list<tagMMFCtrlFile> m_MMFCtrlFileBlkList;
  tagMemoryMappedFile* m_pCtrlFile = nullptr;
  tagSharedGlobalDB* m_pSharedGlobalDB = nullptr;
  bool m_bWriter = false;
  char name[1024] = {};
  bool m_bIsClosed = false;
  bool m_bInitialized = false;
};

// Thin owner of one MMFList; its user creates or opens the list and sets m_bInitialized.
template <bool kUnused>
class TMemoryMapped {
 public:
  explicit TMemoryMapped(const char* areaName) : m_pMMFList(new MMFList(areaName)) {}
  ~TMemoryMapped() {
    delete m_pMMFList;
    if (m_bInitialized && !m_bIsClosed) {
      m_bIsClosed = true;
    }
    m_bInitialized = false;
  }
  TMemoryMapped(const TMemoryMapped&) = delete;
  TMemoryMapped& operator=(const TMemoryMapped&) = delete;

  MMFList* list() const { return m_pMMFList; }
  void setInitialized() { m_bInitialized = true; }

 private:
  MMFList* m_pMMFList;
  bool m_bIsClosed = false;
  bool m_bInitialized = false;
};

}  // namespace perfmon
