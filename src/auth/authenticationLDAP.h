// authenticationLDAP: checks a user's password against the corporate LDAP directory. It binds a
// manager connection with the account of the LDAP settings, finds the user's entry with the
// per-user filter and binds as that entry with the given password, trying the configured servers
// in priority order. "ldaps" servers must present a certificate that a trusted authority signed
// for their host name; a referral is followed without the manager's credentials. One object
// serves one user authentication on one thread.
#pragma once

#include <cstdint>
#include <string>

#include "auth/LdapServerConnect.h"

typedef struct ldap LDAP;

class authenticationLDAPConfig;

// Releases `ldTemp` (a synchronous unbind) unless `ldapnumber` equals `available_servers`;
// returns `ldapnumber` then, else `ldapnumber` + 1.
int LDAP_FREE(LDAP* ldTemp, int ldapnumber, int available_servers);

namespace auth {
// The search base "dc=<label>, dc=<label>..." of the domain part of a user id (after its first
// "@"), each label escaped for a distinguished name; empty without "@".
std::string searchBaseFromDomain(const std::string& userId);
}  // namespace auth

class authenticationLDAP {
 public:
  authenticationLDAP();
  ~authenticationLDAP();
  authenticationLDAP(const authenticationLDAP&) = delete;
  authenticationLDAP& operator=(const authenticationLDAP&) = delete;

  // 0 valid; -1 no manager connection, lock or filter; -2 manager connection lost for good;
  // -2000 bad user id; -5000 bad password; -5003 no entry or invalid credentials; -5004 busy
  // or unavailable; -5005 any other directory error.
  int authenticateUserWithPassword(const unsigned char* userId, const unsigned char* passwd,
                                   int credLen, bool isDBTimeBound);
  // The bind result on the first server that answers, or -1; the connection is left in ldTemp.
  int authenticate(const char* dn, const char* password, LDAP*& ldTemp);
  int connect();
  int resetConnection();
  void disconnect();
  static int ldapErrorCodeMapping(int err);

  // Index of the server of the manager connection; -1 for none.
  std::int16_t managerServer() const { return mgrUrlCount; }

 private:
  // A handle prepared for server `index` with the time-out setting `seconds`, not connected; null
  // on failure (traced).
  LDAP* open(int index, int seconds, std::string& optionError);
  void releaseAdmin();

  authenticationLDAPConfig& util;
  bool ldapInitialized = false;
  std::int16_t mgrUrlCount = -1;
  LDAP* ldAdmin = nullptr;
  // The addresses found for the servers' names in the check under way (see LdapServerAddresses).
  auth::LdapServerAddresses serverAddresses;
};
