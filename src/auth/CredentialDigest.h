// The digests of stored credentials: HMAC-SHA-512 under the 64-byte credential key (the current
// form) and SHA-1 (the older form), and a comparison of stored texts whose time does not depend
// on where they differ. Pure functions over OpenSSL; any thread.
#pragma once

#include <string>
#include <vector>

namespace auth {

inline constexpr std::size_t kCredentialKeySize = 64;

// HMAC-SHA-512 of `text` keyed with `key` (kCredentialKeySize bytes); false on failure.
[[nodiscard]] bool hmacSha512(const std::string& text, const unsigned char* key,
                              std::vector<unsigned char>& digest);
// SHA-1 of `text`; false on failure.
[[nodiscard]] bool sha1(const std::string& text, std::vector<unsigned char>& digest);
// Lower-case hexadecimal text of `bytes`.
std::string toHex(const std::vector<unsigned char>& bytes);
// Wipes and frees a NUL-terminated clear text allocated with malloc (null does nothing).
void freeSecret(unsigned char* text);
// Same length and same bytes.
bool sameText(const std::string& a, const std::string& b);

}  // namespace auth
