// libFuzzer target for the envelope header reader that serving uses to strip a signed file's
// envelope: any bytes as a file may hold them give either no header or a header length within
// the file. Built only with -DQTFTP_FUZZ=ON and clang; single-threaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "servicecore/FileSigning.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto header = envelopeHeaderLength(std::span<const unsigned char>(data, size));
  if (header && size >= 10 && *header != ((std::size_t{data[8]} << 8) | data[9])) {
    std::abort();
  }
  if (!header && size >= 10) {
    std::abort();
  }
  if (header && *header <= size) {
    // The content after the envelope, as a response would send it.
    volatile std::uint8_t sink = 0;
    for (std::size_t i = *header; i < size; ++i) {
      sink = sink ^ data[i];
    }
    static_cast<void>(sink);
  }
  return 0;
}
