// The console and trace lines of a listening port that cannot be bound (see the header). Runs on
// the thread of the server that owns the report.
#include "servicecore/PortBindReport.h"

#include <cstdio>
#include <cstring>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT;

void toConsole(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

std::string PortBindReport::failureText(const std::string& address, int error) const {
  char text[512];
  std::snprintf(text, sizeof text,
                "Cannot bind %s port %u (%s) on %s: %s (errno %d); retrying every %u s",
                m_transport, m_port, m_service, address.c_str(),
                error != 0 ? std::strerror(error) : "reason not reported", error, m_retrySeconds);
  return text;
}

void PortBindReport::failed(const std::string& address, int error) {
  ++m_failures;
  const std::string line = failureText(address, error);
  tracef(kError, "%s", line.c_str());
  // A port held for hours would otherwise write a console line at every attempt.
  if (error != m_reportedError) {
    toConsole(line);
    m_reportedError = error;
  }
}

void PortBindReport::bound(const std::string& address) {
  if (m_failures == 0) {
    return;
  }
  char text[256];
  std::snprintf(text, sizeof text, "%s port %u (%s) bound on %s after %u failed attempt(s)",
                m_transport, m_port, m_service, address.c_str(), m_failures);
  tracef(kSignificant, "%s", text);
  toConsole(text);
  m_failures = 0;
  m_reportedError = kNone;
}
