// The fixture of the database tests that run against both backends: a private QTFTP_ROOT
// whose preferences hive "dbl" names the test's database as the default data source, which
// is an SQLite file in that root or a throwaway PostgreSQL cluster.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/Preferences.h"
#include "platform/dbl/Connector.h"
#include "support/PostgresCluster.h"
#include "support/TempRoot.h"

namespace qtftp::test {

enum class Backend { SQLite, PostgreSQL };

inline std::string backendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// Writes one connection string into the preferences hive "dbl".
inline void setDsn(const char* key, const std::string& dsn) {
  using vxm::util::Preferences;
  const std::string path = Preferences::hivePath(Preferences::PLATFORM, dbl::kPreferencesHive);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  Preferences hive = std::filesystem::exists(path)
                         ? Preferences(Preferences::PLATFORM, dbl::kPreferencesHive)
                         : Preferences::create(Preferences::PLATFORM, dbl::kPreferencesHive);
  hive.set(key, dsn);
  hive.save();
}

class BackendTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::PostgreSQL) {
      m_cluster = std::make_unique<PostgresCluster>();
      ASSERT_TRUE(m_cluster->started()) << m_cluster->error();
      m_dsn = m_cluster->connectionString();
    } else {
      // The layer opens SQLite files without creating them; an empty file is an empty database.
      const auto file = m_root.path() / "test.db";
      std::ofstream{file};
      m_dsn = "Driver=SQLite3;Database=" + file.string() + ";";
    }
    setDsn(dbl::kDsnKey, m_dsn);
  }

  bool postgres() const { return GetParam() == Backend::PostgreSQL; }

  // Runs statements on a connector of their own (auto-commit).
  static void run(const std::vector<std::string>& statements) {
    dbl::Connector connector;
    for (const auto& sql : statements) {
      connector.execute(sql);
    }
  }
  static void run(std::initializer_list<std::string> statements) {
    run(std::vector<std::string>(statements));
  }

  TempRoot m_root;
  std::unique_ptr<PostgresCluster> m_cluster;
  std::string m_dsn;
};

}  // namespace qtftp::test
