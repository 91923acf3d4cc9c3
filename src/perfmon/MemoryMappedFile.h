// Single POSIX shared-memory objects of the counter store: create (writer), open read-only
// (reader), grow, unmap. Names are the store's object names ("/Category_..._MDB_mmf_0"); they
// are mapped onto the platform root by shmObjectName(). Not thread-safe: the owner serialises.
#pragma once

#include <cstdint>

namespace perfmon {

struct tagMemoryMappedFile {
  int fd = -1;
  bool isNewFile = false;
  void* lpMapAddress = nullptr;
  std::uint32_t length = 0;
  char filename[1024] = {};
};
using MemoryMappedFile = tagMemoryMappedFile;

tagMemoryMappedFile* create_memory_mapped_file(const char* filename, unsigned length);
tagMemoryMappedFile* open_memory_mapped_file(const char* filename);
int destroy_memory_mapped_file(tagMemoryMappedFile* pMmapFile);
int resize_memory_mapped_file(tagMemoryMappedFile* pMmapFile, unsigned newSize);
int write_memory_mapped_file(tagMemoryMappedFile* pMmapFile, unsigned offset, const void* buf,
                             int len);
int read_memory_mapped_file(tagMemoryMappedFile* pMmapFile, unsigned offset, void* buf, int len);
void* get_memory_mapped_address(tagMemoryMappedFile* pMmapFile);
unsigned get_memory_mapped_size(tagMemoryMappedFile* pMmapFile);

}  // namespace perfmon
