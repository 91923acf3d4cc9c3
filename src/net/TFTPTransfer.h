// The descriptor of one runtime TFTP read transfer and the builder of its packets (RFC 1350
// DATA and ERROR, 512-byte blocks, lock-step). An owner fills one, turns it into the data of an
// SdlWriteReq (toDataBuffer: a self-contained image, no pointers) and the TFTP server protocol
// rebuilds its own copy (fromDataBuffer). Used on the network service's queue-reader thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/SdlDataBuffer.h"

enum Data_Source { BUFFER = 0, FILESYSTEM = 1, RESPONSECODE = 2 };

class TFTPTransfer {
 public:
  static constexpr int kBlockSize = 512;
  static constexpr int kPacketSize = 516;
  // A client that keeps acknowledging the wrong block this often has been lost.
  static constexpr int kMaxRetries = 30;

  // What nextPacketFor found when it has no packet to give.
  enum class Stop { None, EndOfData, GaveUp, NotAnAck };

  TFTPTransfer();
  TFTPTransfer(const char* inBuff, size_t inBuffSize);

  bool setData(const char* inBuff, size_t inBuffSize, bool refill);
  // Adds bytes behind those not yet sent (the next chunk of a file).
  void appendData(const char* data, size_t size);
  // The next packet and its length; null with `len` 0 when there is none (see lastStop()).
  // `inPkt` is the client's answer to the last block (ignored before block 1 is sent).
  const char* nextPacketFor(const char* inPkt, int inLen, int& len);
  // The ERROR packet for the error code (1 and 3 only), always kPacketSize bytes; or null.
  const char* errorResponse();
  // An ERROR packet of any code, for a stranger (docs/design.md §7: error 5 to other peers).
  static std::vector<char> errorPacket(int code);
  // The file name of an RRQ packet of `length` bytes, read no further than the packet.
  static bool getRequest(const char* inPkt, int length, std::string& filename);

  // True when the data is exhausted and the last block sent was full (or none was sent), so
  // an empty final block is owed.
  bool owesFinalBlock() const;
  const char* finalBlock(int& len);
  size_t unsentBytes() const { return buff.size() - readPos; }
  Stop lastStop() const { return mLastStop; }
  std::uint16_t getPktIndex() const { return pktIndex; }
  int getRetries() const { return retries; }

  const char* getFilePath() const { return filePath.c_str(); }
  bool hasFilePath() const { return !filePath.empty(); }
  void setFilePathLength(int length) { filePathLength = length; }
  void setFilePath(const char* path);
  short getErrorCode() const { return ecode; }
  void setErrorCode(short code);
  Data_Source getDataSource() const { return Data_Source_value; }
  void setDataSource(Data_Source source) { Data_Source_value = source; }
  bool getIsSkipEnvelope() const { return isSkipEnvelope; }
  void setIsSkipEnvelope(bool skip) { isSkipEnvelope = skip; }

  // Fixed-width image: source (4), error code (2), skip-envelope (1), path length (4), path,
  // data length (4), data; numbers in network order.
  SdlDataBuffer toDataBuffer() const;
  // Null when the image is short, or a length in it reaches past its end.
  static std::unique_ptr<TFTPTransfer> fromDataBuffer(const SdlDataBuffer& buffer);

  static const char* const TFTPErrMsgs[8];

 private:
  const char* buildData(int& len);

  char currPkt[kPacketSize] = {};
  char prevPkt[kPacketSize] = {};
  int currLen = 0;
  std::vector<char> buff;
  size_t readPos = 0;
  std::uint16_t pktIndex = 1;
  long remainingSize = 0;
  int retries = 0;
  bool blockSent = false;
  int lastDataBytes = 0;
  Data_Source Data_Source_value = BUFFER;
  std::string filePath;
  int filePathLength = 0;
  short ecode = 0;
  bool isSkipEnvelope = false;
  Stop mLastStop = Stop::None;
};
