// The resolver service answering from a hosts file and from a real DNS server (dnsmasq, in a
// private network and mount namespace with its own resolv.conf), and connectors that resolve
// their peer by name.
#include "net/SdlResolverService.h"

#include <netdb.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <string>

#include "NetFixture.h"
#include "RawPeer.h"
#include "support/ChildProcess.h"
#include "support/PrivateNetwork.h"
#include "support/TempRoot.h"

namespace net_test {
namespace {

// The hosts file the private network installs. alpha.test and beta.test map to the addresses SetUp
// adds, so a listener can bind them. everyone.test maps to the all-ones broadcast address, which
// the connector test expects to be refused.
const char kHosts[] =
    "127.0.0.1 localhost\n"
    "::1 localhost\n"
    "10.9.0.7 alpha.test\n"
    "fd00::7 beta.test\n"
    "255.255.255.255 everyone.test\n";

class SdlResolverServiceTest : public NetTest {
 protected:
  // Entering the network and starting the DNS server come before NetTest::SetUp, so everything the
  // base fixture starts already runs inside the private network with its hosts file and name
  // server. enter returns an empty string on success and the reason otherwise, which skips the
  // test.
  void SetUp() override {
    qtftp::test::PrivateNetworkOptions options;
    // Host-only prefixes (/32, /128) put exactly the two hosts-file addresses on the private
    // network, and nothing else.
    options.addresses = {"10.9.0.7/32", "fd00::7/128"};
    options.hostsFile = kHosts;
    const std::string failed = qtftp::test::PrivateNetwork::enter(options);
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    startDns();
    NetTest::SetUp();
  }
  // The base fixture goes down first. dns stays null when startDns was not overridden, or when
  // SetUp skipped before starting it.
  void TearDown() override {
    NetTest::TearDown();
    if (dns) {
      dns->stop();
    }
  }
  // A hook that does nothing in the hosts-file fixture; SdlResolverDnsTest overrides it to start a
  // real server.
  virtual void startDns() {}

  // The fields a name or DNS-record request carries for its sender, each a value of its own.
  template <class Request>
  void setBookkeeping(Request& req) {
    // Distinct, nonzero values let each answer check tell a carried field from a default zero or
    // from a neighbour's value.
    req.questRequestor = 11;
    req.serversUsed = 0x5a;
    req.context = this;
    req.contextId = 13;
    req.isTcp = true;
    req.prefDnsType = 28;
  }

  // Polls alternately for a name answer and an error answer, 10 ms each, for up to 1000 rounds. It
  // returns the answer; or null with *error set; or null with *error left as it was when neither
  // comes.
  std::unique_ptr<SdlGetHostByNameRsp> byName(const char* name, int family,
                                              std::unique_ptr<SdlGetHostByNameErr>* error) {
    // Each field the resolver carries back holds a value of its own.
    SdlGetHostByNameReq req;
    req.hostname.setBuffer(name);
    req.mFamily = family;
    req.appCorr = 42;
    req.portNum = 5060;
    // reqType and isTcp come back only in an error answer. A name answer carries 0 and false, as
    // HostNamesResolveFromTheHostsFile checks.
    req.reqType = 3;
    req.dnsname.setBuffer("dns-name");
    req.dnsCount = 7;
    req.nextQuery = true;
    req.mProtocol = IPPROTO_TCP;
    setBookkeeping(req);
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

  struct ReverseCase {
    const char* address;
    int family;
    std::string name;  // "<error>" for an error answer
  };
  // Each address's answer: the name found, or an error answer, which carries the request's
  // address, family and correlator as a name answer does.
  void expectNames(std::initializer_list<ReverseCase> cases) {
    for (const ReverseCase& c : cases) {
      SCOPED_TRACE(c.address);
      SdlGetHostByAddrReq req;
      req.hostaddr.setBuffer(c.address);
      req.mFamily = c.family;
      req.appCorr = 3;
      owner->send(req, SdlProcessId("SdlResolverService"));
      std::string answer = "<none>";
      runtime_test::waitUntil([&] {
        if (auto rsp = owner->waitFor<SdlGetHostByAddrRsp>(std::chrono::milliseconds(0))) {
          EXPECT_STREQ(rsp->hostaddr.text(), c.address);
          EXPECT_EQ(rsp->mFamily, c.family);
          EXPECT_EQ(rsp->appCorr, 3u);
          answer = rsp->hostname.text();
        } else if (auto err = owner->waitFor<SdlGetHostByAddrErr>(std::chrono::milliseconds(0))) {
          EXPECT_STREQ(err->hostaddr.text(), c.address);
          EXPECT_EQ(err->mFamily, c.family);
          EXPECT_EQ(err->appCorr, 3u);
          answer = "<error>";
        }
        return answer != "<none>";
      });
      EXPECT_EQ(answer, c.name);
    }
  }

  // The temporary folder holds the DNS server's config, its log and the replacement resolv.conf.
  qtftp::test::TempRoot root;
  std::unique_ptr<qtftp::test::ChildProcess> dns;
};

TEST_F(SdlResolverServiceTest, HostNamesResolveFromTheHostsFile) {
  std::unique_ptr<SdlGetHostByNameErr> error;
  auto v4 = byName("alpha.test", AF_INET, &error);
  ASSERT_TRUE(v4);
  EXPECT_EQ(v4->appCorr, 42u);
  EXPECT_EQ(v4->portNum, 5060u);
  EXPECT_STREQ(v4->hostname.text(), "alpha.test");
  EXPECT_STREQ(v4->dnsname.text(), "dns-name");
  EXPECT_EQ(v4->dnsCount, 7);
  EXPECT_TRUE(v4->nextQuery);
  EXPECT_EQ(v4->questRequestor, 11u);
  EXPECT_EQ(v4->serversUsed, 0x5au);
  EXPECT_EQ(v4->context, this);
  EXPECT_EQ(v4->contextId, 13u);
  EXPECT_EQ(v4->prefDnsType, 28u);
  EXPECT_EQ(v4->mFamily, AF_INET);
  EXPECT_EQ(v4->mProtocol, IPPROTO_TCP);
  // Not carried: the answer is no DNS record and names no transport.
  EXPECT_EQ(v4->reqType, 0);
  EXPECT_FALSE(v4->isTcp);
  // The lookup may list the address once per socket type, so every entry must be the hosts-file
  // address, not only the first.
  ASSERT_FALSE(v4->hostaddrs.empty());
  for (const SdlStringBuffer& address : v4->hostaddrs) {
    EXPECT_STREQ(address.text(), "10.9.0.7") << "once per socket type";
  }
  auto v6 = byName("beta.test", AF_INET6, &error);
  ASSERT_TRUE(v6);
  EXPECT_STREQ(v6->hostaddrs.front().text(), "fd00::7");

  // An unknown name gets an error answer that carries the request's fields back, including reqType
  // 3 and isTcp.
  auto missing = byName("nothing.invalid", AF_INET, &error);
  EXPECT_FALSE(missing);
  ASSERT_TRUE(error);
  EXPECT_STREQ(error->hostname.text(), "nothing.invalid");
  EXPECT_EQ(error->appCorr, 42u);
  EXPECT_EQ(error->reqType, 3);
  EXPECT_STREQ(error->dnsname.text(), "dns-name");
  EXPECT_EQ(error->dnsCount, 7);
  EXPECT_EQ(error->portNum, 5060u);
  EXPECT_EQ(error->questRequestor, 11u);
  EXPECT_EQ(error->serversUsed, 0x5au);
  EXPECT_EQ(error->context, this);
  EXPECT_EQ(error->contextId, 13u);
  EXPECT_TRUE(error->isTcp);
  EXPECT_EQ(error->mFamily, AF_INET);
}

// This fixture starts no name server, so an address missing from the hosts file can only fail.
TEST_F(SdlResolverServiceTest, AddressesResolveToTheirNamesOrAnError) {
  // 10.9.9.9 is in no hosts file, and no name server answers.
  expectNames({{"10.9.0.7", AF_INET, "alpha.test"},
               {"fd00::7", AF_INET6, "beta.test"},
               {"10.9.9.9", AF_INET, "<error>"}});
}

// A name that resolves to the peer connects; one that does not resolve, or that resolves to the
// all-ones broadcast address, is answered with error 0 and the cause in the error trace, and
// nothing is connected to.
TEST_F(SdlResolverServiceTest, AConnectorResolvesItsPeersName) {
  SdlListenReq listen;
  // The listener binds an address of the private network, so alpha.test from kHosts leads to it.
  listen.listenAddress.setBuffer("10.9.0.7");
  owner->send(listen, tcpService());
  auto listening = owner->waitFor<SdlListenRsp>();
  ASSERT_TRUE(listening);
  // A separate owner makes the connect, so connect answers arrive at client while the listener's
  // indication arrives at owner.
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
    // Only log lines written after this mark, by this attempt's connector, are compared, so the
    // earlier cases' errors do not count.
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
      // errno 0: a name that does not resolve is no socket error.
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
    // The local= lines make the server answer the test domain and the 10.x reverse zone from its
    // own records alone. A name it lacks therefore gets "no such name" instead of a forwarded
    // query.
    std::ofstream(config) << "port=53\n"
                             "listen-address=127.0.0.1\n"
                             "bind-interfaces\n"
                             "no-resolv\n"
                             "no-hosts\n"
                             "local=/test/\n"
                             "user=root\n"
                             "address=/www.test/10.1.2.3\n"
                             "host-record=v6.test,fd00::5\n"
                             "host-record=ptr.test,10.1.2.4\n"
                             "local=/10.in-addr.arpa/\n"
                             "srv-host=_sip._udp.test,sip1.test,5060,10,60\n"
                             "srv-host=_sip._udp.test,sip2.test,5062,20,30\n"
                             "srv-host=_sip._udp.test,sip3.test,5064,30,10\n"
                             "naptr-record=test,10,50,S,SIP+D2U,,_sip._udp.test\n";
    // Kept in the foreground as a child process, with its log written to the temporary folder, so
    // TearDown can stop it.
    dns = std::make_unique<qtftp::test::ChildProcess>(
        std::vector<std::string>{"/usr/sbin/dnsmasq", "--keep-in-foreground",
                                 "--conf-file=" + config, "--pid-file=", "--log-facility=-"},
        (root.path() / "dnsmasq.log").string());
    const std::string resolv = (root.path() / "resolv.conf").string();
    // Two attempts with a one-second timeout keep failing lookups short.
    std::ofstream(resolv) << "nameserver 127.0.0.1\noptions attempts:2 timeout:1\n";
    // The bind mount replaces /etc/resolv.conf only inside the mount namespace entered in SetUp.
    ASSERT_EQ(::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr), 0);
    // The server is ready once its TCP port 53 accepts a connection.
    ASSERT_TRUE(qtftp::test::waitUntil([] {
      RawPeer probe;
      return probe.connect("127.0.0.1", 53);
    }));
  }
  std::unique_ptr<SdlDnsSrvRecordRsp> query(const char* target, int type) {
    // Each field the resolver carries back holds a value of its own.
    SdlDnsSrvRecordReq req;
    req.target.setBuffer(target);
    req.reqType = type;
    req.dnsCount = 4;
    req.appCorr = 8;
    setBookkeeping(req);
    owner->send(req, SdlProcessId("SdlResolverService"));
    auto rsp = owner->waitFor<SdlDnsSrvRecordRsp>();
    if (rsp) {
      EXPECT_STREQ(rsp->target.text(), target);
      EXPECT_EQ(rsp->reqType, type);
      // The resolver answers with dnsCount one higher: 4 in, 5 out.
      EXPECT_EQ(rsp->dnsCount, 5) << "one more than the request's";
      EXPECT_EQ(rsp->appCorr, 8u);
      EXPECT_TRUE(rsp->isTcp);
      EXPECT_EQ(rsp->questRequestor, 11);
      EXPECT_EQ(rsp->context, this);
      EXPECT_EQ(rsp->contextId, 13u);
      EXPECT_EQ(rsp->serversUsed, 0x5au);
      EXPECT_EQ(rsp->prefDnsType, 28u);
      EXPECT_EQ(rsp->sdlProcessBase, nullptr);
    }
    return rsp;
  }
  // Frees the answer's record list on every exit, including a failed ASSERT. free_rr_list accepts
  // null, as the query test checks.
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
  // Query types are the standard DNS numbers: 1 is A, 28 AAAA, 33 SRV, 35 NAPTR.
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

  // A name with no records still gets an answer: retCode -1, no record list, and dnsCount still
  // incremented.
  Answer none{query("missing.test", 1)};
  ASSERT_TRUE(none.rsp);
  EXPECT_EQ(none.rsp->retCode, -1);
  EXPECT_EQ(none.rsp->answerSet, nullptr);
  EXPECT_EQ(none.rsp->dnsCount, 5);
}

// A reverse name comes from the server; an address the server answers "no such name" for gets
// an error answer, not its numeric form as a name.
TEST_F(SdlResolverDnsTest, AddressesResolveToTheServersNamesOrAnError) {
  expectNames({{"10.1.2.4", AF_INET, "ptr.test"},
               {"fd00::5", AF_INET6, "v6.test"},
               {"10.9.9.9", AF_INET, "<error>"}});
}

TEST_F(SdlResolverDnsTest, ServiceRecordsComeBackInAnswerOrder) {
  Answer srv{query("_sip._udp.test", 33)};
  ASSERT_TRUE(srv.rsp && srv.rsp->answerSet);
  ASSERT_EQ(srv.rsp->answerSet->rr_count, 3);
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    const dns_srv_rr_t& r = srv.rsp->answerSet->rr_array[i].u.srv;
    EXPECT_EQ(srv.rsp->answerSet->rr_array[i].rr_type, 33);
    // The config ties each priority to a port. For example, priority 20 gives 5060 + 2 * (20/10 -
    // 1) = 5062, sip2's port. The records' order is not checked, only the set of names.
    EXPECT_EQ(r.port_num, 5060 + 2 * (r.priority / 10 - 1)) << r.name;
    names.insert(r.name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"sip1.test", "sip2.test", "sip3.test"}));
  // Prints the three-record list so that print_rr_list runs on real records.
  print_rr_list(srv.rsp->answerSet);

  Answer naptr{query("test", 35)};
  ASSERT_TRUE(naptr.rsp && naptr.rsp->answerSet);
  ASSERT_EQ(naptr.rsp->answerSet->rr_count, 1);
  const dns_naptr_rr_t& n = naptr.rsp->answerSet->rr_array[0].u.naptr;
  EXPECT_EQ(n.order, 10);
  EXPECT_EQ(n.pref, 50);
  EXPECT_STREQ(n.service, "SIP+D2U");
  // The config leaves the regexp field empty; the record carries it as two quote characters.
  EXPECT_STREQ(n.regexp, "\"\"");
  EXPECT_STREQ(n.replacement, "_sip._udp.test");
}

// Calls do_dns_query directly, with a resolver state of the test's own read from the bind-mounted
// resolv.conf.
TEST_F(SdlResolverDnsTest, AFailedQueryLeavesTheHostErrorInTheCallersState) {
  struct __res_state state {};
  ASSERT_EQ(res_ninit(&state), 0);
  res_state handle = &state;
  struct Case {
    const char* name;
    int type;
    int error;
  };
  // missing.test does not exist (HOST_NOT_FOUND). v6.test exists but has only an AAAA record, so
  // an A query gives NO_DATA.
  for (const Case& c : {Case{"missing.test", 1, HOST_NOT_FOUND}, Case{"v6.test", 1, NO_DATA}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(do_dns_query(handle, c.name, c.type), nullptr);
    EXPECT_EQ(state.res_h_errno, c.error);
  }
  dns_rr_list_t* found = do_dns_query(handle, "www.test", 1);
  ASSERT_NE(found, nullptr);
  // A list fresh from a query starts with next_to_use at -1.
  EXPECT_EQ(found->next_to_use, -1);
  free_rr_list(found);
  free_rr_list(nullptr);
  res_nclose(&state);
}

// A close request is not a resolver request. The resolver must ignore it, keep answering name
// lookups, and send no process-not-exist reply.
TEST_F(SdlResolverServiceTest, ARequestOfAnotherKindGetsNoAnswer) {
  SdlCloseReq strange;
  owner->send(strange, SdlProcessId("SdlResolverService"));
  std::unique_ptr<SdlGetHostByNameErr> error;
  EXPECT_TRUE(byName("alpha.test", AF_INET, &error) != nullptr) << "the resolver goes on";
  EXPECT_FALSE(owner->received<SdlProcessNE>());
}

}  // namespace
}  // namespace net_test
