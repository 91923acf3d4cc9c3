// What the dynamic-file builders meet in the http tests: the real file cache, and fakes of the
// cluster facts, the device directory, the soft-client profiles, the configuration-file builder
// (recognisable bytes, and how it was asked) and the token decryptor. Configured by the test
// before the first request; read by the builder threads afterwards.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "http/DynamicFileServices.h"
#include "http/TFTPCacheFiles.h"
#include "platform/odbc/SQLException.h"
#include "servicecore/FileBuilding.h"
#include "tftp/TFTPCache.h"

namespace http_test {

inline std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

class FakeCluster : public ClusterFacts {
 public:
  bool versionInformation(std::string& text) override {
    text = version;
    return !version.empty();
  }
  std::uint32_t activeCapfNodeIp() override { return capfIp; }

  std::string version;
  std::uint32_t capfIp = 0;
};

// One device as the directory and the builder's record list see it.
struct FakeDevice {
  std::string pkid;
  int tkclass = 1;
  int model = 621;
  bool activation = false;
  bool sipOAuth = false;
  std::string curve = "NULL";
  bool encrypts = true;
};

class FakeDevices : public DeviceConfigDirectory {
 public:
  std::optional<Device> findDevice(const std::string& name) override {
    auto it = byName.find(lower(name));
    if (it == byName.end()) {
      return std::nullopt;
    }
    return Device{it->second.pkid, it->second.tkclass};
  }
  std::optional<Device> findCrossClusterDevice(const std::string&) override { return std::nullopt; }
  bool activationIdEnabled(const std::string& pkid) override {
    const FakeDevice* d = byKey(pkid);
    return d != nullptr && d->activation;
  }
  int clusterSipOAuthMode() override { return oauthMode; }

  const FakeDevice* byKey(const std::string& pkid) const {
    for (const auto& [name, device] : byName) {
      if (device.pkid == pkid) {
        return &device;
      }
    }
    return nullptr;
  }

  std::map<std::string, FakeDevice> byName;  // lower-case device name
  int oauthMode = 0;
};

class FakeProfiles : public SoftClientProfiles {
 public:
  std::optional<long> buildParlexConfig(const std::string& id, CNFFileBuffer& b) override {
    auto it = details.find(id);
    if (it == details.end()) {
      return std::nullopt;
    }
    const std::string xml = "<parlex " + it->second + "/>";
    std::memcpy(b.xmlbuf.get(), xml.data(), xml.size());
    return static_cast<long>(xml.size());
  }
  std::map<std::string, std::string> details;  // profile id -> detail key
};

class FakeRecords : public DeviceBuildList {
 public:
  explicit FakeRecords(FakeDevices& devices) : m_devices(devices) {}
  bool SelectByDeviceID(CNF_BUILD_INFO& info) override {
    const FakeDevice* d = m_devices.byKey(info.Pkid);
    if (d != nullptr) {
      device = *d;
    }
    return d != nullptr;
  }
  int GetModel() const override { return device.model; }
  std::string GetEcPublicKeyCurve() const override { return device.curve; }
  bool GetSipOauthMode(int, const std::string&) const override { return device.sipOAuth; }
  FakeDevice device;

 private:
  FakeDevices& m_devices;
};

// Writes "<plain>" + "<form>" as the builder's contract places them.
class FakeBuilding : public FileBuilding {
 public:
  explicit FakeBuilding(FakeDevices& devices) : m_devices(devices) {}

  bool BuildFiles(Type, CNF_BUILD_INFO&, bool) override { return true; }
  DeviceBuildListPtr newTFTPList() override { return std::make_unique<FakeRecords>(m_devices); }
  void BuildDefaultXML(RequestedFileType& type, CNFFileBuffer* b, long* sgn, long* plain) override {
    if (databaseDown) {
      throw odbc::SQLException("connection lost");
    }
    if (type == FILE_XML_SGN) {
      place(b->xmlbuf.get(), "PLAIN", "DEFSGN", *plain, *sgn);
    } else {
      long none = 0;
      place(b->xmlbuf.get(), "", "<default/>", none, *sgn);
    }
  }
  bool BuildDevices(Type, CNF_BUILD_INFO&, bool, CNFFileBuffer* b, RequestedFileType type,
                    long* sgn, long* enc, long* plain, DeviceBuildList* list, int port, bool full,
                    bool* mini) override {
    if (throwOnBuild.exchange(false)) {
      throw std::runtime_error("builder failed");
    }
    ++builds;
    lastFull = full;
    lastPort = port;
    if (mini != nullptr) {
      *mini = miniServed.load();
    }
    if (groupChangePending) {
      *sgn = *enc = 0;
      return false;  // gave way to the group rebuild
    }
    long none = 0;
    switch (type) {
      case FILE_CNF:
        place(b->cnfbuf.get(), "", "cnf-text", none, *sgn);
        break;
      case FILE_XML:
        place(b->xmlbuf.get(), "", full ? "<xml full/>" : "<xml/>", none, *sgn);
        break;
      case FILE_XML_SGN:
        place(b->xmlbuf.get(), "PLAIN", "SIGNED", *plain, *sgn);
        break;
      case FILE_ENC_SGN:
        if (static_cast<FakeRecords*>(list)->device.encrypts) {
          place(b->encbuf.get(), "ENC", "ENCSGN", *plain, *enc);
        } else {
          *sgn = 6;  // signed, not encrypted
        }
        break;
      default:
        break;
    }
    return true;
  }
  bool encryptConfigFile(int, const std::string&, const std::string&,
                         std::span<const unsigned char>, const std::string&,
                         std::span<unsigned char>, long*, int) override {
    return false;
  }
  void BuildHeadSetConfig(FileResponseInfo& info, const std::string& user) override {
    const std::string json = "{" + user + "}";
    info.fileStatus = FILE_FOUND;
    info.fileContentLength = static_cast<std::int32_t>(json.size());
    info.cnfData.modifyDataBlock(static_cast<int>(json.size()), json.data());
  }
  void BuildParlexConfig(CNFFileBuffer*, long* xmlLen,
                         const QTFTPDB_UCSERVICEPROFILEDETAIL&) override {
    *xmlLen = 0;
  }

  bool databaseDown = false;
  std::atomic<bool> throwOnBuild{false};  // the next device build throws
  std::atomic<int> builds{0};
  std::atomic<bool> lastFull{false};
  std::atomic<int> lastPort{0};
  // Every device build gives way to a pending group rebuild (returns false, nothing built).
  std::atomic<bool> groupChangePending{false};
  // The builds report the reduced file served for SIP OAuth.
  std::atomic<bool> miniServed{false};

 private:
  static void place(unsigned char* buf, const std::string& plain, const std::string& form,
                    long& plainLen, long& formLen) {
    std::memcpy(buf, plain.data(), plain.size());
    std::memcpy(buf + plain.size(), form.data(), form.size());
    plainLen = static_cast<long>(plain.size());
    formLen = static_cast<long>(form.size());
  }
  FakeDevices& m_devices;
};

// Tokens "good-<user>" are valid for <user>; any other token is refused with 7.
class FakeTokens : public TokenDecryptor {
 public:
  int token_Validate(const std::string& token, std::string& user) override {
    if (token.rfind("good-", 0) != 0) {
      return 7;
    }
    user = token.substr(5);
    return kTokenValid;
  }
};

// The real cache and the fakes, owned by the installed services; pointers kept for the test to
// configure them.
struct Fakes {
  tftp::TFTPCache cache;
  FakeCluster* cluster;
  FakeDevices* devices;
  FakeProfiles* profiles;
  FakeBuilding* builder;
  RequestTokenMap tokenMap;

  Fakes() {
    DynamicFileServices s;
    auto cl = std::make_unique<FakeCluster>();
    auto d = std::make_unique<FakeDevices>();
    auto p = std::make_unique<FakeProfiles>();
    auto b = std::make_unique<FakeBuilding>(*d);
    cluster = cl.get();
    devices = d.get();
    profiles = p.get();
    builder = b.get();
    cache.setDeviceDirectory(devices);
    s.cache = std::make_unique<TFTPCacheFiles>(cache);
    s.cluster = std::move(cl);
    s.devices = std::move(d);
    s.softClients = std::move(p);
    s.tokens = std::make_unique<FakeTokens>();
    s.requestToTokenMap = &tokenMap;
    DynamicFileServices::install(std::move(s));
    installFileBuilding(std::move(b));
  }

  // A built configuration file (its XML form for a ".xml" name, else its legacy form).
  void cacheFile(const std::string& name, const std::string& content) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    const int length = static_cast<int>(content.size());
    const bool xml = lower(name).find(".xml") != std::string::npos;
    cache.DeviceInsert(tftp::FilePathName(xml ? "" : name, xml ? nullptr : bytes, xml ? 0 : length,
                                          name, xml ? name : "", xml ? bytes : nullptr,
                                          xml ? length : 0, 0, "", nullptr, 0));
  }
  // A whole file kept in memory.
  void cacheWholeFile(const std::string& name, const std::string& content) {
    auto buf = std::make_unique<unsigned char[]>(content.size());
    std::memcpy(buf.get(), content.data(), content.size());
    cache.BinFileCacheInsert(name, buf, static_cast<int>(content.size()));
  }
};

}  // namespace http_test
