// The fixture of the credential-store tests: a private QTFTP_ROOT with the credential key file,
// a throwaway PostgreSQL cluster made with the generated DDL and the store's procedures, and the
// preferences hive "ims" naming it as the read, write and directory data source. Helpers add
// users, credentials and policies with plain SQL through psql, as an administrator would.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include "../imdb/SqlShell.h"

#include "auth/CredentialDigest.h"
#include "auth/authenticationConnector.h"
#include "auth/authenticationDB.h"
#include "platform/PlatformPath.h"
#include "platform/Preferences.h"
#include "platform/crypto/VXMEncryption.h"
#include "platform/dbl/Connector.h"
#include "platform/dbl/SqlQuote.h"
#include "platform/odbc/ResultSet.h"
#include "support/PostgresCluster.h"
#include "support/StoredSecret.h"
#include "support/TempRoot.h"

namespace qtftp::test {

// Writes `values` into the preferences hive "ims".
inline void writeImsHive(const std::vector<std::pair<std::string, std::string>>& values) {
  using vxm::util::Preferences;
  const std::string path = Preferences::hivePath(Preferences::PLATFORM, "ims");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  Preferences hive = Preferences::create(Preferences::PLATFORM, "ims");
  for (const auto& [key, value] : values) {
    hive.set(key, value);
  }
  hive.save();
}

// A 64-byte credential key file under the root (no zero byte: a key whose first byte is 0 would
// be read from the file at every use).
inline std::string writeKeyFile() {
  const std::string path = platform::platformPath(VXMEncryption::kKeyFile);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string key;
  for (int i = 0; i < 64; ++i) {
    key += static_cast<char>('!' + (i * 7) % 90);
  }
  std::ofstream(path, std::ios::binary) << key;
  return key;
}

class AuthDatabase {
 public:
  AuthDatabase() {
    m_key = writeKeyFile();
    m_cluster = std::make_unique<PostgresCluster>();
    if (!m_cluster->started()) {
      ADD_FAILURE() << m_cluster->error();
      return;
    }
    m_shell = std::make_unique<SqlShell>(*m_cluster, m_root.path(),
                                         QTFTP_BINARY_DIR "/generated/imdb/schema_postgresql.sql");
    m_shell->run("\\i " QTFTP_BINARY_DIR "/generated/auth/credential_store_postgresql.sql");
    writeImsHive({{"readdsn", m_shell->dsn()},
                  {"writedsn", m_shell->dsn()},
                  {"configdsn", m_shell->dsn()},
                  {"dirsyncservice", "Norva DirSync"}});
  }

  bool ready() const { return m_shell != nullptr; }
  const std::filesystem::path& root() const { return m_root.path(); }
  SqlShell& sql() { return *m_shell; }
  const std::string& key() const { return m_key; }
  const std::string& dsn() const { return m_shell->dsn(); }
  // The database server, a child of the test process.
  pid_t serverPid() const { return m_cluster->serverPid(); }

  // The hex HMAC-SHA-512 and SHA-1 digest forms of `text`.
  std::string hmacForm(const std::string& text) const {
    std::vector<unsigned char> digest;
    EXPECT_TRUE(
        auth::hmacSha512(text, reinterpret_cast<const unsigned char*>(m_key.data()), digest));
    return auth::toHex(digest);
  }
  static std::string sha1Form(const std::string& text) {
    std::vector<unsigned char> digest;
    EXPECT_TRUE(auth::sha1(text, digest));
    return auth::toHex(digest);
  }

  // One value of the credential row `credoid` (empty without the row), read over ODBC, which
  // is quicker than the shell.
  std::string column(const std::string& credoid, const std::string& column) {
    dbl::Connector connector(dsn(), dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
    dbl::XResultSetPtr rs =
        connector.executeQuery("SELECT " + column + " AS v FROM credential WHERE pkid = '" +
                               dbl::util::sqlQuote(credoid) + "'");
    return rs && rs->next() ? rs->getString("v") : "";  // "" for no such row
  }

  // The hex digest of `text` with `md` (the forms the database computes itself).
  static std::string digestHex(const EVP_MD* md, const std::string& text) {
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest.data(), &length, md, nullptr), 1);
    digest.resize(length);
    return auth::toHex(digest);
  }

 private:
  TempRoot m_root;
  std::string m_key;
  std::unique_ptr<PostgresCluster> m_cluster;
  std::unique_ptr<SqlShell> m_shell;
};

}  // namespace qtftp::test
