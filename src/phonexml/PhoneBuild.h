// The working values of one phone document build: which rows play which role (the device, a
// visiting phone's cross-cluster row and its security profile, an extension-mobility login), the
// effective and row-based model, product and protocol, and the credential switches. Built once
// at the start of CXMLIPPhone::BuildFromRecord and read by its row builders; owned by the call.
#pragma once

#include <string>

#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/emccdynamic.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/securityprofile.h"

class CDeviceVersionRecords;

struct PhoneBuild {
  explicit PhoneBuild(CDeviceVersionRecords& bundle);

  CDeviceVersionRecords& dRec;
  const QTFTPDB_DEVICE& dev;
  // The bundle's rows; a row whose flag is false is a default row here.
  QTFTPDB_COMMONPHONECONFIG cpc;
  QTFTPDB_COMMONDEVICECONFIG cdc;
  QTFTPDB_DEVICEPOOL pool;
  QTFTPDB_SECURITYPROFILE sec;
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC em;

  bool crossCluster = false;
  QTFTPDB_EMCCDYNAMIC emcc;
  bool m_is_emccdynamic = false;
  QTFTPDB_SECURITYPROFILE emccSec;
  bool m_is_emccsecurityprofile = false;

  std::string emProfile;      // the login profile; empty when none is in force
  std::string deviceRowPkid;  // the device, or the login row under a login profile
  int model = 0;              // effective
  int product = 0;
  int protocol = 0;
  int rowModel = 0;  // row-based
  int rowProduct = 0;
  int rowProtocol = 0;
  bool isSIP = false;
  bool encryptConfig = false;
  bool includeSSHID = false;
  bool includeDIGEST = false;

  bool loginProfile() const { return !emProfile.empty(); }
};

// Whether IPv6 is enabled for the service (the enterprise parameter "EnableIPV6" is "T").
bool serviceIpv6Enabled();
// The integer and text parameters of the builders.
int paramInt(const char* name);
std::string paramText(const char* name);
