// A static file of the TFTP folder as the source of a transfer.
#include "tftp/FileBlockSource.h"

#include "servicecore/ServiceUtilities.h"
#include "tftp/TftpPacket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace tftp {

BlockSourcePtr FileBlockSource::open(const std::string& requestName, int* errorArgument) {
  char path[kGetNameBufferSize] = {};
  // docs/design.md §7: GetName refuses a name the validator refuses, leaving an empty path.
  GetName(path, requestName.c_str());
  if (path[0] == '\0') {
    *errorArgument = kFileNotFound;
    return nullptr;
  }
  const int fd = openServingFile(path, O_RDONLY);
  if (fd < 0) {
    const int error = errno;
    *errorArgument = error == ENOENT   ? kFileNotFound
                     : error == EACCES ? kAccessViolation
                                       : kSystemErrorBase + error;
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *errorArgument = kFileNotFound;
    return nullptr;
  }
  *errorArgument = 0;
  return std::make_unique<FileBlockSource>(fd);
}

FileBlockSource::~FileBlockSource() { ::close(m_fd); }

bool FileBlockSource::refill() {
  if (!m_ahead) {
    m_ahead = std::make_unique_for_overwrite<char[]>(kReadAhead);
  }
  m_next = 0;
  m_end = 0;
  for (;;) {
    const ssize_t got = ::read(m_fd, m_ahead.get(), kReadAhead);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return false;
    }
    m_end = static_cast<std::size_t>(got);
    m_atEnd = got == 0;
    return true;
  }
}

int FileBlockSource::readBlock(char* dst, std::size_t max) {
  std::size_t total = 0;
  // A short read is not the end of the file; only 0 is.
  while (total < max && !m_atEnd) {
    if (m_next == m_end && !refill()) {
      return -1;
    }
    const std::size_t count = std::min(max - total, m_end - m_next);
    std::memcpy(dst + total, m_ahead.get() + m_next, count);
    m_next += count;
    total += count;
  }
  return static_cast<int>(total);
}

}  // namespace tftp
