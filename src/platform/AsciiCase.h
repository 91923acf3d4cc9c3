// Letter case of the names the server compares without regard to case: file names, table and
// column names, parameter names, header names, certificate fields. They are ASCII by protocol,
// so only 'A' to 'Z' change; every other byte, UTF-8 sequences included, is kept as it is and
// the result does not depend on the process locale. Safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` with 'A' to 'Z' turned into 'a' to 'z'.
[[nodiscard]] std::string asciiLower(std::string_view text);

// The same, in place.
void asciiLowerInPlace(std::string& text);

}  // namespace platform
