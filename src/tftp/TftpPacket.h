// The TFTP wire format this server speaks: read requests in, DATA and ERROR out, ACKs in. Pure
// functions over byte buffers, used by the engine (TFTPEngine) and by tests; any thread. Nothing
// here trusts a received datagram: short, oversize or unterminated packets decode to something
// the caller refuses, never to an assertion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tftp {

inline constexpr std::size_t kSegmentSize = 512;              // data bytes per DATA block
inline constexpr std::size_t kPacketSize = kSegmentSize + 4;  // receive buffer of a request
inline constexpr std::size_t kMaxFileName = 259;              // characters kept of a requested name
inline constexpr std::size_t kMaxAcceptedName = 254;  // longest name a read request may carry
inline constexpr std::size_t kMaxMode = 15;           // characters kept of the mode
inline constexpr std::size_t kMaxSystemErrorText = 259;
inline constexpr int kSystemErrorBase = 100;  // error arguments from here on carry errno + 100

enum Opcode : int { RRQ = 1, WRQ = 2, DATA = 3, ACK = 4, ERROR = 5 };

enum ErrorCode : int {
  kUndefined = 0,
  kFileNotFound = 1,
  kAccessViolation = 2,
  kServerBusy = 3,
  kIllegalOperation = 4,
  kUnknownTransferId = 5,
  kFileExists = 6,
  kNoSuchUser = 7,
};

// The text of a protocol error code 0-7 ("File not found", ...); "" for any other code.
[[nodiscard]] const char* errorText(int code);

// One request datagram taken apart. opcode is 0 when the datagram is shorter than 2 bytes.
struct ReceivedRequest {
  int opcode = 0;
  std::string fileName;  // rewritten (rewriteRequestedName), backslashes made slashes
  std::string mode;      // as received, at most kMaxMode characters
};

// Decodes a request datagram (at most kPacketSize bytes are looked at). A name or mode without
// its NUL ends at the end of the datagram.
[[nodiscard]] ReceivedRequest parseRequest(std::span<const char> datagram);

// The path fix-ups phones need: a name holding "/AXG" ("/axg") starts at "AXG" ("axg"), and the
// dial-rule files asked for below "VDPC/" or "VDPC\" lose that prefix.
[[nodiscard]] std::string rewriteRequestedName(std::string name);

// True when the request is a read request this server serves: opcode 1, a name of 1 to 254
// characters that does not end with "/".
[[nodiscard]] bool isAcceptableReadRequest(const ReceivedRequest& request);

// The ERROR datagram for an error argument: codes 0-7 with their text; kSystemErrorBase + errno
// as code 0 with the system's text for errno, cut to kMaxSystemErrorText characters.
[[nodiscard]] std::vector<char> buildErrorPacket(int errorArgument);

// Writes opcode 3 and the block number into the first 4 bytes of a DATA packet.
void writeDataHeader(char* packet, std::uint16_t block);

// Reads a 16-bit big-endian number.
[[nodiscard]] std::uint16_t readNumber(const char* bytes);

}  // namespace tftp
