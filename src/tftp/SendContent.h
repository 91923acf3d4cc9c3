// What one transfer sends, made ready before its first block: a file of the TFTP folder read
// block by block, or content in memory (a cache buffer, a file built or fetched for the request,
// a listing, a signed or encrypted image), with the signed envelope stripped or a signature
// added on the fly. Used by the request worker that serves a request; the sources it returns
// are then read under the engine's transfer lock.
#pragma once

#include <memory>
#include <string>

#include "tftp/CSendBuffer.h"

namespace tftp {

// Content in memory as a transfer source. Holds the buffer by shared ownership (docs/design.md §7),
// so a refresh of the file cache never frees it under the transfer.
class BufferBlockSource : public BlockSource {
 public:
  BufferBlockSource(std::shared_ptr<const unsigned char> buffer, std::size_t offset,
                    std::size_t length)
      : m_buffer(std::move(buffer)), m_next(offset), m_end(offset + length) {}

  // BlockSource
  int readBlock(char* dst, std::size_t max) override;

 private:
  const std::shared_ptr<const unsigned char> m_buffer;
  std::size_t m_next;
  const std::size_t m_end;
};

// The content of one transfer and how to send it (the send buffer's preparation).
struct SendContent {
  int fd = -1;  // an open file, taken over by the source; -1 when content is in memory
  std::string fileName;
  std::shared_ptr<const unsigned char> content;
  long length = 0;
  bool skipEnvelope = false;
  bool signFile = false;
  bool encryptFile = false;
  std::string tag;  // the request's correlation tag, for traces
};

// Largest encrypted image the on-the-fly encryption makes.
inline constexpr std::size_t ONE_MEG = 1024000;

// Prepares the source of a transfer; null when preparation failed (the file is then closed).
// *offset is the length of an envelope skipped in a file, 0 otherwise.
[[nodiscard]] BlockSourcePtr prepareSendContent(SendContent& content, long* offset);

}  // namespace tftp
