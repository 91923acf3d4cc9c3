// The device network locale.
#include "phonexml/CXMLDeviceLocale.h"

#include "generated/imdb/devicepool.h"
#include "loader/DeviceVersionRecords.h"
#include "phonexml/CXMLCountryInfo.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "xml/CXMLStatic.h"

namespace {

// The country of the pool the device roams in, else of its home pool; 0 when neither has one.
long poolCountry(const QTFTPDB_DeviceVersionRecords& dRec) {
  // `roaming` holds the mobility pool id only when the bundle has a mobility record; otherwise it
  // is an empty string.
  const std::string& roaming = dRec.m_is_devicemobilitydynamic
                                   ? *dRec.m_devicemobilitydynamicRow.fkdevicepool_devicemobility_m
                                   : std::string();
  // A roaming pool takes precedence over the home pool. If the roaming pool cannot be found, the
  // result is 0 with no fall back to the home pool, so the caller then uses the enterprise
  // default.
  if (!roaming.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "Device %s in Roaming Location",
           dRec.m_deviceRow.name_m.c_str());
    QTFTPDB_DEVICEPOOL pool;
    if (qtftpdb_get_devicepool_row_given_devicepool_pkid(roaming, pool)) {
      return pool.tkcountry_m;
    }
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "Pkid[%s] Name[%s]No roaming devicepool Record[%s] Found.",
           dRec.m_deviceRow.pkid_m.c_str(), dRec.m_deviceRow.name_m.c_str(), roaming.c_str());
    return 0;
  }
  // The home pool's country is used only when the bundle holds a pool row; otherwise the result is
  // 0.
  return dRec.m_is_devicepool ? dRec.m_devicepoolRow.tkcountry_m : 0;
}

}  // namespace

long CXMLDeviceLocale::BuildDeviceNetworkLocaleFromRecord(
    const QTFTPDB_DeviceVersionRecords& dRec) {
  SDIScope scope("CXMLDeviceLocale::BuildDeviceNetworkLocaleFromRecord()", SDI_TFTP_BUILD);
  CXMLCountryInfo locale;
  // The order of fall backs: the device's own country, then the pool's, then the enterprise one.
  // For example, a device country of 0 with a home pool country of 5 gives 5.
  long country = dRec.m_deviceRow.tkcountry_m;
  if (country <= 0) {
    country = poolCountry(dRec);
  }
  if (country <= 0) {
    country = CXMLStatic::XMLEnterpriseParamsCache.GetInt("DefaultNetworkLocale", 0);
  }
  // Only a positive country adds "networkLocale"; the nameless locale element is added as a child
  // either way.
  if (country > 0) {
    locale.BuildFromIdAsNetworkLocale(country);
  }
  PutChild(locale);
  // The caller gets the country that was tried, which may be 0 or negative when no source had one.
  return country;
}
