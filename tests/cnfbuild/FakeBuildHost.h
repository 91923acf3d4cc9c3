// The builder's host for the builder tests: a real file cache, the service's flags as plain
// values the test sets, the alarms and exceptions counted, a trust-list host over the same
// cache, and the cache's records listed by name.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cnfbuild/BuildHost.h"
#include "tftp/TFTPCache.h"
#include "trust/ITLFileUpdate.h"

namespace qtftp::test {

class FakeTrustListHost : public TrustListHost {
 public:
  explicit FakeTrustListHost(tftp::TFTPCache& cache) : m_cache(cache) {}
  tftp::TFTPCache* cache() override { return &m_cache; }
  bool servingIdle() override { return true; }
  void throttle() override { ++throttles; }
  void listen() override {}
  void regenerated() override {}
  std::string hostName() override { return "node1"; }
  std::string domainName() override { return ""; }
  int throttles = 0;

 private:
  tftp::TFTPCache& m_cache;
};

class FakeBuildHost : public BuildHost {
 public:
  FakeBuildHost() : m_trust(m_cache) {}

  class Block : public SendBlock {
   public:
    explicit Block(FakeBuildHost& host) : m_host(host) {
      m_host.blocked = true;
      ++m_host.blocks;
    }
    ~Block() override { m_host.blocked = false; }

   private:
    FakeBuildHost& m_host;
  };

  tftp::TFTPCache& cache() override { return m_cache; }
  bool clusterIsSecure() override { return secure; }
  int buildCnfType() override { return cnfType; }
  bool sendBlocked() override { return blocked; }
  SendBlockPtr blockSend() override { return std::make_unique<Block>(*this); }
  void setInBuildAll(bool running) override {
    inAll = running;
    everInBuildAll = everInBuildAll || running;
  }
  bool inBuildAll() override { return inAll; }
  std::string fileSearchPath() override { return "/usr/local/vx/tftp"; }
  bool groupChangePending() override { return groupChange; }
  void sendBuildStatAlarm() override { ++buildStatAlarms; }
  TrustListHost& trustListHost() override { return m_trust; }
  void buildCAConfig() override { ++caBuilds; }
  void handleException(const odbc::SQLException&) override { ++sqlExceptions; }
  void handleException() override { ++otherExceptions; }

  // The cached names (every form of every live record) from the cache's own listing.
  std::vector<std::string> cachedNames() const {
    std::vector<char> text(1 << 20);
    const int written = m_cache.ConfigFileCachePrint(text.data(), static_cast<int>(text.size()));
    std::istringstream lines(std::string(text.data(), static_cast<std::size_t>(written)));
    std::vector<std::string> names;
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      const std::string name = line.substr(0, line.find('\t'));
      // The closing line is "total" with the memory used.
      if (!name.empty() && line.find("\tMemory Used:") == std::string::npos) {
        names.push_back(name);
      }
    }
    return names;
  }
  int countCached(const std::string& name) const {
    int n = 0;
    for (const std::string& cached : cachedNames()) {
      n += cached == name ? 1 : 0;
    }
    return n;
  }

  bool secure = false;
  int cnfType = 1;
  std::atomic<bool> blocked{false};
  int blocks = 0;
  bool inAll = false;
  bool everInBuildAll = false;
  std::atomic<bool> groupChange{false};
  std::atomic<int> buildStatAlarms{0};
  int caBuilds = 0;
  std::atomic<int> sqlExceptions{0};
  std::atomic<int> otherExceptions{0};

 private:
  tftp::TFTPCache m_cache;
  FakeTrustListHost m_trust;
};

}  // namespace qtftp::test
