// The HTTP dynamic-file builders' bearer-token check, answered by the service's validator with
// the keys it loaded: the result code and the token's subject.
#pragma once

#include <string>

#include "auth/SSOTokenDecryptor.h"
#include "http/DynamicFileServices.h"

class ServiceTokenValidator : public TokenDecryptor {
 public:
  explicit ServiceTokenValidator(SSOTokenDecryptor& decryptor) : m_decryptor(decryptor) {}
  int token_Validate(const std::string& token, std::string& user) override {
    SSOTokenInfo info;
    const int result = m_decryptor.token_Validate(token.c_str(), info);
    user = info.user;
    return result;
  }

 private:
  SSOTokenDecryptor& m_decryptor;
};
