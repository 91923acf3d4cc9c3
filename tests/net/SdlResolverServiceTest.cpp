// The resolver service answering from a hosts file and from a real DNS server (dnsmasq, in a
// private network and mount namespace with its own resolv.conf), and connectors that resolve
// their peer by name.
#include "net/SdlResolverService.h"

#include <netdb.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "NetFixture.h"
#include "RawPeer.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace net_test {
namespace {

const char kHosts[] =
    "127.0.0.1 localhost\n"
    "::1 localhost\n"
    "10.9.0.7 alpha.test\n"
    "fd00::7 beta.test\n"
    "255.255.255.255 everyone.test\n";

class SdlResolverServiceTest : public NetTest {
 protected:
  void SetUp() override {
    qtftp::test::PrivateNetworkOptions options;
    options.addresses = {"10.9.0.7/32", "fd00::7/128"};
    options.hostsFile = kHosts;
    const std::string failed = qtftp::test::PrivateNetwork::enter(options);
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    startDns();
    NetTest::SetUp();
  }
  void TearDown() override {
    NetTest::TearDown();
    if (dns) {
      dns->stop();
    }
  }
  virtual void startDns() {}

  std::unique_ptr<SdlGetHostByNameRsp> byName(const char* name, int family,
                                              std::unique_ptr<SdlGetHostByNameErr>* error) {
    SdlGetHostByNameReq req;
    req.hostname.setBuffer(name);
    req.mFamily = family;
    req.appCorr = 42;
    req.portNum = 5060;
    owner->send(req, SdlProcessId("SdlResolverService"));
    for (int i = 0; i < 1000; ++i) {
      if (auto rsp = owner->waitFor<SdlGetHostByNameRsp>(std::chrono::milliseconds(10))) {
        return rsp;
      }
      if (auto err = owner->waitFor<SdlGetHostByNameErr>(std::chrono::milliseconds(10))) {
        *error = std::move(err);
        return nullptr;
      }
    }
    return nullptr;
  }

  qtftp::test::TempRoot root;
  std::unique_ptr<qtftp::test::ChildProcess> dns;
};

TEST_F(SdlResolverServiceTest, HostNamesResolveFromTheHostsFile) {
  std::unique_ptr<SdlGetHostByNameErr> error;
  auto v4 = byName("alpha.test", AF_INET, &error);
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->appCorr, 42u);
  EXPECT_EQ(v4->portNum, 5060u);
  ASSERT_FALSE(v4->hostaddrs.empty());
  for (const SdlStringBuffer& address : v4->hostaddrs) {
    EXPECT_STREQ(address.text(), "10.9.0.7") << "once per socket type";
  }
  auto v6 = byName("beta.test", AF_INET6, &error);
  ASSERT_TRUE(v6);
  EXPECT_STREQ(v6->hostaddrs.front().text(), "fd00::7");

  auto missing = byName("nothing.invalid", AF_INET, &error);
  EXPECT_FALSE(missing);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->hostname.text(), "nothing.invalid");
  EXPECT_EQ(error->appCorr, 42u);
}

TEST_F(SdlResolverServiceTest, AddressesResolveToTheirNamesOrAnError) {
  struct Case {
    const char* address;
    int family;
    const char* name;
  };
  for (const Case& c :
       {Case{"10.9.0.7", AF_INET, "alpha.test"}, Case{"fd00::7", AF_INET6, "beta.test"},
        Case{"10.9.9.9", AF_INET, nullptr}}) {
    SCOPED_TRACE(c.address);
    SdlGetHostByAddrReq req;
    req.hostaddr.setBuffer(c.address);
    req.mFamily = c.family;
    req.appCorr = 3;
    owner->send(req, SdlProcessId("SdlResolverService"));
    if (c.name != nullptr) {
      auto rsp = owner->waitFor<SdlGetHostByAddrRsp>();
      ASSERT_TRUE(rsp);
      EXPECT_STREQ(rsp->hostname.text(), c.name);
      EXPECT_STREQ(rsp->hostaddr.text(), c.address);
    } else {
      auto err = owner->waitFor<SdlGetHostByAddrErr>();
      ASSERT_TRUE(err);
      EXPECT_EQ(err->appCorr, 3u);
    }
  }
}

// A name that resolves to the peer connects; one that does not resolve, or that resolves to the
// all-ones broadcast address, is answered with error 0 and the cause in the error trace, and
// nothing is connected to.
TEST_F(SdlResolverServiceTest, AConnectorResolvesItsPeersName) {
  SdlListenReq listen;
  listen.listenAddress.setBuffer("10.9.0.7");
  owner->send(listen, tcpService());
  auto listening = owner->waitFor<SdlListenRsp>();
  ASSERT_TRUE(listening);
  Owner* client = Owner::create();
  struct Case {
    const char* name;
    bool connects;
    std::vector<std::string> errors;  // the net-error lines of the attempt, in order
  };
  for (const Case& c :
       {Case{"alpha.test", true, {}},
        Case{"nothing.invalid",
             false,
             {"Unable to resolve hostname.", "SdlConnectorBase::connectionError"}},
        Case{"everyone.test",
             false,
             {"Unable to correctly resolve hostname.", "SdlConnectorBase::connectionError"}}}) {
    SCOPED_TRACE(c.name);
    const std::size_t mark = log->lines().size();
    SdlConnectReq req;
    req.peerAddress.setBuffer(c.name);
    req.peerPort = listening->port;
    req.mProtocol = 6;
    client->send(req, tcpService());
    SdlProcessId connector;
    if (c.connects) {
      auto connected = client->waitFor<SdlConnectRsp>();
      ASSERT_TRUE(connected);
      EXPECT_STREQ(connected->peerIPAddress.text(), "10.9.0.7");
      EXPECT_TRUE(owner->waitFor<SdlConnectionInd>() != nullptr);
      connector = connected->mSenderPid;
    } else {
      auto failed = client->waitFor<SdlConnectErrRsp>();
      ASSERT_TRUE(failed);
      EXPECT_EQ(failed->mErrno, 0);
      EXPECT_STREQ(failed->peerAddress.text(), c.name);
      EXPECT_FALSE(client->received<SdlConnectRsp>());
      connector = failed->mSenderPid;
    }
    EXPECT_EQ(netErrorsFrom(mark, c.errors.size(), connector), c.errors);
  }
}

// A DNS server of the test's own on 127.0.0.1:53, the only one resolv.conf names.
class SdlResolverDnsTest : public SdlResolverServiceTest {
 protected:
  void startDns() override {
    const std::string config = (root.path() / "dnsmasq.conf").string();
    std::ofstream(config) << "port=53\n"
                             "listen-address=127.0.0.1\n"
                             "bind-interfaces\n"
                             "no-resolv\n"
                             "no-hosts\n"
                             "local=/test/\n"
                             "user=root\n"
                             "address=/www.test/10.1.2.3\n"
                             "host-record=v6.test,fd00::5\n"
                             "srv-host=_sip._udp.test,sip1.test,5060,10,60\n"
                             "srv-host=_sip._udp.test,sip2.test,5062,20,30\n"
                             "srv-host=_sip._udp.test,sip3.test,5064,30,10\n"
                             "naptr-record=test,10,50,S,SIP+D2U,,_sip._udp.test\n";
    dns = std::make_unique<qtftp::test::ChildProcess>(
        std::vector<std::string>{"/usr/sbin/dnsmasq", "--keep-in-foreground",
                                 "--conf-file=" + config, "--pid-file=", "--log-facility=-"},
        (root.path() / "dnsmasq.log").string());
    const std::string resolv = (root.path() / "resolv.conf").string();
    std::ofstream(resolv) << "nameserver 127.0.0.1\noptions attempts:2 timeout:1\n";
    ASSERT_EQ(::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
    ASSERT_TRUE(qtftp::test::waitUntil([] {
      RawPeer probe;
      return probe.connect("127.0.0.1", 53);
    }));
  }
  std::unique_ptr<SdlDnsSrvRecordRsp> query(const char* target, int type) {
    SdlDnsSrvRecordReq req;
    req.target.setBuffer(target);
    req.reqType = type;
    req.dnsCount = 4;
    req.appCorr = 8;
    owner->send(req, SdlProcessId("SdlResolverService"));
    return owner->waitFor<SdlDnsSrvRecordRsp>();
  }
  struct Answer {
    std::unique_ptr<SdlDnsSrvRecordRsp> rsp;
    ~Answer() {
      if (rsp) {
        free_rr_list(rsp->answerSet);
      }
    }
  };
};

TEST_F(SdlResolverDnsTest, AddressRecordsComeFromTheServer) {
  Answer a{query("www.test", 1)};
  ASSERT_TRUE(a.rsp);
  EXPECT_EQ(a.rsp->retCode, 0);
  EXPECT_EQ(a.rsp->dnsCount, 5);
  ASSERT_NE(a.rsp->answerSet, nullptr);
  ASSERT_EQ(a.rsp->answerSet->rr_count, 1);
  const unsigned char expected[4] = {10, 1, 2, 3};
  EXPECT_EQ(std::memcmp(a.rsp->answerSet->rr_array[0].u.a.inaddr, expected, 4), 0);

  Answer aaaa{query("v6.test", 28)};
  ASSERT_TRUE(aaaa.rsp && aaaa.rsp->answerSet);
  ASSERT_EQ(aaaa.rsp->answerSet->rr_count, 1);
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, aaaa.rsp->answerSet->rr_array[0].u.aaaa.in6addr, text, sizeof text);
  EXPECT_STREQ(text, "fd00::5");

  Answer none{query("missing.test", 1)};
  ASSERT_TRUE(none.rsp);
  EXPECT_EQ(none.rsp->retCode, -1);
  EXPECT_EQ(none.rsp->answerSet, nullptr);
  EXPECT_EQ(none.rsp->dnsCount, 5);
}

TEST_F(SdlResolverDnsTest, ServiceRecordsComeBackInAnswerOrder) {
  Answer srv{query("_sip._udp.test", 33)};
  ASSERT_TRUE(srv.rsp && srv.rsp->answerSet);
  ASSERT_EQ(srv.rsp->answerSet->rr_count, 3);
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const dns_srv_rr_t& r = srv.rsp->answerSet->rr_array[i].u.srv;
    EXPECT_EQ(srv.rsp->answerSet->rr_array[i].rr_type, 33);
    EXPECT_EQ(r.port_num, 5060 + 2 * (r.priority / 10 - 1)) << r.name;
    names.insert(r.name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"sip1.test", "sip2.test", "sip3.test"}));
  print_rr_list(srv.rsp->answerSet);

  Answer naptr{query("test", 35)};
  ASSERT_TRUE(naptr.rsp && naptr.rsp->answerSet);
  ASSERT_EQ(naptr.rsp->answerSet->rr_count, 1);
  const dns_naptr_rr_t& n = naptr.rsp->answerSet->rr_array[0].u.naptr;
  EXPECT_EQ(n.order, 10);
  EXPECT_EQ(n.pref, 50);
  EXPECT_STREQ(n.service, "SIP+D2U");
  EXPECT_STREQ(n.regexp, "\"\"");
  EXPECT_STREQ(n.replacement, "_sip._udp.test");
}

TEST_F(SdlResolverDnsTest, AFailedQueryLeavesTheHostErrorInTheCallersState) {
  struct __res_state state {};
  ASSERT_EQ(res_ninit(&state), 0);
  res_state handle = &state;
  struct Case {
    const char* name;
    int type;
    int error;
  };
  for (const Case& c : {Case{"missing.test", 1, HOST_NOT_FOUND}, Case{"v6.test", 1, NO_DATA}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(do_dns_query(handle, c.name, c.type), nullptr);
    EXPECT_EQ(state.res_h_errno, c.error);
  }
  dns_rr_list_t* found = do_dns_query(handle, "www.test", 1);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->next_to_use, -1);
  free_rr_list(found);
  free_rr_list(nullptr);
  res_nclose(&state);
}

TEST_F(SdlResolverServiceTest, ARequestOfAnotherKindGetsNoAnswer) {
  SdlCloseReq strange;
  owner->send(strange, SdlProcessId("SdlResolverService"));
  std::unique_ptr<SdlGetHostByNameErr> error;
  EXPECT_TRUE(byName("alpha.test", AF_INET, &error) != nullptr) << "the resolver goes on";
  EXPECT_FALSE(owner->received<SdlProcessNE>());
}

}  // namespace
}  // namespace net_test
