// Network and resolver signals: what survives their wire image, the addresses of each family
// among it, their dump texts, and the certificate/key list helpers.
#include "net/SdlNetworkServiceSigs.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>

#include "SampleAddresses.h"
#include "net/SdlResolverSigs.h"

namespace {

template <class S>
S roundTrip(S& signal) {
  std::ostringstream out;
  // insert writes the signal's wire image. Reading it back into a default-built S means that any
  // field the image does not carry comes back as S's default. The tests find out what the image
  // holds by comparing the copy read back with the values that were set.
  signal.insert(out);
  std::istringstream in(out.str());
  S back;
  back.extract(in);
  // A reader that expects more bytes than the image holds sets failbit. This check catches that
  // case in every round trip.
  EXPECT_FALSE(in.fail());
  return back;
}

template <class S>
std::string dump(S& signal) {
  // The buffer starts zeroed and is 4096 bytes, more than any single dump in this file needs.
  char buffer[4096] = {};
  SdlDumpDataBuffer line(buffer, sizeof buffer);
  signal.dumpData(line);
  // Only the mCount bytes that dumpData reported writing go into the result. The zeroed tail of
  // the buffer is left out.
  return std::string(buffer, line.mCount);
}

TEST(SdlNetworkServiceSigsTest, ASendfileRequestKeepsItsWritePartOnly) {
  // A range header with start 10, end 20 and 11 range bytes. The last test shows that mRangeBytes
  // does not survive the image.
  FileRange range(true, 10, 20, 11, 0);
  SdlSendfileReq req("HDR", 3, "/some/file", range, 1234);
  req.appCorr = 5;
  req.flags = 2;
  req.appSendCorr = 9;
  req.mClientIPAddress = "10.0.0.1";
  req.addr.set(static_cast<u_short>(80), "10.1.2.3");
  // Of the fields set above, only the header data, appCorr, flags and addr survive the image. The
  // file path, offset, send correlation, client IP and range come back empty or zero.
  SdlSendfileReq back = roundTrip(req);
  EXPECT_EQ(std::string(back.sdlDataBuffer.mBuffer, back.sdlDataBuffer.mLen), "HDR");
  EXPECT_EQ(back.appCorr, 5u);
  EXPECT_EQ(back.flags, 2);
  EXPECT_EQ(back.addr, req.addr);
  EXPECT_EQ(back.mFilePath.mLen, 0);
  EXPECT_EQ(back.mOffset, 0);
  EXPECT_EQ(back.appSendCorr, 0u);
  EXPECT_TRUE(back.mClientIPAddress.empty());
  EXPECT_EQ(back.mFileRange.mRangeBytes, 0u);
}

// One signal after another: each block sets a field that the image drops next to one it keeps.
// This shows that the reader stays aligned past the dropped field.
TEST(SdlNetworkServiceSigsTest, FieldsOffTheWireComeBackAsDefaults) {
  SdlCloseInd close;
  close.appCorr = 4;
  close.mErrno = 104;
  // Each roundTrip call builds its own copy, so the two checks do not share state.
  EXPECT_EQ(roundTrip(close).mErrno, 0);
  EXPECT_EQ(roundTrip(close).appCorr, 4u);

  SdlListenErrRsp err;
  err.mErrno = 98;
  err.listenPort = 6970;
  EXPECT_EQ(roundTrip(err).mErrno, 0);
  EXPECT_EQ(roundTrip(err).listenPort, 6970u);

  SdlReassociateRsp rsp;
  // Two process ids that differ in their last two parts, so swapping them or dropping one would
  // show.
  rsp.origOwnerPid = SdlProcessId(1, 600, 7, 1);
  rsp.newOwnerPid = SdlProcessId(1, 600, 8, 2);
  SdlReassociateRsp rspBack = roundTrip(rsp);
  EXPECT_EQ(rspBack.origOwnerPid, rsp.origOwnerPid);
  EXPECT_EQ(rspBack.newOwnerPid, rsp.newOwnerPid);

  SdlReassociateAck ack;
  ack.appCorr = 3;
  ack.mModifyAppCorr = true;
  EXPECT_TRUE(roundTrip(ack).mModifyAppCorr);

  SdlListenReq listen;
  listen.privateKeyPhrase.setBuffer("secret");
  listen.listenPort = 6970;
  listen.portTag.setBuffer("TFTP-HTTP");
  SdlListenReq listenBack = roundTrip(listen);
  EXPECT_EQ(listenBack.privateKeyPhrase.mLen, 0) << "the pass phrase never leaves the node";
  EXPECT_STREQ(listenBack.portTag.text(), "TFTP-HTTP");

  SdlGetHostByNameRsp names;
  names.hostname.setBuffer("alpha.test");
  // Two entries, so the list's count and the order of its entries both have to survive the image.
  names.hostaddrs.emplace_back("10.0.0.1");
  names.hostaddrs.emplace_back("10.0.0.2");
  names.appCorr = 6;
  names.dnsCount = 3;
  SdlGetHostByNameRsp namesBack = roundTrip(names);
  ASSERT_EQ(namesBack.hostaddrs.size(), 2u);
  EXPECT_STREQ(namesBack.hostaddrs.back().text(), "10.0.0.2");
  EXPECT_EQ(namesBack.appCorr, 6u);
  // dnsCount is not part of the image, while the address list and appCorr are.
  EXPECT_EQ(namesBack.dnsCount, 0);
}

// --- addresses in images

// What a reader sees of the sample addresses; an ACE address holds no flow label.
const char kV4Seen[] = "IPv4 198.51.100.27:41394";
// The flow label and scope show here because this text is described straight from the socket
// address, without passing through ACE.
const char kV6Seen[] =
    "IPv6 [2001:db8:1a2b:3c4d:5e6f:7a8b:9cad:becf]:50132 flow e5f61 scope 71727374";
const char kV6SeenByAce[] =
    "IPv6 [2001:db8:1a2b:3c4d:5e6f:7a8b:9cad:becf]:50132 flow 0 scope 71727374";

// Writes `addr` into a signal of class S beside a correlation no address holds and reads it back
// from the signal's image. The address is the image's last field, so a reader that stops short of
// it or runs past it shows in the address read back.
template <class S>
std::string carried(const ACE_INET_Addr& addr) {
  S signal;
  signal.appCorr = 3301;
  // The address is set last, after the correlation, whose value no address holds. A reader that
  // misaligns then breaks either the correlation check or the address text.
  signal.addr = addr;
  S back = roundTrip(signal);
  EXPECT_EQ(back.appCorr, 3301u);
  // The returned text is compared in the test with the expected described form.
  return net_test::described(back.addr);
}

// A row pairs a readable name, used for the test name, with one instantiation of carried. This
// lets the signal type vary as a runtime parameter.
struct AddressCarrier {
  const char* name;
  std::string (*carry)(const ACE_INET_Addr&);
};

// Lets gtest print a parameter by its name instead of by its raw bytes.
std::ostream& operator<<(std::ostream& out, const AddressCarrier& c) { return out << c.name; }

// The three signals whose images end with an address.
const AddressCarrier kAddressCarriers[] = {
    {"DataInd", carried<SdlDataInd>},
    {"WriteReq", carried<SdlWriteReq>},
    {"SendfileReq", carried<SdlSendfileReq>},
};

// A sample socket address and the text it must read back as after passing through ACE and a signal
// image.
struct CarriedAddress {
  const char* name;
  sockaddr_storage (*sample)();
  const char* readBack;
};

std::ostream& operator<<(std::ostream& out, const CarriedAddress& c) { return out << c.name; }

// The IPv6 row expects the ACE form, with flow 0, because the sample goes through an ACE address
// before it is written.
const CarriedAddress kCarriedAddresses[] = {
    {"IPv4", net_test::sampleV4, kV4Seen},
    {"IPv6", net_test::sampleV6, kV6SeenByAce},
};

// The parameter is one carrier paired with one address. Combine makes all 3 × 2 = 6 pairs.
class SdlNetworkServiceSigsAddressTest
    : public testing::TestWithParam<std::tuple<AddressCarrier, CarriedAddress>> {};

TEST_P(SdlNetworkServiceSigsAddressTest, AnAddressComesBackWholeFromTheImage) {
  const auto& [carrier, address] = GetParam();
  // The sample becomes an ACE address, is carried through the signal's image, and is then
  // described. The result must match the row's text exactly.
  EXPECT_EQ(carrier.carry(net_test::aceOf(address.sample())), address.readBack);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SdlNetworkServiceSigsAddressTest,
    testing::Combine(testing::ValuesIn(kAddressCarriers), testing::ValuesIn(kCarriedAddresses)),
    [](const testing::TestParamInfo<SdlNetworkServiceSigsAddressTest::ParamType>& info) {
      // Builds names such as "DataIndOverIPv6" from the two rows' names. These contain only
      // letters, as gtest's test names need.
      return std::string(std::get<0>(info.param).name) + "Over" + std::get<1>(info.param).name;
    });

// The image of an address names its family and its size beside the address bytes. Only the two
// families are taken, at a size from 1 to the 28 bytes the image holds, and the family of the
// bytes themselves says which address they are; anything else leaves the address as a signal
// built to read the image holds it, [::]:0.
TEST(SdlNetworkServiceSigsTest, AnAddressImageIsTakenOnlyForItsTwoFamiliesAndSizesItCanHold) {
  struct Case {
    const char* name;
    int family;
    int size;
    bool taken;
  };
  // The first four rows bracket the size limit: 28 and 1 are taken, 29 and 0 are not. The IPv4 row
  // is still read as IPv6 because the address bytes carry their own family. The last four rows try
  // the unspecified family, the local family, a family number between the two taken ones and one
  // above both.
  const Case cases[] = {
      {"IPv6 of its own size", AF_INET6, 28, true},
      {"IPv6 one past the image", AF_INET6, 29, false},
      {"IPv6 of one byte", AF_INET6, 1, true},
      {"IPv6 of no size", AF_INET6, 0, false},
      {"IPv4 family", AF_INET, 28, true},
      {"no family", AF_UNSPEC, 28, false},
      {"local family", AF_UNIX, 28, false},
      {"family between the two", AF_IPX, 28, false},
      {"family past the two", AF_PACKET, 28, false},
  };
  // The sample is built once. Each case then patches a fresh copy of the same image.
  const ACE_INET_Addr v6 = net_test::aceOf(net_test::sampleV6());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    sdlPut(out, v6);
    // A word of no meaning, the family, the size, then the 28 address bytes.
    std::string image = out.str();
    // 40 bytes are 4 + 4 + 4 for the leading word, family and size, plus 28 address bytes. The
    // ASSERT keeps the two memcpy writes below inside the string.
    ASSERT_EQ(image.size(), 40u);
    // Family and size are overwritten as native 4-byte ints at offsets 4 and 8, in the form the
    // reader expects them.
    std::memcpy(image.data() + 4, &c.family, 4);
    std::memcpy(image.data() + 8, &c.size, 4);
    std::istringstream in(image);
    ACE_INET_Addr addr;
    sdlGet(in, addr);
    // Even a rejected header must leave the stream readable, so a rejected address does not spoil
    // the fields that follow it.
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(net_test::described(addr), c.taken ? kV6SeenByAce : "IPv6 [::]:0 flow 0 scope 0");
  }
}

// A received address keeps its own bytes, flow label included, and its length; a length beyond
// the address storage is cut to it.
TEST(SdlNetworkServiceSigsTest, AReceivedAddressKeepsItsLengthUpToItsStorage) {
  // Each row holds a sample, the length set on the signal, the text expected back and the length
  // expected back.
  struct Case {
    const char* name;
    sockaddr_storage (*sample)();
    socklen_t length;
    const char* readBack;
    socklen_t lengthBack;
  };
  // On this platform the lengths are 16 for an IPv4 address, 28 for IPv6 and 128 for
  // sockaddr_storage. 129 comes back as 128.
  const Case cases[] = {
      {"IPv4", net_test::sampleV4, sizeof(sockaddr_in), kV4Seen, 16},
      {"IPv6", net_test::sampleV6, sizeof(sockaddr_in6), kV6Seen, 28},
      {"the storage's length", net_test::sampleV6, sizeof(sockaddr_storage), kV6Seen, 128},
      {"one past the storage", net_test::sampleV6, sizeof(sockaddr_storage) + 1, kV6Seen, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SdlReadRsp rsp;
    rsp.appCorr = 3401;
    // The raw socket address is stored without going through ACE, so the IPv6 flow label is kept
    // and the row expects kV6Seen.
    rsp.addr = c.sample();
    rsp.addrLen = c.length;
    SdlReadRsp back = roundTrip(rsp);
    EXPECT_EQ(back.appCorr, 3401u);
    // Here the raw storage is described, not an ACE address, so the flow label shows.
    EXPECT_EQ(net_test::described(reinterpret_cast<const sockaddr*>(&back.addr)), c.readBack);
    EXPECT_EQ(back.addrLen, c.lengthBack);
  }
}

TEST(SdlNetworkServiceSigsTest, DataDumpsShowSixtyFourBytesAtMost) {
  struct Case {
    int length;
    const char* ending;
  };
  // For 0 bytes the dump ends with " []". For 64 bytes it ends with the last hex word and a
  // closing bracket. For 65 bytes " ..." comes before the bracket, showing that the 65th byte was
  // cut.
  for (const Case& c : {Case{0, " []"}, Case{64, "ffffffff]"}, Case{65, "ffffffff ...]"}}) {
    SCOPED_TRACE(c.length);
    // Every byte is 0xff, so each four-byte group dumps as "ffffffff". The ending does not depend
    // on where in the data the cut falls.
    std::string bytes(c.length, '\xff');
    SdlWriteReq req(bytes.data(), c.length);
    const std::string text = dump(req);
    // Only the tail is compared, so the labels in front of the data do not matter here.
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.ending)), c.ending) << text;
  }
}

// One row per dump form: every field holds a value no other field of the row holds, so a label
// that shows another field's value, a misspelt label or a field left out changes the line.
struct DumpCase {
  const char* name;
  // A std::function, so a row can either build and dump a signal or call the dump helpers directly
  // on the buffer.
  std::function<void(SdlDumpDataBuffer&)> write;
  const char* line;
};

std::ostream& operator<<(std::ostream& out, const DumpCase& c) { return out << c.name; }

// Returns a callable that builds a fresh default S on every call, applies fill and dumps. Any
// field that fill leaves alone shows its default in the expected line, such as a backlog of 5 or 1
// connection allowed.
template <class S, class Fill>
std::function<void(SdlDumpDataBuffer&)> dumpOf(Fill fill) {
  // fill is captured by value, so the lambdas in the table stay valid after the table is
  // initialised.
  return [fill](SdlDumpDataBuffer& line) {
    S signal;
    fill(signal);
    signal.dumpData(line);
  };
}

using Sigs = SdlNetworkServiceSigs;

// A transient-user callback for the listen request to hold; the dump never calls it.
bool knownLogin(const char*, char*, size_t) { return true; }

// The errno shows when it is set.
std::function<void(SdlDumpDataBuffer&)> listenErrRsp(int error) {
  // mFamily 2 dumps as IPV4, as the expected lines of both rows show.
  return dumpOf<SdlListenErrRsp>([error](SdlListenErrRsp& s) {
    s.listenAddress.setBuffer("10.0.0.4");
    s.listenPort = 6973;
    s.appCorr = 501;
    s.mFamily = 2;
    s.mErrno = error;
  });
}

// The error part shows when either error is set.
std::function<void(SdlDumpDataBuffer&)> connectErrRsp(int error, int sslError) {
  return dumpOf<SdlConnectErrRsp>([error, sslError](SdlConnectErrRsp& s) {
    s.localAddress.setBuffer("10.0.5.2");
    s.peerAddress.setBuffer("10.0.5.1");
    s.peerPort = 1001;
    s.appCorr = 1002;
    s.mFamily = 2;
    s.mErrno = error;
    s.mSSLError = sslError;
  });
}

const DumpCase kDumpCases[] = {
    {"ListenReqWithCertificates", dumpOf<SdlListenReq>([](SdlListenReq& s) {
       // The expected line lists the fields in a fixed order, each under its label, whatever order
       // they are set in here.
       s.listenAddress.setBuffer("10.0.0.1");
       s.listenPort = 6970;
       s.protocolName.setBuffer("HTTP");
       s.appCorr = 101;
       s.portTag.setBuffer("TFTP-HTTP");
       s.tos = 102;
       s.listenBacklog = 103;
       s.tcpNoDelay = false;
       // The first member is enableKeepalive, which dumps as Y or N. The counts in parentheses
       // appear only in rows that also set the second member.
       s.mTCPKeepalive = {true, true, 104, 105, 106};
       s.mVerifyPeer = false;
       // Pairs are numbered from 1 in the order they were pushed, each cert followed by its key.
       Sigs::pushCertKey(s.mCerts, s.mKeys, "cert1.pem", "key1.pem");
       Sigs::pushCertKey(s.mCerts, s.mKeys, "cert2.pem", "key2.pem");
       s.cipherStr.setBuffer("HIGH");
       s.rootCACertPath.setBuffer("/ca/root.pem");
       s.rootCACRLFilePath.setBuffer("/ca/root.crl");
       s.certificateFolderPath.setBuffer("/ca/trusted");
       s.mDoSInterval = 107;
       s.mDoSConnsAllowed = 108;
       // 10 dumps as IPV6. mProtocol is left at its default here and still dumps as TCP.
       s.mFamily = 10;
       // The data rate dumps as allowed bytes over interval milliseconds, here "110b/109ms".
       s.mDataRateInterval = 109;
       s.mDataRateAllowed = 110;
     }),
     " Listening Address: 10.0.0.1 Listen Port: 6970 ProtocolName: HTTP Appl Corr Info: 101 Port "
     "Tag: TFTP-HTTP Socket Type of Service Option: 102 TCP listen backlog: 103 TCP No Delay is "
     "false. Keepalive: Y (CNT: 104 IDLE: 105 INTVL: 106) Verify Peer:F Cert #1: cert1.pem Key "
     "#1: key1.pem Cert #2: cert2.pem Key #2: key2.pem CipherStr: HIGH RootCACertPath: "
     "/ca/root.pem RootCACRLFilePath: /ca/root.crl CertificateFolderPath: /ca/trusted DoS "
     "Protection Interval: 107 Connections Allowed: 108 Family: IPV6 Protocol: TCP Data Rate: "
     "110b/109ms"},
    // Each SRP setting alone takes the SRP form, certificates or not.
    {"ListenReqWithSrpVerifier", dumpOf<SdlListenReq>([](SdlListenReq& s) {
       s.listenAddress.setBuffer("10.0.0.2");
       s.listenPort = 6971;
       s.protocolName.setBuffer("TLS");
       s.appCorr = 201;
       s.portTag.setBuffer("TLS-TAG");
       s.tos = 202;
       s.listenBacklog = 203;
       // This pair is pushed but not dumped: once the SRP form is taken, no Cert or Key lines
       // appear.
       Sigs::pushCertKey(s.mCerts, s.mKeys, "cert3.pem", "key3.pem");
       s.cipherStr.setBuffer("SRP");
       // Setting only the verifier file is enough for the SRP form. The default user and
       // transient-user parts still show, empty and F.
       s.srpVerifierFilePath.setBuffer("/srp/verifiers");
       s.mDoSInterval = 204;
       s.mDoSConnsAllowed = 205;
     }),
     " Listening Address: 10.0.0.2 Listen Port: 6971 ProtocolName: TLS Appl Corr Info: 201 Port "
     "Tag: TLS-TAG Socket Type of Service Option: 202 TCP listen backlog: 203 TCP No Delay is "
     "true. Keepalive: N Verify Peer:T CipherStr: SRP SRP Verifier File: /srp/verifiers SRP "
     "Default User:  SRP Transient Users: F DoS Protection Interval: 204 Connections Allowed: 205 "
     "Family: IPV4 Protocol: TCP"},
    {"ListenReqWithSrpSalt", dumpOf<SdlListenReq>([](SdlListenReq& s) {
       // Only the salt is set. Every other value in the expected line is a default, including
       // Verify Peer T unless it is cleared as here.
       s.srpDefaultUserSalt.setBuffer("salt");
       s.mVerifyPeer = false;
     }),
     " Listening Address:  Listen Port: 0 ProtocolName:  Appl Corr Info: 0 Port Tag:  Socket Type "
     "of Service Option: 0 TCP listen backlog: 5 TCP No Delay is true. Keepalive: N Verify Peer:F "
     "CipherStr:  SRP Verifier File:  SRP Default User: salt SRP Transient Users: F DoS "
     "Protection Interval: 0 Connections Allowed: 1 Family: IPV4 Protocol: TCP"},
    {"ListenReqWithSrpCallback",
     dumpOf<SdlListenReq>([](SdlListenReq& s) { s.srpTransientUserCallback = knownLogin; }),
     " Listening Address:  Listen Port: 0 ProtocolName:  Appl Corr Info: 0 Port Tag:  Socket Type "
     "of Service Option: 0 TCP listen backlog: 5 TCP No Delay is true. Keepalive: N Verify Peer:T "
     "CipherStr:  SRP Verifier File:  SRP Default User:  SRP Transient Users: T DoS Protection "
     "Interval: 0 Connections Allowed: 1 Family: IPV4 Protocol: TCP"},
    // UDP: no TCP, TLS or keep-alive part.
    {"ListenReqForUdp", dumpOf<SdlListenReq>([](SdlListenReq& s) {
       // The label reads "UDP listen backlog". The TCP No Delay, keep-alive, certificate and SRP
       // parts are all left out even though they are set below.
       s.listenAddress.setBuffer("10.0.0.5");
       s.listenPort = 69;
       s.protocolName.setBuffer("TFTP");
       s.appCorr = 301;
       s.portTag.setBuffer("TFTP-TAG");
       s.tos = 302;
       s.listenBacklog = 303;
       s.mTCPKeepalive = {true, true, 304, 305, 306};
       Sigs::pushCertKey(s.mCerts, s.mKeys, "cert4.pem", "key4.pem");
       s.srpDefaultUserSalt.setBuffer("udpsalt");
       s.mDoSInterval = 307;
       s.mDoSConnsAllowed = 308;
       // 17 dumps as UDP and decides the shorter UDP form of this request.
       s.mProtocol = 17;
       s.mDataRateInterval = 309;
       s.mDataRateAllowed = 310;
     }),
     " Listening Address: 10.0.0.5 Listen Port: 69 ProtocolName: TFTP Appl Corr Info: 301 Port "
     "Tag: TFTP-TAG Socket Type of Service Option: 302 UDP listen backlog: 303 DoS Protection "
     "Interval: 307 Connections Allowed: 308 Family: IPV4 Protocol: UDP Data Rate: 310b/309ms"},
    {"ListenRsp",
     dumpOf<SdlListenRsp>([](SdlListenRsp& s) { s = SdlListenRsp("10.0.0.3", 6972, 401, 10); }),
     " AppCorr: 401 ListenIPAddr: 10.0.0.3 ListenPort: 6972 Family: IPV6"},
    {"ListenErrRsp", listenErrRsp(98),
     " Listening Address: 10.0.0.4 Listen Port: 6973 Appl Corr Info: 501 Family: IPV4 errno: 98"},
    {"ListenErrRspWithoutErrno", listenErrRsp(0),
     " Listening Address: 10.0.0.4 Listen Port: 6973 Appl Corr Info: 501 Family: IPV4"},
    {"ConnectReqWithCertificates", dumpOf<SdlConnectReq>([](SdlConnectReq& s) {
       // LocalAddress shows but localPort does not appear anywhere in this form's line.
       s.peerAddress.setBuffer("10.0.1.1");
       s.peerPort = 601;
       s.localAddress.setBuffer("10.0.1.2");
       s.localPort = 602;
       s.protocolName.setBuffer("HTTPS");
       s.appCorr = 603;
       s.tos = 604;
       s.tcpNoDelay = true;
       // With only enableKeepalive set, the line reads "Keepalive: Y" with no counts.
       s.mTCPKeepalive.enableKeepalive = true;
       Sigs::pushCertKey(s.mCerts, s.mKeys, "client.pem", "client.key");
       s.certificateFolderPath.setBuffer("/certs");
       s.cipherStr.setBuffer("MEDIUM");
       s.mFamily = 2;
       // 6 dumps as TCP, which keeps the TCP No Delay and keep-alive parts.
       s.mProtocol = 6;
       s.mTimeout = 605;
       s.mDataRateInterval = 606;
       s.mDataRateAllowed = 607;
     }),
     " PeerAddress: 10.0.1.1 PeerPort: 601 LocalAddress: 10.0.1.2 ProtocolName: HTTPS appCorr: "
     "603 Socket type of Service: 604 TCP No Delay is true. Keepalive: Y Cert #1: client.pem Key "
     "#1: client.key CertificateFolderPath: /certs CipherStr: MEDIUM Family: IPV4 Protocol: TCP "
     "Timeout: 605 Data Rate: 607b/606ms"},
    {"ConnectReqWithSrp", dumpOf<SdlConnectReq>([](SdlConnectReq& s) {
       s.peerAddress.setBuffer("10.0.2.1");
       s.peerPort = 701;
       s.protocolName.setBuffer("TLS-SRP");
       s.appCorr = 702;
       s.tos = 703;
       // Keep-alive is off, but the counts still show because the second member is set.
       s.mTCPKeepalive = {false, true, 704, 705, 706};
       s.srpuser.setBuffer("alice");
       // The password is always dumped as four asterisks. The last test checks that its text never
       // appears.
       s.srppwd.setBuffer("hunter2");
       s.mFamily = 10;
       s.mProtocol = 6;
     }),
     " PeerAddress: 10.0.2.1 PeerPort: 701 LocalAddress:  ProtocolName: TLS-SRP appCorr: 702 "
     "Socket type of Service: 703 TCP No Delay is false. Keepalive: N (CNT: 704 IDLE: 705 INTVL: "
     "706) SRP User: alice SRP Password: **** Family: IPV6 Protocol: TCP"},
    {"ConnectReqForUdp", dumpOf<SdlConnectReq>([](SdlConnectReq& s) {
       s.peerAddress.setBuffer("10.0.3.1");
       s.peerPort = 801;
       s.localAddress.setBuffer("10.0.3.2");
       s.protocolName.setBuffer("TFTP");
       s.appCorr = 802;
       s.tos = 803;
       s.mTCPKeepalive.enableKeepalive = true;
       // A UDP connect request leaves out the TCP, keep-alive and certificate parts even when they
       // are set.
       Sigs::pushCertKey(s.mCerts, s.mKeys, "udp.pem", "udp.key");
       s.mFamily = 2;
       s.mProtocol = 17;
       s.mTimeout = 804;
       s.mDataRateInterval = 805;
       s.mDataRateAllowed = 806;
     }),
     " PeerAddress: 10.0.3.1 PeerPort: 801 LocalAddress: 10.0.3.2 ProtocolName: TFTP appCorr: 802 "
     "Socket type of Service: 803 Family: IPV4 Protocol: UDP Timeout: 804 Data Rate: 806b/805ms"},
    {"ConnectRsp", dumpOf<SdlConnectRsp>([](SdlConnectRsp& s) {
       s.peerIPAddress.setBuffer("10.0.4.1");
       s.peerPort = 901;
       s.localIPAddress.setBuffer("10.0.4.2");
       s.localPort = 902;
       s.appCorr = 903;
       s.mFamily = 10;
       // The three fields of sslInfo close the line in this order, each under its own label.
       s.sslInfo.x509Name = "CN=peer";
       s.sslInfo.cipher = "AES128-GCM-SHA256";
       s.sslInfo.srpUser = "carol";
     }),
     " AppCorr: 903 PeerIPAddr: 10.0.4.1 PeerPort: 901 LocalIPAddr: 10.0.4.2 LocalPort: 902 "
     "Family: IPV6 X509Name: CN=peer Cipher: AES128-GCM-SHA256 SRP User: carol"},
    {"ConnectErrRspWithErrno", connectErrRsp(111, 0),
     " PeerAddress: 10.0.5.1 PeerPort: 1001 LocalAddress: 10.0.5.2 appCorr: 1002 Family: IPV4 "
     "errno: 111 SSL error: 0"},
    {"ConnectErrRspWithSslError", connectErrRsp(0, 5),
     " PeerAddress: 10.0.5.1 PeerPort: 1001 LocalAddress: 10.0.5.2 appCorr: 1002 Family: IPV4 "
     "errno: 0 SSL error: 5"},
    {"ConnectErrRspWithoutError", connectErrRsp(0, 0),
     " PeerAddress: 10.0.5.1 PeerPort: 1001 LocalAddress: 10.0.5.2 appCorr: 1002 Family: IPV4"},
    {"ConnectionInd", dumpOf<SdlConnectionInd>([](SdlConnectionInd& s) {
       s.peerIPAddress.setBuffer("10.0.6.1");
       s.peerPort = 1101;
       s.localPort = 1102;
       // The dump shows the process id's second argument first and then the first, as in
       // [1104:1103:1105:1106]. The same order appears in the reassociate rows.
       s.listenPID = SdlProcessId(1103, 1104, 1105, 1106);
       s.listenIPAddress.setBuffer("10.0.6.2");
       s.listenPort = 1107;
       s.listenAppCorr = 1108;
       s.mFamily = 2;
       // The SSL parts print with empty values here because sslInfo is left at its defaults.
       s.mProtocol = 17;
     }),
     " ListenAppCorr: 1108 PeerIPAddr: 10.0.6.1 PeerPort: 1101 LocalPort: 1102 ListenIPAddr: "
     "10.0.6.2 ListenPort: 1107 Family: IPV4 Protocol: UDP Listen PID: [1104:1103:1105:1106] "
     "X509Name:  Cipher:  SRP User: "},
    {"ConnectionErrInd", dumpOf<SdlConnectionErrInd>([](SdlConnectionErrInd& s) {
       s.peerIPAddress.setBuffer("10.0.7.1");
       s.listenPort = 1201;
       s.peerPort = 1202;
       // The SSL error is set but does not appear in this form's line.
       s.mSSLError = 1203;
     }),
     " PeerIPAddress: 10.0.7.1 PeerPort: 1202 ListenPort: 1201"},
    {"ConnectionAck", dumpOf<SdlConnectionAck>([](SdlConnectionAck& s) {
       s.appCorr = 1301;
       // mDoSIgnore is set but does not show; only the correlation is dumped.
       s.mDoSIgnore = true;
     }),
     " AppCorr: 1301"},
    {"CloseRsp", dumpOf<SdlCloseRsp>([](SdlCloseRsp& s) { s.appCorr = 1401; }), " AppCorr: 1401"},
    {"CloseIndWithErrno", dumpOf<SdlCloseInd>([](SdlCloseInd& s) {
       s.appCorr = 1501;
       // The errno part shows only when it is nonzero. The next row, which leaves it unset, has
       // none.
       s.mErrno = 104;
     }),
     " AppCorr: 1501 errno: 104"},
    {"CloseIndOrderly", dumpOf<SdlCloseInd>([](SdlCloseInd& s) { s.appCorr = 1502; }),
     " AppCorr: 1502"},
    {"ReadReqPartial", dumpOf<SdlReadReq>([](SdlReadReq& s) {
       s.appReadCorr = 1601;
       s.numBytes = 1602;
       // allowPartialRead dumps as Yes or No.
       s.allowPartialRead = true;
     }),
     " AppReadCorr: 1601 NumBytesToRead: 1602 AllowPartialRead: Yes"},
    {"ReadReqWhole", dumpOf<SdlReadReq>([](SdlReadReq& s) {
       s.appReadCorr = 1603;
       s.numBytes = 1604;
     }),
     " AppReadCorr: 1603 NumBytesToRead: 1604 AllowPartialRead: No"},
    {"ReadRsp", dumpOf<SdlReadRsp>([](SdlReadRsp& s) {
       // The data dumps as hex in groups of four bytes, labelled Read, with its length. appCorr is
       // set but not shown.
       s.sdlDataBuffer.setBuffer("\x01\x02\x03\x04\x05", 5);
       s.appReadCorr = 1701;
       s.appCorr = 1702;
     }),
     " AppReadCorr: 1701 - Read - Len: 5 [01020304 05]"},
    {"DataInd", dumpOf<SdlDataInd>([](SdlDataInd& s) {
       s.appCorr = 1801;
       // appReadCorr does not show. Data in this signal is labelled Write.
       s.appReadCorr = 1802;
       s.sdlDataBuffer.setBuffer("abc", 3);
       s.addr.set(static_cast<u_short>(1803), "10.0.8.1");
     }),
     " AppCorr: 1801 Addr: 10.0.8.1 Port: 1803 - Write - Len: 3 [616263]"},
    {"WriteReq", dumpOf<SdlWriteReq>([](SdlWriteReq& s) {
       s.appCorr = 1901;
       s.flags = 1902;
       s.sdlDataBuffer.setBuffer("\x0a\x0b\x0c\x0d\x0e\x0f", 6);
       // Six bytes dump as one group of four and one of two.
       s.addr.set(static_cast<u_short>(1903), "10.0.9.1");
     }),
     " AppCorr: 1901 Flags: 1902 Addr: 10.0.9.1 Port: 1903 - Write - Len: 6 [0a0b0c0d 0e0f]"},
    {"DataIndOverIPv6", dumpOf<SdlDataInd>([](SdlDataInd& s) {
       s.appCorr = 1811;
       s.appReadCorr = 1812;
       s.sdlDataBuffer.setBuffer("d", 1);
       // The IPv6 address dumps without brackets, and without flow or scope.
       s.addr = net_test::aceOf(net_test::sampleV6());
     }),
     " AppCorr: 1811 Addr: 2001:db8:1a2b:3c4d:5e6f:7a8b:9cad:becf Port: 50132 - Write - Len: 1 "
     "[64]"},
    // Offsets and ranges beyond 4 GiB keep every digit.
    {"SendfileReqFromAnOffset", dumpOf<SdlSendfileReq>([](SdlSendfileReq& s) {
       s.appCorr = 2001;
       s.appSendCorr = 2002;
       s.flags = 2005;
       s.addr.set(static_cast<u_short>(2003), "10.0.11.1");
       // A header is present, so the line includes "Header Len: 17". flags is set but does not
       // show.
       s.sdlDataBuffer.setBuffer("HTTP/1.1 200 OK\r\n", 17);
       s.mClientIPAddress = "10.0.11.9";
       s.mFilePath.setBuffer("/tftp/SEP.cnf.xml");
       // The expected line keeps all ten digits, so the offset is not cut to 32 bits.
       s.mOffset = 5000000123;
     }),
     " AppCorr: 2001 AppSendCorr: 2002 Addr: 10.0.11.1 Port: 2003 Header Len: 17 ClientIP: "
     "10.0.11.9 File: /tftp/SEP.cnf.xml Offset: 5000000123"},
    {"SendfileReqForAnAskedRange", dumpOf<SdlSendfileReq>([](SdlSendfileReq& s) {
       s.appCorr = 2101;
       s.appSendCorr = 2102;
       s.addr.set(static_cast<u_short>(2103), "10.0.12.1");
       s.mClientIPAddress = "10.0.12.9";
       s.mFilePath.setBuffer("/http/ringlist.xml");
       s.mOffset = 2104;
       // With this range set, the range part shows and the offset set above does not.
       s.mFileRange = FileRange(true, 5000000001, 5000000100, 100, 0);
     }),
     " AppCorr: 2101 AppSendCorr: 2102 Addr: 10.0.12.1 Port: 2103 ClientIP: 10.0.12.9 File: "
     "/http/ringlist.xml RangeHeaderPresent: T StartRange: 5000000001 EndRange: 5000000100 "
     "RangeBytes: 100"},
    {"SendfileReqForAWholeFile", dumpOf<SdlSendfileReq>([](SdlSendfileReq& s) {
       s.appCorr = 2201;
       s.appSendCorr = 2202;
       s.addr.set(static_cast<u_short>(2203), "10.0.13.1");
       s.mFilePath.setBuffer("/http/dist.xml");
       // RangeHeaderPresent is false, but the range part still replaces the offset. The client IP
       // shows empty.
       s.mFileRange = FileRange(false, 0, 6000000000, 6000000001, 0);
     }),
     " AppCorr: 2201 AppSendCorr: 2202 Addr: 10.0.13.1 Port: 2203 ClientIP:  File: "
     "/http/dist.xml RangeHeaderPresent: F StartRange: 0 EndRange: 6000000000 RangeBytes: "
     "6000000001"},
    {"SendfileUpdate", dumpOf<SdlSendfileUpdate>([](SdlSendfileUpdate& s) {
       s.appSendCorr = 2301;
       // A byte count above 32 bits must dump in full.
       s.fileBytes = 7000000000;
     }),
     " AppSendCorr: 2301 FileBytes: 7000000000"},
    {"SendfileRsp", dumpOf<SdlSendfileRsp>([](SdlSendfileRsp& s) {
       s.appCorr = 2401;
       s.appSendCorr = 2402;
       s.mFilePath.setBuffer("/tftp/a.tlv");
       // The send response dumps the client IP before the file path.
       s.mClientIPAddress = "10.0.14.9";
     }),
     " AppCorr: 2401 AppSendCorr: 2402 ClientIP: 10.0.14.9 File: /tftp/a.tlv"},
    {"SendfileErrRsp", dumpOf<SdlSendfileErrRsp>([](SdlSendfileErrRsp& s) {
       s.appCorr = 2501;
       s.appSendCorr = 2502;
       s.mFilePath.setBuffer("/tftp/b.tlv");
       // This form labels its error "Errno", not "errno".
       s.mErrno = 2503;
     }),
     " AppCorr: 2501 AppSendCorr: 2502 File: /tftp/b.tlv Errno: 2503"},
    {"ReassociateReq", dumpOf<SdlReassociateReq>([](SdlReassociateReq& s) {
       // The id dumps with its first two arguments swapped and without a closing bracket.
       s.newHandlePID = SdlProcessId(2601, 2602, 2603, 2604);
     }),
     " New Handler PID: [2602:2601:2603:2604"},
    {"ReassociateRsp", dumpOf<SdlReassociateRsp>([](SdlReassociateRsp& s) {
       s.origOwnerPid = SdlProcessId(2701, 2702, 2703, 2704);
       s.newOwnerPid = SdlProcessId(2711, 2712, 2713, 2714);
     }),
     " Original Owner PID: [2702:2701:2703:2704 New Owner PID: [2712:2711:2713:2714"},
    {"ReassociateInd", dumpOf<SdlReassociateInd>([](SdlReassociateInd& s) {
       s.peerIPAddress.setBuffer("10.0.15.1");
       s.peerPort = 2801;
       s.localIPAddress.setBuffer("10.0.15.2");
       s.localPort = 2802;
       s.appCorr = 2803;
       // 10 dumps as IPV6 at the end of the line.
       s.mFamily = 10;
     }),
     " AppCorr: 2803 PeerIPAddr: 10.0.15.1 PeerPort: 2801 LocalIPAddr: 10.0.15.2 LocalPort: 2802 "
     "Family: IPV6"},
    {"ReassociateAckWithANewCorrelation", dumpOf<SdlReassociateAck>([](SdlReassociateAck& s) {
       s.appCorr = 2901;
       // With mModifyAppCorr set the correlation shows. When it is left unset, the next row prints
       // a fixed sentence instead.
       s.mModifyAppCorr = true;
     }),
     " AppCorr: 2901"},
    {"ReassociateAckKeepingTheCorrelation",
     dumpOf<SdlReassociateAck>([](SdlReassociateAck& s) { s.appCorr = 2902; }),
     " Using Original Application Network Correlation Id."},
    {"DoSInd", dumpOf<SdlDoSInd>([](SdlDoSInd& s) {
       s.appCorr = 3001;
       // This form starts without the leading space the other forms begin with.
       s.peerIPAddress.setBuffer("10.0.16.1");
     }),
     "AppCorr: 3001 PeerIPAddr: 10.0.16.1"},
    {"TFTPWriteRsp", dumpOf<SdlTFTPWriteRsp>([](SdlTFTPWriteRsp& s) {
       s.appCorr = 3101;
       // WRITESUCCESS dumps as 0.
       s.writeReqStatus = WRITESUCCESS;
     }),
     " AppCorr: 3101 WriteReqStatus: 0"},
    {"AddressInHex",
     [](SdlDumpDataBuffer& line) {
       // After hex() the port 0xabc dumps as "abc" and port 0 as "0". The addresses still read as
       // dotted quads.
       line.hex();
       Sigs::dumpAddr(line, ACE_INET_Addr(static_cast<u_short>(0xabc), "10.0.17.1"));
       Sigs::dumpAddr(line, ACE_INET_Addr(static_cast<u_short>(0), "10.0.17.2"));
     },
     " Addr: 10.0.17.1 Port: abc Addr: 10.0.17.2 Port: 0"},
    {"UnknownFamilyAndProtocol",
     [](SdlDumpDataBuffer& line) {
       // Values the dump does not name show as "Unknown" followed by the value in parentheses.
       Sigs::dumpFamily(line, 7);
       Sigs::dumpProtocol(line, 8);
     },
     " Family: Unknown (7) Protocol: Unknown (8)"},
};

class SdlNetworkServiceSigsDumpTest : public testing::TestWithParam<DumpCase> {};

// Each row writes into a fresh zeroed buffer, and the exact line, leading space included, must
// match.
TEST_P(SdlNetworkServiceSigsDumpTest, EachFieldShowsUnderItsOwnLabel) {
  char buffer[4096] = {};
  SdlDumpDataBuffer line(buffer, sizeof buffer);
  GetParam().write(line);
  EXPECT_EQ(std::string(buffer, line.mCount), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Signals, SdlNetworkServiceSigsDumpTest, testing::ValuesIn(kDumpCases),
                         [](const testing::TestParamInfo<DumpCase>& info) {
                           // The row's name becomes the test name, so each name must be a distinct
                           // identifier.
                           return std::string(info.param.name);
                         });

// Three checks. The password never appears while the user does. A zero data-rate interval leaves
// out the Data Rate part, and a UDP connect has no Keepalive part. An empty peer address still
// prints its label.
TEST(SdlNetworkServiceSigsTest, DumpsNeverShowASecret) {
  SdlConnectReq req;
  req.mProtocol = 6;
  req.srpuser.setBuffer("alice");
  req.srppwd.setBuffer("hunter2");
  req.mDataRateInterval = 0;
  const std::string text = dump(req);
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find(" SRP User: alice"), std::string::npos);
  // With an interval of 0 the data-rate part is dropped entirely.
  EXPECT_EQ(text.find("Data Rate"), std::string::npos);

  SdlConnectReq udp;
  udp.mProtocol = 17;
  EXPECT_EQ(dump(udp).find("Keepalive"), std::string::npos);

  SdlDoSInd dos;
  dos.appCorr = 1;
  EXPECT_EQ(dump(dos), "AppCorr: 1 PeerIPAddr: ");
}

TEST(SdlNetworkServiceSigsTest, CertificatesAndKeysAreTakenInPairs) {
  SdlStringBufferList certs;
  SdlStringBufferList keys;
  SdlNetworkServiceSigs::pushCertKey(certs, keys, "c1", "k1");
  // A null key is stored as an empty buffer, so the two lists stay the same length.
  SdlNetworkServiceSigs::pushCertKey(certs, keys, "c2", nullptr);
  SdlStringBuffer cert;
  SdlStringBuffer key;
  // Pairs come back in the order they were pushed. Once both lists are empty, popCertKey returns
  // false.
  ASSERT_TRUE(SdlNetworkServiceSigs::popCertKey(certs, keys, cert, key));
  EXPECT_STREQ(cert.text(), "c1");
  EXPECT_STREQ(key.text(), "k1");
  ASSERT_TRUE(SdlNetworkServiceSigs::popCertKey(certs, keys, cert, key));
  EXPECT_STREQ(key.text(), "");
  EXPECT_FALSE(SdlNetworkServiceSigs::popCertKey(certs, keys, cert, key));
}

// Each name must build a signal through the type registry, including the resolver signals, and
// that signal must report the same name.
TEST(SdlNetworkServiceSigsTest, SignalsAreBuiltByTheirNames) {
  for (const char* name : {"SdlListenReq", "SdlConnectReq", "SdlSendfileReq", "SdlDnsSrvRecordRsp",
                           "SdlGetHostByAddrErr", "SdlCloseAck"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<SdlSignal> signal(SdlSignalType::create(name));
    // If the name is not registered and create returns null, the test stops before dereferencing
    // it.
    ASSERT_TRUE(signal);
    EXPECT_STREQ(signal->mSignalName, name);
  }
}

}  // namespace
