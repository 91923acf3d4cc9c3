// The load client of the TFTP benchmark: many concurrent read transfers, each on its own
// non-blocking UDP socket, spread over a few client threads ("lanes") that each drive their
// share of the transfers through an epoll set of their own. Each transfer asks for the file
// without options (512-byte blocks), ACKs every block, and is replaced by a new one when it
// ends, until the run's time is up; then the transfers in flight are let finish.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace tftp::bench {

struct LoadResult {
  long completed = 0;  // whole files received, size checked
  long refused = 0;    // answered with ERROR 3 (busy)
  long failed = 0;     // any other ERROR, a wrong size, or silence after the client's retries
  long resent = 0;     // packets sent again after 5 s of silence (a lost request or block)
  double seconds = 0;  // from the first request until the last transfer ended
  double clientCpuSeconds = 0;    // all lanes together
  double busiestLaneSeconds = 0;  // CPU of the lane that used the most: near `seconds` means
                                  // the client, not the server, set the pace
  int lanes = 0;
};

class TftpLoadClient {
 public:
  TftpLoadClient(const sockaddr_in& server, std::string fileName, std::size_t fileSize);
  // Keeps `concurrency` transfers running for `duration`, then drains them.
  LoadResult run(int concurrency, std::chrono::milliseconds duration);

 private:
  class Lane;

  const sockaddr_in m_server;
  const std::string m_request;
  const std::size_t m_fileSize;
};

}  // namespace tftp::bench
