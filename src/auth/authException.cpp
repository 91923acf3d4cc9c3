// The exception's message is a fixed, always terminated copy, so it survives the object that
// threw it and never allocates while an error is being reported.
#include "auth/authException.h"

#include <cstring>

authException::authException(const char* message) { setMessage(message); }

authException::authException(int code) : errCode(code) {}

authException::authException(int code, const char* message) : errCode(code) { setMessage(message); }

authException::authException(const authException& other)
    : std::exception(other), errCode(other.errCode) {
  std::memcpy(msgException, other.msgException, sizeof msgException);
}

authException& authException::operator=(const authException& other) {
  if (this != &other) {
    std::exception::operator=(other);
    std::memcpy(msgException, other.msgException, sizeof msgException);
    errCode = other.errCode;
  }
  return *this;
}

authException::~authException() = default;

void authException::setMessage(const char* message) {
  if (message == nullptr) {
    msgException[0] = '\0';
    return;
  }
  std::strncpy(msgException, message, kMaxMessage);
  msgException[kMaxMessage] = '\0';
}
