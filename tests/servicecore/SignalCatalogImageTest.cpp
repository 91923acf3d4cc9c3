// The wire images of the signal catalogs. Every class with a field list, filled with sample
// values by a third walker of that list, is written, read back and written again to the same
// image; every class the registry can build round-trips from its defaults; and a few classes
// with every kind of field (nested records, a field that never leaves the node, fillers,
// addresses, lists, flag words, process ids with names) keep their images byte for byte.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>

#include "net/SdlNetworkServiceSigs.h"
#include "net/SdlResolverSigs.h"
#include "net/SdlSSLHandshakeSigs.h"
#include "runtime/SdlProcessNE.h"
#include "servicecore/RARAClusterSigs.h"
#include "tests/net/SampleAddresses.h"

namespace {

// Each byte becomes two lowercase hex digits, high half first, so a byte of 0x3a gives "3a" and an
// empty input gives an empty string; comparing this text shows a readable difference when images
// do not match.
std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

// The image after the common 140-byte header, in hex.
std::string payload(SdlSignal& signal) {
  std::ostringstream out;
  signal.insert(out);
  const std::string image = out.str();
  // A non-fatal check: a failing case is recorded and the loop goes on to the next one.
  EXPECT_GE(image.size(), static_cast<size_t>(SdlSignal::kHeaderImageSize));
  // Dropping the shared header leaves only the class's own fields, which is all the expected
  // images in the byte-for-byte test hold.
  return hex(image.substr(SdlSignal::kHeaderImageSize));
}

std::unique_ptr<SdlSignal> listenReq() {
  auto s = std::make_unique<SdlListenReq>();
  s->listenAddress.setBuffer("10.0.0.1");
  s->protocolName.setBuffer("TCP");
  s->portTag.setBuffer("tag");
  s->listenPort = 6970;
  s->appCorr = 7;
  s->listenBacklog = 9;
  s->tos = 3;
  s->tcpNoDelay = false;
  // Five values given in the order the keepalive record declares its members.
  s->mTCPKeepalive = {true, true, 2, 30, 5};
  s->privateKeyPhrase.setBuffer("secret");
  s->cipherStr.setBuffer("HIGH");
  s->rootCACertPath.setBuffer("/ca");
  s->rootCACRLFilePath.setBuffer("/crl");
  s->certificateFolderPath.setBuffer("/c");
  s->mDoSInterval = 11;
  s->mDoSConnsAllowed = 12;
  s->mDoSReset = true;
  s->mFamily = 10;
  s->mProtocol = 6;
  return s;
}

std::unique_ptr<SdlSignal> readRsp() {
  auto s = std::make_unique<SdlReadRsp>();
  s->sdlDataBuffer.setBuffer("abc", 3);
  s->appCorr = 5;
  s->appReadCorr = 6;
  // The address field is read as an IPv4 socket address; port and address are stored in network
  // byte order through htons and htonl.
  auto* in = reinterpret_cast<sockaddr_in*>(&s->addr);
  in->sin_family = AF_INET;
  in->sin_port = htons(69);
  in->sin_addr.s_addr = htonl(0x0a000002);
  // Records the size of the IPv4 structure that was filled in.
  s->addrLen = sizeof(sockaddr_in);
  return s;
}

std::unique_ptr<SdlSignal> dataInd() {
  auto s = std::make_unique<SdlDataInd>();
  s->sdlDataBuffer.setBuffer("\x01\x02", 2);
  s->appCorr = 8;
  s->appReadCorr = 9;
  // Here the address is given as a port and dotted text instead of a raw socket structure.
  s->addr.set(69, "10.0.0.3");
  return s;
}

// The address is the image's last field; flags and correlation hold values it does not.
std::unique_ptr<SdlSignal> writeReqOverIPv6() {
  // This class is built straight from a byte pointer and a length.
  auto s = std::make_unique<SdlWriteReq>("\x04", 1);
  s->appCorr = 12;
  s->flags = 13;
  s->addr = net_test::aceOf(net_test::sampleV6());
  return s;
}

std::unique_ptr<SdlSignal> reassociateAck() {
  auto s = std::make_unique<SdlReassociateAck>();
  s->appCorr = 9;
  s->mModifyAppCorr = true;
  return s;
}

std::unique_ptr<SdlSignal> hostByNameRsp() {
  auto s = std::make_unique<SdlGetHostByNameRsp>();
  s->hostname.setBuffer("h");
  s->mFamily = 2;
  s->hostaddrs = {SdlStringBuffer("10.0.0.4"), SdlStringBuffer("10.0.0.5")};
  s->portNum = 69;
  s->appCorr = 3;
  return s;
}

std::unique_ptr<SdlSignal> certificateInfo() {
  auto s = std::make_unique<SdlCertificateInfo>();
  s->x509Name = "CN=a";
  s->cipher = "AES";
  s->srpUser = "u";
  return s;
}

std::unique_ptr<SdlSignal> processNE() { return std::make_unique<SdlProcessNE>(42, "SomeSignal"); }

std::unique_ptr<SdlSignal> startTrackReq() {
  SdlProcessId tcp;
  // Five values, one of them a process name, unlike the four-number constructor in tftpReqData.
  tcp.setProcessId(2, 1, "HTTPConnection", 17, 3);
  auto s = std::make_unique<StartTrackReq>("d1", tcp);
  s->mDumps = 1;
  return s;
}

std::unique_ptr<SdlSignal> tftpReqData() {
  auto s = std::make_unique<TFTPReqData>();
  s->appCorr = 4;
  s->sdlDataBuffer.setBuffer("xy", 2);
  s->connPID = SdlProcessId(2, 1, 18, 4);
  return s;
}

// Gives each field of a list its own sample value, by kind.
class SampleWalker {
 public:
  // One call receives every field of a list; the fold fills them left to right, so the sample
  // values follow field order and change when the order does.
  template <class... F>
  void operator()(F&&... fields) {
    (fill(fields), ...);
  }

 private:
  template <class T>
  void fill(T& field) {
    // A nested record with its own field list is walked by this same walker, so the counter keeps
    // climbing through the nesting.
    if constexpr (requires { field.fields(*this); }) {
      field.fields(*this);
    } else {
      set(field);
    }
  }
  template <class T>
  requires std::is_arithmetic_v<T>
  void set(T& value) { value = std::is_same_v<T, bool> ? T(1) : static_cast<T>(++m_next); }
  void set(SdlDataBuffer& buffer) { buffer.setBuffer(text().c_str(), 5); }
  void set(SdlStringBuffer& buffer) { buffer.setBuffer(text().c_str()); }
  void set(std::string& value) { value = text(); }
  void set(SdlProcessId& pid) {
    const int first = ++m_next;
    // Only one counter step is taken, so the next field's value starts from first + 1.
    pid = SdlProcessId(first, first + 1, first + 2, first + 3);
  }
  void set(ACE_INET_Addr& addr) { addr.set(static_cast<u_short>(++m_next), "10.1.2.3"); }
  void set(sockaddr_storage& addr) {
    // Zeroing first makes the unused bytes of the structure equal in every image, so written and
    // rewritten images can match.
    std::memset(&addr, 0, sizeof addr);
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(++m_next));
  }
  void set(SdlStringBufferList& list) {
    list = {SdlStringBuffer(text().c_str()), SdlStringBuffer(text().c_str())};
  }
  // Fillers and fields that never leave the node get no sample value.
  template <class T>
  void set(SdlPad<T>) {}
  template <class T>
  void set(SdlLocal<T>) {}
  template <class W, class T>
  void set(SdlAs<W, T> as) {
    // The counter value is converted to the wrapped type T.
    as.field = static_cast<T>(++m_next);
  }
  void set(SdlAsText text) { text.field = this->text(); }
  void set(SdlFlagWord flag) { flag.field = true; }
  void set(SdlNamedPid named) { named.pid.setProcessId(1, 2, "HTTPConnection", 3, ++m_next); }

  // Text shares the counter with numbers, so strings and numbers never repeat a value within one
  // list, e.g. "v4" after three numeric fields.
  std::string text() { return "v" + std::to_string(++m_next); }

  // Starts at zero, so the first value handed out is 1.
  int m_next = 0;
};

std::string image(SdlSignal& signal) {
  std::ostringstream out;
  signal.insert(out);
  return out.str();
}

template <class S>
class SignalFieldListTest : public testing::Test {};

using SignalsWithFields =
    testing::Types<SdlListenReq, SdlListenRsp, SdlListenErrRsp, SdlConnectReq, SdlConnectRsp,
                   SdlConnectErrRsp, SdlConnectionInd, SdlConnectionErrInd, SdlConnectionAck,
                   SdlCloseRsp, SdlCloseInd, SdlReadReq, SdlReadRsp, SdlDataInd, SdlWriteReq,
                   SdlReassociateReq, SdlReassociateRsp, SdlReassociateInd, SdlReassociateAck,
                   SdlTFTPWriteRsp, SdlGetHostByNameReq, SdlGetHostByNameRsp, SdlGetHostByNameErr,
                   SdlGetHostByAddrReq, SdlGetHostByAddrRsp, SdlGetHostByAddrErr,
                   SdlDnsSrvRecordReq, SdlDnsSrvRecordRsp, SdlCertificateInfo, SdlProcessNE,
                   TransferCompleteReq, TFTPReqData, TFTPReqDataAck, StartTrackReq, StopTrackReq>;
TYPED_TEST_SUITE(SignalFieldListTest, SignalsWithFields);

TYPED_TEST(SignalFieldListTest, SampleValuesComeBackIntact) {
  TypeParam sample;
  SampleWalker walker;
  // Fills every listed field before writing, so each field adds non-default bytes to the image.
  sample.fields(walker);
  const std::string written = image(sample);
  // Fatal: with nothing past the header there would be nothing to read back.
  ASSERT_GT(written.size(), static_cast<size_t>(SdlSignal::kHeaderImageSize));

  std::istringstream in(written);
  TypeParam back;
  // The copy starts from defaults, so only what extract reads can make its image equal the first.
  back.extract(in);
  EXPECT_FALSE(in.fail());
  // A reader that stops short would leave bytes in the buffer and still produce a matching image;
  // this catches that.
  EXPECT_EQ(in.rdbuf()->in_avail(), 0) << "the reader left bytes unread";
  // Images are compared, not fields, so the classes need no equality operator.
  EXPECT_EQ(hex(image(back)), hex(written));
}

// Every class the registry builds by name, timers and payload-free signals included.
TEST(SignalCatalogImageTest, EveryRegisteredClassRoundTripsItsDefaults) {
  std::list<SdlSignalType*> types;
  SdlSignalType::getSdlSignalTypes(types);
  ASSERT_GT(types.size(), 50u);
  int built = 0;
  for (SdlSignalType* type : types) {
    // Two instances: one is written, the other is filled only from that image.
    std::unique_ptr<SdlSignal> signal(type->create());
    std::unique_ptr<SdlSignal> back(type->create());
    // A null from create means the type cannot be built by name; it is skipped and not counted.
    if (!signal || !back) {
      continue;  // timers are never rebuilt by name
    }
    // Names the failing type in any message from the rest of this pass.
    SCOPED_TRACE(type->sdlSignalName);
    ++built;
    const std::string written = image(*signal);
    std::istringstream in(written);
    back->extract(in);
    EXPECT_FALSE(in.fail());
    EXPECT_EQ(hex(image(*back)), hex(written));
  }
  // Guards against a registry whose types all return null, which would pass with no round trip
  // done.
  EXPECT_GT(built, 50);
}

// One byte-for-byte case: a label, a builder of the filled signal, and the expected payload after
// the header in hex.
struct ImageCase {
  const char* name;
  std::function<std::unique_ptr<SdlSignal>()> make;
  const char* image;
};

TEST(SignalCatalogImageTest, ImagesStayByteForByte) {
  const ImageCase cases[] = {
      {"SdlListenReq", listenReq,
       "0900000031302e302e302e3100040000005443500004000000746167003a1b00"
       "000700000009000000030000000001010000020000001e000000050000000000"
       "0000050000004849474800040000002f636100050000002f63726c0003000000"
       "2f63000b0000000c000000010a00000006000000"},
      {"SdlReadRsp", readRsp,
       "030000006162630500000006000000020000450a000002000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000000000000000010000000"},
      {"SdlDataInd", dataInd,
       "0200000001020800000009000000000000000200000010000000020000450a00"
       "00030000000000000000000000000000000000000000"},
      {"SdlWriteReq over IPv6", writeReqOverIPv6,
       "01000000040c0000000d000000000000000a0000001c0000000a00c3d4000000"
       "0020010db81a2b3c4d5e6f7a8b9cadbecf74737271"},
      {"SdlReassociateAck", reassociateAck, "0900000001000000"},
      {"SdlGetHostByNameRsp", hostByNameRsp,
       "02000000680002000000020000000900000031302e302e302e34000900000031"
       "302e302e302e35004500000003000000"},
      {"SdlCertificateInfo", certificateInfo, "05000000434e3d61000400000041455300"},
      {"SdlProcessNE", processNE, "0b000000536f6d655369676e616c00"},
      {"StartTrackReq", startTrackReq,
       "01000000020000006431020000000100000011000000030000000e0000004854"
       "5450436f6e6e656374696f6e"},
      {"TFTPReqData", tftpReqData, "020000007879040000000000000002000000010000001200000004000000"},
  };
  // Each case is built fresh and labelled by name, so one failing image does not hide the others.
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SdlSignal> signal = c.make();
    EXPECT_EQ(payload(*signal), c.image);
  }
}

}  // namespace
