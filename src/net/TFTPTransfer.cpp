// Packet building of the runtime TFTP transfer and its descriptor image.
#include "net/TFTPTransfer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

// Indexed by TFTP error code 0 to 7: errorPacket maps codes outside that range to entry 0, and
// errorResponse uses only codes 1 and 3.
const char* const TFTPTransfer::TFTPErrMsgs[8] = {
    "Undefined error code",   "File not found",
    "Access violation",       "processing allocation exceeded, try again later",
    "Illegal TFTP operation", "Unknown transfer ID",
    "File already exists",    "No such user",
};

namespace {

constexpr std::uint16_t kOpRrq = 1;
constexpr std::uint16_t kOpData = 3;
constexpr std::uint16_t kOpAck = 4;
constexpr std::uint16_t kOpError = 5;

// Writes big-endian through htons, and memcpy allows any alignment: 3 becomes bytes 0x00 0x03.
void put16(char* at, std::uint16_t value) {
  const std::uint16_t net = htons(value);
  std::memcpy(at, &net, 2);
}

std::uint16_t get16(const char* at) {
  std::uint16_t net = 0;
  std::memcpy(&net, at, 2);
  return ntohs(net);
}

// Appends four big-endian bytes, as readLength and fromDataBuffer expect them.
void append32(std::string& out, std::uint32_t value) {
  const std::uint32_t net = htonl(value);
  out.append(reinterpret_cast<const char*>(&net), 4);
}

// Reads a 32-bit length at `pos` and checks that that many bytes follow.
bool readLength(const char* data, size_t size, size_t& pos, std::uint32_t& length) {
  // Requires pos not past size; comparing against size - pos avoids overflow in pos + 4. With size
  // 20 and pos 7 the length is read, pos becomes 11, and at most 9 bytes may follow.
  if (size - pos < 4) {
    return false;
  }
  std::uint32_t net = 0;
  std::memcpy(&net, data + pos, 4);
  pos += 4;
  length = ntohl(net);
  return length <= size - pos;
}

}  // namespace

TFTPTransfer::TFTPTransfer() = default;

TFTPTransfer::TFTPTransfer(const char* inBuff, size_t inBuffSize) {
  setData(inBuff, inBuffSize, false);
}

// Copies the bytes into buff and restarts reading at offset 0; the source is always reset to
// BUFFER, and pktIndex, retries and blockSent are left as they are.
bool TFTPTransfer::setData(const char* inBuff, size_t inBuffSize, bool refill) {
  Data_Source_value = BUFFER;
  if (!refill) {
    std::memset(prevPkt, 0, sizeof prevPkt);
  }
  std::memset(currPkt, 0, sizeof currPkt);
  buff.assign(inBuff, inBuff + inBuffSize);
  readPos = 0;
  remainingSize = static_cast<long>(inBuffSize);
  // currPkt's payload area is preloaded with the first block's bytes, and without refill prevPkt
  // is set from it too.
  std::memcpy(currPkt + 4, buff.data(), std::min<size_t>(inBuffSize, kBlockSize));
  if (!refill) {
    std::memcpy(prevPkt, currPkt, sizeof prevPkt);
  }
  return true;
}

void TFTPTransfer::appendData(const char* data, size_t size) {
  // Sent bytes are dropped before appending, so the buffer never grows by the part already sent.
  buff.erase(buff.begin(), buff.begin() + static_cast<std::ptrdiff_t>(readPos));
  readPos = 0;
  buff.insert(buff.end(), data, data + size);
  remainingSize = static_cast<long>(buff.size());
}

void TFTPTransfer::setFilePath(const char* path) {
  // Never reads past filePathLength characters; a null path gives an empty name, and either way
  // the source becomes FILESYSTEM.
  const size_t length = path == nullptr ? 0 : strnlen(path, static_cast<size_t>(filePathLength));
  filePath.assign(path == nullptr ? "" : path, length);
  Data_Source_value = FILESYSTEM;
}

void TFTPTransfer::setErrorCode(short code) {
  ecode = code;
  Data_Source_value = RESPONSECODE;
}

const char* TFTPTransfer::buildData(int& len) {
  // The previous packet is saved before currPkt is overwritten.
  std::memcpy(prevPkt, currPkt, sizeof prevPkt);
  std::memset(currPkt, 0, sizeof currPkt);
  // At most one block: with one and a half blocks unsent, the first call copies kBlockSize bytes
  // and the next the remaining half.
  const int bytes = static_cast<int>(std::min<size_t>(unsentBytes(), kBlockSize));
  put16(currPkt, kOpData);
  put16(currPkt + 2, pktIndex);
  std::memcpy(currPkt + 4, buff.data() + readPos, static_cast<size_t>(bytes));
  readPos += static_cast<size_t>(bytes);
  remainingSize = static_cast<long>(unsentBytes());
  ++pktIndex;  // wraps from 65535 to 0 with the 16-bit type
  blockSent = true;
  lastDataBytes = bytes;
  currLen = bytes + 4;
  len = currLen;
  return currPkt;
}

const char* TFTPTransfer::nextPacketFor(const char* inPkt, int inLen, int& len) {
  len = 0;
  mLastStop = Stop::None;
  // Checked first, so once the limit has been passed every later call stops with GaveUp.
  if (retries > kMaxRetries) {
    mLastStop = Stop::GaveUp;
    return nullptr;
  }
  if (blockSent) {
    if (inPkt == nullptr || inLen < 4 || get16(inPkt) != kOpAck) {
      mLastStop = Stop::NotAnAck;
      return nullptr;
    }
    // pktIndex has already advanced past the sent block, so after block 7 it is 8 and ACK 7
    // matches; ACK 6 makes the block go again, and the cast lets ACK 65535 match a pktIndex that
    // wrapped to 0.
    if (static_cast<std::uint16_t>(get16(inPkt + 2) + 1) != pktIndex) {
      // The client did not get the last block: send that block again, as RFC 1350 does.
      if (++retries > kMaxRetries) {
        mLastStop = Stop::GaveUp;
        return nullptr;
      }
      len = currLen;
      return currPkt;
    }
  }
  // Only the first call or a matching ACK clears the retry count.
  retries = 0;
  if (unsentBytes() == 0) {
    mLastStop = Stop::EndOfData;
    return nullptr;
  }
  return buildData(len);
}

bool TFTPTransfer::owesFinalBlock() const {
  // True when the data is exhausted and either nothing was sent (empty data) or the last block was
  // full, because only a short block ends the transfer.
  return unsentBytes() == 0 && (!blockSent || lastDataBytes == kBlockSize);
}

const char* TFTPTransfer::finalBlock(int& len) { return buildData(len); }

const char* TFTPTransfer::errorResponse() {
  std::memset(currPkt, 0, sizeof currPkt);
  put16(currPkt, kOpError);
  // Only codes 1 and 3 produce a packet; for any other code the caller gets null and the transfer
  // fails.
  if (ecode != 1 && ecode != 3) {
    return nullptr;
  }
  put16(currPkt + 2, static_cast<std::uint16_t>(ecode));
  std::strcpy(currPkt + 4, TFTPErrMsgs[ecode]);
  // The packet is always kPacketSize bytes long, the text followed by the zero padding from the
  // memset.
  remainingSize = -1;
  currLen = kPacketSize;
  return currPkt;
}

std::vector<char> TFTPTransfer::errorPacket(int code) {
  // Sized to its text: code 5 gives 4 header bytes, 19 characters and a NUL, 24 bytes in all.
  std::vector<char> packet(4, '\0');
  put16(packet.data(), kOpError);
  put16(packet.data() + 2, static_cast<std::uint16_t>(code));
  const char* text = code >= 0 && code < 8 ? TFTPErrMsgs[code] : TFTPErrMsgs[0];
  packet.insert(packet.end(), text, text + std::strlen(text) + 1);
  return packet;
}

bool TFTPTransfer::getRequest(const char* inPkt, int length, std::string& filename) {
  // Needs the RRQ opcode and a NUL inside the packet; the text after the name is not read, and a
  // packet of exactly 3 bytes holding only a NUL yields an empty name.
  if (inPkt == nullptr || length < 3 || get16(inPkt) != kOpRrq) {
    return false;
  }
  const char* name = inPkt + 2;
  const size_t room = static_cast<size_t>(length - 2);
  const size_t nameLength = strnlen(name, room);
  if (nameLength == room) {
    return false;  // no terminating NUL inside the packet
  }
  filename.assign(name, nameLength);
  return true;
}

SdlDataBuffer TFTPTransfer::toDataBuffer() const {
  // Layout, all big-endian: 4-byte source, 2-byte error code, 1-byte skip flag, 4-byte path length
  // and path, 4-byte data length and data, so an empty image is 15 bytes.
  std::string image;
  append32(image, static_cast<std::uint32_t>(Data_Source_value));
  char code[2];
  put16(code, static_cast<std::uint16_t>(ecode));
  image.append(code, 2);
  image.push_back(isSkipEnvelope ? 1 : 0);
  append32(image, static_cast<std::uint32_t>(filePath.size()));
  image += filePath;
  append32(image, static_cast<std::uint32_t>(buff.size()));
  image.append(buff.data(), buff.size());
  SdlDataBuffer out;
  out.setBuffer(image.data(), static_cast<int>(image.size()));
  return out;
}

std::unique_ptr<TFTPTransfer> TFTPTransfer::fromDataBuffer(const SdlDataBuffer& buffer) {
  const char* data = buffer.mBuffer;
  const size_t size = buffer.mLen > 0 ? static_cast<size_t>(buffer.mLen) : 0;
  // 11 bytes cover the fixed fields and the path length; each variable part is checked by
  // readLength.
  if (data == nullptr || size < 11) {
    return nullptr;
  }
  std::uint32_t net = 0;
  std::memcpy(&net, data, 4);
  const std::uint32_t source = ntohl(net);
  // Values past RESPONSECODE are rejected.
  if (source > RESPONSECODE) {
    return nullptr;
  }
  auto transfer = std::make_unique<TFTPTransfer>();
  transfer->ecode = static_cast<short>(get16(data + 4));
  transfer->isSkipEnvelope = data[6] != 0;
  size_t pos = 7;
  std::uint32_t length = 0;
  if (!readLength(data, size, pos, length)) {
    return nullptr;
  }
  transfer->filePath.assign(data + pos, length);
  transfer->filePathLength = static_cast<int>(length);
  pos += length;
  if (!readLength(data, size, pos, length)) {
    return nullptr;
  }
  transfer->setData(data + pos, length, false);
  // Restored after setData, which always leaves the source as BUFFER.
  transfer->Data_Source_value = static_cast<Data_Source>(source);
  return transfer;
}
