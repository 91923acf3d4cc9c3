// One pass of the TFTP listen thread's wait: polls the open listening sockets (at most two) and
// a wake-up descriptor, and keeps each socket's receive-error count. Listen thread only.
#pragma once

#include <poll.h>

#include <string>

namespace tftp {

enum REQ_POLL_STATUS : int {
  REQ_POLL_NO_STATUS = 0,
  REQ_POLL_READY = 1,
  REQ_POLL_ERROR = 2,
  REQ_POLL_EXCEPTION = 3,
  REQ_POLL_TIMEDOUT = 4,
};

struct PollInfo {
  int listenSock = -1;
  REQ_POLL_STATUS pollStatus = REQ_POLL_NO_STATUS;
  int errCount = 0;   // receive errors in a row
  int lastError = 0;  // errno of the last receive error alarmed
};

class RequestPoller {
 public:
  static constexpr int kMaxSockets = 2;
  static constexpr int kMaxErrors = 5;

  // socks: the listening sockets (-1 = closed, left out); wakeFd: readable when the thread
  // must stop waiting.
  RequestPoller(const int* socks, int numSocks, int wakeFd);

  // Waits up to timeout seconds; the status of the last socket marked, REQ_POLL_TIMEDOUT when
  // nothing happened. A wake-up leaves every socket at REQ_POLL_NO_STATUS.
  REQ_POLL_STATUS pollForRequest(int timeout);
  [[nodiscard]] int size() const { return m_pollSize; }
  [[nodiscard]] PollInfo* getPollResult(int i);
  // One more receive error on socket i; true (the socket is closed) at the fifth in a row.
  bool incrementErrorCount(int i);

 private:
  int m_pollSize = 0;
  std::string m_fdsStr;
  PollInfo m_pollResults[kMaxSockets];
  pollfd m_fds[kMaxSockets + 1] = {};
  static PollInfo nullPollInfo;
};

}  // namespace tftp
