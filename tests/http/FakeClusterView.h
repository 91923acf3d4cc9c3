// A cluster for the HTTP serving tests: settable manager flags, a route map in memory, a gateway
// that records what it is asked to post (or refuses), and a fixed clock. Thread-safe, as the
// serve completion calls it from another thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "http/ClusterView.h"
#include "servicecore/ClusterServices.h"

namespace http_test {

class FakeClusterView : public ClusterView {
 public:
  bool managerInitialized() override { return initialized; }
  bool offClustersConfigured() override { return offClusters; }
  bool selfHighestVersion() override { return highestVersion; }

  bool lookup(CRMDB_CLUSTERROUTEMAP& row) override {
    std::scoped_lock guard(m_lock);
    auto found = m_routes.find(row.pkid);
    if (found == m_routes.end()) {
      return false;
    }
    row = found->second;
    return true;
  }
  void insertRouteRecord(const CRMDB_CLUSTERROUTEMAP& row) override {
    std::scoped_lock guard(m_lock);
    m_routes[row.pkid] = row;
  }
  bool deleteRouteRecord(const std::string& name) override {
    std::scoped_lock guard(m_lock);
    return m_routes.erase(name) != 0;
  }
  bool collectMACFiles(const std::string& id) override {
    std::scoped_lock guard(m_lock);
    const auto before = m_routes.size();
    std::erase_if(m_routes, [&](const auto& entry) {
      return lower(entry.first).find(id) != std::string::npos;
    });
    return m_routes.size() != before;
  }
  SearchResult searchResultValue(const std::string& state) override {
    for (SearchResult r : {FileNotFound, Fail, Busy, FileFound, UNKNOWN_RESULT}) {
      if (state == searchResultString(r)) {
        return r;
      }
    }
    return Searching;
  }
  std::string searchResultString(SearchResult result) override {
    return ClusterRouteMap::SearchResultString(result);
  }
  int searchReq(const CSearchReq& record) override { return post(searches, record, 1); }
  int serveReq(const CSearchReq& record) override { return post(serves, record, 2); }
  std::time_t now() override { return clock; }

  // Test side.
  void setRoute(const std::string& name, SearchResult state, int count, int filetype = 0,
                const std::string& cluster = "peer-1") {
    CRMDB_CLUSTERROUTEMAP row;
    row.pkid = name;
    row.requeststate = searchResultString(state);
    row.count = count;
    row.filetype = filetype;
    row.clusterid = cluster;
    insertRouteRecord(row);
  }
  bool route(const std::string& name, CRMDB_CLUSTERROUTEMAP& row) {
    row.pkid = name;
    return lookup(row);
  }
  std::vector<CSearchReq> searchesPosted() {
    std::scoped_lock guard(m_lock);
    return searches;
  }
  std::vector<CSearchReq> servesPosted() {
    std::scoped_lock guard(m_lock);
    return serves;
  }
  std::size_t routeCount() {
    std::scoped_lock guard(m_lock);
    return m_routes.size();
  }

  std::atomic<bool> initialized{true};
  std::atomic<bool> offClusters{true};
  std::atomic<bool> highestVersion{false};
  std::atomic<bool> gatewayRunning{true};
  std::atomic<std::time_t> clock{1700000000};
  // When set (before the view is used), an accepted request is answered before the hand-over
  // returns, as a gateway whose answer comes back at once on another thread may: called with
  // the request and the answer's kind (1 search, 2 serve), outside the view's lock.
  std::function<void(const CSearchReq&, int)> answerWithin;

 private:
  static std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
  }
  int post(std::vector<CSearchReq>& into, const CSearchReq& record, int kind) {
    {
      std::scoped_lock guard(m_lock);
      if (!gatewayRunning) {
        return -1;
      }
      into.push_back(record);
    }
    if (answerWithin) {
      answerWithin(record, kind);
    }
    return 0;
  }

  std::mutex m_lock;
  std::map<std::string, CRMDB_CLUSTERROUTEMAP> m_routes;  // guarded by m_lock
  std::vector<CSearchReq> searches;                       // guarded by m_lock
  std::vector<CSearchReq> serves;                         // guarded by m_lock
};

}  // namespace http_test
