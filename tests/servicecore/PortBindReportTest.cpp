// The console lines of a port that cannot be bound: the first failure with the port, service,
// address and the system's reason, nothing more while the reason stays, a line when the reason
// changes, one when the port is bound at last, and nothing for a bind that never failed.
#include "servicecore/PortBindReport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

namespace {

std::string console(const std::function<void()>& step) {
  testing::internal::CaptureStderr();
  step();
  return testing::internal::GetCapturedStderr();
}

TEST(PortBindReportTest, ConsoleNamesThePortAndReasonOnceUntilItChangesOrTheBindSucceeds) {
  PortBindReport report("TCP", 6970, "HTTP", 10);
  EXPECT_EQ(console([&] { report.bound("0.0.0.0"); }), "") << "no failure, nothing to say";

  const std::string busy =
      "Cannot bind TCP port 6970 (HTTP) on 0.0.0.0: Address already in use (errno 98); retrying "
      "every 10 s\n";
  EXPECT_EQ(console([&] { report.failed("0.0.0.0", EADDRINUSE); }), busy);
  EXPECT_EQ(console([&] { report.failed("0.0.0.0", EADDRINUSE); }), "");
  EXPECT_EQ(console([&] { report.failed("0.0.0.0", EACCES); }),
            "Cannot bind TCP port 6970 (HTTP) on 0.0.0.0: Permission denied (errno 13); retrying "
            "every 10 s\n");
  EXPECT_EQ(console([&] { report.bound("0.0.0.0"); }),
            "TCP port 6970 (HTTP) bound on 0.0.0.0 after 3 failed attempt(s)\n");

  // After a bind the count starts again, and the same reason is news again.
  EXPECT_EQ(console([&] { report.failed("0.0.0.0", EADDRINUSE); }), busy);
}

TEST(PortBindReportTest, AFailureWithoutAReasonStillReachesTheConsole) {
  PortBindReport report("UDP", 69, "TFTP", 30);
  EXPECT_EQ(report.failureText("10.9.0.1", 0),
            "Cannot bind UDP port 69 (TFTP) on 10.9.0.1: reason not reported (errno 0); retrying "
            "every 30 s");
  EXPECT_EQ(console([&] { report.failed("10.9.0.1", 0); }),
            report.failureText("10.9.0.1", 0) + "\n");
}

}  // namespace
