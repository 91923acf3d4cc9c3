// The TFTP wire format: request decoding, the requested-name fix-ups, ERROR and DATA packet
// building. Pure functions; any thread.
#include "tftp/TftpPacket.h"

#include <algorithm>
#include <cstring>

namespace tftp {
namespace {

constexpr const char* kErrmsgs[] = {
    "Undefined error code",   "File not found",
    "Access violation",       "processing allocation exceeded, try again later",
    "Illegal TFTP operation", "Unknown transfer ID",
    "File already exists",    "No such user",
};

// The NUL-terminated string starting at offset, or the rest of the datagram when the NUL is
// missing; *next is the offset after the NUL.
std::string takeString(std::span<const char> bytes, std::size_t offset, std::size_t* next) {
  if (offset >= bytes.size()) {
    *next = bytes.size();
    return {};
  }
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto nul = std::find(begin, bytes.end(), '\0');
  *next = static_cast<std::size_t>(nul - bytes.begin()) + 1;
  return std::string(begin, nul);
}

// Cuts name to begin at the first occurrence of tail when name contains any of the markers.
bool cutAt(std::string& name, std::initializer_list<const char*> markers, const char* tail) {
  for (const char* marker : markers) {
    if (name.find(marker) != std::string::npos) {
      name.erase(0, name.find(tail));
      return true;
    }
  }
  return false;
}

std::string systemErrorText(int error) {
  char buf[512] = {};
  // The GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(error, buf, sizeof buf);
  return std::string(text ? text : "").substr(0, kMaxSystemErrorText);
}

}  // namespace

const char* errorText(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(kErrmsgs))) {
    return "";
  }
  return kErrmsgs[code];
}

std::string rewriteRequestedName(std::string name) {
  if (!cutAt(name, {"/AXG"}, "AXG")) {
    cutAt(name, {"/axg"}, "axg");
  }
  cutAt(name, {"VDPC\\AppDialRules", "VDPC/AppDialRules"}, "AppDialRules");
  cutAt(name, {"VDPC\\DirLookupDialRules", "VDPC/DirLookupDialRules"}, "DirLookupDialRules");
  return name;
}

ReceivedRequest parseRequest(std::span<const char> datagram) {
  const auto bytes = datagram.first(std::min(datagram.size(), kPacketSize));
  ReceivedRequest request;
  if (bytes.size() < 2) {
    return request;
  }
  request.opcode = readNumber(bytes.data());
  std::size_t next = 0;
  std::string name = rewriteRequestedName(takeString(bytes, 2, &next));
  name.resize(std::min(name.size(), kMaxFileName));
  std::replace(name.begin(), name.end(), '\\', '/');
  request.fileName = std::move(name);
  request.mode = takeString(bytes, next, &next).substr(0, kMaxMode);
  return request;
}

bool isAcceptableReadRequest(const ReceivedRequest& request) {
  const auto& name = request.fileName;
  return request.opcode == RRQ && !name.empty() && name.size() <= kMaxAcceptedName &&
         name.back() != '/';
}

std::vector<char> buildErrorPacket(int errorArgument) {
  int code = kUndefined;
  std::string text;
  if (errorArgument >= kSystemErrorBase) {
    text = systemErrorText(errorArgument - kSystemErrorBase);
  } else if (errorArgument >= 0 && errorArgument < static_cast<int>(std::size(kErrmsgs))) {
    code = errorArgument;
    text = kErrmsgs[code];
  } else {
    text = kErrmsgs[kUndefined];
  }
  std::vector<char> packet(text.size() + 5, '\0');
  packet[1] = static_cast<char>(ERROR);
  packet[2] = static_cast<char>((code >> 8) & 0xff);
  packet[3] = static_cast<char>(code & 0xff);
  std::memcpy(packet.data() + 4, text.data(), text.size());
  return packet;
}

void writeDataHeader(char* packet, std::uint16_t block) {
  packet[0] = 0;
  packet[1] = static_cast<char>(DATA);
  packet[2] = static_cast<char>(block >> 8);
  packet[3] = static_cast<char>(block & 0xff);
}

std::uint16_t readNumber(const char* bytes) {
  const auto hi = static_cast<unsigned char>(bytes[0]);
  const auto lo = static_cast<unsigned char>(bytes[1]);
  return static_cast<std::uint16_t>((hi << 8) | lo);
}

}  // namespace tftp
