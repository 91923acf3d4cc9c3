// Captures the application trace of a test: installs a trace object as instance 0 that keeps
// every formatted line (from any thread), so a test can check what reached (or never reached) the
// trace.
#pragma once

#include <cstdarg>
#include <cstdio>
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
  // The lines holding `text`, counted under the trace's lock: safe while other threads trace.
  std::size_t count(const std::string& text) const {
    std::scoped_lock guard(m_base->mutex);
    std::size_t found = 0;
    for (const std::string& line : m_base->lines) {
      found += line.find(text) != std::string::npos ? 1 : 0;
    }
    return found;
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
  class Base : public SDIBase {
   public:
    Base() : SDIBase(nullptr, 0) {}
    int tracef(SDI_SystemBitType, const char* format, ...) override {
      char text[1024];
      va_list args;
      va_start(args, format);
      std::vsnprintf(text, sizeof text, format, args);
      va_end(args);
      std::scoped_lock guard(mutex);  // traced from several threads at once
      lines.emplace_back(text);
      return 1;
    }
    using SDIBase::tracef;
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  Base* m_base;  // owned by the trace singleton
};

}  // namespace qtftp::test
