// The service signal catalog: every class built by name (timers never), in the catalog's
// registration order, copied deeply, and round-tripped through its marshalled image (only the
// tracking and TFTP-connection signals carry their payload across); records, trace texts and
// trace categories.
#include "servicecore/RARAClusterSigs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/SdlDumpDataBuffer.h"
#include "runtime/SdlService.h"

namespace {

// clang-format off
const char* const kTimers[] = {
    "ListenTimer", "ReadReqTimer", "HBTimer", "RetryConnectTimer", "AuditTimer",
    "ConnectionTimer", "HTTPReadTimer", "ConnectionCloseTimer", "DBHealthTimer"};
// The non-timer signals in the order the catalog registers them; each id must be one above the one
// before, starting right after the last timer, so adding or moving a registration needs this list
// changed too.
const char* const kSignals[] = {
    "AddTftpPeer", "RemTftpPeer", "UpdateReqCount", "TransferCompleteReq", "ClusterGWStopReq",
    "ClusterMgrStopReq", "ClusterMgrStopRsp", "ClusterStopReq", "ClusterStopRsp",
    "ClusterClientStopReq", "ClusterClientStopRsp", "SearchReq", "ServeReq", "ServeRsp",
    "SearchRsp", "WriteReq", "WriterMgrStopReq", "WriterStopReq", "WriterStopRsp",
    "ListenStateReq", "ThrottleStateReq", "WriterMgrStopRsp", "WriterRsp", "RemotePeerUp",
    "RemotePeerLost", "RemotePeerUnreachable", "AuditStopReq", "AuditStopRsp", "UpdateAuditParams", "VersionRsp", "PersistentConnectionInd",
    "FileRequest", "FileResponse",
    "StopServiceReq", "StopServiceRsp", "TFTPReqData", "TFTPReqDataAck", "StartTrackReq",
    "StopTrackReq"};
// clang-format on

std::string dump(SdlSignal& signal, bool hex = false) {
  char text[1024];
  SdlDumpDataBuffer line(text, sizeof text);
  // With mHex set the trace prints numbers in hexadecimal, e.g. 12 as c and 255 as ff.
  line.mHex = hex;
  signal.dumpData(line);
  return std::string(line.c_str(), line.length());
}

// The same rendering for a search record, which is not a signal.
std::string dump(const CSearchReq& record) {
  char text[1024];
  SdlDumpDataBuffer line(text, sizeof text);
  record.dumpData(line);
  return std::string(line.c_str(), line.length());
}

// The image of `signal` read back into a fresh object built by the same name.
std::unique_ptr<SdlSignal> throughTheLink(SdlSignal& signal) {
  // Writes the image and reads it into a new object made by the signal's name, as the receiving
  // side does.
  std::ostringstream out;
  signal.insert(out);
  std::unique_ptr<SdlSignal> received(SdlSignalType::create(signal.mSignalName));
  std::istringstream in(out.str());
  received->extract(in);
  // A stream still good and at its end means extract read exactly what insert wrote: reading past
  // the end sets the stream's failure bits, and bytes left over leave peek short of end-of-file.
  EXPECT_TRUE(in.good());
  EXPECT_EQ(in.peek(), std::char_traits<char>::eof()) << "image not read to its end";
  return received;
}

// A search record whose result fields and strings differ from the defaults a new record has, so a
// field dropped by a copy or an image shows as a mismatch.
CSearchMsg sampleSearch() {
  CSearchMsg msg("KXP0011.cnf.xml", 42, HTTPREQUEST);
  msg.mResult = FileFound;
  msg.mIcResult = ic_FileFound;
  msg.mClusterId = "clusterB";
  msg.mClusterIp = "10.9.0.2";
  msg.mSearchClusterIds = {"clusterB", "clusterC"};
  msg.mIsStaticFile = true;
  msg.mDynFileName = "/common/log/remote/KXP0011.cnf.xml";
  msg.isAuthReq = true;
  return msg;
}

// Field-by-field comparison of the fields the search records carry.
bool sameSearch(const CSearchReq& a, const CSearchReq& b) {
  return a.mResult == b.mResult && a.mIcResult == b.mIcResult && a.mFilename == b.mFilename &&
         a.mClusterId == b.mClusterId && a.mClusterIp == b.mClusterIp &&
         a.mSearchClusterIds == b.mSearchClusterIds &&
         a.mSupports_httpHead == b.mSupports_httpHead && a.mIsStaticFile == b.mIsStaticFile &&
         a.mDynFileName == b.mDynFileName && a.mTransId == b.mTransId &&
         a.mProtocolType == b.mProtocolType && a.isAuthReq == b.isAuthReq;
}

// Per class with a payload: fill it, and check a signal against the filled payload (`filled`
// true) or against the class's defaults.
struct Payload {
  // Looked up by signal name in the catalog list; signals with no entry get only the header
  // checks.
  const char* name;
  std::function<void(SdlSignal&)> fill;
  std::function<void(const SdlSignal&, bool filled)> check;
  // True when the payload crosses insert and extract; otherwise the received signal is checked
  // against the class's defaults.
  bool marshalled;
};

template <class S>
const S& as(const SdlSignal& s) {
  return dynamic_cast<const S&>(s);
}

const SdlProcessId kPid(3, 600, 17, 9);
// Beyond 32 bits: a fetch id is counted in 64.
constexpr std::uint64_t kFetchId = 0x1'0000'0007ULL;

std::vector<Payload> payloads() {
  // `tag` is a default-built signal used only for its type; the name is left null here and set
  // below before the table is returned, since the lookup compares names.
  auto search = [](auto tag) {
    using S = decltype(tag);
    return Payload{
        nullptr, [](SdlSignal& s) { dynamic_cast<S&>(s).mSearchMsg = sampleSearch(); },
        [](const SdlSignal& s, bool filled) {
          EXPECT_TRUE(sameSearch(as<S>(s).mSearchMsg, filled ? sampleSearch() : CSearchMsg()));
        },
        false};
  };
  std::vector<Payload> out = {
      {"AddTftpPeer",
       [](SdlSignal& s) {
         auto& p = dynamic_cast<AddTftpPeer&>(s).mTftpPeerMsg;
         p.clusterId = "clusterB";
         p.ipAddrStrs = {"10.9.0.2", "10.9.0.3"};
         p.isClusterSecure = true;
       },
       [](const SdlSignal& s, bool filled) {
         const auto& p = as<AddTftpPeer>(s).mTftpPeerMsg;
         EXPECT_EQ(p.clusterId, filled ? "clusterB" : "");
         EXPECT_EQ(p.ipAddrStrs.size(), filled ? 2u : 0u);
         EXPECT_EQ(p.isClusterSecure, filled);
       },
       false},
      {"RemTftpPeer",
       [](SdlSignal& s) { dynamic_cast<RemTftpPeer&>(s).mTftpPeerMsg.clusterVersion = "14.0"; },
       [](const SdlSignal& s, bool filled) {
         EXPECT_EQ(as<RemTftpPeer>(s).mTftpPeerMsg.clusterVersion, filled ? "14.0" : "");
       },
       false},
      {"WriterRsp",
       [](SdlSignal& s) {
         auto& w = dynamic_cast<WriterRsp&>(s).WriterMsg;
         w = CWriterMsg(WriteComplete, 42);
         // A fetch id above 32 bits shows whether a copy keeps all 64 of them.
         w.mFetchId = kFetchId;
       },
       [](const SdlSignal& s, bool filled) {
         EXPECT_EQ(as<WriterRsp>(s).WriterMsg.mwAction,
                   filled ? WriteComplete : Write_Unknown_action);
         EXPECT_EQ(as<WriterRsp>(s).WriterMsg.mTransId, filled ? 42u : 0u);
         EXPECT_EQ(as<WriterRsp>(s).WriterMsg.mFetchId, filled ? kFetchId : 0u);
       },
       false},
      {"UpdateReqCount",
       [](SdlSignal& s) {
         auto& c = dynamic_cast<UpdateReqCount&>(s).connectionInfo;
         c.protocol = HTTP;
         c.clientType = PROXY_CLIENT;
       },
       [](const SdlSignal& s, bool filled) {
         const auto& c = as<UpdateReqCount>(s).connectionInfo;
         EXPECT_EQ(c.protocol, filled ? HTTP : TFTP);
         EXPECT_EQ(c.clientType, filled ? PROXY_CLIENT : UNINITIALIZED_CLIENT);
         // Neither the defaults nor the fill set isIncrement, so it is false either way.
         EXPECT_FALSE(c.isIncrement);
       },
       false},
      {"TransferCompleteReq",
       [](SdlSignal& s) { dynamic_cast<TransferCompleteReq&>(s).connectionPID = kPid; },
       [](const SdlSignal& s, bool filled) {
         EXPECT_EQ(as<TransferCompleteReq>(s).connectionPID, filled ? kPid : SdlProcessId());
       },
       true},
      {"WriteReq",
       [](SdlSignal& s) {
         auto& w = dynamic_cast<WriteReq&>(s);
         w.WriterMsg = CWriterMsg(FileWrite, 42, "f.bin");
         w.WriterMsg.setWriteData(reinterpret_cast<const unsigned char*>("abc"), 3);
         w.WriterMsg.mFetchId = kFetchId;
         w.SearchMsg = sampleSearch();
       },
       [](const SdlSignal& s, bool filled) {
         const auto& w = as<WriteReq>(s);
         EXPECT_EQ(w.WriterMsg.mwAction, filled ? FileWrite : Write_Unknown_action);
         EXPECT_EQ(w.WriterMsg.mWriteDataLen, filled ? 3 : 0);
         EXPECT_EQ(w.WriterMsg.mFetchId, filled ? kFetchId : 0u);
         EXPECT_TRUE(sameSearch(w.SearchMsg, filled ? sampleSearch() : CSearchMsg()));
       },
       false},
      {"UpdateAuditParams",
       [](SdlSignal& s) {
         // Three intervals; the checks read the first as the file-found interval and the third as
         // the busy one.
         dynamic_cast<UpdateAuditParams&>(s).auditParams = AuditParams(2592000, 1800, 7200);
       },
       [](const SdlSignal& s, bool filled) {
         const auto& a = as<UpdateAuditParams>(s).auditParams;
         EXPECT_EQ(a.getIntervalFileFound(), filled ? 2592000u : 0u);
         EXPECT_EQ(a.getIntervalBusy(), filled ? 7200u : 0u);
       },
       false},
      {"VersionRsp",
       [](SdlSignal& s) {
         // The whole signal is assigned from one built with its version and cluster records.
         dynamic_cast<VersionRsp&>(s) = VersionRsp(CVersionInfo{"14.0.1"}, CClusterInfo{"B"});
       },
       [](const SdlSignal& s, bool filled) {
         EXPECT_EQ(as<VersionRsp>(s).VersionInfo.versionInfo, filled ? "14.0.1" : "");
         EXPECT_EQ(as<VersionRsp>(s).ClusterId.clusterId, filled ? "B" : "");
       },
       false},
      {"TFTPReqData",
       [](SdlSignal& s) {
         auto& d = dynamic_cast<TFTPReqData&>(s);
         d.appCorr = 77;
         d.sdlDataBuffer.setBuffer("payload", 7);
         d.connPID = kPid;
       },
       [](const SdlSignal& s, bool filled) {
         const auto& d = as<TFTPReqData>(s);
         EXPECT_EQ(d.appCorr, filled ? 77u : 0u);
         EXPECT_EQ(d.sdlDataBuffer.mLen, filled ? 7 : 0);
         if (filled) {
           EXPECT_EQ(std::string(d.sdlDataBuffer.mBuffer, 7), "payload");
         }
         EXPECT_EQ(d.connPID, filled ? kPid : SdlProcessId());
       },
       true},
      {"TFTPReqDataAck",
       [](SdlSignal& s) {
         auto& d = dynamic_cast<TFTPReqDataAck&>(s);
         d.appCorr = 78;
         d.connPID = kPid;
       },
       [](const SdlSignal& s, bool filled) {
         EXPECT_EQ(as<TFTPReqDataAck>(s).appCorr, filled ? 78u : 0u);
         EXPECT_EQ(as<TFTPReqDataAck>(s).connPID, filled ? kPid : SdlProcessId());
       },
       true},
      {"StartTrackReq",
       [](SdlSignal& s) {
         auto& t = dynamic_cast<StartTrackReq&>(s);
         t.downloadID = "dl-1";
         // A pid built with a process name; it compares equal to the four-number pid, so the name
         // is checked on its own after the round trip.
         t.tcpPID = SdlProcessId(3, 7, "SdlTCPConnection", 4, 9);
         t.mDumps = 1;
       },
       [](const SdlSignal& s, bool filled) {
         const auto& t = as<StartTrackReq>(s);
         EXPECT_EQ(t.downloadID, filled ? "dl-1" : "");
         // A new tracking request holds 0xFFFFFFFF in mDumps, not 0.
         EXPECT_EQ(t.mDumps, filled ? 1u : 0xFFFFFFFFu);
         EXPECT_EQ(t.tcpPID, filled ? SdlProcessId(3, 7, 4, 9) : SdlProcessId());
         if (filled) {
           ASSERT_NE(t.tcpPID.mSdlProcessName, nullptr);
           EXPECT_EQ(*t.tcpPID.mSdlProcessName, "SdlTCPConnection");
         }
       },
       true},
      {"StopTrackReq", [](SdlSignal& s) { dynamic_cast<StopTrackReq&>(s).downloadID = "dl-1"; },
       [](const SdlSignal& s, bool filled) {
         EXPECT_EQ(as<StopTrackReq>(s).downloadID, filled ? "dl-1" : "");
       },
       true},
  };
  // The four search signals share one entry shape, differing only in type and name.
  Payload searches[] = {search(SearchReq()), search(ServeReq()), search(SearchRsp()),
                        search(ServeRsp())};
  const char* names[] = {"SearchReq", "ServeReq", "SearchRsp", "ServeRsp"};
  for (int i = 0; i < 4; ++i) {
    searches[i].name = names[i];
    out.push_back(searches[i]);
  }
  return out;
}

// Linear search by name; nullptr for signals without a payload entry.
const Payload* payloadOf(const std::vector<Payload>& all, const std::string& name) {
  for (const Payload& p : all) {
    if (name == p.name) {
      return &p;
    }
  }
  return nullptr;
}

TEST(RARAClusterSigsTest, TimersAreRegisteredFirstAndNeverBuiltByName) {
  SdlSignalId previous = 0;
  for (const char* name : kTimers) {
    SCOPED_TRACE(name);
    // A timer is never made by name, though it still has a signal id.
    EXPECT_EQ(SdlSignalType::create(name), nullptr);
    const SdlSignalId id = SdlSignalType::getSignalId(name);
    // The first timer has no previous id to compare with; each later one must follow the last by
    // one.
    EXPECT_TRUE(previous == 0 || id == previous + 1);
    previous = id;
  }
  for (const char* name : kSignals) {
    // The first non-timer signal follows the last timer, continuing the same run of ids.
    EXPECT_EQ(SdlSignalType::getSignalId(name), previous + 1) << name;
    previous = SdlSignalType::getSignalId(name);
  }
  HBTimer timer;
  // Timers are built with high priority; the signals checked below with normal priority.
  EXPECT_EQ(timer.mPriority, kHighPriority);
  EXPECT_STREQ(timer.mSignalName, "HBTimer");
  EXPECT_EQ(timer.mSignalId, HBTimer::myType.id);
}

TEST(RARAClusterSigsTest, EverySignalIsBuiltByNameCopiedAndRoundTripped) {
  const std::vector<Payload> all = payloads();
  for (const char* name : kSignals) {
    SCOPED_TRACE(name);
    // Each signal: built by name, checked for defaults, filled, given header fields, copied,
    // dropped, then round-tripped from the copy.
    std::unique_ptr<SdlSignal> signal(SdlSignalType::create(name));
    ASSERT_NE(signal, nullptr);
    EXPECT_STREQ(signal->mSignalName, name);
    EXPECT_EQ(signal->mSignalId, SdlSignalType::getSignalId(name));
    EXPECT_EQ(signal->mPriority, kNormalPriority);
    const Payload* payload = payloadOf(all, name);
    if (payload != nullptr) {
      payload->check(*signal, false);  // class defaults
      payload->fill(*signal);
    }
    signal->mSenderPid = SdlProcessId(3, 600, 5, 1);
    signal->mDestinationPid = SdlProcessId(3, 600, 6, 2);
    signal->mSdlSignalTag.tagId = 99;

    std::unique_ptr<SdlSignal> copy(signal->createCopy());
    signal.reset();  // the copy owns everything it holds
    EXPECT_STREQ(copy->mSignalName, name);
    if (payload != nullptr) {
      payload->check(*copy, true);
    }

    std::unique_ptr<SdlSignal> received = throughTheLink(*copy);
    // Sender, destination and tag cross the link for every signal; the payload only where the
    // entry says so.
    EXPECT_EQ(received->mSenderPid, copy->mSenderPid);
    EXPECT_EQ(received->mDestinationPid, copy->mDestinationPid);
    EXPECT_EQ(received->mSdlSignalTag.tagId, 99u);
    if (payload != nullptr) {
      payload->check(*received, payload->marshalled);
    }
  }
}

TEST(RARAClusterSigsTest, TraceCategoriesAndDataSizes) {
  TFTPReqData data;
  TFTPReqDataAck ack;
  TransferCompleteReq complete;
  SearchReq search;
  StartTrackReq track;
  for (SdlSignal* s : std::initializer_list<SdlSignal*>{&data, &ack, &complete}) {
    // The connection signals share one trace category and report a data size of 0; the search and
    // tracking signals differ.
    EXPECT_EQ(s->traceFlag(), 0x20000000u) << s->mSignalName;
    EXPECT_EQ(s->dataSize(), 0) << s->mSignalName;
  }
  EXPECT_EQ(search.traceFlag(), 0x80000000u);
  EXPECT_EQ(track.dataSize(), SdlSignal::kHeaderImageSize);
}

TEST(RARAClusterSigsTest, SearchRecordTraceTexts) {
  // The exact default text, spaces included; any change to the record's trace format must be
  // mirrored here.
  EXPECT_EQ(dump(CSearchReq()),
            "mResult = Searching , mIcResult = ic_Searching, mFilename =  ,mClusterId =  "
            ",mTransId = 0mSupports_httpHead = FmIsStaticFile = FmDynFileName = , mClusterIp = ");
  CSearchReq odd;
  // A result value with no name of its own prints as UndefinedResult.
  odd.mResult = static_cast<SearchResult>(7);
  odd.mIcResult = IC_UNKNOWN_RESULT;
  odd.mTransId = 255;
  const std::string text = dump(odd);
  EXPECT_NE(text.find("mResult = UndefinedResult"), std::string::npos) << text;
  EXPECT_NE(text.find("mIcResult = IC_UNKNOWN_RESULT"), std::string::npos) << text;
  SearchRsp rsp;
  rsp.mSearchMsg.mTransId = 255;
  // In hex mode the transaction id 255 prints as ff.
  EXPECT_NE(dump(rsp, true).find("mTransId = ffmSupports"), std::string::npos);
  WriteReq write;
  write.SearchMsg.mFilename = "x.bin";
  EXPECT_NE(dump(write).find("mFilename = x.bin ,"), std::string::npos);
  // A copied WriterRsp traces nothing at all.
  EXPECT_EQ(dump(*std::unique_ptr<SdlSignal>(WriterRsp().createCopy())), "");
}

TEST(RARAClusterSigsTest, RecordsCopyAndAssignSafely) {
  CSearchReq record = sampleSearch();
  CSearchReq& same = record;
  // Assigning a record to itself keeps its content intact.
  record = same;
  EXPECT_TRUE(sameSearch(record, sampleSearch()));

  EXPECT_EQ(CWriterMsg().mwAction, Write_Unknown_action);
  WriteReq big;
  std::vector<unsigned char> bytes(4096, 0x5a);
  big.WriterMsg.setWriteData(bytes.data(), 4096);
  std::unique_ptr<SdlSignal> copy(big.createCopy());
  const auto& copied = dynamic_cast<const WriteReq&>(*copy).WriterMsg;
  ASSERT_EQ(copied.mWriteDataLen, 4096);
  // The 4096 bytes of write data are copied into a new array, not shared with the original.
  EXPECT_NE(copied.mWriteData, big.WriterMsg.mWriteData);
  EXPECT_EQ(std::vector<unsigned char>(copied.mWriteData, copied.mWriteData + 4096), bytes);

  WriteReq empty;
  std::unique_ptr<SdlSignal> emptyCopy(empty.createCopy());
  const auto& copiedEmpty = dynamic_cast<const WriteReq&>(*emptyCopy).WriterMsg;
  // A copy of an empty WriteReq still gets an array, with length 0.
  EXPECT_NE(copiedEmpty.mWriteData, nullptr);  // an array even for no bytes
  EXPECT_EQ(copiedEmpty.mWriteDataLen, 0);
}

TEST(RARAClusterSigsTest, TrackingTracesHideWhatTheirMaskHides) {
  StartTrackReq track("dl-7", SdlProcessId(3, 600, 17, 9));
  track.mDumps = 0;
  // With mDumps 0 both fields are masked; with 1 the download id shows and the pid stays masked.
  EXPECT_EQ(dump(track), " downloadID: #### tcpPID: ####");
  track.mDumps = 1;
  EXPECT_EQ(dump(track), " downloadID: dl-7 tcpPID: ####");
  track.mDumps = 0;
  // mForceAllTrace shows both fields whatever the mask; it is a static flag, so it is reset at
  // once to keep it out of other tests.
  SdlService::mForceAllTrace = true;
  EXPECT_EQ(dump(track), " downloadID: dl-7 tcpPID: [3, 600, 17, 9]");
  SdlService::mForceAllTrace = false;
  StopTrackReq stop("dl-7");
  EXPECT_EQ(dump(stop), " downloadID: dl-7");
}

TEST(RARAClusterSigsTest, ConnectionSignalTracesAndImages) {
  TransferCompleteReq complete;
  complete.connectionPID = SdlProcessId(3, 600, 17, 9);
  // The pid prints as [600:3:17:9], its second number first.
  EXPECT_EQ(dump(complete), " Connection PID: [600:3:17:9]");
  TFTPReqDataAck ack;
  ack.appCorr = 12;
  ack.connPID = SdlProcessId(3, 600, 17, 9);
  // In hex the same pid prints as [258:3:11:9]: 600 is 258 in hex and 17 is 11, and appCorr 12
  // prints as c.
  EXPECT_EQ(dump(ack, true), " AppCorr: c UDP Conn PID: [258:3:11:9]");

  TFTPReqData data;
  data.appCorr = 5;
  // The data buffer follows as the network service dumps one.
  EXPECT_EQ(dump(data), " AppCorr: 5 - Write - Len: 0 UDP connection PID: [0:0:0:0] []");
  TFTPReqData withData;
  const char bytes[] = {1, 2, 3, 4, 5};
  withData.sdlDataBuffer.modifyDataBlock(sizeof bytes, bytes);
  // Five bytes print in hex, grouped by four: 01020304 then 05.
  EXPECT_EQ(dump(withData),
            " AppCorr: 0 - Write - Len: 5 UDP connection PID: [0:0:0:0] [01020304 05]");
  std::ostringstream image;
  data.insert(image);
  // Unlike FileResponse, this image carries more than the header: 28 bytes beyond it with an empty
  // buffer.
  EXPECT_EQ(image.str().size(), static_cast<std::size_t>(SdlSignal::kHeaderImageSize + 4 + 4 + 20));

  HTTPReadTimer timer(SdlProcessId(3, 600, 17, 9));
  // The timer's parameter is 9, the pid's last number; the copy keeps both the parameter and the
  // pid.
  EXPECT_EQ(timer.getTimerParm(), 9u);
  std::unique_ptr<SdlSignal> copy(timer.createCopy());
  EXPECT_EQ(dynamic_cast<const HTTPReadTimer&>(*copy).getTimerParm(), 9u);
  EXPECT_EQ(dynamic_cast<const HTTPReadTimer&>(*copy).tcpPID, timer.tcpPID);
}

}  // namespace
