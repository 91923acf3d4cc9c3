// One whole file of the TFTP folder kept in memory by TFTPCache (the trust list "CTLFile.tlv").
// Filled by ReadBinFile under the cache's write lock; afterwards its buffer is only shared out,
// never changed, so a reader may keep it after the lock is released.
#pragma once

#include <memory>
#include <string>

namespace tftp {

class BinFileCache {
 public:
  using SharedBuffer = std::shared_ptr<const unsigned char>;

  explicit BinFileCache(std::string filename) : m_filename(std::move(filename)) {}

  // Reads `fileSearchPath` + "/" + m_filename whole into m_filebuff and m_filelength. The file
  // is opened without following a symbolic link and must be a regular file. An empty file is a
  // success (a one-byte buffer, length 0); a short read or a failure leaves the entry empty.
  [[nodiscard]] bool ReadBinFile(const char* fileSearchPath);

  std::string m_filename;  // relative to the folder it was read from, as the caller gave it
  SharedBuffer m_filebuff;
  int m_filelength = 0;
};

}  // namespace tftp
