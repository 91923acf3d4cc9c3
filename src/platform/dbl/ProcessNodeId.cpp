// Looks the node's name up in processnode with a bound parameter.
#include "platform/dbl/ProcessNodeId.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "platform/dbl/Connector.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"

namespace dbl::util {

namespace {

// Example: "n1.lab" gives {"n1.lab", "n1"}. A name without a dot, or with one only at its start,
// gives itself alone.
std::vector<std::string> candidateNames(const char* nodeName) {
  std::string name;
  if (nodeName != nullptr) {
    name = nodeName;
  } else {
    char host[HOST_NAME_MAX + 1] = {0};
    // The zero-filled buffer is one byte longer than the size passed, so it ends in a NUL even if
    // the name is cut short. An empty name counts as unavailable.
    if (::gethostname(host, sizeof(host) - 1) != 0 || host[0] == '\0') {
      throw ProcessNodeIdException(ProcessNodeIdException::kHostNameUnavailable,
                                   "this host's name is unavailable");
    }
    name = host;
  }
  std::vector<std::string> names = {name};
  if (const auto dot = name.find('.'); dot != std::string::npos && dot > 0) {
    names.push_back(name.substr(0, dot));
  }
  return names;
}

}  // namespace

ProcessNodeId::ProcessNodeId(const char* nodeName) {
  const auto names = candidateNames(nodeName);
  try {
    Connector connector(ROLLBACK_UNCOMMITTED_TRANSACTION);
    auto statement =
        connector.prepareStatement("select pkid from processnode where lower(name) = lower(?)");
    // One prepared statement is re-bound for each candidate, full name first. The first name with
    // a row sets m_id, and no row for any name leaves it empty.
    for (const auto& name : names) {
      statement->setString(1, name);
      auto rows = connector.executeQuery(statement);
      if (rows && rows->next()) {
        m_id = rows->getString("pkid");
        return;
      }
    }
  } catch (const odbc::SQLException& e) {
    // Database errors become kDatabaseFailure, keeping the driver's message. A host-name failure
    // is thrown before the try and is not wrapped.
    throw ProcessNodeIdException(ProcessNodeIdException::kDatabaseFailure,
                                 "process node lookup failed: " + e.getMessage());
  }
}

}  // namespace dbl::util
