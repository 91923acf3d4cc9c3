// The two DATA slots of one transfer and their read-ahead.
#include "tftp/CSendBuffer.h"

#include <cerrno>

namespace tftp {
namespace {

int fill(TransmitBuf& slot, BlockSource& source) {
  errno = 0;
  slot.counter = source.readBlock(slot.buf + 4, kSegmentSize);
  slot.readErrno = slot.counter < 0 ? errno : 0;
  return slot.counter;
}

}  // namespace

void CSendBuffer::reset() {
  m_bfs[0].counter = TransmitBuf::kEmpty;
  m_bfs[1].counter = TransmitBuf::kEmpty;
  m_current = 0;
  m_block_index = 1;
}

int CSendBuffer::FillBufferAndStatus(BlockSource& source) { return fill(other(), source); }

int CSendBuffer::fillCurrent(BlockSource& source) { return fill(current(), source); }

}  // namespace tftp
