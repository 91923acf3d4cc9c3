// The HTTP serving hook as the service drives it, for the service tests: the throttle and listen
// requests the service sends the HTTP server, in a journal of the test's, in their order. The
// service sends them only once the server has said it listens (CServiceModule::httpListening).
#pragma once

#include <string>
#include <vector>

#include "service/ServiceHooks.h"

namespace qtftp::test {

class FakeHttp : public HttpServing {
 public:
  explicit FakeHttp(std::vector<std::string>& journal) : m_journal(journal) {}
  // HttpServing
  bool willListen() override { return true; }
  bool start(bool) override { return true; }
  bool throttle() override {
    m_journal.push_back("throttle");
    return true;
  }
  bool listen() override {
    m_journal.push_back("listen http");
    return true;
  }
  bool stop() override { return true; }

 private:
  std::vector<std::string>& m_journal;
};

}  // namespace qtftp::test
