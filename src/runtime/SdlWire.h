// Fixed-width field encoders of the marshalled image, shared by SdlSignal's and SdlStream's
// field encoders. Integers travel in host byte order with the widths of the 32-bit image (long
// as 4 bytes); lengths read from a stream are bounded by the bytes the stream still holds.
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

namespace sdl_wire {

template <class Wire, class T>
void put(std::ostringstream& out, T value) {
  Wire wire = static_cast<Wire>(value);
  out.write(reinterpret_cast<const char*>(&wire), sizeof wire);
}

// A stream that runs short leaves `value` unchanged and the stream failed.
template <class Wire, class T>
void get(std::istringstream& in, T& value) {
  Wire wire;
  if (in.read(reinterpret_cast<char*>(&wire), sizeof wire)) {
    value = static_cast<T>(wire);
  }
}

// Bytes still readable from the stream.
inline std::streamsize remaining(std::istringstream& in) {
  if (!in) {
    return 0;
  }
  std::streamsize n = in.rdbuf()->in_avail();
  return n < 0 ? 0 : n;
}

inline void putString(std::ostringstream& out, const std::string& value) {
  put<std::uint32_t>(out, value.size());
  out.write(value.data(), static_cast<std::streamsize>(value.size()));
}

// The text up to the first NUL of the bytes read. A length beyond the stream's remaining bytes
// fails the stream and yields the empty string.
inline void getString(std::istringstream& in, std::string& value) {
  std::uint32_t length = 0;
  if (!in.read(reinterpret_cast<char*>(&length), sizeof length)) {
    return;
  }
  if (static_cast<std::streamsize>(length) > remaining(in)) {
    value.clear();
    in.setstate(std::ios::failbit);
    return;
  }
  std::string bytes(length, '\0');
  in.read(bytes.data(), length);
  value.assign(bytes.c_str());
}

}  // namespace sdl_wire
