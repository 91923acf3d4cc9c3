// Stand-ins for the seams of the dynamic-file builders whose areas are not built yet: each finds
// nothing and builds nothing, so a request ends in the common lookup or a 404.
#include "http/DynamicFileServices.h"

namespace {

// Every lookup misses, so a request falls through to the common lookup.
class NoCache : public DynamicFileCache {
 public:
  std::optional<CachedFile> find(const std::string&) override { return std::nullopt; }
  std::optional<CachedFile> binFileCacheFind(const std::string&) override { return std::nullopt; }
  bool findMatching(const std::string&) override { return false; }
};

class NoClusterFacts : public ClusterFacts {
 public:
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
  std::optional<long> buildParlexConfig(const std::string&, CNFFileBuffer&) override {
    return std::nullopt;
  }
};

// Returns 0, which is not TokenDecryptor::kTokenValid (13), so every bearer token counts as
// refused. The subject is left empty.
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

// Leaves requestToTokenMap as it is: a null map stays null.
void DynamicFileServices::completeWithStandIns() {
  fill<DynamicFileCache, NoCache>(cache);
  fill<ClusterFacts, NoClusterFacts>(cluster);
  fill<DeviceConfigDirectory, NoDevices>(devices);
  fill<SoftClientProfiles, NoProfiles>(softClients);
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
  // The set is completed before it replaces the installed one, so no seam of the installed set is
  // ever null.
  services.completeWithStandIns();
  installed() = std::move(services);
}

DynamicFileServices& DynamicFileServices::current() { return installed(); }
