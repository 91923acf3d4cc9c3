// The messages of the link between runtime nodes: an 8-byte header (total size, type) and the
// poll, connection-attempt, version and signal bodies. Every integer is a fixed 32-bit field
// in network byte order, so nodes of any byte order and word size read each other. Stateless;
// any thread.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>

enum MsgType : std::int32_t {
  NotValid = 0,
  PollReq = 1,
  PollRsp = 2,
  SdlSig = 3,
  ConnectionAttempt = 4,
  VersionInfo = 5,
  MaxMsgType = 6
};

struct MsgHeader {
  std::int32_t totalSize = 0;
  std::int32_t msgType = NotValid;
};

namespace sdl_link {

inline constexpr int kHeaderSize = 8;
inline constexpr int kMaxMessage = 50000;
inline constexpr int kMaxBody = kMaxMessage - 1;  // 49999
inline constexpr int kMaxSignalImage = 49992;
inline constexpr int kVersionField = 256;

inline void put32(std::string& out, std::uint32_t value) {
  const std::uint32_t net = htonl(value);
  out.append(reinterpret_cast<const char*>(&net), 4);
}

// Reads a 32-bit field at `pos`; false when it lies past `size`.
inline bool get32(const char* data, size_t size, size_t& pos, std::uint32_t& value) {
  if (data == nullptr || pos > size || size - pos < 4) {
    return false;
  }
  std::uint32_t net = 0;
  std::memcpy(&net, data + pos, 4);
  value = ntohl(net);
  pos += 4;
  return true;
}

inline bool readHeader(const char* data, size_t size, MsgHeader& header) {
  size_t pos = 0;
  std::uint32_t total = 0;
  std::uint32_t type = 0;
  if (!get32(data, size, pos, total) || !get32(data, size, pos, type)) {
    return false;
  }
  header.totalSize = static_cast<std::int32_t>(total);
  header.msgType = static_cast<std::int32_t>(type);
  return true;
}

// A poll request or response, or a connection attempt: header and the sender's ids.
inline std::string idMessage(MsgType type, std::uint32_t node, std::uint32_t app) {
  std::string out;
  put32(out, 16);
  put32(out, static_cast<std::uint32_t>(type));
  put32(out, node);
  put32(out, app);
  return out;
}

inline std::string versionMessage(std::uint32_t node, std::uint32_t app, const std::string& version,
                                  const std::string& protocol) {
  std::string out = idMessage(VersionInfo, node, app);
  out.replace(0, 4, std::string(4, '\0'));
  const std::uint32_t total = htonl(kHeaderSize + 8 + 2 * kVersionField);
  std::memcpy(out.data(), &total, 4);
  for (const std::string* text : {&version, &protocol}) {
    std::string field = text->substr(0, kVersionField - 1);
    field.resize(kVersionField, '\0');
    out += field;
  }
  return out;
}

}  // namespace sdl_link
