// The runtime in-process for the dynamic-file builder tests: a stand-in router process that
// sends FileRequests to one builder and collects its FileResponses, and a fixture that starts the
// runtime with the fakes of DynamicFakes.h installed and one builder created.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "DynamicFakes.h"
#include "http/DynamicAnswer.h"
#include "http/ServeDynamicFile.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlStateMachine.h"
#include "servicecore/FileSignals.h"

namespace http_test {

// Plays the file-serving router: whatever it is asked to send goes out as its own signal, and
// every FileResponse it receives is kept.
class RouterStandIn : public SdlProcess {
 public:
  explicit RouterStandIn(const SdlProcessId& parent) : SdlProcess(myType, parent) {
    if (!mInitialized) {
      FSM.state(SdlState::start);
      FSM.input(SdlStartSig::myType.id);
      FSM.transition(&RouterStandIn::StartTransition, 1);
      FSM.state(run);
      FSM.input(FileResponse::myType.id);
      FSM.transition(&RouterStandIn::run_FileResponse, 1);
      FSM.definitionDone();
      mInitialized = true;
    }
  }
  void fireSignal(SdlSignal& s) override { FSM.fire(*this, mCurrentState, s); }
  void StartTransition(SdlSignal&) { nextState(run); }
  void run_FileResponse(SdlSignal& s) {
    std::scoped_lock guard(lock);
    responses.push_back(static_cast<FileResponse&>(s).fileResponseInfo);
  }
  std::vector<FileResponseInfo> received() {
    std::scoped_lock guard(lock);
    return responses;
  }

  inline static SdlProcessType myType = SdlProcessControl::createProcessType("RouterStandIn", 0);
  inline static SdlStateMachine<RouterStandIn> FSM{myType.name(), myType.number(), 113};
  inline static SdlState run{"run"};
  inline static bool mInitialized = false;

 private:
  std::mutex lock;
  std::vector<FileResponseInfo> responses;  // guarded by lock
};

class BuilderTest : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    start();
    router = new RouterStandIn(SdlProcessId());
    routerId = router->startProcess();
    builderId = ServeDynamicFile::create(routerId);
    ASSERT_FALSE(builderId.isNull());
  }

  // Sends the request through the stand-in router and waits for the builder's one answer.
  FileResponseInfo ask(FileRequestInfo& info) {
    info.requestId = ++lastRequestId;
    info.senderPID = SdlProcessId(7, 1);
    FileRequest request;
    request.fileRequestInfo = info;
    const std::size_t before = router->received().size();
    router->output(request, builderId, kNormalPriority);
    EXPECT_TRUE(runtime_test::waitUntil([&] { return router->received().size() > before; },
                                        std::chrono::seconds(30)));
    std::vector<FileResponseInfo> all = router->received();
    return all.empty() ? FileResponseInfo() : all.back();
  }

  static std::string content(const FileResponseInfo& r) {
    if (r.cnfData.mLen > 0) {
      return std::string(r.cnfData.mBuffer, static_cast<std::size_t>(r.cnfData.mLen));
    }
    if (r.fileBuffer) {
      return std::string(reinterpret_cast<const char*>(r.fileBuffer.get()),
                         static_cast<std::size_t>(r.fileContentLength));
    }
    return "";
  }
  static unsigned flagsOf(const FileResponseInfo& r) {
    return (r.isProxyReq ? kCopyProxyReq : 0u) | (r.forceProxySearch ? kCopyForceProxySearch : 0u) |
           (r.isAuthReq ? kCopyAuthReq : 0u) | (r.tokenPresent ? kCopyTokenPresent : 0u);
  }

  Fakes fakes;
  RouterStandIn* router = nullptr;  // deleted by the runtime
  SdlProcessId routerId;
  SdlProcessId builderId;
  std::uint32_t lastRequestId = 0;
};

}  // namespace http_test
