// Connection set-up from the preferences, dialect choice and the translated calls.
#include "platform/dbl/Connector.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/PlatformPath.h"
#include "platform/Preferences.h"
#include "platform/odbc/Connection.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"
#include "platform/odbc/Statement.h"

namespace dbl {

namespace {

// The value of `key` in the hive, nothing when the hive or the key is missing.
std::optional<std::string> setting(const char* key) {
  using vxm::util::Preferences;
  try {
    if (!std::filesystem::exists(Preferences::hivePath(Preferences::PLATFORM, kPreferencesHive))) {
      return std::nullopt;
    }
    const Preferences hive(Preferences::PLATFORM, kPreferencesHive);
    if (!hive.contains(key)) {
      return std::nullopt;
    }
    return hive.get(key, "");
  } catch (const vxm::util::PreferencesException& e) {
    // Callers of the database layer catch database errors: a broken hive is one of those.
    throw odbc::SQLException(std::string("database settings unreadable: ") + e.what(), "HY000");
  }
}

// The connection a thread keeps while a ConnectionReuse scope lives on it.
struct KeptConnection {
  bool active = false;
  std::string dsn;
  std::unique_ptr<odbc::Connection> connection;
};
thread_local KeptConnection tKept;

// The kept connection when it is to `dsn`; otherwise a new one.
std::unique_ptr<odbc::Connection> connectionTo(const std::string& dsn) {
  if (tKept.active && tKept.connection && tKept.dsn == dsn) {
    return std::move(tKept.connection);
  }
  return odbc::Connection::connect(Connector::connectionString(dsn), Connector::loginTimeout());
}

XResultSetPtr shareIfRows(std::unique_ptr<odbc::ResultSet> resultSet) {
  if (!resultSet || resultSet->getColumnCount() == 0) {
    return nullptr;
  }
  return XResultSetPtr(std::move(resultSet));
}

}  // namespace

std::string Connector::defaultDsn() {
  if (auto dsn = setting(kDsnKey)) {
    return *dsn;
  }
  return "Driver=SQLite3;Database=" + platform::platformPath(kDefaultDatabaseFile) +
         ";Timeout=10000";
}

std::string Connector::publisherDsn() {
  if (auto dsn = setting(kPublisherDsnKey)) {
    return *dsn;
  }
  return defaultDsn();
}

unsigned Connector::loginTimeout() {
  const auto text = setting(kLoginTimeoutKey);
  if (!text) {
    return kDefaultLoginTimeoutSeconds;
  }
  char* end = nullptr;
  const long seconds = std::strtol(text->c_str(), &end, 10);
  if (end == text->c_str() || *end != '\0' || seconds < 1 || seconds > 3600) {
    return kDefaultLoginTimeoutSeconds;
  }
  return static_cast<unsigned>(seconds);
}

std::string Connector::connectionString(const std::string& dsn) {
  if (dsn.find('=') == std::string::npos) {
    return "DSN=" + dsn;
  }
  const std::string driver = odbc::Connection::attribute(dsn, "Driver");
  const auto withDefault = [&dsn](const char* key, const char* value) {
    if (!odbc::Connection::attribute(dsn, key).empty()) {
      return dsn;
    }
    return dsn + (dsn.empty() || dsn.back() == ';' ? "" : ";") + key + "=" + value;
  };
  if (strcasestr(driver.c_str(), "SQLite") != nullptr) {
    // A missing file is a fault to report: created empty, it would hide the cause from the next
    // start ("no such table").
    return withDefault("NoCreat", "1");
  }
  if (strcasestr(driver.c_str(), "PostgreSQL") != nullptr) {
    // Debian's driver entry turns psqlODBC's communication log on: every connection would write
    // its traffic (statements and the values they carry) into the system's temporary folder.
    // This holds only while a connection is open: once the last one closes, the driver goes
    // back to its entry's setting (and logs that close), so scripts/setup turns the entry off.
    return withDefault("CommLog", "0");
  }
  return dsn;
}

Connector::Connector(int commitPolicy) : Connector(defaultDsn(), commitPolicy) {}

Connector::Connector(const std::string& dsn, int commitPolicy)
    : m_commitPolicy(commitPolicy),
      m_dsn(dsn),
      m_connection(connectionTo(dsn)),
      m_dialect(Dialect::forProduct(m_connection->getDatabaseProductName())) {}

Connector::~Connector() {
  const bool ended = endTransaction();
  if (ended && m_keepForReuse && tKept.active && !tKept.connection) {
    tKept.dsn = m_dsn;
    tKept.connection = std::move(m_connection);
  }
}

bool Connector::endTransaction() {
  if (!m_inTransaction) {
    return true;
  }
  try {
    if (m_commitPolicy == COMMIT_UNCOMMITTED_TRANSACTION) {
      m_connection->commit();
    } else {
      m_connection->rollback();
    }
    m_connection->setAutoCommit(true);
    return true;
  } catch (const odbc::SQLException&) {
    // The connection is closing; a lost connection has ended the transaction anyway.
    return false;
  }
}

ConnectionReuse::ConnectionReuse() : m_owner(!tKept.active) { tKept.active = true; }

ConnectionReuse::~ConnectionReuse() {
  if (m_owner) {
    tKept.connection.reset();
    tKept.active = false;
  }
}

template <class Call>
auto Connector::guarded(Call call) -> decltype(call()) {
  try {
    return call();
  } catch (const odbc::SQLException&) {
    // A connection that failed once may be broken: the next connector makes a new one.
    m_keepForReuse = false;
    throw;
  }
}

bool Connector::execute(const std::string& sql) {
  return guarded(
      [&] { return m_connection->createStatement()->execute(m_dialect.translate(sql)); });
}

XResultSetPtr Connector::executeQuery(const std::string& sql) {
  return guarded([&] {
    return shareIfRows(m_connection->createStatement()->executeQuery(m_dialect.translate(sql)));
  });
}

int Connector::executeUpdate(const std::string& sql) {
  return guarded(
      [&] { return m_connection->createStatement()->executeUpdate(m_dialect.translate(sql)); });
}

PreparedStatementPtr Connector::prepareStatement(const std::string& sql, int, int) {
  return guarded([&] {
    return PreparedStatementPtr(m_connection->prepareStatement(m_dialect.translate(sql)));
  });
}

XResultSetPtr Connector::executeQuery(const PreparedStatementPtr& statement) {
  if (!statement) {
    throw odbc::SQLException("no prepared statement", "HY009");
  }
  return guarded([&] { return shareIfRows(statement->executeQuery()); });
}

int Connector::executeUpdate(const PreparedStatementPtr& statement) {
  if (!statement) {
    throw odbc::SQLException("no prepared statement", "HY009");
  }
  return guarded([&] { return statement->executeUpdate(); });
}

void Connector::beginTransaction() {
  if (!m_inTransaction) {
    m_connection->setAutoCommit(false);
    m_inTransaction = true;
  }
}

void Connector::commit() {
  m_connection->commit();
  m_connection->setAutoCommit(true);
  m_inTransaction = false;
}

void Connector::rollback() {
  m_connection->rollback();
  m_connection->setAutoCommit(true);
  m_inTransaction = false;
}

}  // namespace dbl
