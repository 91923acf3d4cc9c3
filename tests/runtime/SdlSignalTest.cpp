/*
 * Tests the signal runtime: the type registry that maps names to ids and factories, copying, the
 * binary image that insert writes and extract reads back, refusal of length prefixes longer than
 * the input, data and string buffers, the built-in start, stop and process-not-existing signals,
 * trace filtering, and SdlStream frames. Encoding tests go through marshal, which captures a
 * signal's insert output as a string, then decode into a fresh object and compare field by field.
 * Frame tests use a fixture that sets the local node and application ids and installs a capturing
 * log, so rejected frames can be checked by their log lines.
 */
#include "runtime/SdlSignal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "RuntimeFixture.h"
#include "TestSignals.h"
#include "runtime/SdlDataBuffer.h"
#include "runtime/SdlDumpDataBuffer.h"
#include "runtime/SdlProcessNE.h"
#include "runtime/SdlProcessStop.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlStream.h"

namespace runtime_test {
namespace {

// A minimal signal type registered as "Other", used as the concrete class for the late and
// duplicate registrations below.
class Other : public SdlSignal {
 public:
  Other() : SdlSignal(myType) {}
  // Copies go through the copy constructor, so the header fields travel with the payload.
  SdlSignal* createCopy() const override { return new Other(*this); }
  inline static SdlSignalTypeOf<Other> myType{"Other"};
};

// Returns the bytes of the signal's wire image (header, then payload) as a string.
std::string marshal(SdlSignal& s) {
  std::ostringstream out;
  s.insert(out);
  return out.str();
}

TEST(SdlSignalTypeTest, IdsComeFromTheRegistryAndRepeatsGetIdZero) {
  // Registered test signals are expected to get registry ids above 500.
  EXPECT_GT(Ping::myType.id, 500u);
  // Asking for a name's id before any type registers it reserves that id, and a later registration
  // under the name then takes the same id.
  SdlSignalId early = SdlSignalType::getSignalId("LateSignal");
  SdlSignalTypeOf<Other> late("LateSignal");
  EXPECT_EQ(late.id, early);
  // A second registration under a name already taken gets id 0 and leaves the first entry in
  // place, so create("Ping") still builds a Ping.
  SdlSignalTypeOf<Other> duplicate("Ping");
  EXPECT_EQ(duplicate.id, 0u);
  std::unique_ptr<SdlSignal> built(SdlSignalType::create("Ping"));
  ASSERT_NE(built, nullptr);
  EXPECT_NE(dynamic_cast<Ping*>(built.get()), nullptr);
  EXPECT_EQ(SdlSignalType::create("NeverRegistered"), nullptr);
  EXPECT_STREQ(SdlSignalType::getSignalName(Ping::myType.id), "Ping");
  // An id nobody registered maps to an empty name, not to null.
  EXPECT_STREQ(SdlSignalType::getSignalName(4000000), "");
}

TEST(SdlSignalTypeTest, TheStartSignalRegistersAsStart) {
  std::unique_ptr<SdlSignal> start(SdlSignalType::create("Start"));
  ASSERT_NE(start, nullptr);
  EXPECT_NE(dynamic_cast<SdlStartSig*>(start.get()), nullptr);
  // The start signal is found only under "Start", never under its class name.
  EXPECT_EQ(SdlSignalType::create("SdlStartSig"), nullptr);
}

// Checks every header field plus the payload value on the copy, so a copy that kept only the
// payload would fail.
TEST(SdlSignalTest, ACopyKeepsTheWholeHeader) {
  Ping ping(7);
  ping.mLinkInstance = 9;
  ping.mSdlSignalTag.tagId = 42;
  std::snprintf(ping.mSdlSignalTag.userInfo1, 31, "info");
  ping.mSenderPid = SdlProcessId(1, 600, 6, 2);
  ping.mDestinationPid = SdlProcessId(1, 600, 7, 3);
  ping.mPriority = kLowestPriority;
  std::unique_ptr<SdlSignal> copy(ping.createCopy());
  EXPECT_EQ(copy->mLinkInstance, 9u);
  EXPECT_EQ(copy->mSdlSignalTag.tagId, 42u);
  EXPECT_STREQ(copy->mSdlSignalTag.userInfo1, "info");
  EXPECT_EQ(copy->mSenderPid, ping.mSenderPid);
  EXPECT_EQ(copy->mDestinationPid, ping.mDestinationPid);
  EXPECT_EQ(copy->mPriority, kLowestPriority);
  EXPECT_EQ(static_cast<Ping&>(*copy).value, 7);
}

// Offsets are byte positions in the 140-byte image: the tag id at 4, the sender pid as a name slot
// at 92 followed by node, application and the two numbers at 96 to 108, the destination's 7 at
// 124, and the priority at 132. Words are read in host byte order through memcpy.
TEST(SdlSignalTest, TheHeaderImageIs140BytesAtFixedOffsets) {
  SdlStartSig start;
  start.mSdlSignalTag.tagId = 0x01020304;
  start.mSenderPid = SdlProcessId(1, 600, 6, 2);
  start.mDestinationPid = SdlProcessId(1, 600, 7, 3);
  start.mPriority = kLowPriority;
  std::string image = marshal(start);
  ASSERT_EQ(image.size(), 140u);
  auto word = [&](size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, image.data() + offset, 4);
    return v;
  };
  EXPECT_EQ(word(0), 0u);
  EXPECT_EQ(word(4), 0x01020304u);
  EXPECT_EQ(word(92), 0u);  // the name slot of the sender
  EXPECT_EQ(word(96), 1u);
  EXPECT_EQ(word(100), 600u);
  EXPECT_EQ(word(104), 6u);
  EXPECT_EQ(word(108), 2u);
  EXPECT_EQ(word(124), 7u);
  EXPECT_EQ(word(132), static_cast<std::uint32_t>(kLowPriority));
  EXPECT_EQ(word(136), 0u);
}

// Fills every payload field type Ping has and several header fields with distinct values; after
// decoding, the stream must stay good, which shows extract consumed exactly what insert wrote.
TEST(SdlSignalTest, EveryPayloadFieldRoundTrips) {
  Ping ping(-5);
  ping.flag = true;
  ping.letter = 'q';
  ping.small = 65000;
  ping.big = 4000000000u;
  ping.text = "hello";
  ping.owner = SdlProcessId(3, 601, 8, 9);
  ping.table = {{"b", "2"}, {"a", "1"}};
  // Includes an embedded zero byte, so the buffer must be copied by its length and not as a C
  // string.
  ping.bytes.setBuffer("\x01\x00\x02", 3);
  ping.name.setBuffer("abc");
  ping.mSdlSignalTag.tagId = 77;
  std::snprintf(ping.mSdlSignalTag.userInfo2, 31, "second");
  ping.mSenderPid = SdlProcessId(1, 600, 6, 2);
  ping.mDestinationPid = SdlProcessId(1, 600, 7, 3);
  ping.mPriority = kDbUpdatePriority;

  std::istringstream in(marshal(ping));
  Ping back;
  back.extract(in);
  ASSERT_TRUE(in.good());
  EXPECT_EQ(back.value, -5);
  EXPECT_TRUE(back.flag);
  EXPECT_EQ(back.letter, 'q');
  EXPECT_EQ(back.small, 65000);
  EXPECT_EQ(back.big, 4000000000u);
  EXPECT_EQ(back.text, "hello");
  EXPECT_EQ(back.owner, ping.owner);
  EXPECT_EQ(back.table, ping.table);
  ASSERT_EQ(back.bytes.mLen, 3);
  EXPECT_EQ(std::string(back.bytes.mBuffer, 3), std::string("\x01\x00\x02", 3));
  EXPECT_STREQ(back.name.text(), "abc");
  EXPECT_EQ(back.mSdlSignalTag.tagId, 77u);
  EXPECT_STREQ(back.mSdlSignalTag.userInfo2, "second");
  EXPECT_EQ(back.mSenderPid, ping.mSenderPid);
  EXPECT_EQ(back.mDestinationPid, ping.mDestinationPid);
  EXPECT_EQ(back.mPriority, kDbUpdatePriority);
}

// The wire form keeps all five bytes, but decoding stops at the first zero byte, so "ab\0cd" comes
// back as "ab".
TEST(SdlSignalTest, AStringDecodesUpToItsFirstNul) {
  std::ostringstream out;
  SdlSignal::insert(out, std::string("ab\0cd", 5));
  std::istringstream in(out.str());
  std::string back;
  SdlSignal::extract(in, back);
  EXPECT_EQ(back, "ab");
}

// Each case writes a 4-byte length and then only four bytes. Both a huge length and a length of 5
// must leave the target empty rather than stale or partly filled, and string and buffer reads must
// also set failbit.
TEST(SdlSignalTest, LengthsBeyondTheInputAreRefused) {
  struct Case {
    const char* name;
    std::uint32_t length;
  };
  for (const Case& c : {Case{"huge", 0x7FFFFFF0u}, Case{"one too many", 5u}}) {
    SCOPED_TRACE(c.name);
    std::string bytes(reinterpret_cast<const char*>(&c.length), 4);
    bytes += "abcd";
    std::istringstream text(bytes);
    std::string s = "old";
    SdlSignal::extract(text, s);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(text.fail());
    std::istringstream buffer(bytes);
    SdlDataBuffer data;
    data.extract(buffer);
    // A refused buffer read must not leave a buffer allocated.
    EXPECT_EQ(data.mBuffer, nullptr);
    EXPECT_TRUE(buffer.fail());
    std::istringstream map(bytes);
    std::map<std::string, std::string> m{{"x", "y"}};
    SdlSignal::extract(map, m);
    EXPECT_TRUE(m.empty());
  }
}

// A string buffer's length counts the terminating zero, so "abc" has length 4 and is written as
// the word 4 followed by "abc\0". An empty string is written as a zero length with no bytes.
TEST(SdlDataBufferTest, StringBuffersCountTheirNul) {
  SdlStringBuffer abc("abc");
  EXPECT_EQ(abc.mLen, 4);
  std::ostringstream out;
  abc.insert(out);
  EXPECT_EQ(out.str(), std::string("\x04\x00\x00\x00"
                                   "abc\0",
                                   8));
  SdlStringBuffer empty("");
  std::ostringstream emptyOut;
  empty.insert(emptyOut);
  EXPECT_EQ(emptyOut.str(), std::string(4, '\0'));
  // The test expects setBuffer("") and setBuffer("xy", 2) to leave the held text at "abc".
  abc.setBuffer("");
  EXPECT_STREQ(abc.text(), "abc");
  abc.setBuffer("xy", 2);
  EXPECT_STREQ(abc.text(), "abc");
  // The copy gets its own storage, so freeing one buffer cannot leave the other dangling.
  SdlStringBuffer copy(abc);
  EXPECT_NE(copy.mBuffer, abc.mBuffer);
  EXPECT_STREQ(copy.text(), "abc");
}

// A length of -1 is stored as is with no storage, and insert writes back only that length word.
TEST(SdlDataBufferTest, ANegativeLengthIsKeptWithoutBytes) {
  std::int32_t minusOne = -1;
  std::istringstream in(std::string(reinterpret_cast<const char*>(&minusOne), 4));
  SdlDataBuffer buffer;
  buffer.extract(in);
  EXPECT_EQ(buffer.mLen, -1);
  EXPECT_EQ(buffer.mBuffer, nullptr);
  std::ostringstream out;
  buffer.insert(out);
  EXPECT_EQ(out.str(), std::string(reinterpret_cast<const char*>(&minusOne), 4));
  SdlDataBuffer zeros;
  // Passing null data with a length allocates that many zero bytes.
  zeros.modifyDataBlock(3, nullptr);
  EXPECT_EQ(std::string(zeros.mBuffer, 3), std::string(3, '\0'));
}

TEST(SdlBuiltinSignalsTest, ProcessNotExistingCarriesTheNameAndResolvesItsId) {
  SdlProcessNE ne(12345, "Ping");
  std::string image = marshal(ne);
  // After the 140-byte header, the payload is the name as a string buffer: length 5 (four letters
  // plus the zero byte), then "Ping\0".
  EXPECT_EQ(image.substr(140), std::string("\x05\x00\x00\x00"
                                           "Ping\0",
                                           9));
  std::istringstream in(image);
  SdlProcessNE back;
  back.extract(in);
  // Decoding resolves the id from the carried name through the registry, so the id itself need not
  // be on the wire.
  EXPECT_EQ(back.srcSignalId, Ping::myType.id);
  EXPECT_STREQ(back.srcSignalName.text(), "Ping");
  // Appends leave the text unterminated (the trace line ends it): read it by its length.
  char line[64];
  SdlDumpDataBuffer dump(line, sizeof line);
  back.dumpData(dump);
  EXPECT_EQ(std::string(dump.c_str(), dump.length()), "Src: Ping");
}

TEST(SdlBuiltinSignalsTest, StopSignalsShareTheirProcessAndDumpTheInstanceCount) {
  // A stop signal built by the registry has no process attached, and its dump then reports 0
  // instances.
  std::unique_ptr<SdlSignal> made(SdlSignalType::create("SdlProcessStop"));
  auto& stop = static_cast<SdlProcessStop&>(*made);
  EXPECT_EQ(stop.sdlProcessBase, nullptr);
  std::ostringstream text;
  stop.dumpData(text);
  EXPECT_EQ(text.str(), "NumOfCurrentInstances 0");
  // The pointer value 0x1000 is only stored and compared, so constructing and copying must not
  // dereference it.
  auto* fake = reinterpret_cast<SdlProcessBase*>(0x1000);
  SdlProcessStop withProcess(fake, SdlProcessType());
  std::unique_ptr<SdlSignal> copy(withProcess.createCopy());
  EXPECT_EQ(static_cast<SdlProcessStop&>(*copy).sdlProcessBase, fake);
  // A stop signal writes only the 140-byte header, with no payload after it.
  EXPECT_EQ(marshal(withProcess).size(), 140u);
}

// Each built-in signal is traced under its own switch of the signal trace types only: the start
// and stop signals under start/stop, the process-not-existing notice under the administrative
// signals; a plain signal under the default switch.
TEST(SdlBuiltinSignalsTest, EachIsTracedUnderItsOwnSwitchOnly) {
  // Each case pairs a registered signal name with the one trace-type switch it is expected to
  // pass.
  const struct {
    const char* name;
    unsigned flag;
  } cases[] = {{"Start", SdlSystemLog::traceSdlStartStop},
               {"SdlProcessStop", SdlSystemLog::traceSdlStartStop},
               {"SdlProcessNE", SdlSystemLog::traceSdlAdminSigs},
               {"Ping", SdlSystemLog::traceDefault}};
  // Turns tracing on, so that only the type switches decide whether a signal passes.
  SdlService::mTraceFlag = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SdlSignal> signal(SdlSignalType::create(c.name));
    ASSERT_TRUE(signal);
    for (const unsigned flag :
         {SdlSystemLog::traceSdlStartStop, SdlSystemLog::traceSdlAdminSigs,
          SdlSystemLog::traceDefault, SdlSystemLog::traceSdlNetworkServiceEvents}) {
      SdlService::mTraceTypeFlags = flag;
      EXPECT_EQ(SdlService::passesTraceFilter(signal->traceFlag()), flag == c.flag) << flag;
    }
    // With every switch on except the signal's own, it must still be filtered out, so no other
    // switch lets it through.
    SdlService::mTraceTypeFlags = ~c.flag;
    EXPECT_FALSE(SdlService::passesTraceFilter(signal->traceFlag()));
  }
}

// Sets the local node 1 and application 600 that frames compare destinations against, and points
// the system log at a capturing log so tests can read what was logged.
class SdlStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SdlService::myNodeId = 1;
    SdlService::myAppId = 600;
    log = new CapturingLog;
    SdlService::sdlSystemLog = log;
  }
  CapturingLog* log = nullptr;
};

TEST_F(SdlStreamTest, AFrameRoundTripsAndItsSizeIsFixedForALocalNumberedDestination) {
  SdlStartSig start;
  start.mDestinationPid = SdlProcessId(1, 600, 7, 3);
  start.mSenderPid = SdlProcessId(1, 600, 6, 2);
  std::ostringstream out;
  SdlStream::insert(out, &start);
  // The expected size adds a 1-byte lead, a 4-byte name length, the five letters of "Start", two
  // 4-byte words, the 140-byte header image and 1 final byte. This test expects that total for a
  // destination on the local node and application that is given by number.
  EXPECT_EQ(out.str().size(), 1 + 4 + 5 + 4 + 4 + 140 + 1u);

  Ping ping(3);
  ping.text = "x";
  // The destination is on node 2, application 700 and given by name, so the process name must
  // survive the frame.
  ping.mDestinationPid = SdlProcessId(2, 700, "RemoteThing", 0, 1);
  ping.mSenderPid = SdlProcessId(1, 600, 6, 2);
  std::ostringstream frame;
  SdlStream::insert(frame, &ping);
  std::istringstream in(frame.str());
  SdlSignal* back = nullptr;
  // The decoded signal is allocated by extract and handed over to the caller, so the test wraps it
  // in unique_ptr.
  SdlStream::extract(in, &back);
  ASSERT_NE(back, nullptr);
  std::unique_ptr<SdlSignal> owned(back);
  EXPECT_EQ(static_cast<Ping&>(*back).value, 3);
  ASSERT_NE(back->mDestinationPid.mSdlProcessName, nullptr);
  EXPECT_EQ(*back->mDestinationPid.mSdlProcessName, "RemoteThing");
  EXPECT_EQ(back->mSenderPid, ping.mSenderPid);
}

TEST_F(SdlStreamTest, BadFramesYieldNoSignal) {
  // Builds a frame of '(' then a length word, the name and zero padding, so only the name part
  // varies between cases.
  auto frameNamed = [](std::uint32_t length, const std::string& name) {
    std::string f = "(";
    f.append(reinterpret_cast<const char*>(&length), 4);
    f += name;
    f.append(8, '\0');
    f.append(141, '\0');
    return f;
  };
  SdlSignal* out = nullptr;
  // A 255-byte name is expected to be dropped without logging anything, while an unknown but
  // well-formed name is logged once with its text.
  std::istringstream tooLong(frameNamed(255, std::string(255, 'a')));
  SdlStream::extract(tooLong, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(log->lines().empty());

  std::istringstream unknown(frameNamed(5, "Nope1"));
  SdlStream::extract(unknown, &out);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(log->find("Signal not supported by this node. SignalName: Nope1").size(), 1u);
}

}  // namespace
}  // namespace runtime_test
