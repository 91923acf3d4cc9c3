// The seam between a build list and the legacy-file writers (the binary ".cnf", the SIP text
// ".cnf" of the two SIP text models, and the server-group, SIP-profile and line maps they
// share). A build list hands its own device to these calls, never a device recorded anywhere
// else, so two lists on two threads cannot swap devices. A database failure gives no file
// (length 0) and goes to the service's exception handling. Any thread that owns a build list.
#pragma once

#include <string>

#include "servicecore/ParameterSource.h"

class TFTPList;

struct TFTPListLegacy {
  // The legacy file of the list's current device (its format includes the legacy file and the
  // build type allows it; the list has checked both).
  static void GetCnf(TFTPList& list, unsigned char* const& buffer, long* length,
                     CNF_BUILD_TYPE buildType, std::string& name);
  // The reduced SIP text file of the list's current device (SIP, model 7 or 8).
  static void GetCnfMinime(TFTPList& list, unsigned char* const& buffer, long* length,
                           std::string& name);
  // "SIPDefault.cnf" of the SIP text models.
  static void GetDefaultSipCnf(unsigned char* const& buffer, long* length, int model);
  // A device list is computed: the device-pool-to-server map is refreshed.
  static void RefreshPoolServers();
  // The full build starts afresh: the pool-to-server and SIP-profile maps are emptied.
  static void ClearGroupMaps();
  // A build list ends: the SIP-lines map is emptied.
  static void ListEnds();
};
