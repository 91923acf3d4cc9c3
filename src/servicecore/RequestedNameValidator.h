// The one check that a file name from outside (a TFTP or HTTP request, a name a peer cluster
// sends) passes before any path is built from it. Used by the service utilities' GetName and by
// the TFTP, HTTP and cluster areas before they route a name. Pure function: any thread.
#pragma once

#include <string_view>

// docs/design.md §7: true when the name may be put below a serving folder: not empty, no leading
// "/" or "\", no ".." path component ("/" and "\" both separate components), no control
// character (0x00-0x1f, 0x7f).
[[nodiscard]] bool isSafeRequestedName(std::string_view name);
