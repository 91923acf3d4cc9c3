// The ODBC library's exception: plain storage of reason, state and code.
#include "platform/odbc/SQLException.h"

#include <utility>

namespace odbc {

SQLException::SQLException(std::string reason, std::string sqlState, int errorCode)
    : reason_(std::move(reason)), sqlState_(std::move(sqlState)), errorCode_(errorCode) {}

}  // namespace odbc
