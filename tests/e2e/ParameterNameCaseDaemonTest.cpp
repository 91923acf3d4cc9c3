// The database spells a parameter otherwise than the daemon's list does ("DSCPForTelepresence"
// against "DSCPforTelepresence"): the value still reaches what phones receive, on SQLite and on
// PostgreSQL, whether it is an enterprise parameter row or only the stored default. On the demo
// cluster (tools/clustergen, demo.profile), a SIP phone of the text-file model added to a demo
// pool gets it in its SIP text file ("dscpForTelepresence : N"), a demo SIP phone in its
// configuration document, where the telepresence mark falls back to the parameter when the SIP
// profile sets none. The neighbouring parameter holds a value of its own, so a line that read the
// other name would show it.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;

constexpr const char* kXmlPhone = "KXP00AA00BB0001";
constexpr const char* kTextPhoneMac = "0011223344A2";

enum class Backend { SQLite, PostgreSQL };
enum class Stored { EnterpriseRow, DefaultOnly };

struct Case {
  Backend backend;
  Stored stored;
  const char* mark;  // the telepresence mark the phones must receive
};

std::string nameOf(const Case& c) {
  return std::string(c.backend == Backend::SQLite ? "SQLite" : "PostgreSQL") +
         (c.stored == Stored::EnterpriseRow ? "Row" : "DefaultOnly");
}
void PrintTo(const Case& c, std::ostream* out) { *out << nameOf(c); }
std::string caseName(const testing::TestParamInfo<Case>& info) { return nameOf(info.param); }

// A SIP phone of the text-file model 7 (product 607) named KXP + mac, in the demo phone's pool;
// the model's configuration file is the text file alone (feature 65, "1").
std::string sipTextPhoneRows(const std::string& mac) {
  return "INSERT INTO productsupportsfeature (enum, param, tkdeviceprotocol, tkmodel, tkproduct, "
         "tksupportsfeature) VALUES (990065, '1', 11, 7, 607, 65);\n"
         "INSERT INTO device (pkid, name, description, tkclass, tkmodel, tkproduct, "
         "tkdeviceprotocol, tkdeviceprofile, fkdevicepool, versionstamp) SELECT 'e2e-sip-text', "
         "'KXP" +
         mac +
         "', 'e2e SIP text phone', 1, 7, 607, 11, 0, fkdevicepool, '1-e2e-sip-text' FROM "
         "device WHERE name = '" +
         kXmlPhone + "';\n";
}

class ParameterNameCaseDaemonTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    qtftp::test::DaemonOptions options;
    options.postgres = GetParam().backend == Backend::PostgreSQL;
    options.sql = {
        "UPDATE processconfigdefaults SET paramvalue = '38' WHERE paramname = "
        "'DSCPForTelepresence'",
        "UPDATE processconfigdefaults SET paramvalue = '26' WHERE paramname = "
        "'DSCPForAudioPortionOfTelepresence'",
    };
    if (GetParam().stored == Stored::EnterpriseRow) {
      options.sql.push_back(
          "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkparam, "
          "tkservice) VALUES ('e2e-telepresence', '00000000-1111-0000-0000-000000000000', "
          "'DSCPForTelepresence', '34', 0, 11)");
    }
    if (const std::string failed = harness.prepare(options); !failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_TRUE(harness.loadDemoCluster(20, sipTextPhoneRows(kTextPhoneMac)));
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }

  // The body at url, fetched again (bounded) while the daemon still starts; "" if never served.
  std::string fetch(const std::string& url) {
    for (int attempt = 0; attempt < 60; ++attempt) {
      if (std::string body = harness.fetch(url); !body.empty()) {
        return body;
      }
      std::this_thread::sleep_for(1s);
    }
    return "";
  }

  DaemonHarness harness;
};

TEST_P(ParameterNameCaseDaemonTest, TheTelepresenceMarkReachesTheSipTextFileAndThePhoneDocument) {
  const std::string mark = GetParam().mark;
  const std::string text = fetch("http://10.9.0.1:6970/sip" + std::string(kTextPhoneMac) + ".cnf");
  ASSERT_FALSE(text.empty()) << harness.collect();
  EXPECT_NE(text.find("\ndscpForTelepresence : " + mark + "\ndscpAudioForTelepresence : 26\n"),
            std::string::npos)
      << text;

  const std::string document = fetch("tftp://10.9.0.1/" + std::string(kXmlPhone) + ".cnf.xml");
  ASSERT_FALSE(document.empty()) << harness.collect();
  const std::regex marks("<dscpForTelepresence>" + mark +
                         "</dscpForTelepresence>\\s*<dscpAudioForTelepresence>26"
                         "</dscpAudioForTelepresence>");
  EXPECT_TRUE(std::regex_search(document, marks)) << document;
}

INSTANTIATE_TEST_SUITE_P(Backends, ParameterNameCaseDaemonTest,
                         testing::Values(Case{Backend::SQLite, Stored::EnterpriseRow, "34"},
                                         Case{Backend::SQLite, Stored::DefaultOnly, "38"},
                                         Case{Backend::PostgreSQL, Stored::EnterpriseRow, "34"},
                                         Case{Backend::PostgreSQL, Stored::DefaultOnly, "38"}),
                         caseName);

}  // namespace
