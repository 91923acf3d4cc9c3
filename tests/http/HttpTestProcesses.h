// Test processes for the HTTP tests: FakeRouter takes the place of the file-serving router
// "ServeFile" (answers each FileRequest with what the test's responder returns and keeps every
// signal it received), FakeParent stands for the HTTP server or connection manager and keeps
// what the connection processes report. Both are plain processes on the router thread; the test
// thread reads their inboxes through bounded waits.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/RuntimeFixture.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlStateMachine.h"
#include "servicecore/FileSignals.h"
#include "servicecore/RARAClusterSigs.h"

namespace http_test {

// A bound on a wait for what a connection or the server does at once (an answer, a close, a
// report), or for an idle close five seconds on: only a machine that has stopped takes it.
inline constexpr std::chrono::seconds kSoon{30};

// Answers several tests expect, byte for byte.
inline const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n";
inline const std::string kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nContent-length: 0\r\nContent-type: */*\r\n\r\n";

// Keeps every signal of the listed kinds; Tag gives the type name and the kinds.
template <class Tag>
class Inbox : public SdlProcess {
 public:
  explicit Inbox(const SdlProcessId& parent) : SdlProcess(type(), parent) {
    if (!initialized()) {
      FSM().state(SdlState::start);
      FSM().input(SdlStartSig::myType.id);
      FSM().transition(&Inbox::start, 1);
      FSM().state(idle());
      for (SdlSignalId id : Tag::kinds()) {
        FSM().input(id);
        FSM().transition(&Inbox::record, 1);
      }
      FSM().definitionDone();
      initialized() = true;
    }
  }
  static Inbox* create() {
    auto* process = new Inbox(SdlProcessId(SdlService::myNodeId, SdlService::myAppId, 2, 1));
    process->startProcess();
    return process;
  }
  void fireSignal(SdlSignal& s) override { FSM().fire(*this, mCurrentState, s); }
  void start(SdlSignal&) { nextState(idle()); }
  void record(SdlSignal& s) {
    Tag::onSignal(*this, s);
    std::scoped_lock guard(m_lock);
    m_inbox.emplace_back(s.createCopy());
  }
  void send(SdlSignal& s, const SdlProcessId& to) { output(s, to); }

  // Every kept signal of class S so far (left in the inbox).
  template <class S>
  std::vector<std::unique_ptr<S>> all() {
    std::vector<std::unique_ptr<S>> found;
    std::scoped_lock guard(m_lock);
    for (const auto& s : m_inbox) {
      if (s->mSignalId == S::myType.id) {
        found.emplace_back(static_cast<S*>(s->createCopy()));
      }
    }
    return found;
  }
  // Waits until `count` signals of class S have arrived.
  template <class S>
  bool waitForCount(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return runtime_test::waitUntil([&] { return all<S>().size() >= count; }, limit);
  }

 private:
  static SdlProcessType& type() {
    static SdlProcessType t = SdlProcessControl::createProcessType(Tag::kName, sizeof(Inbox));
    return t;
  }
  static SdlStateMachine<Inbox>& FSM() {
    static SdlStateMachine<Inbox> table(type().name(), type().number(), 113);
    return table;
  }
  static SdlState& idle() {
    static SdlState state{"idle"};
    return state;
  }
  static bool& initialized() {
    static bool done = false;
    return done;
  }

  std::mutex m_lock;
  std::deque<std::unique_ptr<SdlSignal>> m_inbox;  // guarded by m_lock
};

struct RouterTag {
  static constexpr const char* kName = "ServeFile";
  static std::vector<SdlSignalId> kinds() {
    return {FileRequest::myType.id, StartTrackReq::myType.id, StopTrackReq::myType.id};
  }
  using Responder = std::function<FileResponseInfo(const FileRequestInfo&)>;
  static Responder& responder() {
    static Responder r;
    return r;
  }
  static void onSignal(Inbox<RouterTag>& self, SdlSignal& s);
};
using FakeRouter = Inbox<RouterTag>;

inline void RouterTag::onSignal(Inbox<RouterTag>& self, SdlSignal& s) {
  if (s.mSignalId != FileRequest::myType.id || !responder()) {
    return;
  }
  const FileRequestInfo& request = static_cast<FileRequest&>(s).fileRequestInfo;
  FileResponseInfo info = responder()(request);
  info.requestId = request.requestId;
  info.clientIP = request.clientIP;
  info.senderPID = request.senderPID;
  info.tokenPresent = request.tokenPresent;
  info.isAuthReq = info.isAuthReq || request.isAuthReq;
  FileResponse response(info);
  self.send(response, request.senderPID);
}

struct ParentTag {
  static constexpr const char* kName = "HttpTestParent";
  static std::vector<SdlSignalId> kinds() {
    return {UpdateReqCount::myType.id, PersistentConnectionInd::myType.id,
            StopServiceRsp::myType.id};
  }
  static void onSignal(Inbox<ParentTag>&, SdlSignal&) {}
};
using FakeParent = Inbox<ParentTag>;

}  // namespace http_test
