// The service profile and soft-client documents.
#include "xml/CXMLServiceProfile.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

#include <vector>

#include "generated/imdb/enterprisephoneconfigxml.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/typecertificateverificationlevel.h"
#include "generated/imdb/typeconnectprotocol.h"
#include "generated/imdb/typeucproduct.h"
#include "generated/imdb/ucservicexml.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/PhoneSections.h"
#include "xml/RowDocuments.h"

namespace {

// The service type that has no child of its own in the profile document.
constexpr int kServiceTypeLeftOut = 43;
// Work buffer of the re-entrant host lookups.
constexpr std::size_t kResolverBuffer = 1024;

// `xml` as ready text, ended by a line feed when it is not empty and has none.
void putStoredXml(CXMLElement& parent, std::string xml) {
  // The line feed lets each stored fragment end its own line in the written text; an empty text
  // still adds a child, with nothing in it.
  if (!xml.empty() && xml.back() != '\n') {
    xml += '\n';
  }
  parent.NewChild()->PutXML(xml);
}

// A failed lookup returns a default-constructed row instead of a partly filled one, so an empty or
// unknown pkid still yields a server element, built from that default row.
QTFTPDB_UCSERVICE serviceRow(const std::string& pkid) {
  QTFTPDB_UCSERVICE row;
  if (!qtftpdb_get_ucservice_row_given_ucservice_pkid(pkid, row)) {
    return QTFTPDB_UCSERVICE();
  }
  return row;
}

// The name of an enum value from a type table, through the given lookup function; the empty text
// when it finds no row.
template <class Row>
std::string nameOf(bool (*lookup)(const int&, Row&), int value) {
  Row row;
  return lookup(value, row) ? row.name_m : std::string();
}

// The first IPv4 address of `host`, in dotted decimal; empty when it does not resolve.
std::string firstIPv4(const std::string& host) {
  hostent entry{};
  hostent* result = nullptr;
  std::vector<char> buffer(kResolverBuffer);
  int error = 0;
  // A nonzero return, a missing result, a non-IPv4 answer or an empty address list all count as
  // not resolving; the answer's data lives in the 1024-byte buffer.
  if (gethostbyname_r(host.c_str(), &entry, buffer.data(), buffer.size(), &result, &error) != 0 ||
      result == nullptr || result->h_addrtype != AF_INET || result->h_addr_list[0] == nullptr) {
    return {};
  }
  const auto* a = reinterpret_cast<const unsigned char*>(result->h_addr_list[0]);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return text;
}

// The official name and aliases of `address`; empty when the reverse lookup fails.
std::vector<std::string> reverseNames(const std::string& address) {
  in_addr addr{};
  // Only dotted-decimal IPv4 text is accepted; anything else gives no names without a lookup.
  if (inet_pton(AF_INET, address.c_str(), &addr) != 1) {
    return {};
  }
  hostent entry{};
  hostent* result = nullptr;
  std::vector<char> buffer(kResolverBuffer);
  int error = 0;
  if (gethostbyaddr_r(&addr, sizeof addr, AF_INET, &entry, buffer.data(), buffer.size(), &result,
                      &error) != 0 ||
      result == nullptr) {
    return {};
  }
  std::vector<std::string> names;
  if (result->h_name != nullptr) {
    names.emplace_back(result->h_name);
  }
  // h_aliases is a null-terminated array; the list holds the official name first, then each alias
  // in order.
  for (char** alias = result->h_aliases; alias != nullptr && *alias != nullptr; ++alias) {
    names.emplace_back(*alias);
  }
  return names;
}

}  // namespace

bool fetchAgentUUIDgivenProcessnodeName(const std::string& name, std::string& agentuuid) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "fetchAgentUUIDgivenProcessnodeName: Look for agentuuid in processnode table for CTI "
         "server %s",
         name.c_str());
  QTFTPDB_PROCESSNODE_LIST nodes;
  // When several nodes match, the first in the list supplies the agent identifier; agentuuid is
  // left untouched when none match.
  if (!qtftpdb_get_processnode_table().build_list_given_name(name, nodes, nullptr, nullptr,
                                                             QTFTPDB_CLEAR)) {
    return false;
  }
  agentuuid = nodes.begin()->agentuuid_m;
  return true;
}

void GetCtiNodeAgentuuidFromProcessNodeTbl(const std::string& hostNameOrIP,
                                           std::string& nodeAgentUuid) {
  const std::string address = firstIPv4(hostNameOrIP);
  // A name that does not resolve ends the search at once, so even the given text is never tried as
  // a node name.
  if (address.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "GetCtiNodeAgentuuidFromProcessNodeTbl: Could not resolve %s", hostNameOrIP.c_str());
    return;
  }
  // Candidates are tried in this order and the first that names a process node wins: for "cti1"
  // they are "cti1", its dotted address, then every reverse name.
  std::vector<std::string> candidates{hostNameOrIP, address};
  for (std::string& name : reverseNames(address)) {
    candidates.push_back(std::move(name));
  }
  for (const std::string& name : candidates) {
    if (fetchAgentUUIDgivenProcessnodeName(name, nodeAgentUuid)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "GetCtiNodeAgentuuidFromProcessNodeTbl: Found agentuuid = %s for name=%s",
             nodeAgentUuid.c_str(), name.c_str());
      return;
    }
  }
}

bool match_headsetUserId(const QTFTPDB_HEADSETENDUSERCONFIG& table_row,
                         const QTFTPDB_HEADSETENDUSERCONFIG& match_row, bool& quit, void*) {
  // The result and quit are the same value: the scan stops on the first row whose userid equals
  // the asked-for one exactly.
  quit = table_row.userid_m == match_row.userid_m;
  return quit;
}

bool match_UserId(const QTFTPDB_ENDUSER& table_row, const QTFTPDB_ENDUSER& match_row, bool& quit,
                  void*) {
  // User ids here compare without regard to case, unlike the headset filter above.
  quit = ::strcasecmp(table_row.userid_m.c_str(), match_row.userid_m.c_str()) == 0;
  return quit;
}

bool match_standardHeadsetTemplate(const QTFTPDB_HEADSETTEMPLATE& table_row,
                                   const QTFTPDB_HEADSETTEMPLATE&, bool& quit, void*) {
  // The match row is ignored; the first template flagged standard is accepted and ends the scan.
  quit = table_row.isstandard_m;
  return quit;
}

bool match_defaultUserfkProfile(const QTFTPDB_DEFAULTUCUSERPROFILE& table_row,
                                const QTFTPDB_DEFAULTUCUSERPROFILE&, bool& quit, void*) {
  // Accepts, and stops at, the first row whose fkucuserprofile text is not empty; the field is
  // dereferenced, so it must point at a string.
  quit = !table_row.fkucuserprofile_m->empty();
  return quit;
}

void CXMLServiceProfile::BuildUCServiceTags(const QTFTPDB_UCSERVICE& ucsRow, CXMLElement& ele) {
  const std::string product =
      nameOf(qtftpdb_get_typeucproduct_row_given_typeucproduct_enum, ucsRow.tkucproduct_m);
  ele.PutChild("ProductType", product);
  ele.PutChild("Address", ucsRow.hostnameorip_m);
  // Port 0 is written as an empty Port element rather than "0".
  ele.PutChild("Port", ucsRow.port_m != 0 ? stringFromLong(ucsRow.port_m) : std::string());
  // Only a product named exactly "CTI" gets an AgentUUID child, which is empty when no process
  // node matches the server.
  if (product == "CTI") {
    std::string agent;
    GetCtiNodeAgentuuidFromProcessNodeTbl(ucsRow.hostnameorip_m, agent);
    ele.PutChild("AgentUUID", agent);
  }
  ele.PutChild("Protocol",
               nameOf(qtftpdb_get_typeconnectprotocol_row_given_typeconnectprotocol_enum,
                      ucsRow.tkconnectprotocol_m));
  QTFTPDB_UCSERVICEXML_LIST xmls;
  qtftpdb_get_ucservicexml_table().build_list_given_fkucservice(ucsRow.pkid_m, xmls, nullptr,
                                                                nullptr, QTFTPDB_CLEAR);
  // Every stored XML row of the service is added in list order, after the Protocol child.
  for (const QTFTPDB_UCSERVICEXML& xml : xmls) {
    putStoredXml(ele, *xml.xml_m);
  }
}

void CXMLServiceProfile::BuildFromServiceProfileDetailXML(
    const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow, CXMLElement& ele) {
  QTFTPDB_UCSERVICEPROFILEDETAILXML_LIST xmls;
  if (!qtftpdb_get_ucserviceprofiledetailxml_table().build_list_given_fkucserviceprofiledetail(
          spdRow.pkid_m, xmls, nullptr, nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLServiceProfile::BUILDfromServiceProfileDetailXML returned no value");
    return;
  }
  for (const QTFTPDB_UCSERVICEPROFILEDETAILXML& xml : xmls) {
    putStoredXml(ele, *xml.xml_m);
  }
}

void CXMLServiceProfile::BuildServiceProfileTags(const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow,
                                                 CXMLElement& ele,
                                                 const QTFTPDB_TYPEUCSERVICE& tucsRow) {
  // The detail's three service slots map to fixed tags in this order; every slot gets an element,
  // so an unset slot yields a server built from a default row.
  const std::pair<const char*, const std::string*> servers[] = {
      {"Primary", spdRow.fkucservice_1_m},
      {"Backup1", spdRow.fkucservice_2_m},
      {"Backup2", spdRow.fkucservice_3_m},
  };
  for (const auto& [name, pkid] : servers) {
    CXMLElement* server = ele.NewChild();
    server->PutName(name);
    BuildUCServiceTags(serviceRow(*pkid), *server);
  }
  // The level appears only when the service type asks for it, after the three servers and before
  // the detail's stored XML.
  if (tucsRow.showcertificateverificationlevel_m) {
    ele.PutChild(
        "CertificateVerificationLevel",
        nameOf(
            qtftpdb_get_typecertificateverificationlevel_row_given_typecertificateverificationlevel_enum,
            spdRow.tkcertificateverificationlevel_m));
  }
  BuildFromServiceProfileDetailXML(spdRow, ele);
}

void CXMLServiceProfile::BuildFromServiceProfileList(
    const QTFTPDB_UCSERVICEPROFILEDETAIL_LIST& spdList, QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow,
    const QTFTPDB_TYPEUCSERVICE& tucsRow) {
  // Reset first, so that when no detail has this service type the caller gets an empty row; only
  // the first matching detail is used.
  spdRow = QTFTPDB_UCSERVICEPROFILEDETAIL();
  for (const QTFTPDB_UCSERVICEPROFILEDETAIL& detail : spdList) {
    if (detail.tkucservice_m == tucsRow.enum_m) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "pkid for %s profile is (%s)",
             tucsRow.tagname_m.c_str(), detail.pkid_m.c_str());
      spdRow = detail;
      return;
    }
  }
}

void CXMLServiceProfile::BuildUCService(const QTFTPDB_UCSERVICEPROFILEDETAIL_LIST& spdList,
                                        QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow,
                                        const QTFTPDB_TYPEUCSERVICE& tucsRow) {
  // The type's element is added even when the profile has no detail of that type.
  CXMLElement* service = NewChild();
  service->PutName(tucsRow.tagname_m);
  BuildFromServiceProfileList(spdList, spdRow, tucsRow);
  BuildServiceProfileTags(spdRow, *service, tucsRow);
}

void CXMLServiceProfile::BuildFromRecord(const QTFTPDB_UCSERVICEPROFILE& uspRow) {
  PutName("serviceProfile");
  PutChild("versionStamp", uspRow.versionstamp_m);
  PhoneSections& sections = phoneSections();
  std::string portal;
  if (sections.portalDefaultServer(portal)) {
    PutChild("portalDefaultServer", portal);
  }
  QTFTPDB_UCSERVICEPROFILEDETAIL_LIST details;
  // Finding no details is only traced: the type loop still writes one child per type, each from an
  // empty detail.
  if (!qtftpdb_get_ucserviceprofiledetail_table().build_list_given_fkucserviceprofile(
          uspRow.pkid_m, details, nullptr, nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLServiceProfile::BuildFromRecord(%s)  No Records associated with the ServiceProfile",
           uspRow.pkid_m.c_str());
  }
  QTFTPDB_TYPEUCSERVICE_TABLE& types = qtftpdb_get_typeucservice_table();
  const int count = types.size();
  for (int i = 1; i <= count; ++i) {
    QTFTPDB_TYPEUCSERVICE type;
    // The type table is walked from index 1; a row that cannot be read, or the type
    // kServiceTypeLeftOut, is skipped, so the children follow the table's walk order.
    if (!types.find_ith_record(i, type) || type.enum_m == kServiceTypeLeftOut) {
      continue;
    }
    QTFTPDB_UCSERVICEPROFILEDETAIL detail;
    BuildUCService(details, detail, type);
  }
  // Only the default profile carries the enterprise configuration.
  if (!uspRow.isdefault_m) {
    return;
  }
  std::string config;
  QTFTPDB_ENTERPRISEPHONECONFIGXML first;
  // Only the first row of the enterprise table is used; an empty table leaves config empty, and an
  // empty enterpriseConfig element is still written.
  if (qtftpdb_get_enterprisephoneconfigxml_table().find_ith_record(1, first)) {
    config = *first.xml_m;
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "EnterprisePhoneConfigXML table is empty");
  }
  // The client needs these passwords in clear (the file format asks for it); they stay out of
  // every trace.
  sections.decryptCredentialsAndReplace(config, "<password>", "</password>");
  CXMLElement* enterprise = NewChild();
  enterprise->PutName("enterpriseConfig");
  // Unlike putStoredXml, no line feed is appended to this text.
  enterprise->NewChild()->PutXML(config);
}

void CXMLServiceProfile::BuildFromId(const std::string& id) {
  BuildRowById(*this, id, qtftpdb_get_ucserviceprofile_row_given_ucserviceprofile_pkid,
               "CXMLServiceProfile");
}

bool CXMLServiceProfile::BuildFrom_ith_record(int idx, std::string& id) {
  return BuildIthRow<QTFTPDB_UCSERVICEPROFILE>(*this, qtftpdb_get_ucserviceprofile_table(), idx, id,
                                               "CXMLServiceProfile", SDI_LEVEL_SIGNIFICANT);
}

void CXMLServiceProfile::BuildFromParlexXMLtags(const std::string& xml, CXMLElement& ele) {
  putStoredXml(ele, xml);
}

void CXMLServiceProfile::BuildParlexConfigXML(const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow) {
  PutName("Config");
  // The same three slots as the profile's servers, under other tags; every part gets an element,
  // left empty when its pkid is empty or the service has no stored XML.
  const std::pair<const char*, const std::string*> parts[] = {
      {"Common", spdRow.fkucservice_1_m},
      {"Desktop", spdRow.fkucservice_2_m},
      {"Mobile", spdRow.fkucservice_3_m},
  };
  for (const auto& [name, pkid] : parts) {
    CXMLElement* part = NewChild();
    part->PutName(name);
    QTFTPDB_UCSERVICEXML_LIST xmls;
    if (!pkid->empty() && qtftpdb_get_ucservicexml_table().build_list_given_fkucservice(
                              *pkid, xmls, nullptr, nullptr, QTFTPDB_CLEAR)) {
      // Only the first stored XML row of the service is used, whereas the profile document adds
      // them all.
      BuildFromParlexXMLtags(*xmls.begin()->xml_m, *part);
    }
  }
}
