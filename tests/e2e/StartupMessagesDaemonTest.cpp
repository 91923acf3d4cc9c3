// What the daemon says at start-up. A healthy start on the demo cluster (the seeds and
// tools/clustergen/demo.profile, as scripts/run makes it, names from the hosts file alone) writes
// no error-looking line that is no fault: no throttle or listen signal to an HTTP server that
// does not listen yet, no bind announced as an error, no key-load error in a cluster that is not
// secure and has no key, no line with "fail", "error" or "fatal" on the console or in the trace
// and no error-level line in the trace but those the table kAllowed lists with their reasons;
// and it serves the default files. A port another program holds (TCP 6970, UDP 69) is named on
// the console with the system's reason, and the daemon keeps trying: once the port is free it
// binds it, says so, and serves.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/DaemonHarness.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;

constexpr const char* kStarted = "Configuration thread started";
constexpr const char* kSample = "startup messages sample\n";

// The lines of `text` that contain every one of `parts`.
std::string linesWith(const std::string& text, std::initializer_list<std::string> parts) {
  std::istringstream in(text);
  std::string found;
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const std::string& part : parts) {
      all = all && line.find(part) != std::string::npos;
    }
    if (all) {
      found += line + "\n";
    }
  }
  return found;
}

// Where a line was written: the console (standard output and error, before the runtime runs)
// or the signal trace.
enum class Where { kConsole, kTrace };

// A line a healthy start of the demo still writes that looks like a fault, and why it may.
struct Allowed {
  Where where;
  const char* text;  // the line holds it
  const char* also;  // and this, when not null
  bool errorLevel;   // written at error level (else below it)
  const char* reason;
};

// clang-format off
constexpr Allowed kAllowed[] = {
    {Where::kConsole, "This is not an ERROR message. TFTP service being restarted. ITL file will be "
     "re-generated.", nullptr, true,
     "the restart note of every start, at error level so that every trace setting keeps it"},
    {Where::kConsole, "getHostUnicastIPv6(tftp-node1) failed to get address info error(-2)", nullptr,
     false, "the host has no IPv6 address (the resolver says so); the console shows every level"},
    {Where::kConsole, "Failed to load files", nullptr, false,
     "a fresh root has no scratch folder tftpcache to empty yet; the start makes it"},
    {Where::kTrace, "|SDL Router Services started. ThreadId: ", nullptr, true,
     "the runtime's start banner, an SdlError line so that every trace setting shows it"},
    {Where::kTrace, "|SDL Timer Services started. ThreadId: ", nullptr, true,
     "the runtime's start banner, an SdlError line so that every trace setting shows it"},
    {Where::kTrace, "Sign xml file Failed.", "DefaultFP", false,
     "no signing key in a cluster that is not secure: the default feature policy goes unsigned"},
    {Where::kTrace, "insertCacheWithITLFile - loadFile failed", nullptr, false,
     "no trust list on disk yet to put into the cache"},
    {Where::kTrace, "updateITLFile - prepare itlrecored list failed", nullptr, true,
     "the demo holds none of the node's certificates (README: signed files and trust lists), so "
     "no trust list can be made: a fault on a real node"},
    {Where::kTrace, "*** prepare_itlrecord_list,Zero records found.***", nullptr, true,
     "the same: no certificate to list"},
    {Where::kTrace, "loadFile - Unable to open file ", "/usr/local/vx/.security/", true,
     "the same: the node's certificate files are not there"},
    {Where::kTrace, "|Record set empty, No Devices found", nullptr, true,
     "every device of the demo is a phone, whose file is built on request: the start-up's build "
     "of the kept device files finds none, which the builder writes at error level"},
    {Where::kTrace, "|BuildStat - Statistics of a configuration file build.", nullptr, true,
     "an alarm (the build's statistics): alarms reach the trace at every level"},
};
// clang-format on

bool holds(const std::string& line, const Allowed& allowed) {
  return line.find(allowed.text) != std::string::npos &&
         (allowed.also == nullptr || line.find(allowed.also) != std::string::npos);
}

bool anyLineHolds(const std::string& text, const Allowed& allowed) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (holds(line, allowed)) {
      return true;
    }
  }
  return false;
}

// The lines of `text` (written at `where`) that `suspect` picks and no entry of kAllowed for
// `where` (and, with `errorLevelOnly`, at error level) explains.
template <class Suspect>
std::string unexplained(const std::string& text, Where where, bool errorLevelOnly,
                        Suspect suspect) {
  std::istringstream in(text);
  std::string found;
  for (std::string line; std::getline(in, line);) {
    const bool explained = std::any_of(std::begin(kAllowed), std::end(kAllowed), [&](auto& a) {
      return a.where == where && (a.errorLevel || !errorLevelOnly) && holds(line, a);
    });
    if (suspect(line) && !explained) {
      found += line + "\n";
    }
  }
  return found;
}

bool looksLikeAFault(const std::string& line) {
  std::string lower = line;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* word : {"fail", "error", "fatal"}) {
    if (lower.find(word) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// An application line or a runtime error line of the signal trace (its type column).
bool isApplicationOrErrorLine(const std::string& line) {
  return line.find("|AppInfo  |") != std::string::npos ||
         line.find("|SdlError |") != std::string::npos;
}

// The default files every model and gateway without a file of its own fetches: the XML default
// built on request, and the legacy defaults of phones and of analog and digital access gateways,
// built at start-up from the server group flagged as the default one.
constexpr const char* kLegacyDefaults[] = {"KXPDefault.cnf", "KXADefault.cnf", "KXDDefault.cnf"};

struct BusyPort {
  int type;  // SOCK_STREAM or SOCK_DGRAM
  int port;
  const char* what;  // as the console names the port
  const char* url;   // a fetch that needs the port
};

class StartupMessagesDaemonTest : public ::testing::Test {
 protected:
  // Prepares the root with a sample file to fetch; "" on success, else why the test skips.
  std::string prepare() {
    if (std::string failed = harness.prepare(); !failed.empty()) {
      return failed;
    }
    const auto sample = harness.root() / "usr/local/vx/tftp/sample.txt";
    std::ofstream(sample) << kSample;
    EXPECT_EQ(std::system(("chown qtftp:qtftp " + sample.string()).c_str()), 0);
    return "";
  }
  // As prepare, on the demo cluster, with the namespace's names from its hosts file alone (as
  // scripts/run has them: the namespace reaches no name server) and `sql` run after the cluster.
  std::string prepareDemo(const std::string& sql = "") {
    if (std::string failed = prepare(); !failed.empty()) {
      return failed;
    }
    const auto nsswitch = harness.root() / "tmp/nsswitch.conf";
    const std::string hostsOnly =
        "sed 's/^hosts:.*/hosts: files/' /etc/nsswitch.conf > " + nsswitch.string();
    if (std::system(hostsOnly.c_str()) != 0 ||
        ::mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
      return "cannot give the namespace its own name settings";
    }
    if (!harness.loadDemoCluster(20, sql)) {
      return "cannot load the demo cluster";
    }
    return "";
  }
  std::string console() const { return DaemonHarness::readAll(harness.outputPath()); }
  // The signal trace and the application trace's own file.
  std::string traces() const {
    std::string all;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             harness.root() / "var/log/active/vx/trace/qtftp", ignored)) {
      if (entry.is_regular_file() && entry.path().extension() == ".txt") {
        all += DaemonHarness::readAll(entry.path());
      }
    }
    return all;
  }
  // Fetches url (curl), retried (bounded) while the daemon starts or answers busy.
  bool fetches(const std::string& url) {
    const auto out = harness.root() / "tmp/fetched";
    return qtftp::test::waitUntil(
        [&] {
          std::filesystem::remove(out);
          const int status = std::system(
              ("timeout 20 curl -sSf --max-time 5 -o " + out.string() + " " + url + " 2>/dev/null")
                  .c_str());
          return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                 DaemonHarness::readAll(out) == kSample;
        },
        60s);
  }

  void busyPortIsNamedAndBoundOnceFree(const BusyPort& busy);

  DaemonHarness harness;
};

TEST_F(StartupMessagesDaemonTest, AHealthyStartWritesNoErrorLookingLines) {
  if (const std::string failed = prepareDemo(); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.waitFor(kStarted)) << harness.collect();
  ASSERT_TRUE(fetches("http://10.9.0.1:6970/sample.txt")) << harness.collect();
  ASSERT_TRUE(fetches("tftp://10.9.0.1/sample.txt")) << harness.collect();

  // The default files are served, and list the default group's servers, this node's first.
  const std::string xmlDefault = harness.fetch("tftp://10.9.0.1/XMLDefault.cnf.xml");
  const auto first = xmlDefault.find("<name>tftp-node1</name>");
  EXPECT_NE(first, std::string::npos) << xmlDefault;
  EXPECT_NE(xmlDefault.find("<tftpDefault>true</tftpDefault>"), std::string::npos) << xmlDefault;
  EXPECT_NE(xmlDefault.find("<name>tftp-node2</name>", first), std::string::npos) << xmlDefault;
  for (const char* name : kLegacyDefaults) {
    SCOPED_TRACE(name);
    const std::string file = harness.fetch(std::string("tftp://10.9.0.1/") + name);
    EXPECT_NE(file.find(std::string("tftp-node1\0tftp-node2\0", 22)), std::string::npos) << file;
  }

  // Nothing that looks like a fault but what kAllowed explains.
  EXPECT_EQ(unexplained(console(), Where::kConsole, false, looksLikeAFault), "");
  EXPECT_EQ(unexplained(traces(), Where::kTrace, false, looksLikeAFault), "");

  const std::string all = harness.collect();
  for (const char* line :
       {"Send the ThrottleStateReq signal", "Send the ListenStateReq signal",
        "error loading Tftp Private Key file", "error loading ITLRecovery Private Key file",
        "error creating RSASign object", "can't sign", "Cannot bind"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(linesWith(all, {line}), "");
  }
  // The listener announces the address it binds as an event, not as an error.
  EXPECT_EQ(linesWith(all, {"NetError", "binding socket"}), "");
  // What the missing key means, at its own level and wording.
  EXPECT_NE(linesWith(all, {"No TFTP signing key", "in a cluster that is not secure"}), "") << all;
}

// With the trace set to errors only, what reaches the trace is what a start writes at error
// level: the lines kAllowed explains as error-level ones, and nothing else.
TEST_F(StartupMessagesDaemonTest, AHealthyStartTracesNoErrorLevelLineButTheExplainedOnes) {
  const std::string errorsOnly =
      "UPDATE processnodeservice SET tracelevel = 1 WHERE pkid = "
      "'7c0f4f5e-1d2a-4b7e-8f00-000000000001';";
  if (const std::string failed = prepareDemo(errorsOnly); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  ASSERT_TRUE(harness.start());
  // TFTP listens once the start-up's full build and trust-list update are over.
  ASSERT_TRUE(fetches("tftp://10.9.0.1/sample.txt")) << harness.collect();
  ASSERT_FALSE(harness.fetch("tftp://10.9.0.1/XMLDefault.cnf.xml").empty());
  const std::string trace = traces();
  // The setting holds: no line below error level (the start writes many), and the table's levels
  // are those the lines are written at.
  EXPECT_EQ(trace.find(kStarted), std::string::npos);
  for (const Allowed& allowed : kAllowed) {
    if (allowed.where == Where::kTrace) {
      SCOPED_TRACE(allowed.text);
      EXPECT_EQ(anyLineHolds(trace, allowed), allowed.errorLevel);
    }
  }
  // What is at error level is explained.
  EXPECT_EQ(unexplained(trace, Where::kTrace, true, isApplicationOrErrorLine), "");
}

// Another program holds the port on every address before the daemon starts: the console names
// the port and the system's reason, once for that reason; once the port is free the daemon binds
// it on its next try, says so, and serves.
void StartupMessagesDaemonTest::busyPortIsNamedAndBoundOnceFree(const BusyPort& busy) {
  // Not inherited by the daemon: only this process holds the port.
  const int holder = ::socket(AF_INET, busy.type | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(static_cast<std::uint16_t>(busy.port));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  if (busy.type == SOCK_STREAM) {
    ASSERT_EQ(::listen(holder, 4), 0);
  }
  ASSERT_TRUE(harness.start());

  const std::string cannot = "Cannot bind " + std::string(busy.what) + " on ";
  const std::string reason = ": Address already in use (errno 98); retrying every ";
  ASSERT_TRUE(qtftp::test::waitUntil(
      [&] {
        return !linesWith(console(), {cannot, reason}).empty();
      },
      90s))
      << console();
  // The trace says it too.
  EXPECT_NE(linesWith(harness.collect(), {cannot, reason}), "");

  ::close(holder);
  const std::string bound = std::string(busy.what) + " bound on ";
  ASSERT_TRUE(qtftp::test::waitUntil(
      [&] {
        return !linesWith(console(), {bound, "failed attempt(s)"}).empty();
      },
      90s))
      << harness.collect();
  EXPECT_TRUE(fetches(busy.url)) << harness.collect();
  // However often it was tried, the console said it once for the one reason.
  const std::string said = linesWith(console(), {cannot});
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

// Plain tests, not parameterised ones: the slow label names the TFTP one
// (tests/e2e/SlowTests.cmake).
TEST_F(StartupMessagesDaemonTest, ABusyHttpPortIsNamedOnTheConsoleAndBoundOnceFree) {
  if (const std::string failed = prepare(); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  busyPortIsNamedAndBoundOnceFree(
      {SOCK_STREAM, 6970, "TCP port 6970 (HTTP)", "http://10.9.0.1:6970/sample.txt"});
}

TEST_F(StartupMessagesDaemonTest, ABusyTftpPortIsNamedOnTheConsoleAndBoundOnceFree) {
  if (const std::string failed = prepare(); !failed.empty()) {
    GTEST_SKIP() << failed;
  }
  busyPortIsNamedAndBoundOnceFree(
      {SOCK_DGRAM, 69, "UDP port 69 (TFTP)", "tftp://10.9.0.1/sample.txt"});
}

}  // namespace
