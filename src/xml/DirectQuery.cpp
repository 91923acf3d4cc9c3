// One connector per query, as every direct read of the builders does.
#include "xml/DirectQuery.h"

#include "platform/dbl/Connector.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"

namespace DirectQuery {

void forEachRow(const std::string& sql, const std::vector<std::string>& params,
                const std::function<void(odbc::ResultSet&)>& row) {
  dbl::Connector db(dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  dbl::PreparedStatementPtr statement = db.prepareStatement(sql);
  for (std::size_t i = 0; i < params.size(); ++i) {
    statement->setString(static_cast<int>(i + 1), params[i]);
  }
  const dbl::XResultSetPtr rs = db.executeQuery(statement);
  while (rs != nullptr && rs->next()) {
    row(*rs);
  }
}

}  // namespace DirectQuery
