// Small helpers shared by the phone sections: a parameter used as a switch (set only when its
// text is exactly "T"), the service's IPv6 switch as the sections see it, the "true"/"false"
// text of a flag, stored credentials decrypted, and the formatted name of a trace scope. Any
// thread: the parameter cache locks itself.
#pragma once

#include <string>

namespace phonexml {

// True only when the service or enterprise parameter `name` is the single letter "T".
bool paramIsT(const std::string& name);
// The service's IPv6 switch: the parameter "EnableIPV6", which the service reads as its own.
bool ipv6Enabled();
inline const char* boolText(bool value) { return value ? "true" : "false"; }
// The clear text of a stored credential (hexadecimal ciphertext) into `clear`: empty for an
// empty stored value; false, with a trace that names `what` but never the value, when it cannot
// be decrypted (the caller then leaves the element out rather than writing the ciphertext).
bool decryptSecret(const std::string& stored, std::string& clear, const char* what);
// printf-style text, cut at 511 bytes (trace scope names with their arguments).
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace phonexml
