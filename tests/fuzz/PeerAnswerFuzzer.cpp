// libFuzzer target for the reading of a peer cluster's answers (HttpMsg): the input is cut into
// reads as a peer's bytes may arrive (each read's length taken from the input), fed to one
// exchange after another, and each step is checked: a body never exceeds what the header
// announced, and the next read is always one the client may ask for. Built only with
// -DQTFTP_FUZZ=ON and clang; single-threaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "cluster/HttpMsg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HttpMsg msg(nullptr, SdlProcessId());
  msg.startAnswer(size % 2 == 0 ? HttpMsg::kMaxContentLength : HttpMsg::kMaxVersionLength);
  std::uint64_t body = 0;
  std::size_t at = 0;
  while (at < size) {
    // One length byte, then up to that many bytes times 64 as one read.
    const std::size_t want = (static_cast<std::size_t>(data[at]) + 1) * 64;
    ++at;
    const std::size_t count = want < size - at ? want : size - at;
    const HttpMsg::Progress progress = msg.receive(reinterpret_cast<const char*>(data + at), count);
    at += count;
    body += progress.body.size();
    if (progress.failed) {
      msg.startAnswer();
      body = 0;
      continue;
    }
    if (progress.complete) {
      body = 0;
      msg.startAnswer();
      continue;
    }
    if (msg.headerReceived() && body > static_cast<std::uint64_t>(msg.contentLength())) {
      std::abort();
    }
    if (progress.nextReadBytes <= 0 || progress.nextReadBytes > HttpMsg::kPieceBytes) {
      std::abort();
    }
  }
  return 0;
}
