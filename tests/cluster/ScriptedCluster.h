// A per-cluster process for the manager's tests: it answers each search and serve at once with
// the result scripted for (its cluster id, the file name), ic_FileNotFound when none is, records
// what it was sent, and confirms a stop. One process type, "Cluster" being taken by the real
// one.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cluster/ClusterMgr.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"
#include "servicecore/RARAClusterSigs.h"

namespace cluster_test {

class ScriptedCluster : public SdlProcess {
 public:
  struct Script {
    std::mutex lock;
    std::map<std::pair<std::string, std::string>, IntraClusterResult> answers;
    std::vector<std::string> seen;  // "<cluster> <what> <file or detail>"
  };
  static Script& script() {
    static Script s;
    return s;
  }
  static void answer(const std::string& cluster, const std::string& file, IntraClusterResult r) {
    std::scoped_lock guard(script().lock);
    script().answers[{cluster, file}] = r;
  }
  static std::vector<std::string> seen() {
    std::scoped_lock guard(script().lock);
    return script().seen;
  }

  // Makes the manager create scripted processes for its clusters (and the real writer manager).
  static void installAsClusters() {
    ClusterMgr::installChildren(
        ClusterMgrChildren{[](const SdlProcessId& parent, const ClusterGWApiTftpPeer& p, int, int,
                              int) { return ScriptedCluster::create(parent, p); },
                           nullptr});
  }

  static SdlProcessId create(const SdlProcessId& parent, const ClusterGWApiTftpPeer& peer) {
    auto* process = new ScriptedCluster(parent, peer.clusterId);
    return process->startProcess();
  }

  void fireSignal(SdlSignal& signal) override {
    const SdlSignalId id = signal.mSignalId;
    if (id == SearchReq::myType.id) {
      reply<SearchRsp>(static_cast<SearchReq&>(signal).mSearchMsg, "search");
    } else if (id == ServeReq::myType.id) {
      reply<ServeRsp>(static_cast<ServeReq&>(signal).mSearchMsg, "serve");
    } else if (id == AddTftpPeer::myType.id) {
      note("add", static_cast<AddTftpPeer&>(signal).mTftpPeerMsg.ipAddrStrs.front());
    } else if (id == RemTftpPeer::myType.id) {
      note("rem", "");
    } else if (id == ClusterStopReq::myType.id) {
      note("stop", "");
      ClusterStopRsp done;
      output(done, mkParent, kNormalPriority);
      stopProcess(true);
    }
  }

 private:
  ScriptedCluster(const SdlProcessId& parent, std::string clusterId)
      : SdlProcess(type(), parent), m_clusterId(std::move(clusterId)) {}
  static SdlProcessType& type() {
    static SdlProcessType t = SdlProcessControl::createProcessType("ScriptedCluster", 0);
    return t;
  }
  void note(const std::string& what, const std::string& detail) {
    std::scoped_lock guard(script().lock);
    script().seen.push_back(m_clusterId + " " + what + " " + detail);
  }
  template <class Rsp>
  void reply(const CSearchMsg& request, const char* what) {
    note(what, request.mFilename);
    Rsp answer;
    answer.mSearchMsg = request;
    answer.mSearchMsg.mIcResult = ic_FileNotFound;
    {
      std::scoped_lock guard(script().lock);
      auto it = script().answers.find({m_clusterId, request.mFilename});
      if (it != script().answers.end()) {
        answer.mSearchMsg.mIcResult = it->second;
      }
    }
    answer.mSearchMsg.mClusterId = m_clusterId;
    output(answer, mkParent, kNormalPriority);
  }

  const std::string m_clusterId;
};

}  // namespace cluster_test
