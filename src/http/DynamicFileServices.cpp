// Stand-ins for the seams of the dynamic-file builders whose areas are not built yet: each finds
// nothing and builds nothing, so a request ends in the common lookup or a 404.
#include "http/DynamicFileServices.h"

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

class NoCache : public DynamicFileCache {
 public:
  std::optional<CachedFile> find(const std::string&) override { return std::nullopt; }
  std::optional<CachedFile> binFileCacheFind(const std::string&) override { return std::nullopt; }
  bool findMatching(const std::string&) override { return false; }
};

class NoPeers : public ClusterFacts {
 public:
  bool allOffclusterVersionsAnswered() override { return true; }
  bool versionInformation(std::string&) override { return false; }
  std::uint32_t activeCapfNodeIp() override { return 0; }
};

class NoDevices : public DeviceConfigDirectory {
 public:
  std::optional<Device> findDevice(const std::string&) override { return std::nullopt; }
  std::optional<Device> findCrossClusterDevice(const std::string&) override { return std::nullopt; }
  bool activationIdEnabled(const std::string&) override { return false; }
  int clusterSipOAuthMode() override { return 0; }
};

class NoProfiles : public SoftClientProfiles {
 public:
  std::optional<std::string> findParlexProfileDetail(const std::string&) override {
    return std::nullopt;
  }
};

class NotBuilt : public OnDemandBuilder {
 public:
  bool BuildDefaultXML(RequestedFileType, DeviceBuildBuffers&, Lengths&) override {
    tracef(SDI_TFTP_SERVE | SDI_LEVEL_DETAILED, "On-demand builder not built: nothing built");
    return true;
  }
  DeviceRecordListPtr SelectByDeviceID(const std::string&) override { return nullptr; }
  void BuildDevices(const std::string&, DeviceBuildBuffers&, RequestedFileType, Lengths&,
                    DeviceRecordList&, int, bool) override {}
  long BuildParlexConfig(DeviceBuildBuffers&, const std::string&) override { return 0; }
  void BuildHeadSetConfig(FileResponseInfo&, const std::string&) override {}
};

class RefuseTokens : public TokenDecryptor {
 public:
  int token_Validate(const std::string&, std::string& user) override {
    user.clear();
    return 0;
  }
};

template <class Seam, class StandIn>
void fill(std::unique_ptr<Seam>& seam) {
  if (!seam) {
    seam = std::make_unique<StandIn>();
  }
}

}  // namespace

DeviceBuildBuffers::DeviceBuildBuffers()
    : cnfbuf(std::make_unique_for_overwrite<unsigned char[]>(size)),
      xmlbuf(std::make_unique_for_overwrite<unsigned char[]>(size)),
      encbuf(std::make_unique_for_overwrite<unsigned char[]>(size)) {}

void DynamicFileServices::completeWithStandIns() {
  fill<DynamicFileCache, NoCache>(cache);
  fill<ClusterFacts, NoPeers>(cluster);
  fill<DeviceConfigDirectory, NoDevices>(devices);
  fill<SoftClientProfiles, NoProfiles>(softClients);
  fill<OnDemandBuilder, NotBuilt>(builder);
  fill<TokenDecryptor, RefuseTokens>(tokens);
}

namespace {

DynamicFileServices& installed() {
  static DynamicFileServices services = [] {
    DynamicFileServices s;
    s.completeWithStandIns();
    return s;
  }();
  return services;
}

}  // namespace

void DynamicFileServices::install(DynamicFileServices services) {
  services.completeWithStandIns();
  installed() = std::move(services);
}

DynamicFileServices& DynamicFileServices::current() { return installed(); }
