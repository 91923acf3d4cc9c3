// Captures the application trace of a test: installs a trace object as instance 0 that keeps
// every formatted line with its trace mask (from any thread), so a test can check what reached (or
// never reached) the trace, and at which level. A hook may run at a traced line, to look at the
// traced code's state at that point of its work.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/trace/SDIBase.h"
#include "platform/trace/SDIGOFSingleton.h"

namespace qtftp::test {

class TraceCapture {
 public:
  TraceCapture() {
    auto base = std::make_unique<Base>();
    m_base = base.get();
    SDIGOFSingleton<SDIBase>::install(SDI_CIID_APP, std::move(base));
  }
  const std::vector<std::string>& lines() const { return m_base->lines; }
  // Runs `hook` with each line once it is kept, on the thread that traced it and outside the
  // capture's lock; lines traced by the hook itself do not run it again. nullptr ends it (a
  // line being traced meanwhile may still run the hook it took).
  void onLine(std::function<void(const std::string&)> hook) {
    auto shared = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
    std::scoped_lock guard(m_base->mutex);
    m_base->hook = std::move(shared);
  }
  // The lines holding `text`, counted under the trace's lock: safe while other threads trace.
  std::size_t count(const std::string& text) const {
    std::scoped_lock guard(m_base->mutex);
    std::size_t found = 0;
    for (const std::string& line : m_base->lines) {
      found += line.find(text) != std::string::npos ? 1 : 0;
    }
    return found;
  }
  // The level bits (SDI_LEVEL_...) of the first line holding `text`; 0 when no line holds it.
  SDI_SystemBitType levelOf(const std::string& text) const {
    std::scoped_lock guard(m_base->mutex);
    for (std::size_t i = 0; i < m_base->lines.size(); ++i) {
      if (m_base->lines[i].find(text) != std::string::npos) {
        return m_base->masks[i] & SDI_LEVEL_ALL;
      }
    }
    return 0;
  }
  bool contains(const std::string& text) const {
    for (const std::string& line : lines()) {
      if (line.find(text) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

 private:
  using Hook = std::function<void(const std::string&)>;
  class Base : public SDIBase {
   public:
    Base() : SDIBase(nullptr, 0) {}
    int tracef(SDI_SystemBitType mask, const char* format, ...) override {
      char text[1024];
      va_list args;
      va_start(args, format);
      std::vsnprintf(text, sizeof text, format, args);
      va_end(args);
      std::shared_ptr<const Hook> taken;
      {
        std::scoped_lock guard(mutex);  // traced from several threads at once
        lines.emplace_back(text);
        masks.push_back(mask);
        taken = hook;
      }
      thread_local bool inHook = false;
      if (taken && !inHook) {
        inHook = true;
        (*taken)(text);
        inHook = false;
      }
      return 1;
    }
    using SDIBase::tracef;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<SDI_SystemBitType> masks;  // each line's trace mask, in line order
    std::shared_ptr<const Hook> hook;      // guarded by mutex
  };
  Base* m_base;  // owned by the trace singleton
};

}  // namespace qtftp::test
