// This node's process-node key: found by the host's name (full or short, any letter case),
// empty when no row has the name, an exception when the lookup fails.
#include "platform/dbl/ProcessNodeId.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>

#include "db/BackendTest.h"

namespace qtftp::test {
namespace {

class ProcessNodeIdTest : public BackendTest {
 protected:
  // Stores this host's name upper-cased, so finding this host passes only if the lookup ignores
  // letter case.
  void createTable() {
    char host[HOST_NAME_MAX + 1] = {0};
    // Passing one byte less than the buffer keeps the last zero, so the name stays terminated even
    // if gethostname truncates it.
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    std::string upper = host;
    for (char& c : upper) {
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    run({"create table processnode (pkid varchar(36), name varchar(255))",
         "insert into processnode values ('pk-host', '" + upper + "')",
         "insert into processnode values ('pk-node7', 'node7')"});
  }
};

TEST_P(ProcessNodeIdTest, FindsThisHostAndNamedNodes) {
  createTable();
  // A null name asks for this host's own key.
  EXPECT_EQ(dbl::util::ProcessNodeId(nullptr).str(), "pk-host");
  EXPECT_EQ(dbl::util::ProcessNodeId("node7").id(), "pk-node7");
  // A full name in other letters is expected to match the short row name "node7".
  EXPECT_EQ(dbl::util::ProcessNodeId("NODE7.cluster.example").id(), "pk-node7");
}

TEST_P(ProcessNodeIdTest, MissingNodeGivesAnEmptyKey) {
  createTable();
  const dbl::util::ProcessNodeId missing("node8");
  EXPECT_TRUE(missing.empty());
  EXPECT_EQ(missing.str(), "");
}

TEST_P(ProcessNodeIdTest, FailedLookupThrows) {
  try {
    // No table was created here, so the lookup must fail and throw.
    dbl::util::ProcessNodeId id(nullptr);
    FAIL() << "no table, yet found " << id.str();
  } catch (const dbl::util::ProcessNodeIdException& e) {
    EXPECT_EQ(e.getCode(), dbl::util::ProcessNodeIdException::kDatabaseFailure);
    EXPECT_NE(e.getMessage().find("processnode"), std::string::npos) << e.getMessage();
  }
}

// Every test runs once against SQLite and once against PostgreSQL, each run named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, ProcessNodeIdTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
