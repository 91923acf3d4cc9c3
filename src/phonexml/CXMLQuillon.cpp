// The service URL elements.
#include "phonexml/CXMLQuillon.h"

#include <array>

#include "generated/imdb/quillon.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"
#include "xml/CXMLURLCache.h"

namespace {

// One URL element: its name, the device column that gives it (none: enterprise form only),
// the enterprise parameter that replaces an empty column, and whether legacy models get it.
struct UrlElement {
  const char* name;
  // A pointer to the device row's string column. It is null for an element that only the
  // enterprise form writes.
  std::string QTFTPDB_QUILLON::*column;
  // The CXMLURLCache getter used when the column is empty, and by the enterprise-only form.
  std::string (CXMLURLCache::*parameter)();
  // In kUrls every legacy entry comes before the first non-legacy one, so both loops can stop with
  // break at the first false.
  bool legacy;
};

// clang-format off
const std::array<UrlElement, 14> kUrls = {{
    {"authenticationURL", &QTFTPDB_QUILLON::authenticationurl_m, &CXMLURLCache::GetAuthenticationURL, true},
    {"directoryURL", &QTFTPDB_QUILLON::directoryservicesurl2_m, &CXMLURLCache::GetDirectoriesURL, true},
    {"idleURL", &QTFTPDB_QUILLON::idleurl_m, &CXMLURLCache::GetIdleURL, true},
    {"informationURL", &QTFTPDB_QUILLON::directoryservicesurl1_m, &CXMLURLCache::GetInformationURL, true},
    {"messagesURL", &QTFTPDB_QUILLON::voicemailurl1_m, &CXMLURLCache::GetMessagesURL, true},
    {"proxyServerURL", &QTFTPDB_QUILLON::proxyurl_m, &CXMLURLCache::GetProxyURL, true},
    {"servicesURL", &QTFTPDB_QUILLON::voicemailurl2_m, &CXMLURLCache::GetServicesURL, true},
    {"secureAuthenticationURL", &QTFTPDB_QUILLON::secureauthenticationurl_m, &CXMLURLCache::GetSecureAuthenticationURL, false},
    {"secureDirectoryURL", &QTFTPDB_QUILLON::securedirectoryurl_m, &CXMLURLCache::GetSecureDirectoriesURL, false},
    {"secureUDSUsersAccessURL", nullptr, &CXMLURLCache::GetSecureUDSUsersAccessURL, false},
    {"secureIdleURL", &QTFTPDB_QUILLON::secureidleurl_m, &CXMLURLCache::GetSecureIdleURL, false},
    {"secureInformationURL", &QTFTPDB_QUILLON::secureinformationurl_m, &CXMLURLCache::GetSecureInformationURL, false},
    {"secureMessagesURL", &QTFTPDB_QUILLON::securemessageurl_m, &CXMLURLCache::GetSecureMessagesURL, false},
    {"secureServicesURL", &QTFTPDB_QUILLON::secureservicesurl_m, &CXMLURLCache::GetSecureServicesURL, false},
}};
// clang-format on

CXMLURLCache& urls() { return CXMLStatic::XMLURLCache; }

}  // namespace

bool CXMLQuillon::isLegacyModel(int model) {
  for (const int legacy : {7, 8, 9, 431, 30008, 30019}) {
    if (model == legacy) {
      return true;
    }
  }
  return false;
}

// Without a model the device counts as non-legacy and gets every element.
void CXMLQuillon::BuildFromId(const std::string& deviceId) { buildFromId(deviceId, nullptr); }

void CXMLQuillon::BuildFromId(const std::string& deviceId, int model) {
  buildFromId(deviceId, &model);
}

void CXMLQuillon::BuildFromRecord(const QTFTPDB_QUILLON& tcRow) { buildFromRecord(tcRow, false); }

void CXMLQuillon::BuildFromRecord(const QTFTPDB_QUILLON& tcRow, int model) {
  buildFromRecord(tcRow, isLegacyModel(model));
}

// Only the first of the device's rows is used. When the list fails or is empty, the enterprise
// text from the parameter cache is inserted instead, the legacy form for a legacy model and the
// full form otherwise.
void CXMLQuillon::buildFromId(const std::string& deviceId, const int* model) {
  QTFTPDB_QUILLON_LIST rows;
  if (qtftpdb_get_quillon_table().build_list_given_fkdevice(deviceId, rows, nullptr, nullptr,
                                                            QTFTPDB_CLEAR) &&
      !rows.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLQuillon::BuildFromId(%s), DeviceId[%s]",
           deviceId.c_str(), deviceId.c_str());
    buildFromRecord(*rows.begin(), model != nullptr && isLegacyModel(*model));
    return;
  }
  std::string text;
  if (model != nullptr && isLegacyModel(*model)) {
    CXMLStatic::XMLEnterpriseParamsCache.GetLegacyQuillonXML<CXMLQuillon>(text);
  } else {
    CXMLStatic::XMLEnterpriseParamsCache.GetQuillonXML<CXMLQuillon>(text);
  }
  PutXML(text);
}

void CXMLQuillon::buildFromRecord(const QTFTPDB_QUILLON& tcRow, bool legacy) {
  // An idle timeout of -1 takes the enterprise value, while any other value is written as it is;
  // for example, 60 becomes "60".
  PutChild("idleTimeout", stringFromLong(tcRow.idletimeout_m != -1 ? tcRow.idletimeout_m
                                                                   : urls().GetIdleTimeout()));
  for (const UrlElement& url : kUrls) {
    if (legacy && !url.legacy) {
      break;
    }
    // "secureUDSUsersAccessURL" has no column, so a device row never writes it, though
    // BuildEnterpriseParamsOnlyString does.
    if (url.column == nullptr) {
      continue;  // only in the enterprise form
    }
    const std::string& own = tcRow.*url.column;
    // For example, an empty idleurl_m writes GetIdleURL(), and a non-empty one writes the column
    // itself.
    PutChild(url.name, own.empty() ? (urls().*url.parameter)() : own);
  }
}

// Every value comes from the URL cache. A legacy build gives idleTimeout plus the seven legacy
// URLs, and a non-legacy build gives idleTimeout plus all fourteen.
void CXMLQuillon::BuildEnterpriseParamsOnlyString(bool isLegacy) {
  PutChild("idleTimeout", stringFromLong(urls().GetIdleTimeout()));
  for (const UrlElement& url : kUrls) {
    if (isLegacy && !url.legacy) {
      break;
    }
    PutChild(url.name, (urls().*url.parameter)());
  }
}
