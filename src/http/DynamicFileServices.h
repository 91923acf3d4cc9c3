// What the dynamic-file builders read and call outside the HTTP area besides the builder
// (fileBuilding()) and the cluster manager's state (clusterMgrState()): the file cache, the
// cluster's facts, the device and soft-client tables, the bearer-token map and the token
// decryptor, each through a small interface in this area's terms. The service installs one set
// at start-up, before the router creates its builders; until then (and for every seam it leaves
// empty) stand-ins answer "not found" or "not built". The installed set is read-only afterwards
// and read by the five builder threads; each implementation is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "servicecore/FileBuilding.h"
#include "servicecore/FileSignals.h"
#include "servicecore/RequestedNameAnalysis.h"
#include "servicecore/ThreadSafeMap.h"

// Content found in a cache, shared with it (docs/design.md §7).
struct CachedFile {
  FileResponseInfo::SharedContent content;
  int length = 0;
};

// The file cache as the builders read it; names are matched without regard to case.
class DynamicFileCache {
 public:
  virtual ~DynamicFileCache() = default;
  // A built configuration file in the form the name asks for.
  virtual std::optional<CachedFile> find(const std::string& name) = 0;
  // A whole file kept in memory ("CTLFile.tlv").
  virtual std::optional<CachedFile> binFileCacheFind(const std::string& name) = 0;
  // A device exists for the device part of a per-device trust-list name.
  virtual bool findMatching(const std::string& devicePart) = 0;
};
using DynamicFileCachePtr = std::unique_ptr<DynamicFileCache>;

// Facts of this cluster that the builders answer with.
class ClusterFacts {
 public:
  virtual ~ClusterFacts() = default;
  // The cluster's version text; false when there is none.
  virtual bool versionInformation(std::string& text) = 0;
  // The active CAPF node's IPv4 address as a 32-bit number (0: none).
  virtual std::uint32_t activeCapfNodeIp() = 0;
};
using ClusterFactsPtr = std::unique_ptr<ClusterFacts>;

// The device facts the on-demand build reads before it builds (device and cross-cluster device
// tables by name, the device row by key, the cluster's OAuth mode).
class DeviceConfigDirectory : public DeviceDirectory {
 public:
  // The device row of `pkid` exists and its activation id is enabled.
  virtual bool activationIdEnabled(const std::string& pkid) = 0;
  // The enterprise parameter "ClusterSIPOAuthMode" (0 when unset).
  virtual int clusterSipOAuthMode() = 0;
};
using DeviceConfigDirectoryPtr = std::unique_ptr<DeviceConfigDirectory>;

// The soft-client service-profile details and their build.
class SoftClientProfiles {
 public:
  virtual ~SoftClientProfiles() = default;
  // Builds, into buffers.xmlbuf, the soft-client configuration of the first detail row in key
  // order that matchGivenParlexEnumAndUUID accepts for the service profile `profileId` (lower
  // case), and returns its length; nothing when no row matches.
  virtual std::optional<long> buildParlexConfig(const std::string& profileId,
                                                CNFFileBuffer& buffers) = 0;
};
using SoftClientProfilesPtr = std::unique_ptr<SoftClientProfiles>;

// Bearer-token validation.
class TokenDecryptor {
 public:
  static constexpr int kTokenValid = 13;
  virtual ~TokenDecryptor() = default;
  // kTokenValid and the token's subject in `user`, or another value for a refused token.
  virtual int token_Validate(const std::string& token, std::string& user) = 0;
};
using TokenDecryptorPtr = std::unique_ptr<TokenDecryptor>;

// Request id -> bearer token, written by the HTTP connection processes.
using RequestTokenMap = ThreadSafeMap<unsigned long, std::string>;

struct DynamicFileServices {
  DynamicFileCachePtr cache;
  ClusterFactsPtr cluster;
  DeviceConfigDirectoryPtr devices;
  SoftClientProfilesPtr softClients;
  TokenDecryptorPtr tokens;
  RequestTokenMap* requestToTokenMap = nullptr;  // not owned; null: no tokens parked

  // Fills every empty seam with its stand-in.
  void completeWithStandIns();

  // Start-up, before the builders are created: replaces the installed set.
  static void install(DynamicFileServices services);
  // The installed set (stand-ins only until install).
  static DynamicFileServices& current();
};
