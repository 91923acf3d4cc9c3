// Network and resolver signals: what survives their wire image, their dump texts, and the
// certificate/key list helpers.
#include "net/SdlNetworkServiceSigs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "net/SdlResolverSigs.h"

namespace {

template <class S>
S roundTrip(S& signal) {
  std::ostringstream out;
  signal.insert(out);
  std::istringstream in(out.str());
  S back;
  back.extract(in);
  EXPECT_FALSE(in.fail());
  return back;
}

template <class S>
std::string dump(S& signal) {
  char buffer[4096] = {};
  SdlDumpDataBuffer line(buffer, sizeof buffer);
  signal.dumpData(line);
  return std::string(buffer, line.mCount);
}

TEST(SdlNetworkServiceSigsTest, ASendfileRequestKeepsItsWritePartOnly) {
  FileRange range(true, 10, 20, 11, 0);
  SdlSendfileReq req("HDR", 3, "/some/file", range, 1234);
  req.appCorr = 5;
  req.flags = 2;
  req.appSendCorr = 9;
  req.mClientIPAddress = "10.0.0.1";
  req.addr.set(static_cast<u_short>(80), "10.1.2.3");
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

TEST(SdlNetworkServiceSigsTest, FieldsOffTheWireComeBackAsDefaults) {
  SdlCloseInd close;
  close.appCorr = 4;
  close.mErrno = 104;
  EXPECT_EQ(roundTrip(close).mErrno, 0);
  EXPECT_EQ(roundTrip(close).appCorr, 4u);

  SdlListenErrRsp err;
  err.mErrno = 98;
  err.listenPort = 6970;
  EXPECT_EQ(roundTrip(err).mErrno, 0);
  EXPECT_EQ(roundTrip(err).listenPort, 6970u);

  SdlReassociateRsp rsp;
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
  names.hostaddrs.emplace_back("10.0.0.1");
  names.hostaddrs.emplace_back("10.0.0.2");
  names.appCorr = 6;
  names.dnsCount = 3;
  SdlGetHostByNameRsp namesBack = roundTrip(names);
  ASSERT_EQ(namesBack.hostaddrs.size(), 2u);
  EXPECT_STREQ(namesBack.hostaddrs.back().text(), "10.0.0.2");
  EXPECT_EQ(namesBack.appCorr, 6u);
  EXPECT_EQ(namesBack.dnsCount, 0);
}

TEST(SdlNetworkServiceSigsTest, DataDumpsShowSixtyFourBytesAtMost) {
  struct Case {
    int length;
    const char* ending;
  };
  for (const Case& c : {Case{0, " []"}, Case{64, "ffffffff]"}, Case{65, "ffffffff ...]"}}) {
    SCOPED_TRACE(c.length);
    std::string bytes(c.length, '\xff');
    SdlWriteReq req(bytes.data(), c.length);
    const std::string text = dump(req);
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.ending)), c.ending) << text;
  }
}

TEST(SdlNetworkServiceSigsTest, DumpsNeverShowASecret) {
  SdlConnectReq req;
  req.mProtocol = 6;
  req.srpuser.setBuffer("alice");
  req.srppwd.setBuffer("hunter2");
  req.mDataRateInterval = 0;
  const std::string text = dump(req);
  EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
  EXPECT_NE(text.find(" SRP User: alice"), std::string::npos);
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
  SdlNetworkServiceSigs::pushCertKey(certs, keys, "c2", nullptr);
  SdlStringBuffer cert;
  SdlStringBuffer key;
  ASSERT_TRUE(SdlNetworkServiceSigs::popCertKey(certs, keys, cert, key));
  EXPECT_STREQ(cert.text(), "c1");
  EXPECT_STREQ(key.text(), "k1");
  ASSERT_TRUE(SdlNetworkServiceSigs::popCertKey(certs, keys, cert, key));
  EXPECT_STREQ(key.text(), "");
  EXPECT_FALSE(SdlNetworkServiceSigs::popCertKey(certs, keys, cert, key));
}

TEST(SdlNetworkServiceSigsTest, SignalsAreBuiltByTheirNames) {
  for (const char* name : {"SdlListenReq", "SdlConnectReq", "SdlSendfileReq", "SdlDnsSrvRecordRsp",
                           "SdlGetHostByAddrErr", "SdlCloseAck"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<SdlSignal> signal(SdlSignalType::create(name));
    ASSERT_TRUE(signal);
    EXPECT_STREQ(signal->mSignalName, name);
  }
}

}  // namespace
