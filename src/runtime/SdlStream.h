// The addressed frame of one signal, as it travels between runtime nodes: "(", the type name,
// the destination's and sender's names, the signal's marshalled image, ")". The receiver builds
// the class by name and resolves the addresses in its own numbering. Stateless; any thread.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "runtime/SdlTypes.h"

class SdlSignal;

class SdlStream {
 public:
  static void insert(std::ostringstream& out, const SdlSignal* signal);
  // Reads one frame; on success stores a new signal (owned by the caller) through `signal`.
  static void extract(std::istringstream& in, SdlSignal** signal);
  static void errorTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

  // Field encoders (host byte order, fixed widths as in SdlSignal).
  static void insert(std::ostringstream& out, std::uint32_t value);
  static void insert(std::ostringstream& out, const std::string& value);
  static void extract(std::istringstream& in, std::uint32_t& value);
  static void extract(std::istringstream& in, std::string& value);

  // Longest type or process name a frame may carry.
  static constexpr std::uint32_t kMaxNameLength = 254;
};
