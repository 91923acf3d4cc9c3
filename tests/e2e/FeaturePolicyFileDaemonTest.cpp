// A phone fetches the feature-control-policy file its own configuration names, over TFTP (curl
// tftp://) and HTTP, the same well-formed bytes: a phone with a policy of its own names
// "FP<key>.xml", a phone without one the default policy "DefaultFP<stamp>.xml". Both are group
// files the start-up build keeps in the file cache, which TFTP serves like the other group files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"
#include "e2e/DeviceRows.h"
#include "xml/XmlLint.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;

constexpr const char* kPolicyKey = "6a1f0c11-0000-4000-8000-0000000000f1";

class FeaturePolicyFileDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::DaemonOptions options;
    options.sql = qtftp::test::featurePolicyRows(kPolicyKey);
    options.sql.push_back(qtftp::test::phoneRow("e2e-phone-1", "KXP001122334455"));
    options.sql.push_back(qtftp::test::phoneRow("e2e-phone-2", "KXP00AABBCCDDEE"));
    options.sql.push_back("UPDATE device SET fkfeaturecontrolpolicy = '" + std::string(kPolicyKey) +
                          "' WHERE pkid = 'e2e-phone-1'");
    if (const std::string failed = harness.prepare(options); !failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }
  // Fetches url, retried (bounded) while the server starts or answers busy; the body, or "".
  std::string fetch(const std::string& url) {
    const auto out = harness.root() / "tmp/fetched";
    for (int attempt = 0; attempt < 60; ++attempt) {
      std::filesystem::remove(out);
      const int status = std::system(
          ("timeout 30 curl -sSf --max-time 10 -o " + out.string() + " " + url + " 2>/dev/null")
              .c_str());
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return DaemonHarness::readAll(out);
      }
      std::this_thread::sleep_for(1s);
    }
    return "";
  }
  // The policy file a phone's configuration (fetched over TFTP) names.
  std::string policyFileOf(const std::string& phone) {
    const std::string file = fetch("tftp://10.9.0.1/" + phone + ".cnf.xml");
    const std::string open = "<featurePolicyFile>";
    const auto from = file.find(open);
    const auto to = file.find("</featurePolicyFile>");
    if (from == std::string::npos || to == std::string::npos) {
      ADD_FAILURE() << phone << " names no policy file: " << file.substr(0, 600);
      return "";
    }
    return file.substr(from + open.size(), to - from - open.size());
  }

  DaemonHarness harness;
};

TEST_F(FeaturePolicyFileDaemonTest, APhoneFetchesThePolicyFileItsConfigurationNames) {
  struct Case {
    const char* phone;
    std::string expectedName;  // exact, or the beginning when it ends in "*"
  };
  const Case cases[] = {
      {"KXP001122334455", "FP" + std::string(kPolicyKey) + ".xml"},
      {"KXP00AABBCCDDEE", "DefaultFP*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phone);
    const std::string name = policyFileOf(c.phone);
    ASSERT_FALSE(name.empty());
    if (c.expectedName.back() == '*') {
      EXPECT_EQ(name.rfind(c.expectedName.substr(0, c.expectedName.size() - 1), 0), 0u) << name;
      EXPECT_TRUE(name.ends_with(".xml")) << name;
    } else {
      EXPECT_EQ(name, c.expectedName);
    }
    const std::string overTftp = fetch("tftp://10.9.0.1/" + name);
    ASSERT_FALSE(overTftp.empty()) << name << "\n" << harness.collect();
    EXPECT_EQ(qtftp::test::xmllintComplaint(overTftp), "") << overTftp;
    EXPECT_NE(overTftp.find("<featurePolicy"), std::string::npos) << overTftp.substr(0, 400);
    EXPECT_EQ(fetch("http://10.9.0.1:6970/" + name), overTftp);
  }
}

}  // namespace
