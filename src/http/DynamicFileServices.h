// What the dynamic-file builders read and call outside the HTTP area: the file cache, the
// cluster's facts, the device and soft-client tables, the on-demand builders, the bearer-token
// map and the token decryptor, each through a small interface in this area's terms. The service
// installs one set at start-up, before the router creates its builders; until then (and for
// every seam it leaves empty) stand-ins answer "not found" or "not built". The installed set is
// read-only afterwards and read by the five builder threads; each implementation is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "service/FileSignals.h"
#include "service/RequestedNameAnalysis.h"
#include "service/ThreadSafeMap.h"

// Content found in a cache, shared with it (design.md §7).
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

// Facts of this cluster and its peers.
class ClusterFacts {
 public:
  virtual ~ClusterFacts() = default;
  // Every configured remote cluster has answered its version request (true with none).
  virtual bool allOffclusterVersionsAnswered() = 0;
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

// The soft-client service-profile details.
class SoftClientProfiles {
 public:
  virtual ~SoftClientProfiles() = default;
  // The key of the first detail row, in key order, that matchGivenParlexEnumAndUUID accepts for
  // the service profile `profileId` (lower case); nothing when none does.
  virtual std::optional<std::string> findParlexProfileDetail(const std::string& profileId) = 0;
};
using SoftClientProfilesPtr = std::unique_ptr<SoftClientProfiles>;

// The three build buffers of one on-demand build, released with it.
struct DeviceBuildBuffers {
  static constexpr std::size_t size = 5120000;
  DeviceBuildBuffers();
  std::unique_ptr<unsigned char[]> cnfbuf;
  std::unique_ptr<unsigned char[]> xmlbuf;
  std::unique_ptr<unsigned char[]> encbuf;
};

// The records of one device selected for its build.
class DeviceRecordList {
 public:
  virtual ~DeviceRecordList() = default;
  virtual int GetModel() = 0;
  // The device's elliptic-curve key text ("" or "NULL": none).
  virtual std::string GetEcPublicKeyCurve() = 0;
  // The device's SIP OAuth flag (of its cross-cluster row for model 15, else of its security
  // profile).
  virtual bool GetSipOauthMode(int model, const std::string& pkid) = 0;
};
using DeviceRecordListPtr = std::unique_ptr<DeviceRecordList>;

// The configuration-file builder's on-demand entry points. The lengths follow the builder's
// contract: sgnBuffLen, encBuffLen and plainTxtLen as the device-file answer reads them.
class OnDemandBuilder {
 public:
  struct Lengths {
    long sgnBuffLen = 0;
    long encBuffLen = 0;
    long plainTxtLen = 0;
  };
  virtual ~OnDemandBuilder() = default;
  // "XMLDefault.cnf.xml" in the requested form; false when the database failed.
  virtual bool BuildDefaultXML(RequestedFileType type, DeviceBuildBuffers& buffers,
                               Lengths& lengths) = 0;
  // The device's records; null when the builder has none to give.
  virtual DeviceRecordListPtr SelectByDeviceID(const std::string& pkid) = 0;
  // One device's file into the buffers, without touching the file cache.
  virtual void BuildDevices(const std::string& pkid, DeviceBuildBuffers& buffers,
                            RequestedFileType type, Lengths& lengths, DeviceRecordList& list,
                            int sslPortNumber, bool serveFullConfig) = 0;
  // The soft-client configuration of the detail row `detailKey` into buffers.xmlbuf; returns
  // its length.
  virtual long BuildParlexConfig(DeviceBuildBuffers& buffers, const std::string& detailKey) = 0;
  // The user's headset configuration: sets the status, cnfData and length of `info`.
  virtual void BuildHeadSetConfig(FileResponseInfo& info, const std::string& userId) = 0;
};
using OnDemandBuilderPtr = std::unique_ptr<OnDemandBuilder>;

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
  OnDemandBuilderPtr builder;
  TokenDecryptorPtr tokens;
  RequestTokenMap* requestToTokenMap = nullptr;  // not owned; null: no tokens parked

  // Fills every empty seam with its stand-in.
  void completeWithStandIns();

  // Start-up, before the builders are created: replaces the installed set.
  static void install(DynamicFileServices services);
  // The installed set (stand-ins only until install).
  static DynamicFileServices& current();
};
