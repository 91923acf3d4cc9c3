// Turns the key of some rebuild events into the devices they concern: the devices of a changed
// line, directed-call-park line or end user (find), the devices logged in with a device profile
// (getEmDevices), and the dial pattern type of a dial-rules request. No state; reads the
// in-memory tables (each lookup takes the database lock itself). Configuration thread.
#pragma once

#include <string>
#include <vector>

#include "notify/ChangeEvents.h"

class QTFTPDB_EXTENSIONMOBILITYDYNAMIC;

struct EmAppObject {
  std::string devicePkid;
  bool isFkDevice = false;
};

using BuildInfoList = std::vector<CNF_BUILD_INFO>;

class DeviceLookupUtil {
 public:
  // Appends one request per device found (the vector is not emptied); true when it is not
  // empty afterwards. CN_NUMPLAN, CN_NUMPLAN_DIRECTED_CALL_PARK and CN_ENDUSER only.
  bool find(CHANGE_NOTIFY type, const std::string& key, BuildInfoList& result);
  // Empties the vector, then one request per device logged in with the profile.
  bool getEmDevices(const std::string& profile, BuildInfoList& result);
  // Sets the request's DialPatternType from its dial-rules row; false when there is none.
  bool GetDialPatternType(CNF_BUILD_INFO& request);

  static bool extensionMobilityDynamicGivenDevicePkidMatch(
      const QTFTPDB_EXTENSIONMOBILITYDYNAMIC& row, bool& quit, void* app_object);
};
