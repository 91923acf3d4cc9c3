// The remote syslog monitor against real servers in a private network namespace: frames over
// UDP 514 (socat), TCP 601 with octet counting (socat) and TLS 6514 (openssl s_server), a
// server that refuses, one that stalls in the handshake, a certificate for another host name,
// and the failure texts in the local system log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>

#include "alarm/AlarmTestSupport.h"
#include "alarm/RemoteSyslogSupport.h"
#include "alarm/SDIAlarmMonitor.h"

namespace {

using namespace qtftp::test;

constexpr std::time_t kRaisedAt = 1797085756;  // Dec 12 2026 14:29:16 UTC

AlarmDefStruct occurrence(const char* name, AlarmDefStruct::Severity severity,
                          const char* description, AlarmValuePtrVector values = {}) {
  AlarmDefStruct a;
  std::snprintf(a.strName, sizeof(a.strName), "%s", name);
  a.severity = severity;
  a.strDescription = description;
  a.strSubFacility = "TFTP";
  a.lTimeStamp = kRaisedAt;
  a.vParams = std::move(values);
  return a;
}

// The frame with its milliseconds replaced by "mmm".
std::string masked(std::string frame) {
  return std::regex_replace(frame, std::regex(R"(\.\d{3} UTC )"), ".mmm UTC ");
}

std::string expectedFrame(int priority, int sequence, const std::string& message) {
  return "<" + std::to_string(priority) + ">" + std::to_string(sequence) +
         ": Dec 12 2026 14:29:16.mmm UTC : " + message + "\n";
}

// A socket listening on the TLS port (6514) at `address`: the kernel completes connections to it,
// and nothing answers them unless the test does. -1 when the port cannot be had.
int listenOnTheTlsPort(in_addr_t address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(6514);
  where.sin_addr.s_addr = htonl(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 ||
      ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

class SysLogAlarmMonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string failed = PrivateNetwork::enter(syslogNetwork());
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ::signal(SIGPIPE, SIG_IGN);
  }

  // Waits until the capture file holds at least `bytes` bytes; returns what it holds.
  std::string captured(size_t bytes) {
    waitUntil([&] { return readAll(m_capture).size() >= bytes; });
    return readAll(m_capture);
  }

  // Up to `count` local system-log lines without their stamp, each awaited up to `limit`.
  std::vector<std::string> localLines(size_t count,
                                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::vector<std::string> lines;
    while (lines.size() < count) {
      auto line = m_syslog.next(limit);
      if (!line) {
        break;
      }
      lines.push_back(line->substr(0, line->find('>') + 1) + line->substr(line->find(" : ") + 3));
    }
    return lines;
  }

  TempRoot m_root;
  SyslogCapture m_syslog{m_root};
  std::filesystem::path m_capture = m_root.path() / "capture.bin";
};

TEST_F(SysLogAlarmMonitorTest, UdpFramesFromTheSettingsReachEveryConfiguredServer) {
  ChildProcess server({"socat", "-u", "UDP-RECV:514", "OPEN:" + m_capture.string() + ",creat"});
  ASSERT_TRUE(waitUntil([] { return listening(514, true); }));
  writeCatalog(m_root, "TFTPAlarmCatalog",
               "<C><CatalogList SubFacility=\"TFTP\"><A Name=\"BuildStat\" "
               "Severity=\"ERROR_ALARM\"><Description>done</Description><ParameterList><Int "
               "ParamName=\"DeviceCount\"><ParamNameText>Devices</ParamNameText></Int>"
               "</ParameterList></A></CatalogList></C>");
  AlarmLibrary library({"SDI"});
  // Two slots name the same server: each slot gets the frame.
  library.config().SetMonitorInformation("Sys Log", AlarmDefStruct::Debug,
                                         "127.0.0.1%&%syslog.test", 1);
  ASSERT_EQ(AlarmInterface::reRead(), 0);
  ASSERT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 0);
  SysLogAlarmMonitor monitor("Norva Tftp", nullptr);
  ASSERT_EQ(AlarmInterface::registerMonitor(&monitor, "Sys Log"), 0);
  AlarmInterface tftp("TFTPAlarmCatalog");
  ASSERT_EQ(tftp.send("BuildStat", AlarmDefStruct::Null, AlarmValue("DeviceCount", 12)), 0);

  const std::string all = captured(2 * 100);
  const auto first = all.substr(0, all.find('\n') + 1);
  const std::regex shape(R"(<187>0: \w{3} \d\d \d{4} \d\d:\d\d:\d\d\.\d{3} UTC :  %UC_TFTP-3-)"
                         R"(BuildStat: %\[DeviceCount=12\]\[AppID=Norva Tftp\]\[ClusterID=)"
                         R"(cluster-1\]\[NodeID=[^\]]*\]: done\n)");
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  EXPECT_EQ(all, first + first);  // the same frame, once per slot, no length prefix
  EXPECT_FALSE(SysLogAlarmMonitor::isTcp());
}

TEST_F(SysLogAlarmMonitorTest, TcpFramesCarryTheirOctetCount) {
  writeProtocol(m_root, "tcp\n");
  ChildProcess server({"socat", "-u", "TCP-LISTEN:601,reuseaddr,fork",
                       "OPEN:" + m_capture.string() + ",creat,append"});
  ASSERT_TRUE(waitUntil([] { return listening(601, false); }));
  SysLogAlarmMonitor monitor("Norva Tftp", "127.0.0.1");
  ASSERT_TRUE(SysLogAlarmMonitor::isTcp());
  AlarmValue param("p", "v");
  AlarmDefStruct small = occurrence("Small", AlarmDefStruct::Error, "desc", {&param});
  monitor.handleEvent(small, nullptr);
  const std::string longText(1200, 'x');
  AlarmDefStruct big = occurrence("Big", AlarmDefStruct::Emergency, longText.c_str());
  monitor.handleEvent(big, nullptr);

  const std::string first = expectedFrame(187, 0, " %UC_TFTP-3-Small: %[p=v]: desc");
  const std::string second = expectedFrame(184, 1, " %UC_TFTP-0-Big: %: " + longText);
  const std::string expected =
      std::to_string(first.size()) + " " + first + std::to_string(second.size()) + " " + second;
  EXPECT_EQ(masked(captured(expected.size())), expected);
  // The notice quotes the frame, whose " : " localLines() would cut at: read it whole.
  const auto notice = m_syslog.next();
  ASSERT_TRUE(notice.has_value());
  EXPECT_NE(notice->find(": Long message received in SyslogAlarmMonitor. Len: " +
                         std::to_string(second.size() - 1) + ": <184>1: "),
            std::string::npos)
      << *notice;

  // The notice is for frames longer than 998 characters: one of 998 has none, one of 999 has.
  const std::size_t head = expectedFrame(184, 2, " %UC_TFTP-0-Big: %: ").size() - 1;
  const std::string at(998 - head, 'y');
  const std::string past(999 - head, 'y');
  AlarmDefStruct atLimit = occurrence("Big", AlarmDefStruct::Emergency, at.c_str());
  AlarmDefStruct pastLimit = occurrence("Big", AlarmDefStruct::Emergency, past.c_str());
  monitor.handleEvent(atLimit, nullptr);
  monitor.handleEvent(pastLimit, nullptr);
  const auto next = m_syslog.next();
  ASSERT_TRUE(next.has_value());
  EXPECT_NE(next->find(": Long message received in SyslogAlarmMonitor. Len: 999: <184>3: "),
            std::string::npos)
      << *next;
}

TEST_F(SysLogAlarmMonitorTest, TlsFramesReachAServerWhoseCertificateNamesIt) {
  writeProtocol(m_root, "tls");
  TestPki pki(m_root, m_root.path() / "pki");
  ASSERT_TRUE(pki.ok && pki.server("good", "syslog.test"));
  const std::string fifo = (m_root.path() / "stdin").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int keepOpen = ::open(fifo.c_str(), O_RDWR);  // s_server must not see its input end
  ChildProcess server({"sh", "-c",
                       "exec openssl s_server -accept 6514 -cert " + pki.path("good.pem") +
                           " -key " + pki.path("good.key") + " -quiet < " + fifo + " > " +
                           m_capture.string() + " 2>/dev/null"});
  ASSERT_TRUE(waitUntil([] { return listening(6514, false); }));
  {
    SysLogAlarmMonitor monitor("Norva Tftp", "syslog.test");
    ASSERT_TRUE(SysLogAlarmMonitor::isTls());
    AlarmDefStruct a = occurrence("Secure", AlarmDefStruct::Warning, "over tls");
    monitor.handleEvent(a, nullptr);
    const std::string frame = expectedFrame(188, 0, " %UC_TFTP-4-Secure: %: over tls");
    const std::string expected = std::to_string(frame.size()) + " " + frame;
    EXPECT_EQ(masked(captured(expected.size())), expected);
  }
  EXPECT_TRUE(localLines(1, std::chrono::milliseconds(300)).empty());
  ::close(keepOpen);
}

TEST_F(SysLogAlarmMonitorTest, ARefusingServerIsGivenUpAfterThreeAttempts) {
  writeProtocol(m_root, "tcp");
  SysLogAlarmMonitor monitor("Norva Tftp", "127.0.0.1");
  for (int i = 0; i < 5; ++i) {
    AlarmDefStruct a = occurrence("Lost", AlarmDefStruct::Error, "");
    monitor.handleEvent(a, nullptr);
  }
  const std::string text = "<15>InvalidServer 127.0.0.1 InvalidSyslogServer Norva Tftp#";
  EXPECT_EQ(localLines(2), (std::vector<std::string>{text, text}));  // frames 4 and 5
  EXPECT_TRUE(localLines(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(SysLogAlarmMonitorTest, ACertificateForAnotherHostIsRefusedAndRetried) {
  writeProtocol(m_root, "tls");
  TestPki pki(m_root, m_root.path() / "pki");
  ASSERT_TRUE(pki.ok && pki.server("other", "other.test"));
  const std::string fifo = (m_root.path() / "stdin").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int keepOpen = ::open(fifo.c_str(), O_RDWR);
  ChildProcess server({"sh", "-c",
                       "exec openssl s_server -accept 6514 -cert " + pki.path("other.pem") +
                           " -key " + pki.path("other.key") + " -quiet < " + fifo + " > " +
                           m_capture.string() + " 2>/dev/null"});
  ASSERT_TRUE(waitUntil([] { return listening(6514, false); }));
  SysLogAlarmMonitor monitor("Norva Tftp", "syslog.test");
  for (int i = 0; i < 4; ++i) {
    AlarmDefStruct a = occurrence("Spoofed", AlarmDefStruct::Error, "");
    monitor.handleEvent(a, nullptr);
  }
  // Each of the first three frames made a new attempt (a failed handshake does not count as
  // connected); the fourth finds the attempts used up.
  EXPECT_EQ(
      localLines(1),
      (std::vector<std::string>{"<15>InvalidServer syslog.test InvalidSyslogServer Norva Tftp#"}));
  EXPECT_EQ(readAll(m_capture), "");
  ::close(keepOpen);
}

TEST_F(SysLogAlarmMonitorTest, AStalledServerHoldsUpNoOtherAlarm) {
  writeProtocol(m_root, "tls");
  TestPki pki(m_root, m_root.path() / "pki");
  ASSERT_TRUE(pki.ok);
  // Accepts connections (the kernel completes them) but never answers a handshake.
  const int stalled = listenOnTheTlsPort(INADDR_LOOPBACK);
  ASSERT_GE(stalled, 0);

  writeCatalog(m_root, "TFTPAlarmCatalog",
               "<C><CatalogList><A Name=\"Failed\" Severity=\"ERROR_ALARM\"/></CatalogList></C>");
  AlarmLibrary library({"SDI", "Sys Log"});
  library.config().SetMonitorInformation("Sys Log", AlarmDefStruct::Debug, "syslog.test", 1);
  ASSERT_EQ(AlarmInterface::reRead(), 0);
  ASSERT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 0);
  RecordingMonitor sdi;
  SysLogAlarmMonitor sysLog("Norva Tftp", nullptr);
  ASSERT_EQ(AlarmInterface::registerMonitor(&sdi, "SDI"), 0);
  // Registration connects within the call; the handshake gives up after its bound.
  ASSERT_EQ(AlarmInterface::registerMonitor(&sysLog, "Sys Log"), 0);
  AlarmInterface tftp("TFTPAlarmCatalog");
  // The sender is now stuck in a handshake with the stalled server; raising goes on.
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(tftp.send("Failed", AlarmDefStruct::Null), 0);
  }
  EXPECT_EQ(sdi.events.size(), 50U);
  // The sender gives up each attempt within its bound: after three attempts it writes the
  // failure text for the fourth frame (three bounded handshakes later).
  const auto lines = localLines(1, std::chrono::seconds(30));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0], "<15>InvalidServer syslog.test InvalidSyslogServer Norva Tftp#");
  ::close(stalled);
}

// Accepts connections on port 6514 one at a time and drips a TLS record header announcing a
// long record, then one byte of it every half second, until the client goes: every read of the
// client's handshake gets a byte well within a read time-out.
class DrippingServer {
 public:
  DrippingServer() {
    m_socket = listenOnTheTlsPort(INADDR_LOOPBACK);
    ok = m_socket >= 0;
    m_thread = std::thread([this] { run(); });
  }
  ~DrippingServer() {
    m_stop = true;
    m_thread.join();
    ::close(m_socket);
  }
  bool ok = false;
  std::atomic<int> connections{0};

 private:
  void run() {
    // Bounded: at most a minute of serving, a half-second look at a time.
    for (int turn = 0; turn < 120 && !m_stop; ++turn) {
      pollfd p{m_socket, POLLIN, 0};
      if (::poll(&p, 1, 500) != 1) {
        continue;
      }
      const int client = ::accept(m_socket, nullptr, nullptr);
      if (client < 0) {
        continue;
      }
      ++connections;
      drip(client, turn);
      ::close(client);
    }
  }
  void drip(int client, int& turn) {
    const unsigned char header[] = {0x16, 0x03, 0x03, 0x40, 0x00};  // a 16 KiB handshake record
    for (std::size_t sent = 0; turn < 120 && !m_stop; ++turn) {
      const unsigned char byte = sent < sizeof(header) ? header[sent] : 0;
      if (::send(client, &byte, 1, MSG_NOSIGNAL) != 1) {
        return;
      }
      ++sent;
      // The client's hello, or its close (end of file, error), within half a second.
      pollfd p{client, POLLIN, 0};
      char scratch[4096];
      if (::poll(&p, 1, 500) == 1 && ::recv(client, scratch, sizeof(scratch), 0) <= 0) {
        return;
      }
    }
  }
  int m_socket = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// A server that drips its handshake holds each attempt no longer than the attempt's bound: the
// sender gives up after three attempts and writes the failure text for the fourth frame, as
// with a server that never answers (the server's own bound, a minute, ends a handshake that
// has none).
TEST_F(SysLogAlarmMonitorTest, AServerDrippingItsHandshakeIsGivenUpAfterThreeAttempts) {
  writeProtocol(m_root, "tls");
  TestPki pki(m_root, m_root.path() / "pki");
  ASSERT_TRUE(pki.ok);
  DrippingServer server;
  ASSERT_TRUE(server.ok);
  SysLogAlarmMonitor monitor("Norva Tftp", "127.0.0.1");
  for (int i = 0; i < 4; ++i) {
    AlarmDefStruct a = occurrence("Dripped", AlarmDefStruct::Error, "");
    monitor.handleEvent(a, nullptr);
  }
  // The attempt of the configuration, then one for each of the first three frames, each of at
  // most 3 s; the fourth frame finds the attempts used up.
  EXPECT_EQ(
      localLines(1, std::chrono::seconds(30)),
      std::vector<std::string>{"<15>InvalidServer 127.0.0.1 InvalidSyslogServer Norva Tftp#"});
  EXPECT_EQ(server.connections.load(), 4);
}

TEST_F(SysLogAlarmMonitorTest, AFullQueueDropsAndWarnsOnTheFirstAndEvery1002ndDrop) {
  writeProtocol(m_root, "tls");
  TestPki pki(m_root, m_root.path() / "pki");
  ASSERT_TRUE(pki.ok);
  // Five slots, none reachable yet: the configuration's attempts are refused at once.
  SysLogAlarmMonitor monitor("Norva Tftp", "127.0.0.1%127.0.0.2%127.0.0.3%127.0.0.4%127.0.0.5");
  // Never answers a handshake, at every slot's address.
  const int stalled = listenOnTheTlsPort(INADDR_ANY);
  ASSERT_GE(stalled, 0);
  AlarmDefStruct a = occurrence("Flood", AlarmDefStruct::Error, "");
  // The sender takes the first record and stalls in a handshake with each of the five slots in
  // turn (3 s each, its bound: 15 s before it can take another, against a fraction of a second
  // that the calls below take on a quiet machine); the rest wait in the queue. The first is
  // waited for, so that the sender's taking it cannot make room after the queue is full.
  monitor.handleEvent(a, nullptr);
  ASSERT_TRUE(waitUntil([&] { return monitor.queued() == 0; }));
  for (int i = 0; i < 30000 && monitor.queued() <= SysLogAlarmMonitor::kQueueLimit; ++i) {
    monitor.handleEvent(a, nullptr);
  }
  ASSERT_EQ(monitor.queued(), SysLogAlarmMonitor::kQueueLimit + 1);
  for (int drop = 1; drop <= 1002; ++drop) {
    monitor.handleEvent(a, nullptr);
  }
  const std::string warning =
      "<139>SysLogAlarmMonitor Queue is full please reduce any unwanted device alarms to allow "
      "the queue to be processed";
  // The warning is written before handleEvent returns: a quiet moment shows there is no other.
  EXPECT_EQ(localLines(2, std::chrono::milliseconds(300)), std::vector<std::string>{warning});
  monitor.handleEvent(a, nullptr);  // drop 1003
  EXPECT_EQ(localLines(2, std::chrono::milliseconds(300)), std::vector<std::string>{warning});
  EXPECT_EQ(monitor.queued(), SysLogAlarmMonitor::kQueueLimit + 1) << "no record was taken";
  ::close(stalled);
}

TEST_F(SysLogAlarmMonitorTest, AlternateSyslogAlarmsAreHeldBackWhenTheSettingSaysSo) {
  ChildProcess server({"socat", "-u", "UDP-RECV:514", "OPEN:" + m_capture.string() + ",creat"});
  ASSERT_TRUE(waitUntil([] { return listening(514, true); }));
  SysLogAlarmMonitor monitor("Norva Tftp", "127.0.0.1");
  AlarmDefStruct routed = occurrence("Routed", AlarmDefStruct::Error, "");
  routed.bAlternateLogMonitorPresent = true;
  monitor.AlternateLogSettings(true);
  monitor.handleEvent(routed, nullptr);
  monitor.AlternateLogSettings(false);
  monitor.handleEvent(routed, nullptr);
  const std::string frame = expectedFrame(187, 0, " %UC_TFTP-3-Routed: %: ");
  EXPECT_EQ(masked(captured(frame.size())), frame);
}

TEST_F(SysLogAlarmMonitorTest, ProtocolFileLinesAndServerNameRules) {
  struct Case {
    const char* line;
    bool tcp;
    bool tls;
  };
  const Case cases[] = {{"tls\n", false, true},    {"tcp", true, false},
                        {"TCP\n", false, false},   {"tcp \n", false, false},
                        {"tcp\r\n", false, false}, {"", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    writeProtocol(m_root, c.line);
    SysLogAlarmMonitor monitor("Norva Tftp", nullptr);
    EXPECT_EQ(SysLogAlarmMonitor::isTcp(), c.tcp);
    EXPECT_EQ(SysLogAlarmMonitor::isTls(), c.tls);
  }
  SysLogAlarmMonitor monitor("Norva Tftp", "first.test%second.test");
  EXPECT_EQ(monitor.ServerName(), "first.test");
  for (const char* ignored : {"NULL", "", "first.test"}) {
    monitor.ServerName(ignored);
    EXPECT_EQ(monitor.ServerName(), "first.test");
  }
  monitor.ServerName("third.test");
  EXPECT_EQ(monitor.ServerName(), "third.test");
}

}  // namespace
