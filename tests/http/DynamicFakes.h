// Fakes of the dynamic-file builders' seams for the http tests: a file cache of named contents,
// the cluster facts, a device directory, soft-client profiles, an on-demand builder that writes
// recognisable bytes and records how it was asked, and a token decryptor. Configured by the test
// before the first request; read by the builder threads afterwards.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "http/DynamicFileServices.h"

namespace http_test {

inline std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

inline CachedFile shared(const std::string& text) {
  auto holder = std::make_shared<const std::string>(text);
  return CachedFile{FileResponseInfo::SharedContent(
                        holder, reinterpret_cast<const unsigned char*>(holder->data())),
                    static_cast<int>(text.size())};
}

class FakeCache : public DynamicFileCache {
 public:
  std::optional<CachedFile> find(const std::string& name) override { return from(files, name); }
  std::optional<CachedFile> binFileCacheFind(const std::string& name) override {
    return from(binFiles, name);
  }
  // The cache's own lookup upper-cases the device part.
  bool findMatching(const std::string& part) override {
    std::string upper = part;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return devices.count(upper) != 0;
  }

  std::map<std::string, std::string> files;     // lower-case name -> content
  std::map<std::string, std::string> binFiles;  // lower-case name -> content
  std::set<std::string> devices;                // device parts with a device

 private:
  static std::optional<CachedFile> from(const std::map<std::string, std::string>& m,
                                        const std::string& name) {
    auto it = m.find(lower(name));
    if (it == m.end()) {
      return std::nullopt;
    }
    return shared(it->second);
  }
};

class FakeCluster : public ClusterFacts {
 public:
  bool allOffclusterVersionsAnswered() override { return answered; }
  bool versionInformation(std::string& text) override {
    text = version;
    return !version.empty();
  }
  std::uint32_t activeCapfNodeIp() override { return capfIp; }

  bool answered = true;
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
  std::optional<std::string> findParlexProfileDetail(const std::string& id) override {
    auto it = details.find(id);
    if (it == details.end()) {
      return std::nullopt;
    }
    return it->second;
  }
  std::map<std::string, std::string> details;  // profile id -> detail key
};

class FakeRecords : public DeviceRecordList {
 public:
  explicit FakeRecords(FakeDevice d) : device(std::move(d)) {}
  int GetModel() override { return device.model; }
  std::string GetEcPublicKeyCurve() override { return device.curve; }
  bool GetSipOauthMode(int, const std::string&) override { return device.sipOAuth; }
  FakeDevice device;
};

// Writes "<plain>" + "<form>" as the builder's contract places them.
class FakeBuilder : public OnDemandBuilder {
 public:
  explicit FakeBuilder(FakeDevices& devices) : m_devices(devices) {}

  bool BuildDefaultXML(RequestedFileType type, DeviceBuildBuffers& b, Lengths& l) override {
    if (databaseDown) {
      return false;
    }
    if (type == FILE_XML_SGN) {
      place(b.xmlbuf.get(), "PLAIN", "DEFSGN", l.plainTxtLen, l.sgnBuffLen);
    } else {
      long none = 0;
      place(b.xmlbuf.get(), "", "<default/>", none, l.sgnBuffLen);
    }
    return true;
  }
  DeviceRecordListPtr SelectByDeviceID(const std::string& pkid) override {
    const FakeDevice* d = m_devices.byKey(pkid);
    return d != nullptr ? std::make_unique<FakeRecords>(*d) : nullptr;
  }
  void BuildDevices(const std::string&, DeviceBuildBuffers& b, RequestedFileType type, Lengths& l,
                    DeviceRecordList& list, int port, bool full) override {
    ++builds;
    lastFull = full;
    lastPort = port;
    long none = 0;
    switch (type) {
      case FILE_CNF:
        place(b.cnfbuf.get(), "", "cnf-text", none, l.sgnBuffLen);
        break;
      case FILE_XML:
        place(b.xmlbuf.get(), "", full ? "<xml full/>" : "<xml/>", none, l.sgnBuffLen);
        break;
      case FILE_XML_SGN:
        place(b.xmlbuf.get(), "PLAIN", "SIGNED", l.plainTxtLen, l.sgnBuffLen);
        break;
      case FILE_ENC_SGN:
        if (static_cast<FakeRecords&>(list).device.encrypts) {
          place(b.encbuf.get(), "ENC", "ENCSGN", l.plainTxtLen, l.encBuffLen);
        } else {
          l.sgnBuffLen = 6;  // signed, not encrypted
        }
        break;
      default:
        break;
    }
  }
  long BuildParlexConfig(DeviceBuildBuffers& b, const std::string& key) override {
    const std::string xml = "<parlex " + key + "/>";
    std::memcpy(b.xmlbuf.get(), xml.data(), xml.size());
    return static_cast<long>(xml.size());
  }
  void BuildHeadSetConfig(FileResponseInfo& info, const std::string& user) override {
    const std::string json = "{" + user + "}";
    info.fileStatus = FILE_FOUND;
    info.fileContentLength = static_cast<std::int32_t>(json.size());
    info.cnfData.modifyDataBlock(static_cast<int>(json.size()), json.data());
  }

  bool databaseDown = false;
  std::atomic<int> builds{0};
  std::atomic<bool> lastFull{false};
  std::atomic<int> lastPort{0};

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

// The fakes, owned by the installed services; pointers kept for the test to configure them.
struct Fakes {
  FakeCache* cache;
  FakeCluster* cluster;
  FakeDevices* devices;
  FakeProfiles* profiles;
  FakeBuilder* builder;
  RequestTokenMap tokenMap;

  Fakes() {
    DynamicFileServices s;
    auto c = std::make_unique<FakeCache>();
    auto cl = std::make_unique<FakeCluster>();
    auto d = std::make_unique<FakeDevices>();
    auto p = std::make_unique<FakeProfiles>();
    auto b = std::make_unique<FakeBuilder>(*d);
    cache = c.get();
    cluster = cl.get();
    devices = d.get();
    profiles = p.get();
    builder = b.get();
    s.cache = std::move(c);
    s.cluster = std::move(cl);
    s.devices = std::move(d);
    s.softClients = std::move(p);
    s.builder = std::move(b);
    s.tokens = std::make_unique<FakeTokens>();
    s.requestToTokenMap = &tokenMap;
    DynamicFileServices::install(std::move(s));
  }
};

}  // namespace http_test
