// Shared by the cluster client and writer tests: the stand-in gateway that the writers send
// static search answers to (by its name "ClusterGW"), a recorder of the serve answers the
// writers give through the service's callback, and reading a stored file whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "http/SinkProcess.h"
#include "servicecore/ServiceSignalPayloads.h"

namespace cluster_test {

struct GatewayTag {
  static constexpr const char* kName = "ClusterGW";
};
using Gateway = http_test::SinkProcess<GatewayTag>;

class ServeAnswers {
 public:
  static ServeAnswers& instance() {
    static ServeAnswers* answers = new ServeAnswers;
    return *answers;
  }
  // The service's response callback: records (type, answer).
  static void callback(void* type, CSearchReq& result) {
    std::scoped_lock guard(instance().m_lock);
    instance().m_answers.emplace_back(*static_cast<int*>(type), result);
  }
  std::vector<std::pair<int, CSearchReq>> all() {
    std::scoped_lock guard(m_lock);
    return m_answers;
  }

 private:
  std::mutex m_lock;
  std::vector<std::pair<int, CSearchReq>> m_answers;
};

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace cluster_test
