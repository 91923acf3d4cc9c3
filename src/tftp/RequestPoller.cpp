// The listen thread's poll over its listening sockets.
#include "tftp/RequestPoller.h"

#include "platform/trace/SDITrace.h"

#include <unistd.h>

#include <cerrno>

namespace tftp {

PollInfo RequestPoller::nullPollInfo;

// Closed sockets are skipped and packed to the front, so a result index need not match the index
// in socks; sockets past kMaxSockets are dropped.
RequestPoller::RequestPoller(const int* socks, int numSocks, int wakeFd) {
  for (int i = 0; i < numSocks && i < kMaxSockets; ++i) {
    if (socks[i] < 0) {
      continue;
    }
    m_pollResults[m_pollSize].listenSock = socks[i];
    m_fds[m_pollSize] = {socks[i], POLLIN, 0};
    m_fdsStr += (m_fdsStr.empty() ? "" : ", ") + std::to_string(socks[i]);
    ++m_pollSize;
  }
  // The wake-up descriptor sits right after the last kept socket and gets no PollInfo of its own.
  m_fds[m_pollSize] = {wakeFd, POLLIN, 0};
}

REQ_POLL_STATUS RequestPoller::pollForRequest(int timeout) {
  for (int i = 0; i < m_pollSize; ++i) {
    m_pollResults[i].pollStatus = REQ_POLL_NO_STATUS;
  }
  // The count adds one for the wake-up descriptor; the timeout is in seconds and poll takes
  // milliseconds.
  const int rc = ::poll(m_fds, static_cast<nfds_t>(m_pollSize + 1), timeout * 1000);
  if (rc < 0) {
    tracef(SDI_TFTP_SERVE | SDI_LEVEL_ERROR, "RequestPoller::pollForRequest(%d), fds(%s) error(%d)",
           timeout, m_fdsStr.c_str(), errno);
    for (int i = 0; i < m_pollSize; ++i) {
      m_pollResults[i].pollStatus = REQ_POLL_ERROR;
    }
    return REQ_POLL_ERROR;
  }
  if (rc == 0) {
    return REQ_POLL_TIMEDOUT;
  }
  REQ_POLL_STATUS last = REQ_POLL_NO_STATUS;
  for (int i = 0; i < m_pollSize; ++i) {
    const short revents = m_fds[i].revents;
    // POLLIN is checked first, so a socket that is readable and in error counts as ready.
    if ((revents & POLLIN) != 0) {
      last = m_pollResults[i].pollStatus = REQ_POLL_READY;
    } else if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      last = m_pollResults[i].pollStatus = REQ_POLL_EXCEPTION;
    }
  }
  return last;
}

// An out-of-range index gets the shared dummy, reset on each call.
PollInfo* RequestPoller::getPollResult(int i) {
  if (i < 0 || i >= m_pollSize) {
    nullPollInfo = PollInfo{};
    return &nullPollInfo;
  }
  return &m_pollResults[i];
}

bool RequestPoller::incrementErrorCount(int i) {
  PollInfo* info = getPollResult(i);
  // On the dummy the count restarts at 1, so this returns false.
  return ++info->errCount >= kMaxErrors;
}

}  // namespace tftp
