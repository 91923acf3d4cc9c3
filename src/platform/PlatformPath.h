// Maps the platform's absolute paths ("/usr/local/vx/tftp", "/tmp", "/usr/local/platform/...")
// into a private folder when the environment variable QTFTP_ROOT is set, so that tests and the
// demo run never touch the real ones. Every absolute platform path in the code goes through
// platformPath(). Safe to call from any thread; the variable is read on every call.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr const char* kRootVariable = "QTFTP_ROOT";

// The value of QTFTP_ROOT without trailing slashes, or "" when it is unset or empty.
std::string platformRoot();

// `absolutePath` under the root when one is set ("/tmp/x" -> "<root>/tmp/x"), else unchanged.
// Relative paths are returned unchanged: only platform paths are mapped.
std::string platformPath(std::string_view absolutePath);

}  // namespace platform
