// The two DATA slots of one transfer: the block being sent (and resent) and the next one, read
// ahead from the file's source. Owned by a request (CReqContext); used by the request worker
// that starts the transfer, then under the engine's transfer lock by the I/O worker and timer.
#pragma once

#include "tftp/TftpPacket.h"

#include <cstdint>
#include <memory>

namespace tftp {

// Where the bytes of a served file come from, block by block.
class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Copies up to max next bytes of the file to dst; returns the count (0 at the end) or a
  // negative value with errno set when reading failed.
  [[nodiscard]] virtual int readBlock(char* dst, std::size_t max) = 0;
};

using BlockSourcePtr = std::unique_ptr<BlockSource>;

struct TransmitBuf {
  static constexpr int kEmpty = -2;
  int counter = kEmpty;  // data bytes, kEmpty, or a negative read result
  int readErrno = 0;     // errno of a failed read
  char buf[kPacketSize] = {};
};

struct CSendBuffer {
  TransmitBuf m_bfs[2];
  int m_current = 0;
  std::uint16_t m_block_index = 1;

  // Readies the slots for a new request: both empty, slot 0 current, block 1.
  void reset();
  // Fills the slot that is not current with the next block of source; returns its counter.
  int FillBufferAndStatus(BlockSource& source);
  // Fills the current slot (the first block of a transfer); returns its counter.
  int fillCurrent(BlockSource& source);
  [[nodiscard]] TransmitBuf& current() { return m_bfs[m_current]; }
  [[nodiscard]] TransmitBuf& other() { return m_bfs[1 - m_current]; }
};

}  // namespace tftp
