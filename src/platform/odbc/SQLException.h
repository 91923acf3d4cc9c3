// The one error type of our ODBC library: the driver's message, its five-character SQL state
// and its native error code. Thrown by every class of the library and by the database layer
// above it (dbl::); callers catch it at their area's boundary. Immutable, so any thread may
// read a copy.
#pragma once

#include <exception>
#include <string>

namespace odbc {

class SQLException : public std::exception {
 public:
  explicit SQLException(std::string reason = "", std::string sqlState = "", int errorCode = 0);

  const std::string& getMessage() const { return reason_; }
  const std::string& getSQLState() const { return sqlState_; }
  int getErrorCode() const { return errorCode_; }
  const char* what() const noexcept override { return reason_.c_str(); }

 private:
  std::string reason_;
  std::string sqlState_;
  int errorCode_;
};

}  // namespace odbc
