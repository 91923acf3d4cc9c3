// The connection-rate guard's counting, windows, alarms, exemptions and size cap.
#include "net/SdlDoSConnectionsMap.h"

#include <gtest/gtest.h>

#include <thread>

#include "net/SdlNetworkService.h"

namespace {

// Each test gets a fresh guard with the connection-rate switch on, and TearDown turns it back off,
// so a test that clears it leaves no trace for the next.
class SdlDoSConnectionsMapTest : public testing::Test {
 protected:
  void SetUp() override { SdlNetworkService::mDoSFlag = true; }
  void TearDown() override { SdlNetworkService::mDoSFlag = false; }
  // The port is not part of a peer's record: checks from one address on different ports share its
  // allowance.
  static ACE_INET_Addr peer(const char* address, u_short port = 4000) {
    return ACE_INET_Addr(port, address);
  }
  SdlDoSConnectionsMap guard;
};

TEST_F(SdlDoSConnectionsMapTest, AnAllowanceAdmitsThatManyChecksPerWindow) {
  // An allowance of 0 admits one check per window, as 1 does: of the six checks, 0 and 1 each
  // admit 1 and 3 admits 3.
  for (unsigned allowed : {0u, 1u, 3u}) {
    SCOPED_TRACE(allowed);
    SdlDoSConnectionsMap map;
    // A window of 60000 ms is long enough that all six checks fall in one window.
    ASSERT_TRUE(map.createDoSData(SdlProcessId(), 60000, allowed, false, 0));
    unsigned admitted = 0;
    for (int i = 0; i < 6; ++i) {
      bool alarmed = false;
      if (map.checkAddr(peer("10.0.0.1", static_cast<u_short>(4000 + i)), &alarmed)) {
        ++admitted;
      }
    }
    EXPECT_EQ(admitted, allowed == 0 ? 1u : allowed);
  }
}

// Allowance 1: the first check is admitted, the second refused with the alarm set, the third
// refused with the alarm written back to false, and another address still has its own allowance.
TEST_F(SdlDoSConnectionsMapTest, OnlyTheFirstRefusalOfAWindowRaisesTheAlarm) {
  ASSERT_TRUE(guard.createDoSData(SdlProcessId(), 60000, 1, false, 0));
  bool alarmed = false;
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), &alarmed));
  EXPECT_FALSE(guard.checkAddr(peer("10.0.0.1"), &alarmed));
  EXPECT_TRUE(alarmed);
  EXPECT_FALSE(guard.checkAddr(peer("10.0.0.1"), &alarmed));
  EXPECT_FALSE(alarmed);
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.2"), &alarmed));
}

// Addresses that differ only in their last byte, or an IPv6 address only in its first half, are
// two peers, each with its own allowance.
TEST_F(SdlDoSConnectionsMapTest, EachAddressHasAnAllowanceOfItsOwn) {
  struct Case {
    const char* first;
    const char* second;
  };
  // The third pair differs only in its first half.
  for (const Case& c : {Case{"10.0.0.1", "10.0.0.2"}, Case{"fd00::1", "fd00::2"},
                        Case{"fd00::1:0:0:0:1", "fd00::2:0:0:0:1"}}) {
    SCOPED_TRACE(c.second);
    SdlDoSConnectionsMap map;
    ASSERT_TRUE(map.createDoSData(SdlProcessId(), 60000, 1, false, 0));
    EXPECT_TRUE(map.checkAddr(peer(c.first), nullptr));
    EXPECT_TRUE(map.checkAddr(peer(c.second), nullptr));
    EXPECT_FALSE(map.checkAddr(peer(c.first), nullptr));
    EXPECT_FALSE(map.checkAddr(peer(c.second), nullptr));
    EXPECT_EQ(map.size(), 2u);
  }
}

// A peer's record counts its connections: it goes, and the peer starts afresh, only when the
// last of them is removed.
TEST_F(SdlDoSConnectionsMapTest, ARecordStaysUntilTheLastOfItsConnectionsIsRemoved) {
  ASSERT_TRUE(guard.createDoSData(SdlProcessId(), 60000, 2, false, 0));
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr));
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr));
  // A record is removed by address text and family, not by the ACE address that was checked.
  guard.removeAddr("10.0.0.1", AF_INET);
  EXPECT_EQ(guard.size(), 1u);
  // One of the two connections remains, so the record and the count of its window stay.
  EXPECT_FALSE(guard.checkAddr(peer("10.0.0.1"), nullptr)) << "the window's allowance is spent";
  guard.removeAddr("10.0.0.1", AF_INET);
  EXPECT_EQ(guard.size(), 0u);
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr));
}

// The window is the guard's own clock: one long enough that the two checks in a row share it
// on a loaded machine, and then waited out.
TEST_F(SdlDoSConnectionsMapTest, ANewWindowAdmitsAgain) {
  // A 1000 ms window, waited out by the 1100 ms sleep, so the third check falls in a new window.
  ASSERT_TRUE(guard.createDoSData(SdlProcessId(), 1000, 1, false, 0));
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr));
  EXPECT_FALSE(guard.checkAddr(peer("10.0.0.1"), nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Starts true so that the check is seen to write false.
  bool alarmed = true;
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), &alarmed));
  EXPECT_FALSE(alarmed);
}

TEST_F(SdlDoSConnectionsMapTest, WithTheSwitchOffEveryCheckIsAdmitted) {
  SdlNetworkService::mDoSFlag = false;
  // With the switch on, an allowance of 0 would admit only the first of these five.
  ASSERT_TRUE(guard.createDoSData(SdlProcessId(), 60000, 0, false, 0));
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr));
  }
}

TEST_F(SdlDoSConnectionsMapTest, ExemptionsAndRemovalsWorkPerAddress) {
  ASSERT_TRUE(guard.createDoSData(SdlProcessId(), 60000, 0, false, 0));
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr));
  // The exemption holds on the existing record: a second check is admitted although the allowance
  // is spent.
  guard.ignoreAddr("10.0.0.1", AF_INET);
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr));
  EXPECT_TRUE(guard.checkAddr(peer("fd00::1"), nullptr)) << "an IPv6 peer is another";
  EXPECT_EQ(guard.size(), 2u);
  // Two checks made two connections, so two removals drop the record; removing an unknown address
  // leaves the size unchanged.
  guard.removeAddr("10.0.0.1", AF_INET);
  guard.removeAddr("10.0.0.1", AF_INET);
  guard.removeAddr("10.9.9.9", AF_INET);
  EXPECT_EQ(guard.size(), 1u);
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr)) << "a dropped record starts afresh";
  EXPECT_FALSE(guard.checkAddr(peer("10.0.0.1"), nullptr)) << "and its exemption is gone";
}

TEST_F(SdlDoSConnectionsMapTest, TheSizeCapClearsTheTable) {
  // A cap of 3: once three peers are held, the next check clears the table and records its peer
  // afresh, so a peer whose allowance is spent is admitted and the size is 1.
  ASSERT_TRUE(guard.createDoSData(SdlProcessId(), 60000, 0, false, 3));
  for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
    EXPECT_TRUE(guard.checkAddr(peer(address), nullptr));
  }
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr));
  EXPECT_EQ(guard.size(), 1u);
}

TEST_F(SdlDoSConnectionsMapTest, AHandleWithoutDataAdmitsAndSharesWhenCopied) {
  // Before createDoSData every check is admitted, and removeAddr does nothing visible.
  EXPECT_TRUE(guard.checkAddr(peer("10.0.0.1"), nullptr));
  guard.removeAddr("10.0.0.1", AF_INET);
  ASSERT_TRUE(guard.createDoSData(SdlProcessId(), 60000, 0, false, 0));
  // A second createDoSData on the same handle is refused.
  EXPECT_FALSE(guard.createDoSData(SdlProcessId(), 1, 1, false, 0));
  // The copy shares the data: its admitted check spends the allowance that the original then
  // refuses.
  SdlDoSConnectionsMap shared = guard;
  EXPECT_TRUE(shared.checkAddr(peer("10.0.0.1"), nullptr));
  EXPECT_FALSE(guard.checkAddr(peer("10.0.0.1"), nullptr));
}

}  // namespace
