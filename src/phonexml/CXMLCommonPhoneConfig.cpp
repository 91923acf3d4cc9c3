// The common profile section.
#include "phonexml/CXMLCommonPhoneConfig.h"

#include "generated/imdb/commonphoneconfig.h"
#include "phonexml/SectionHelpers.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "xml/CXMLStatic.h"

void CXMLCommonPhoneConfig::BuildFromId(const std::string& id) {
  // The trace scope name carries the configuration id, so every build of a different profile can
  // be told apart in the trace.
  const std::string name =
      phonexml::formatted("CXMLCommonPhoneConfig::BuildFromId(%s)", id.c_str());
  SDIScope scope(name.c_str(), SDI_TFTP_BUILD);
  // Named before the lookup, so an empty id or a missing configuration yields the empty
  // "commonProfile" rather than a nameless element.
  PutName("commonProfile");
  QTFTPDB_COMMONPHONECONFIG config;
  if (id.empty() || !qtftpdb_get_commonphoneconfig_row_given_commonphoneconfig_pkid(id, config)) {
    return;
  }
  // An unlock password that cannot be decrypted is written empty, never as stored.
  std::string password;
  // `password` starts empty and is filled by decryptSecret from the stored unlock password.
  phonexml::decryptSecret(config.zzunlockpassword_m, password, "phonePassword");
  PutChild("phonePassword", password);
  // The stored flag becomes its text form through boolText.
  PutChild("backgroundImageAccess", phonexml::boolText(config.zzbackgroundimageaccess_m));
  // Only an enterprise "blfforcalllists" of exactly 1 writes "3"; 0, a missing parameter (default
  // 0) or any other value such as 2 writes "2".
  PutChild("callLogBlfEnabled",
           CXMLStatic::XMLEnterpriseParamsCache.GetInt("blfforcalllists", 0) == 1 ? "3" : "2");
}
