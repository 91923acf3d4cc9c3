// Fakes of the neighbours the request routing reaches (builder, signer, cluster gateway and
// route map, the service's routing services) and a loopback wire on which a routed request's
// answer arrives as real TFTP packets. Shared by the routing and off-cluster tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "UdpClient.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/FileSigning.h"
#include "servicecore/RequestedNameAnalysis.h"
#include "tftp/CReqContext.h"
#include "tftp/RoutingServices.h"
#include "tftp/TFTPCache.h"
#include "tftp/TFTPEngine.h"
#include "tftp/TftpEngineHooks.h"

namespace tftp::test {

// The envelope the fake signer writes: 12 header bytes (length at bytes 8 and 9), then content.
inline std::string envelope(const std::string& content, int headerLength = 12) {
  std::string header(static_cast<std::size_t>(std::max(headerLength, 10)), 'E');
  header[8] = static_cast<char>(headerLength >> 8);
  header[9] = static_cast<char>(headerLength & 0xff);
  return header + content;
}

class FakeSigner : public FileSigning {
 public:
  int SignTFTPFile(const std::string&, int fd, std::span<const unsigned char> content,
                   SignedImage& image, bool, int, bool) override {
    std::string plain(content.begin(), content.end());
    if (content.empty() && fd >= 0) {
      char buf[4096];
      for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(plain.size()))) > 0;) {
        plain.append(buf, static_cast<std::size_t>(n));
      }
    }
    const std::string signedFile = envelope(plain);
    auto bytes = std::make_shared<unsigned char[]>(signedFile.size());
    std::memcpy(bytes.get(), signedFile.data(), signedFile.size());
    image = SignedImage(bytes, bytes.get());
    return static_cast<int>(signedFile.size());
  }
  bool envelopeWriterStart(bool) override { return true; }
  void envelopeWriterStop() override {}
  void updateITLFile(bool) override {}
  void itlFileFlagsLoad() override {}
  void setITLRecoveryFileFlag(int) override {}
};

class FakeList : public DeviceBuildList {
 public:
  explicit FakeList(const std::map<std::string, std::string>& curves) : m_curves(curves) {}
  bool SelectByDeviceID(CNF_BUILD_INFO& info) override {
    m_pkid = info.Pkid;
    return true;
  }
  int GetModel() const override { return 7; }
  std::string GetEcPublicKeyCurve() const override {
    auto it = m_curves.find(m_pkid);
    return it == m_curves.end() ? "" : it->second;
  }
  bool GetSipOauthMode(int, const std::string&) const override { return false; }

 private:
  const std::map<std::string, std::string>& m_curves;
  std::string m_pkid;
};

// Builds "<device PKID/>" for every device it is asked for: plain in front, then the signed
// form "SIGNED:" + plain after it for the signed kinds.
class FakeBuilder : public FileBuilding {
 public:
  bool BuildFiles(Type, CNF_BUILD_INFO&, bool) override { return true; }
  DeviceBuildListPtr newTFTPList() override { return std::make_unique<FakeList>(curves); }
  bool BuildDevices(Type, CNF_BUILD_INFO& info, bool, CNFFileBuffer* buffers,
                    RequestedFileType type, long* sgnLen, long* encLen, long* plainLen,
                    DeviceBuildList*, int, bool, bool*) override {
    builds.push_back(info.Pkid);
    const std::string plain = "<device " + info.Pkid + "/>";
    *sgnLen = *encLen = *plainLen = 0;
    if (groupChangePending) {
      return false;  // gave way to the group rebuild: nothing built
    }
    switch (type) {
      case FILE_CNF:
      case FILE_XML:
        put(type == FILE_CNF ? buffers->cnfbuf.get() : buffers->xmlbuf.get(), plain, sgnLen);
        break;
      case FILE_XML_SGN:
        put(buffers->xmlbuf.get(), plain, plainLen);
        put(buffers->xmlbuf.get() + *plainLen, "SIGNED:" + plain, sgnLen);
        break;
      case FILE_ENC_SGN:
        put(buffers->encbuf.get(), plain, plainLen);
        put(buffers->encbuf.get() + *plainLen, "ENC:" + plain, encLen);
        break;
      default:
        break;
    }
    return true;
  }
  void BuildDefaultXML(RequestedFileType&, CNFFileBuffer* buffers, long* sgnLen,
                       long* plainLen) override {
    *plainLen = 0;
    put(buffers->xmlbuf.get(), "<default/>", sgnLen);
  }
  bool encryptConfigFile(int, const std::string&, const std::string&,
                         std::span<const unsigned char>, const std::string&,
                         std::span<unsigned char>, long* outLength, int) override {
    *outLength = 0;
    return false;
  }
  void BuildHeadSetConfig(FileResponseInfo&, const std::string&) override {}
  void BuildParlexConfig(CNFFileBuffer*, long* xmlLen,
                         const QTFTPDB_UCSERVICEPROFILEDETAIL&) override {
    *xmlLen = 0;
  }

  std::map<std::string, std::string> curves;  // pkid -> ecpublickeycurve
  std::vector<std::string> builds;
  // A group rebuild waits: every device build gives way (returns false).
  bool groupChangePending = false;

 private:
  static void put(unsigned char* at, const std::string& text, long* length) {
    std::memcpy(at, text.data(), text.size());
    *length = static_cast<long>(text.size());
  }
};

class FakeGateway : public ClusterGWApi {
 public:
  int start(const std::list<ClusterGWApiTftpPeer>&, int, int, int, SearchRspCallback,
            const AuditParams&) override {
    return 0;
  }
  int sendThrottleStateReq() override { return 1; }
  int sendListenStateReq() override { return 1; }
  int searchReq(const CSearchReq& r) override {
    searches.push_back(r);
    return handOver(r, 1);
  }
  int serveReq(const CSearchReq& r) override {
    serves.push_back(r);
    return handOver(r, 2);
  }
  int changeAuditParams(AuditParams&) override { return 0; }
  int addTftpPeer(const ClusterGWApiTftpPeer&) override { return 0; }
  int remTftpPeer(const ClusterGWApiTftpPeer&) override { return 0; }

  bool running = true;
  std::vector<CSearchReq> searches;
  std::vector<CSearchReq> serves;
  // When set, an accepted request is answered before the hand-over returns, as a gateway whose
  // answer comes back at once on another thread may: called with the request and the answer's
  // kind (1 search, 2 serve).
  std::function<void(const CSearchReq&, int)> answerWithin;

 private:
  int handOver(const CSearchReq& r, int kind) {
    if (!running) {
      return -1;
    }
    if (answerWithin) {
      answerWithin(r, kind);
    }
    return 0;
  }
};

class FakeRouteMap : public ClusterRouteMap {
 public:
  void InitCRM(std::list<ClusterGWApiTftpPeer>&) override {}
  bool Lookup(CRMDB_CLUSTERROUTEMAP& record) override {
    auto it = records.find(record.pkid);
    if (it == records.end()) {
      return false;
    }
    record = it->second;
    return true;
  }
  int InsertRouteRecord(CRMDB_CLUSTERROUTEMAP& record) override {
    records[record.pkid] = record;
    return 0;
  }
  int DeleteRouteRecord(const std::string& name) override {
    return static_cast<int>(records.erase(name));
  }
  int DeleteCluster(const std::string&) override { return 0; }
  bool CollectMACFiles(const std::string&) override { return false; }

  std::map<std::string, CRMDB_CLUSTERROUTEMAP> records;
};

class FakeDevices : public DeviceDirectory {
 public:
  std::optional<Device> findDevice(const std::string& name) override {
    for (const auto& [known, pkid] : devices) {
      if (::strcasecmp(known.c_str(), name.c_str()) == 0) {
        return Device{pkid, 1};
      }
    }
    return std::nullopt;
  }
  std::optional<Device> findCrossClusterDevice(const std::string&) override { return std::nullopt; }
  std::map<std::string, std::string> devices;  // device name -> pkid
};

class FakeRouting : public RoutingServices {
 public:
  FakeRouting() { m_cache.setDeviceDirectory(&deviceTable); }
  TFTPCache& cache() override { return m_cache; }
  DeviceDirectory& devices() override { return deviceTable; }
  bool activationIdEnabled(const std::string& pkid) override {
    return activationIds.count(pkid) > 0;
  }
  std::uint32_t activeCapfNodeIp() override { return capfIp; }
  bool HasWaitingEvent(const std::string& key) override { return waitingKeys.count(key) > 0; }
  int ParamListPrint(char* buf, int bufsize) override {
    return std::snprintf(buf, static_cast<std::size_t>(bufsize),
                         "MaximumServingThreadCount\t500\n");
  }
  bool tableDumpAllowed() override { return dumpAllowed; }
  void IMDBDumpPrint(const std::string& table) override { dumped.push_back(table); }
  void releaseRequest(CReqContext& request) override {
    request.releaseRouting();
    ++released;
  }
  bool shuttingDown() override { return false; }
  std::time_t now() override { return clock; }

  FakeDevices deviceTable;
  std::set<std::string> activationIds;
  std::set<std::string> waitingKeys;
  std::uint32_t capfIp = 0;
  bool dumpAllowed = true;
  std::vector<std::string> dumped;
  int released = 0;
  std::time_t clock = 1000;

 private:
  TFTPCache m_cache;
};

class QuietHooks : public TftpEngineHooks {
 public:
  void servingFileWarning(const ServingFileWarning&) override {}
  void segmentSent() override {}
  void segmentAcknowledged() override {}
  void requestProcessed() override {}
  void requestReceived() override {}
  void requestOverflow() override {}
  void requestAborted() override {}
  long transfersInProgress() override { return 0; }
  std::time_t now() override { return std::time(nullptr); }
  void transferStopped(CReqContext&) override {}
};

// The fakes installed as the process's builder, signer, cluster and routing services, with the
// cluster manager running and no other cluster configured.
struct InstalledFakes {
  InstalledFakes() {
    auto routingOwned = std::make_unique<FakeRouting>();
    routing = routingOwned.get();
    installRoutingServices(std::move(routingOwned));
    auto builderOwned = std::make_unique<FakeBuilder>();
    builder = builderOwned.get();
    installFileBuilding(std::move(builderOwned));
    installFileSigning(std::make_unique<FakeSigner>());
    auto gatewayOwned = std::make_unique<FakeGateway>();
    gateway = gatewayOwned.get();
    auto routesOwned = std::make_unique<FakeRouteMap>();
    routes = routesOwned.get();
    installClusterServices(std::move(gatewayOwned), std::move(routesOwned));
    clusterMgrState().mInitialized = true;
    clusterMgrState().isSelfHVer = true;
    clusterMgrState().bOffClustersConfigured = false;
  }
  FakeRouting* routing;
  FakeBuilder* builder;
  FakeGateway* gateway;
  FakeRouteMap* routes;
};

// What the client saw: an ERROR code, the whole file of a transfer, or nothing at all.
struct Answer {
  int error = -1;       // ERROR code, -1 when none came
  std::string message;  // the ERROR packet's text
  bool silent = false;  // no datagram within the wait
  std::string content;  // DATA blocks put together
};

// One request from a loopback client through the real engine: the engine reads the RRQ from
// its listening socket, opens its transfer socket, the routing answers; the test then plays
// client and I/O worker.
class Wire {
 public:
  Wire() : m_server(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(m_server, reinterpret_cast<sockaddr*>(&a), len), 0);
    ::getsockname(m_server, reinterpret_cast<sockaddr*>(&a), &len);
    m_client = std::make_unique<UdpClient>("127.0.0.1", ntohs(a.sin_port));
    request.m_engine = std::make_unique<TFTPEngine>(request, m_hooks);
    m_engine = request.m_engine.get();
    m_engine->setServerSocket(m_server);
  }
  ~Wire() { ::close(m_server); }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  // Sends the read request and routes it, running `beforeRouting` once the transfer socket is
  // open; returns tftp()'s keep-or-release.
  bool ask(const std::string& name, const std::function<void()>& beforeRouting = {}) {
    m_client->requestFile(name);
    EXPECT_GT(m_engine->getRequest(), 0);
    EXPECT_TRUE(m_engine->isReadRequest());
    EXPECT_TRUE(m_engine->openTransferSocket());
    if (beforeRouting) {
      beforeRouting();
    }
    return request.tftp();
  }

  // The answer on the wire: ACKs every DATA block until the last one.
  Answer answer(int waitMs = 300) {
    Answer a;
    for (int block = 1; block < 100000; ++block) {
      const std::string packet = m_client->receive(block == 1 ? waitMs : 2000);
      if (packet.size() < 4) {
        a.silent = block == 1 && packet.empty();
        return a;
      }
      if (UdpClient::opcode(packet) == ERROR) {
        a.error = UdpClient::number(packet);
        a.message = std::string(packet.c_str() + 4);
        return a;
      }
      a.content.append(packet, 4);
      m_client->ack(static_cast<std::uint16_t>(UdpClient::number(packet)));
      pollfd p{m_engine->getTransportHandle(), POLLIN, 0};
      EXPECT_EQ(1, ::poll(&p, 1, 2000));
      m_engine->processMessage();
      if (packet.size() - 4 < 512) {
        return a;
      }
    }
    return a;
  }

  QuietHooks m_hooks;  // outlives the request's engine
  CReqContext request;

 private:
  int m_server;
  std::unique_ptr<UdpClient> m_client;
  TFTPEngine* m_engine = nullptr;  // the request's own
};

}  // namespace tftp::test
