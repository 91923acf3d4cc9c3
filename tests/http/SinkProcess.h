// A plain process for the HTTP serving tests that keeps a copy of every signal it receives (the
// start signal aside), so a test can stand in for a connection process, a static-file process or
// a dynamic-file builder and look at what the router sent it. One process type per Tag
// (Tag::kName).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/RuntimeFixture.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"

namespace http_test {

template <class Tag>
class SinkProcess : public SdlProcess {
 public:
  explicit SinkProcess(const SdlProcessId& parent) : SdlProcess(type(), parent) {}

  static SdlProcessId create(const SdlProcessId& parent) {
    auto* process = new SinkProcess(parent);
    const SdlProcessId id = process->startProcess();
    std::scoped_lock guard(lock());
    created().push_back(id);
    return id;
  }

  void fireSignal(SdlSignal& signal) override {
    if (signal.mSignalId == SdlStartSig::myType.id) {
      return;
    }
    std::scoped_lock guard(lock());
    received().emplace_back(signal.createCopy());
  }

  // The signals of class S received so far, by copy, in arrival order.
  template <class S>
  static std::vector<S> all() {
    std::scoped_lock guard(lock());
    std::vector<S> out;
    for (const auto& s : received()) {
      if (s->mSignalId == S::myType.id) {
        out.push_back(static_cast<const S&>(*s));
      }
    }
    return out;
  }
  // The names of all the signals received so far, in arrival order.
  static std::vector<std::string> names() {
    std::scoped_lock guard(lock());
    std::vector<std::string> out;
    for (const auto& s : received()) {
      out.emplace_back(s->mSignalName);
    }
    return out;
  }
  template <class S>
  static bool waitFor(std::size_t count) {
    return runtime_test::waitUntil([&] { return all<S>().size() >= count; });
  }
  static std::vector<SdlProcessId> processes() {
    std::scoped_lock guard(lock());
    return created();
  }

  static SdlProcessType& type() {
    static SdlProcessType t = SdlProcessControl::createProcessType(Tag::kName, 0);
    return t;
  }

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::unique_ptr<SdlSignal>>& received() {
    static std::vector<std::unique_ptr<SdlSignal>> r;
    return r;
  }
  static std::vector<SdlProcessId>& created() {
    static std::vector<SdlProcessId> c;
    return c;
  }
};

}  // namespace http_test
