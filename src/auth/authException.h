// authException: the one exception of the user-authentication library, a code and a message.
// Thrown by value by the credential and LDAP settings code, caught by reference by the password,
// PIN and LDAP checks, which turn it into result codes. A value; any thread.
#pragma once

#include <exception>

class authException : public std::exception {
 public:
  // Longest message kept; a longer one is cut.
  static constexpr int kMaxMessage = 1023;
  // Codes carried by the library's exceptions.
  static constexpr int kConfigurationError = -5005;
  static constexpr int kSqlError = -1;

  explicit authException(const char* message);
  explicit authException(int code);
  authException(int code, const char* message);
  authException(const authException& other);
  authException& operator=(const authException& other);
  ~authException() override;

  virtual const char* getErrorMessage() const { return msgException; }
  virtual int getErrorCode() const { return errCode; }
  // Nothing to do: the callers trace what they catch.
  void traceException() const {}

 private:
  void setMessage(const char* message);

  char msgException[kMaxMessage + 1] = {};
  int errCode = 0;  // 0 for an exception made from a message alone
};
