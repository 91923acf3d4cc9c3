// The builders' direct reads of the configuration database: one connection of the database
// layer per query (commit policy 1), one statement with its values bound as parameters, rows
// walked in the order the database returns them, columns read by name. Values never become
// SQL text (design.md §7). Any thread; each call has its own connection.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace odbc {
class ResultSet;
}

namespace DirectQuery {

// Runs `sql`, whose "?" marks take `params` in order (as texts), and calls `row` once per
// result row with the row current. Throws odbc::SQLException on a failure of the connection,
// the statement or a column read (rows delivered before it have been handed on).
void forEachRow(const std::string& sql, const std::vector<std::string>& params,
                const std::function<void(odbc::ResultSet&)>& row);

}  // namespace DirectQuery
