// The bytes of a static file in the TFTP folder, read block by block for one transfer. Opened by
// the request worker that serves the request, then read under the engine's transfer lock by the
// I/O worker that handles the ACKs.
#pragma once

#include "tftp/CSendBuffer.h"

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
  const int m_fd;
};

}  // namespace tftp
