// The phone service elements.
#include "phonexml/CXMLEntPhoneService.h"

#include <algorithm>
#include <vector>

#include "generated/imdb/quillonservice.h"
#include "generated/imdb/quillonsubscribedservice.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

namespace {

// This is the filter for build_custom_list. The match row, the flag and the pointer go unused, and
// a row is kept only when it is both enabled and enterprise-subscribed.
bool isEnterpriseService(const QTFTPDB_QUILLONSERVICE& row, const QTFTPDB_QUILLONSERVICE&, bool&,
                         void*) {
  return row.enabled_m && row.enterprisesubscription_m;
}

// A new "phoneService" child of `parent` with the type and category attributes of `service`.
CXMLElement* newService(CXMLElement& parent, const QTFTPDB_QUILLONSERVICE& service) {
  CXMLElement* e = parent.NewChild();
  e->PutName("phoneService");
  e->PutAttribute("type", stringFromLong(service.tkphoneservice_m));
  e->PutAttribute("category", stringFromLong(service.tkphoneservicecategory_m));
  return e;
}

}  // namespace

void CXMLEntPhoneService::BuildEnterpriseDefaultsFromRS(std::map<std::string, std::string>& pkids) {
  QTFTPDB_QUILLONSERVICE_LIST list;
  QTFTPDB_QUILLONSERVICE match;
  qtftpdb_get_quillonservice_table().build_custom_list(match, list, isEnterpriseService, nullptr,
                                                       QTFTPDB_CLEAR);
  // When no service qualifies, the method returns early and `pkids` is left exactly as passed in.
  if (list.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLEntPhoneService::BuildEnterpriseDefaultsFromRS(), *** no enterprise subscribed "
           "quillonservice Record Found ***");
    return;
  }
  std::vector<QTFTPDB_QUILLONSERVICE> services;
  for (const QTFTPDB_QUILLONSERVICE& row : list) {
    services.push_back(row);
  }
  // Services are ordered by ascending priority, then by name. For example, (1,"B"), (1,"A"),
  // (0,"C") are written in the order C, A, B.
  std::stable_sort(services.begin(), services.end(), [](const auto& a, const auto& b) {
    return a.priority_m != b.priority_m ? a.priority_m < b.priority_m : a.name_m < b.name_m;
  });
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
         "CXMLEntPhoneService::BuildEnterpriseDefaultsFromRS(), Found [%d] enterprise subscribed "
         "quillonservice Record",
         static_cast<int>(services.size()));
  // `pkids` ends up holding each listed service's pkid, mapped to an empty string; emplace keeps
  // the first entry of any repeated key.
  pkids.clear();
  for (const QTFTPDB_QUILLONSERVICE& service : services) {
    pkids.emplace(service.pkid_m, std::string());
    BuildServiceFromRecord(service);
  }
}

void CXMLEntPhoneService::BuildFromId(const std::string& deviceId) {
  std::string enterprise;
  // The enterprise fragment comes first and is pasted in even when the device has no subscriptions
  // of its own.
  CXMLStatic::XMLEntPhoneServiceCache.GetXML<CXMLEntPhoneService>(enterprise);
  NewChild()->PutXML(enterprise);
  QTFTPDB_QUILLONSUBSCRIBEDSERVICE_LIST list;
  // A failed lookup or a device without subscriptions leaves only the enterprise part.
  if (!qtftpdb_get_quillonsubscribedservice_table().build_list_given_fkdevice(
          deviceId, list, nullptr, nullptr, QTFTPDB_CLEAR) ||
      list.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLEntPhoneService::BuildFromId(%s), *** quillonsubscribedservice Records not Found "
           "***",
           deviceId.c_str());
    return;
  }
  std::vector<QTFTPDB_QUILLONSUBSCRIBEDSERVICE> subscriptions;
  for (const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& row : list) {
    subscriptions.push_back(row);
  }
  // Subscriptions are ordered by their display name; the stable sort keeps equal names in table
  // order.
  std::stable_sort(subscriptions.begin(), subscriptions.end(),
                   [](const auto& a, const auto& b) { return a.servicename_m < b.servicename_m; });
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "CXMLEntPhoneService::BuildFromId(%s)",
         deviceId.c_str());
  for (const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& subscription : subscriptions) {
    BuildServiceFromRecord(subscription);
  }
}

// Enterprise services write their URLs as stored, without the "+" encoding used for subscriptions,
// and add "secureURL" only when it is non-empty.
void CXMLEntPhoneService::BuildServiceFromRecord(const QTFTPDB_QUILLONSERVICE& tcsRow) {
  CXMLElement* e = newService(*this, tcsRow);
  e->PutChild("name", tcsRow.name_m);
  e->PutChild("url", tcsRow.urltemplate_m);
  if (!tcsRow.secureurltemplate_m.empty()) {
    e->PutChild("secureURL", tcsRow.secureurltemplate_m);
  }
  e->PutChild("vendor", tcsRow.vendor_m);
  e->PutChild("version", tcsRow.version_m);
}

void CXMLEntPhoneService::BuildServiceFromRecord(const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& tssRow) {
  QTFTPDB_QUILLONSERVICE service;
  // An enterprise subscription is already in the enterprise fragment.
  if (!qtftpdb_get_quillonservice_row_given_quillonservice_pkid(*tssRow.fkquillonservice_m,
                                                                service) ||
      service.enterprisesubscription_m || !service.enabled_m) {
    return;
  }
  CXMLElement* e = newService(*this, service);
  // "displayName" is the subscription's own name, while "name" is the service's name.
  e->PutChild("displayName", tssRow.servicename_m);
  e->PutChild("name", service.name_m);
  // Phones read "+" in these URLs as a blank: it travels as "%2B".
  e->PutChild("url", CXMLElement::encodeServUrl(tssRow.serviceurl_m));
  // "secureURL" is added only when the subscription has a non-empty secure URL, and it is encoded
  // the same way as "url".
  if (!tssRow.secureserviceurl_m.empty()) {
    e->PutChild("secureURL", CXMLElement::encodeServUrl(tssRow.secureserviceurl_m));
  }
  e->PutChild("vendor", service.vendor_m);
  e->PutChild("version", service.version_m);
}
