// Single shared-memory objects (see MemoryMappedFile.h).
#include "perfmon/MemoryMappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "perfmon/PIUtil.h"

namespace perfmon {

namespace {

// Wraps POSIX shared memory for the store. create removes any old object of the name, makes a new
// one of the given length, maps it read-write and zeroes it; open maps an existing object
// read-only at its current size. isNewFile marks the creator: only it may resize or write, and
// only its destroy unlinks the name, so a reader closing never removes an object. Each descriptor
// is heap-allocated and freed by destroy. Mode 0644 lets other users read but only the owner
// write.
constexpr mode_t kObjectMode = 0644;

// Names longer than 1023 characters are cut, and the copy is always terminated.
void keepName(tagMemoryMappedFile* file, const char* filename) {
  std::strncpy(file->filename, filename, sizeof file->filename - 1);
  file->filename[sizeof file->filename - 1] = '\0';
}

}  // namespace

tagMemoryMappedFile* create_memory_mapped_file(const char* filename, unsigned length) {
  auto* file = new (std::nothrow) tagMemoryMappedFile();
  if (file == nullptr) {
    debug_error("create_memory_mapped_file() malloc failed!!!");
    return nullptr;
  }
  keepName(file, filename);
  const std::string name = shmObjectName(file->filename);
  // An object left by an earlier writer may still be mapped by a collector: truncating it in
  // place would fault that reader, so it is unlinked and this writer starts a fresh object.
  ::shm_unlink(name.c_str());
  file->fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kObjectMode);
  if (file->fd < 0) {
    debug_error("create_memory_mapped_file() shm_open failed::");
    delete file;
    return nullptr;
  }
  ::fchmod(file->fd, kObjectMode);
  // Shared cleanup for failures after the object exists: it closes the descriptor, removes the
  // half-made object, frees the record and returns null.
  const auto fail = [&](const char* text) {
    debug_error(text);
    ::close(file->fd);
    ::shm_unlink(name.c_str());
    delete file;
    return nullptr;
  };
  if (::ftruncate(file->fd, length) != 0) {
    return fail("create_memory_mapped_file() ftruncate failed::");
  }
  void* address = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, file->fd, 0);
  if (address == MAP_FAILED) {
    return fail("create_memory_mapped_file() mmap failed::");
  }
  std::memset(address, 0, length);
  file->lpMapAddress = address;
  file->length = length;
  file->isNewFile = true;
  return file;
}

tagMemoryMappedFile* open_memory_mapped_file(const char* filename) {
  auto* file = new (std::nothrow) tagMemoryMappedFile();
  if (file == nullptr) {
    debug_error("open_memory_mapped_file() malloc failed!!!");
    return nullptr;
  }
  keepName(file, filename);
  const std::string name = shmObjectName(file->filename);
  file->fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (file->fd < 0) {
    debug_error("open_memory_mapped_file() shm_open failed::");
    delete file;
    return nullptr;
  }
  // The size is taken from the object's end, so a reader maps whatever size the writer has set by
  // then.
  const off_t size = ::lseek(file->fd, 0, SEEK_END);
  ::lseek(file->fd, 0, SEEK_SET);
  // An empty object cannot be mapped, so a size of 0 is treated as a failed mapping.
  void* address =
      size > 0 ? ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, file->fd, 0)
               : MAP_FAILED;
  if (address == MAP_FAILED) {
    debug_error("open_memory_mapped_file() mmap failed::");
    ::close(file->fd);
    delete file;
    return nullptr;
  }
  file->lpMapAddress = address;
  file->length = static_cast<std::uint32_t>(size);
  file->isNewFile = false;
  return file;
}

int destroy_memory_mapped_file(tagMemoryMappedFile* pMmapFile) {
  if (pMmapFile == nullptr) {
    return -1;
  }
  int result = 0;
  // Returns -1 only when unmapping fails; the descriptor is still closed and the record freed
  // either way, so the pointer must not be used afterwards.
  if (pMmapFile->lpMapAddress != nullptr &&
      ::munmap(pMmapFile->lpMapAddress, pMmapFile->length) != 0) {
    debug_error("destroy_memory_mapped_file() munmap failed::");
    result = -1;
  }
  if (pMmapFile->fd >= 0) {
    ::close(pMmapFile->fd);
  }
  if (pMmapFile->isNewFile) {
    ::shm_unlink(shmObjectName(pMmapFile->filename).c_str());
  }
  delete pMmapFile;
  return result;
}

int resize_memory_mapped_file(tagMemoryMappedFile* pMmapFile, unsigned newSize) {
  // Only the creator may resize, and only upward; an equal size remaps without adding bytes.
  if (pMmapFile == nullptr || !pMmapFile->isNewFile || newSize < pMmapFile->length) {
    return -1;
  }
  if (::munmap(pMmapFile->lpMapAddress, pMmapFile->length) != 0) {
    debug_error("resize_memory_mapped_file() munmap failed::");
    return -1;
  }
  // If a later step fails, the object is left unmapped with a null address, which destroy then
  // skips.
  pMmapFile->lpMapAddress = nullptr;
  if (::ftruncate(pMmapFile->fd, newSize) != 0) {
    debug_error("resize_memory_mapped_file() ftruncate failed::");
    return -1;
  }
  // The mapping may move, so the caller must take again every pointer into the old address.
  void* address = ::mmap(nullptr, newSize, PROT_READ | PROT_WRITE, MAP_SHARED, pMmapFile->fd, 0);
  if (address == MAP_FAILED) {
    debug_error("resize_memory_mapped_file() mmap failed::");
    return -1;
  }
  // Zeroes just the added tail: growing from 4096 to 8192 bytes clears bytes 4096 to 8191.
  std::memset(static_cast<char*>(address) + pMmapFile->length, 0, newSize - pMmapFile->length);
  pMmapFile->lpMapAddress = address;
  pMmapFile->length = newSize;
  return 0;
}

int write_memory_mapped_file(tagMemoryMappedFile* pMmapFile, unsigned offset, const void* buf,
                             int len) {
  // Only the creator may write, and only from offset 1 with the range ending strictly before
  // length: with length 100 and offset 10, a len of 89 passes and a len of 90 is refused.
  if (pMmapFile == nullptr || !pMmapFile->isNewFile || offset == 0 || len <= 0 ||
      static_cast<unsigned long>(offset) + static_cast<unsigned long>(len) >= pMmapFile->length) {
    return -1;
  }
  std::memcpy(static_cast<char*>(pMmapFile->lpMapAddress) + offset, buf, static_cast<size_t>(len));
  return 0;
}

int read_memory_mapped_file(tagMemoryMappedFile* pMmapFile, unsigned offset, void* buf, int len) {
  // Both reader and creator may read, under the same range rule as writing.
  if (pMmapFile == nullptr || offset == 0 || len <= 0 ||
      static_cast<unsigned long>(offset) + static_cast<unsigned long>(len) >= pMmapFile->length) {
    return -1;
  }
  std::memcpy(buf, static_cast<const char*>(pMmapFile->lpMapAddress) + offset,
              static_cast<size_t>(len));
  return 0;
}

void* get_memory_mapped_address(tagMemoryMappedFile* pMmapFile) {
  return pMmapFile != nullptr ? pMmapFile->lpMapAddress : nullptr;
}

unsigned get_memory_mapped_size(tagMemoryMappedFile* pMmapFile) {
  return pMmapFile != nullptr ? pMmapFile->length : 0;
}

}  // namespace perfmon
