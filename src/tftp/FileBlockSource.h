// The bytes of a static file in the TFTP folder, read block by block for one transfer. Opened by
// the request worker that serves the request, then read under the engine's transfer lock by the
// I/O worker that handles the ACKs.
#pragma once

#include "tftp/CSendBuffer.h"

#include <memory>
#include <string>

namespace tftp {

class FileBlockSource : public BlockSource {
 public:
  // Opens requestName below the TFTP folder. The name passes the requested-name validator before
  // any path is built, and a symbolic link as the last component is not followed. On failure
  // returns null with *errorArgument the protocol answer: kFileNotFound, kAccessViolation, or
  // kSystemErrorBase + errno.
  [[nodiscard]] static BlockSourcePtr open(const std::string& requestName, int* errorArgument);

  explicit FileBlockSource(int fd) : m_fd(fd) {}
  ~FileBlockSource() override;
  FileBlockSource(const FileBlockSource&) = delete;
  FileBlockSource& operator=(const FileBlockSource&) = delete;

  // BlockSource
  int readBlock(char* dst, std::size_t max) override;

 private:
  // Bytes read from the file at once: one read serves many blocks instead of one each.
  static constexpr std::size_t kReadAhead = 32 * 1024;
  // Refills the read-ahead buffer; false with errno set when reading failed.
  bool refill();

  const int m_fd;
  std::unique_ptr<char[]> m_ahead;  // allocated at the first read
  std::size_t m_next = 0;           // first byte of m_ahead not handed out yet
  std::size_t m_end = 0;            // bytes in m_ahead
  bool m_atEnd = false;             // the file returned 0
};

}  // namespace tftp
