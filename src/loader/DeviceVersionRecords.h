// The device bundle: for one device, copies of its own row and of the rows its configuration
// depends on, each with a found flag, and the device's configuration version stamp, the latest
// of their stamps. One bundle serves one device after another; each load starts afresh. Used by
// one thread at a time; each table lookup takes the tables' lock for that lookup only.
//
// The wireless LAN group, hotspot profile and VPN rows are not gathered yet: their flags stay
// false, so they count as absent.
#pragma once

#include <string>

#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicemobilitydynamic.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/devicerelatedversionstamp.h"
#include "generated/imdb/dialrules.h"
#include "generated/imdb/emccdynamic.h"
#include "generated/imdb/emremotedynamic.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/mlppdomain.h"
#include "generated/imdb/phonetemplate.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/sipprofile.h"
#include "generated/imdb/typegroupversionstamp.h"

enum QTFTPDB_DeviceVersionRecordsTraceLevel {
  QTFTPDB_TRACE_LEVEL_DETAILED = 0,
  QTFTPDB_TRACE_LEVEL_ERROR = 1,
};

class QTFTPDB_DeviceVersionRecords {
 public:
  // The floor of every version stamp.
  static constexpr const char* kZeroStamp = "0000000000-00000000-0000-0000-0000-000000000000";

  QTFTPDB_DeviceVersionRecords(int supportFeatureVpnClient, int deviceProtocolSip, int classEmcc,
                               int modelEmcc, int modelP405, int modelP412);
  virtual ~QTFTPDB_DeviceVersionRecords() = default;
  QTFTPDB_DeviceVersionRecords(const QTFTPDB_DeviceVersionRecords&) = delete;
  QTFTPDB_DeviceVersionRecords& operator=(const QTFTPDB_DeviceVersionRecords&) = delete;

  // One trace line; nothing here, the service's bundle writes the application trace.
  virtual void AppTracef(QTFTPDB_DeviceVersionRecordsTraceLevel level, const char* format,
                         ...) const __attribute__((format(printf, 3, 4)));

  void reset(int supportFeatureVpnClient, int deviceProtocolSip, int classEmcc, int modelEmcc,
             int modelP405, int modelP412);
  // The stamp and every flag fall; the row copies and the device id stay.
  void reset();
  // false for an empty pkid or one the device table does not hold.
  bool loadDevice(const std::string& pkid);
  // The same for the device table's row number, counted from 1.
  bool loadDevice(int idx);
  // Gathers the rows related to m_deviceRow; returns m_is_device.
  bool loadRecords();
  // The loaded device's stamp (also kept in m_versionstamp); empty when no device is loaded.
  std::string getversionstamp();
  std::string getVersionStamp(
      int protocol, int model, const std::string& device,
      const std::string& devicerelatedversionstamp, const std::string& typegroupversionstamp,
      const std::string& mlppdomain, const std::string& commonphoneconfig,
      const std::string& defaults, const std::string& devicepool, const std::string& sipprofile,
      const std::string& dialrules, const std::string& phonetemplate,
      const std::string& securityprofile, const std::string& devicemobilitydynamic,
      const std::string& extensionmobilitydynamic, const std::string& wirelesslanprofilegroup,
      const std::string& wifihotspotprofile, const std::string& deviceProfile,
      const std::string& vpngroup, const std::string& vpnprofile, const std::string& vpngateway,
      const std::string& emremotedynamic);
  bool modelSupportsFeature(int model, int feature, int protocol);
  // The first processconfig value named "mlppdomainidentifier" in any letter case.
  std::string GetParamValueForServiceParamName(const std::string& paramname);

  int m_MODEL_EMCC = 0;
  int m_CLASS_EMCC = 0;
  int m_SUPPORT_FEATURE_VPN_CLIENT = 0;
  int m_DEVICE_PROTOCOL_SIP = 0;
  int m_MODEL_NORVA_IP_PHONE_P405 = 0;
  int m_MODEL_NORVA_P412 = 0;
  std::string m_versionstamp;
  std::string m_deviceId;
  bool m_is_device = false;
  bool m_is_typegroupversion = false;
  bool m_is_mlppdomain = false;
  bool m_is_commonphoneconfig = false;
  bool m_is_defaults = false;
  bool m_is_devicepool = false;
  bool m_is_commondeviceconfig = false;
  bool m_is_sipprofile = false;
  bool m_is_dialrules = false;
  bool m_is_phonetemplate = false;
  bool m_is_securityprofile = false;
  bool m_is_devicemobilitydynamic = false;
  bool m_is_extensionmobilitydynamic = false;
  bool m_is_wirelesslanprofilegroup = false;
  bool m_is_wifihotspotprofile = false;
  bool m_is_deviceProfile = false;
  bool m_is_vpngroup = false;
  bool m_is_vpnprofile = false;
  bool m_is_vpngateway = false;
  bool m_is_emremotedynamic = false;
  bool m_is_bEMLogin = false;
  bool m_is_bEMCCHomeLogin = false;
  bool m_is_emccdynamic = false;
  bool m_is_bSupportsVPN = false;
  bool m_is_devicerelatedversionstamp = false;
  QTFTPDB_DEVICE m_deviceRow;
  QTFTPDB_TYPEGROUPVERSIONSTAMP m_typegroupversionRow;
  QTFTPDB_MLPPDOMAIN m_mlppdomainRow;
  QTFTPDB_COMMONPHONECONFIG m_commonphoneconfigRow;
  QTFTPDB_DEFAULTS m_defaultsRow;
  QTFTPDB_DEVICEPOOL m_devicepoolRow;
  QTFTPDB_COMMONDEVICECONFIG m_commondeviceconfigRow;
  QTFTPDB_SIPPROFILE m_sipprofileRow;
  QTFTPDB_DIALRULES m_dialrulesRow;
  QTFTPDB_PHONETEMPLATE m_phonetemplateRow;
  QTFTPDB_SECURITYPROFILE m_securityprofileRow;
  QTFTPDB_DEVICEMOBILITYDYNAMIC m_devicemobilitydynamicRow;
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC m_extensionmobilitydynamicRow;
  QTFTPDB_DEVICE m_deviceProfileRow;
  QTFTPDB_EMREMOTEDYNAMIC m_emremotedynamicRow;
  QTFTPDB_EMCCDYNAMIC m_emccdynamicRow;
  QTFTPDB_DEVICERELATEDVERSIONSTAMP m_devicerelatedversionstampRow;

 private:
  // Writes the load trace line "... For DeviceId[<id>] *** <text> ***".
  void loadTrace(QTFTPDB_DeviceVersionRecordsTraceLevel level, const std::string& text) const;
  void loadExtensionMobility();
  void loadRemoteLogins();
  void loadMlppDomain();
  bool legacySipPhone(int protocol, int model) const;
};
