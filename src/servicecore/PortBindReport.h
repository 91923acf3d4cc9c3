// What the operator sees when a listening port cannot be bound (another program holds it, or the
// address is gone): a console line (standard error) and an error trace that name the port, its
// transport and service, the address and the system's reason. The console gets the first
// failure, a change of reason and the bind that finally succeeds; the trace gets every attempt.
// The TFTP server (UDP 69, configuration thread) and the HTTP server (TCP 6970, runtime router
// thread) each keep one; an object is used by one thread at a time.
#pragma once

#include <string>

class PortBindReport {
 public:
  // transport "UDP" or "TCP"; service "TFTP" or "HTTP"; retrySeconds: how often the owner
  // tries again.
  PortBindReport(const char* transport, unsigned port, const char* service, unsigned retrySeconds)
      : m_transport(transport), m_port(port), m_service(service), m_retrySeconds(retrySeconds) {}

  // A bind of `address` failed with the system error `error` (errno).
  void failed(const std::string& address, int error);
  // `address` is bound; said on the console too when failures were reported before.
  void bound(const std::string& address);

  // The line of a failure: "Cannot bind UDP port 69 (TFTP) on 0.0.0.0: Address already in use
  // (errno 98); retrying every 30 s".
  std::string failureText(const std::string& address, int error) const;

 private:
  // Constant after construction.
  const char* const m_transport;
  const unsigned m_port;
  const char* const m_service;
  const unsigned m_retrySeconds;

  static constexpr int kNone = -1;
  int m_reportedError = kNone;  // the reason last written to the console since a bind
  unsigned m_failures = 0;      // failed attempts since the last bind
};
