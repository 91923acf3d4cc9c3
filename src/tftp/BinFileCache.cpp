// Reading one whole file for the cache: opened without following a symbolic link, regular files
// only, read in pieces of at most 1024 bytes; a file that shrinks while it is read fails.
#include "tftp/BinFileCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/FileDescriptor.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

namespace tftp {
namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr std::size_t kReadPiece = 1024;

}  // namespace

bool BinFileCache::ReadBinFile(const char* fileSearchPath) {
  m_filebuff.reset();
  m_filelength = 0;
  const std::string path = std::string(fileSearchPath) + "/" + m_filename;
  // docs/design.md §7: never through a symbolic link out of the folder; O_NONBLOCK so that a FIFO
  // in its place cannot hang the reader (it is refused below as not a regular file).
  const FileDescriptor file(openServingFile(path.c_str(), O_RDONLY | O_NONBLOCK));
  if (file.get() < 0) {
    tracef(kError, "CacheFile::ReadBinFile(%s), error[%d] openning file[%s]", fileSearchPath, errno,
           path.c_str());
    return false;
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > INT_MAX) {
    tracef(kError, "CacheFile::ReadBinFile(%s), fstat failed for file[%s]", fileSearchPath,
           path.c_str());
    return false;
  }
  const int length = static_cast<int>(info.st_size);
  if (length == 0) {
    tracef(kDetail, "CacheFile::ReadBinFile(%s), file has zero length", fileSearchPath);
  }
  std::shared_ptr<unsigned char[]> buffer =
      std::make_shared_for_overwrite<unsigned char[]>(static_cast<std::size_t>(length) + 1);
  tracef(kDetail, "CacheFile::ReadBinFile(%s), sizeleft[%d] m_filelength[%d]", fileSearchPath,
         length, length);
  int sizeleft = length;
  unsigned char* next = buffer.get();
  while (sizeleft > 0) {
    const std::size_t piece = std::min(kReadPiece, static_cast<std::size_t>(sizeleft));
    const ssize_t got = ::read(file.get(), next, piece);
    if (got <= 0) {
      tracef(kError, "CacheFile::ReadBinFile(%s), read() error(%d), size[%d], sizeleft[%d]",
             fileSearchPath, got < 0 ? errno : 0, static_cast<int>(got), sizeleft);
      return false;
    }
    next += got;
    sizeleft -= static_cast<int>(got);
  }
  buffer[static_cast<std::size_t>(length)] = 0;
  m_filebuff = SharedBuffer(buffer, buffer.get());
  m_filelength = length;
  return true;
}

}  // namespace tftp
