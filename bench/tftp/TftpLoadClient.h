// The load client of the TFTP benchmark: many concurrent read transfers from one thread, each on
// its own non-blocking UDP socket, driven by one epoll set. Each transfer asks for the file
// without options (512-byte blocks), ACKs every block, and is replaced by a new one when it
// ends, until the run's time is up; then the transfers in flight are let finish.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tftp::bench {

struct LoadResult {
  long completed = 0;  // whole files received, size checked
  long refused = 0;    // answered with ERROR 3 (busy)
  long failed = 0;     // any other ERROR, a wrong size, or silence after the client's retries
  double seconds = 0;  // from the first request until the last transfer ended
  double clientCpuSeconds = 0;
};

class TftpLoadClient {
 public:
  TftpLoadClient(const sockaddr_in& server, std::string fileName, std::size_t fileSize);
  // Keeps `concurrency` transfers running for `duration`, then drains them.
  LoadResult run(int concurrency, std::chrono::milliseconds duration);

 private:
  struct Transfer;
  bool begin(Transfer& t);
  void receive(Transfer& t, LoadResult& result, bool starting);
  void checkSilence(Transfer& t, LoadResult& result, bool starting);
  void end(Transfer& t, bool starting);
  bool sendLast(Transfer& t);

  sockaddr_in m_server;
  std::string m_request;
  std::size_t m_fileSize;
  int m_epoll = -1;
};

}  // namespace tftp::bench
