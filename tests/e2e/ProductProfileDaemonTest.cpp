// The daemon asks the platform's product-information program (the stand-in, answering from its
// data file) at start-up: the counter store decides the node's profile from the deployment and
// the first product, and the runtime takes the product version as the application's. Read from
// the counter library's own trace file, switched on in the store index for the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/DaemonHarness.h"
#include "support/ProductStandIn.h"

namespace {

using qtftp::test::DaemonHarness;

struct Node {
  const char* name;
  const char* cacheAnswer;  // the data file's "getCacheInfo" lines; the demo's when null
  const char* version;
  std::vector<std::string> traced;
};

void PrintTo(const Node& node, std::ostream* os) { *os << node.name; }

class ProductProfileDaemonTest : public ::testing::TestWithParam<Node> {
 protected:
  // The counter library's trace files under the root's temporary folder, as one text.
  std::string storeTrace() const {
    std::string all;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(harness.root() / "tmp", ignored)) {
      if (entry.path().filename().string().rfind("PIFileTrace_", 0) == 0) {
        all += DaemonHarness::readAll(entry.path());
      }
    }
    return all;
  }

  // The project's store index with the library's trace file switched on.
  void traceTheStore() const {
    const auto index = harness.root() / "usr/local/vx/conf/PIStore.xml";
    std::string text = DaemonHarness::readAll(index);
    const std::string off = "StandaloneFileTrace=\"false\"";
    text.replace(text.find(off), off.size(), "StandaloneFileTrace=\"true\"");
    std::ofstream(index, std::ios::trunc) << text;
  }

  DaemonHarness harness;
};

TEST_P(ProductProfileDaemonTest, TheStoreTakesTheNodesProfileAndTheRuntimeItsVersion) {
  const Node& node = GetParam();
  const std::string failed = harness.prepare();
  if (!failed.empty()) {
    GTEST_SKIP() << failed;
  }
  traceTheStore();
  if (node.cacheAnswer != nullptr) {
    const qtftp::test::ProductStandIn program(harness.root());
    program.answer(std::string(node.cacheAnswer) + "getProductVersion: " + node.version + "\n");
  }
  // The library's trace file goes to TMPDIR when set; the test reads the root's.
  ::unsetenv("TMPDIR");
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.waitFor("Runtime started")) << harness.collect();

  const std::string trace = storeTrace();
  for (const std::string& line : node.traced) {
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
  }
  EXPECT_EQ(trace.find("Platform Install API has fatal error!!!"), std::string::npos) << trace;
  const std::string output = harness.collect();
  EXPECT_NE(output.find(std::string("AppVersion: ") + node.version), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, ProductProfileDaemonTest,
    ::testing::Values(
        Node{"StandAlone",
             nullptr,
             "1.0.0.0000-1",
             {"[CRITIAL INFO]: platform install api isDeployedStandalone()= true",
              "[CRITIAL INFO]: platform install api prods[0]=Telvane",
              "[CRITIAL INFO]: Platform Box Configuration :0 ",
              "[SIGNIFICANT]::statsInit() enable_flag=1"}},
        Node{"CoResident",
             "getCacheInfo: deployment_cores=1\ngetCacheInfo: product_list=OrvixConnection "
             "Telvane\n",
             "7.7.7.0000-7",
             {"[CRITIAL INFO]: platform install api isDeployedCoresident()= true",
              "[CRITIAL INFO]: Platform Box Configuration :2 ",
              "[SIGNIFICANT]::statsInit() enable_flag=1"}},
        Node{"VoiceMailOnly",
             "getCacheInfo: deployment_cores=0\ngetCacheInfo: product_list=OrvixConnection\n",
             "8.0.0.0000-1",
             {"[CRITIAL INFO]: platform install api prods[0]=OrvixConnection",
              "[CRITIAL INFO]: Platform Box Configuration :1 ",
              "[SIGNIFICANT]::statsInit() enable_flag=0"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
