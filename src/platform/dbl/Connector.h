// dbl::Connector: one connection to the configuration database, the calls the service makes
// on it, and the dialect translation of every statement (Dialect.h). Each user makes its own
// connector and uses it from one thread; result sets and prepared statements may outlive it.
//
// The connection strings live in the preferences hive "dbl" (vxm::util::Preferences, subsystem
// PLATFORM, file /usr/local/platform/conf/preferences/dbl.conf, mode 0600):
//   dsn            the default data source of Connector(policy)
//   publisherdsn   the publisher (write) connection of ConnectorPub; default: the value of dsn
//   logintimeout   seconds a connect and its login may take before it fails (default 5), so
//                  that a database host that drops packets fails the start-up in seconds
// Without the hive or the key, dsn is the SQLite file /usr/local/vx/db/qtftp.db (through
// platformPath, so QTFTP_ROOT moves it): "Driver=SQLite3;Database=<file>;Timeout=10000".
// A PostgreSQL server: "Driver=PostgreSQL Unicode;Servername=host;Port=5432;Database=db;
// Uid=user;Pwd=secret;CommLog=0" (the driver's communication log is turned off unless the string
// says otherwise). A value without "=" names an ODBC data source ("DSN=<value>").
// An SQLite file is opened as it is, never created ("NoCreat=1" is added unless the string says
// otherwise): a missing file fails the connect, naming the file. Errors name the database
// (odbc::Connection::describe) and never carry the password.
#pragma once

#include <memory>
#include <string>

#include "platform/dbl/CountedPtr.h"
#include "platform/dbl/Dialect.h"

namespace odbc {
class Connection;
class PreparedStatement;
class ResultSet;
}  // namespace odbc

namespace dbl {

// What happens to a transaction still open when the connector is destroyed.
enum ConnectorCommitPolicy {
  COMMIT_UNCOMMITTED_TRANSACTION = 0,
  ROLLBACK_UNCOMMITTED_TRANSACTION = 1,
};

// A result set, or empty when the statement gave none.
using XResultSetPtr = std::shared_ptr<odbc::ResultSet>;
using PreparedStatementPtr = sp::counted_ptr<odbc::PreparedStatement>;

inline constexpr const char* kPreferencesHive = "dbl";
inline constexpr const char* kDsnKey = "dsn";
inline constexpr const char* kPublisherDsnKey = "publisherdsn";
inline constexpr const char* kLoginTimeoutKey = "logintimeout";
inline constexpr unsigned kDefaultLoginTimeoutSeconds = 5;
inline constexpr const char* kDefaultDatabaseFile = "/usr/local/vx/db/qtftp.db";

class Connector {
 public:
  // Connects to the default data source. Throws odbc::SQLException when the settings cannot
  // be read or the database cannot be reached.
  explicit Connector(int commitPolicy = ROLLBACK_UNCOMMITTED_TRANSACTION);
  // Connects to `dsn` (a connection string or a data source name).
  Connector(const std::string& dsn, int commitPolicy);
  virtual ~Connector();
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  // Every call translates `sql` (Dialect) and throws odbc::SQLException on failure.
  bool execute(const std::string& sql);
  XResultSetPtr executeQuery(const std::string& sql);
  int executeUpdate(const std::string& sql);

  // The two numbers (result-set type and concurrency) are accepted and ignored: results are
  // always read forward only.
  PreparedStatementPtr prepareStatement(const std::string& sql, int resultSetType = 0,
                                        int resultSetConcurrency = 0);
  XResultSetPtr executeQuery(const PreparedStatementPtr& statement);
  int executeUpdate(const PreparedStatementPtr& statement);

  // Statements commit one by one unless a transaction is begun; the commit policy decides
  // the fate of one still open at destruction.
  void beginTransaction();
  void commit();
  void rollback();
  // This connector's connection is closed with it, never kept for reuse (ConnectionReuse).
  void forceNoRetToPool() { m_keepForReuse = false; }

  const Dialect& dialect() const { return m_dialect; }

  // The connection strings of the settings above.
  static std::string defaultDsn();
  static std::string publisherDsn();
  // The setting "logintimeout"; the default when it is missing or not a number of seconds from
  // 1 to 3600.
  static unsigned loginTimeout();
  // What is handed to the driver for `dsn`: "DSN=<dsn>" for a data source name; an SQLite
  // string gets "NoCreat=1" unless it sets NoCreat itself.
  static std::string connectionString(const std::string& dsn);

 private:
  // Ends an open transaction as the commit policy says; false when that failed.
  bool endTransaction();
  // Runs a call on the connection; a database error also keeps the connection from reuse.
  template <class Call>
  auto guarded(Call call) -> decltype(call());

  const int m_commitPolicy;
  const std::string m_dsn;
  std::unique_ptr<odbc::Connection> m_connection;
  Dialect m_dialect;
  bool m_inTransaction = false;
  bool m_keepForReuse = true;
};

// While one lives on a thread, the connectors that thread makes one after another to one data
// source share a single connection: a connector's connection is kept when it is destroyed
// (its transaction ended by the commit policy) and handed to the next connector made on the
// thread for the same data source. A sequence of short-lived readers (the start-up load reads
// every table through a cursor of its own) then pays for one connect instead of one per
// reader. Connectors of other threads are not affected; the kept connection is closed when the
// scope ends. Scopes do not nest: an inner one is inert.
class ConnectionReuse {
 public:
  ConnectionReuse();
  ~ConnectionReuse();
  ConnectionReuse(const ConnectionReuse&) = delete;
  ConnectionReuse& operator=(const ConnectionReuse&) = delete;

 private:
  bool m_owner;
};

}  // namespace dbl
