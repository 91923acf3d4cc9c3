// The trace calls of the user-authentication library: every line goes to the application trace
// (instance SDI_CIID_APP) with the library's masks. Credentials are never passed here; the
// helpers below keep secrets out of the texts that are. Any thread.
#pragma once

#include <string>

#include "platform/trace/SDIBase.h"
#include "platform/trace/SDIGOFSingleton.h"

namespace auth {

// Credential code, password and PIN checks.
inline constexpr SDI_SystemBitType kTraceMask = 0xFFFFFFFF;
// Utilities and LDAP.
inline constexpr SDI_SystemBitType kLdapTraceMask = 0x0FFFFFFF;
// Failures of the LDAP settings reader.
inline constexpr SDI_SystemBitType kErrorTraceMask = 0x10000;

inline SDIBase* trace() { return SDIGOFSingleton<SDIBase>::instance(SDI_CIID_APP); }

// `text` with every occurrence of `secret` replaced by asterisks: a database error raised while
// a credential was bound could quote it, and such texts are traced (design.md §7).
std::string withoutSecret(std::string text, const std::string& secret);

}  // namespace auth
