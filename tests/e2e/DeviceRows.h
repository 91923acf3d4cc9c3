// The device row an end-to-end test inserts for a phone: model and product 36, SCCP unless told,
// no device profile, optionally a security profile; and the rows that make such a phone name a
// feature-control-policy file.
#pragma once

#include <string>
#include <vector>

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

// Makes the phones of phoneRow (product 36, SCCP) name a feature-control-policy file in their
// configuration: the product supports the feature (103), and a policy row with key `policyKey`
// exists. A phone given that key in `fkfeaturecontrolpolicy` names "FP<key>.xml"; a phone
// without one names the default policy "DefaultFP<stamp>.xml".
inline std::vector<std::string> featurePolicyRows(const std::string& policyKey) {
  return {
      "INSERT INTO productsupportsfeature (enum, param, tkdeviceprotocol, tkmodel, tkproduct, "
      "tksupportsfeature) VALUES (990103, '', 0, 36, 36, 103)",
      "INSERT INTO featurecontrolpolicy (pkid, clause, description, name, versionstamp) VALUES "
      "('" +
          policyKey + "', '1:0;2:1', 'e2e policy', 'Lobby phones', '1-" + policyKey + "')",
  };
}

}  // namespace qtftp::test
