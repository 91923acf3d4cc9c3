// The device row an end-to-end test inserts for a phone: model and product 36, SCCP unless told,
// no device profile, optionally a security profile.
#pragma once

#include <string>

namespace qtftp::test {

// protocol is the tkdeviceprotocol (0 SCCP, 11 SIP); securityProfile the fksecurityprofile, none
// when empty.
inline std::string phoneRow(const std::string& pkid, const std::string& name,
                            const std::string& description = "e2e phone", int protocol = 0,
                            const std::string& securityProfile = "") {
  const bool secured = !securityProfile.empty();
  return "INSERT INTO device (pkid, name, description, tkclass, tkmodel, tkproduct, "
         "tkdeviceprotocol, tkdeviceprofile, " +
         std::string(secured ? "fksecurityprofile, " : "") + "versionstamp) VALUES ('" + pkid +
         "', '" + name + "', '" + description + "', 1, 36, 36, " + std::to_string(protocol) +
         ", 0, " + (secured ? "'" + securityProfile + "', " : "") + "'1-" + pkid + "')";
}

}  // namespace qtftp::test
