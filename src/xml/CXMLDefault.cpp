// The default device configuration document.
#include "xml/CXMLDefault.h"

#include "generated/imdb/deviceautoreg.h"
#include "generated/imdb/globalsetting.h"
#include "generated/imdb/telvane.h"
#include "generated/imdb/telvanegroupmember.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ClusterSecurity.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/ParameterSource.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/CXMLDefaultsActivation.h"
#include "xml/CXMLDefaultsLoad.h"
#include "xml/CXMLStatic.h"
#include "xml/DirectQuery.h"
#include "xml/Global.h"
#include "xml/PhoneSections.h"

namespace {

// Global setting ids read by addProvisioningModes; only the first row of each is used.
constexpr int kSettingAdminProvisionMode = 45;
constexpr int kSettingSelfProvisioningSecureMode = 49;

// The voice publisher's name; empty when there is none.
std::string voicePublisherName() {
  QTFTPDB_PROCESSNODE match;
  QTFTPDB_PROCESSNODE_LIST nodes;
  // The match row is empty. findVoicePublisherNodeFunct alone decides which nodes are listed, and
  // the first listed node supplies the name.
  if (!qtftpdb_get_processnode_table().build_custom_list(match, nodes, findVoicePublisherNodeFunct,
                                                         nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "getVoicePublisherServer() QTFTPDB_PROCESSNODE_TABLE - returned no default value");
    return {};
  }
  const std::string name = nodes.begin()->name_m;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "getVoicePublisherServer() - Voice Publisher Server = (%s)", name.c_str());
  return name;
}

// Whether a member of the auto-registration group runs on a node and has auto-registration
// enabled on its first auto-registration row.
bool autoRegistrationEnabled() {
  QTFTPDB_TELVANEGROUPMEMBER_LIST members;
  Global::Get_telvanegroupmember_List_given_fktelvanegroup(
      Global::autoRegTelvaneGroupCache.GetPkid(), members);
  // Each member needs its server, that server's process node and at least one auto-registration
  // row. Any failed step moves on to the next member, and the first member that passes with enable
  // set returns true.
  for (const QTFTPDB_TELVANEGROUPMEMBER& member : members) {
    QTFTPDB_TELVANE server;
    QTFTPDB_PROCESSNODE node;
    QTFTPDB_DEVICEAUTOREG_LIST autoreg;
    if (qtftpdb_get_telvane_row_given_telvane_pkid(*member.fktelvane_m, server) &&
        qtftpdb_get_processnode_row_given_processnode_pkid(*server.fkprocessnode_m, node) &&
        qtftpdb_get_deviceautoreg_table().build_list_given_fktelvane(
            *member.fktelvane_m, autoreg, nullptr, nullptr, QTFTPDB_CLEAR) &&
        autoreg.begin()->enable_m) {
      return true;
    }
  }
  return false;
}

// The first global setting of `setting`; false when there is none.
bool globalSetting(int setting, std::string& value) {
  QTFTPDB_GLOBALSETTING_LIST rows;
  if (!qtftpdb_get_globalsetting_table().build_list_given_tkglobalsetting(setting, rows, nullptr,
                                                                          nullptr, QTFTPDB_CLEAR)) {
    return false;
  }
  value = rows.begin()->settingvalue_m;
  return true;
}

// A missing setting, or a value other than "0" or "1", keeps the defaults. Example: both settings
// at "0" give adminProvisionMode true and selfProvisioningSecureMode false, because the two
// settings read "0" with opposite meanings.
void addProvisioningModes(CXMLElement& doc) {
  std::string selfProvisioningSecureMode = "true";
  std::string adminProvisionMode = "false";
  std::string value;
  if (globalSetting(kSettingAdminProvisionMode, value)) {
    if (value == "0") {
      adminProvisionMode = "true";
    } else if (value == "1") {
      adminProvisionMode = "false";
    }
  }
  if (globalSetting(kSettingSelfProvisioningSecureMode, value)) {
    if (value == "0") {
      selfProvisioningSecureMode = "false";
    } else if (value == "1") {
      selfProvisioningSecureMode = "true";
    }
  }
  doc.PutChild("selfProvisioningSecureMode", selfProvisioningSecureMode);
  doc.PutChild("adminProvisionMode", adminProvisionMode);
}

// Traces the SQL text at significant level, then runs it through DirectQuery::forEachRow with no
// bound parameters and the given row callback.
void runQuery(const std::string& sql, const std::function<void(odbc::ResultSet&)>& row) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "SQL[%s]", sql.c_str());
  DirectQuery::forEachRow(sql, {}, row);
}

}  // namespace

const char* const CXMLDefault::kOnboardingQuery =
    "SELECT D.tkmodel, preferactcodeoverautoreg FROM defaults D JOIN productsupportsfeature P ON "
    "D.tkmodel = P.tkmodel AND tksupportsfeature = 174 WHERE D.tkDeviceProtocol = 11;";

// Sets quit on a node with node usage 0 and process node role 1, and selects that node.
bool findVoicePublisherNodeFunct(const QTFTPDB_PROCESSNODE& contRow, const QTFTPDB_PROCESSNODE&,
                                 bool& quit, void*) {
  if (contRow.tknodeusage_m == 0 && contRow.tkprocessnoderole_m == 1) {
    quit = true;
    return true;
  }
  return false;
}

bool getEnableAutoReg(const QTFTPDB_PROCESSCONFIG& contRow, const QTFTPDB_PROCESSCONFIG&,
                      bool& quit, void*) {
  // Matches the parameter name exactly, letter case included, and sets quit on that match.
  if (contRow.paramname_m == "EnableAutoRegistrationforFXSports") {
    quit = true;
    return true;
  }
  return false;
}

// Example: protocol 3 with model 7 excluded builds "select * from defaults where tkDeviceProtocol
// = '3'  AND (NOT(tkModel = 7)) UNION select * from defaults where tkModel NOT IN(select tkModel
// from defaults where tkDeviceProtocol = '3' OR tkModel = 7)". That is the protocol's rows without
// model 7, plus the rows of models that have no row for the protocol, still without model 7.
std::string CXMLDefault::loadQuery(long protocol) {
  // Every value is a number from the service's own tables, written in decimal.
  ConfigList notSupported;
  CProductSupportsFeature::GetNotSupportedModels(notSupported);
  ConfigList notInDefault;
  CProductSupportsFeature::GetNotSupportedXMLDefaultModels(notInDefault);
  std::string excluded = " ";
  std::string orModels;
  const auto exclude = [&](long model) {
    excluded += " AND (NOT(tkModel = " + stringFromLong(model) + "))";
    orModels += " OR tkModel = " + stringFromLong(model);
  };
  for (const FeatureConfigFiles& entry : notSupported) {
    // Entries of the not-supported list are excluded only when their config value is exactly "0".
    // Every model of the XML-default list is excluded whatever its value.
    if (entry.m_configVal == "0") {
      exclude(entry.m_model);
    }
  }
  for (const FeatureConfigFiles& entry : notInDefault) {
    exclude(entry.m_model);
  }
  const std::string p = stringFromLong(protocol);
  return "select * from defaults where tkDeviceProtocol = '" + p + "'" + excluded +
         " UNION select * from defaults where tkModel NOT IN(select tkModel from defaults where "
         "tkDeviceProtocol = '" +
         p + "'" + orModels + ")";
}

void CXMLDefault::build() {
  PutName("Default");
  PutChild("autoRegistrationName", "AUTO-REG");
  const std::string publisher = voicePublisherName();
  // Without a voice publisher, the activation URL is left out.
  if (!publisher.empty()) {
    PutChild("activationDomainURL", "https://" + publisher + ":8443/vxmact");
  }
  const char* state = autoRegistrationEnabled() ? "enabled" : "disabled";
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "Cluster security mode is %d, Auto registration is %s",
         clusterSecurity().clusterIsSecure() ? 1 : 0, state);
  PutChild("autoRegistration", state);
  addProvisioningModes(*this);
  CXMLEnterpriseParamsCache& params = CXMLStatic::XMLEnterpriseParamsCache;
  // Only the exact text "T" turns IPv6 mode on as 2; anything else, empty included, gives 0.
  PutChild("ipAddressMode", params.GetString("EnableIPV6") == "T" ? "2" : "0");
  PutChild("ipPreferenceModeControl", params.GetString("IPAddressingModePrefControl"));
  PutChild("ipMediaAddressFamilyPreference", params.GetString("IPAddressingModePrefMedia"));
  PhoneSections& sections = phoneSections();
  NewChild()->PutXML(sections.telvaneGroupXML(Global::autoRegTelvaneGroupCache.GetPkid()));
  // The TVS group is added only when getAllOffclusterVerRsp reports true.
  if (clusterMgrState().getAllOffclusterVerRsp()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Put TVS tag inside loop");
    NewChild()->PutXML(sections.tvsGroupXML(Global::autoRegTVSGroupCache.GetPkid()));
  }
  // One load element is written for each default row, built from its model and load information,
  // in the order the rows come back.
  runQuery(loadQuery(AutoRegPhoneProtocol.load()), [this](odbc::ResultSet& rs) {
    CXMLDefaultsLoad load;
    load.BuildFromId(rs.getInt("tkModel"), rs.getString("LoadInformation"));
    PutChild(load);
  });
  runQuery(kOnboardingQuery, [this](odbc::ResultSet& rs) {
    CXMLDefaultsActivation activation;
    // Any non-zero preferActcodeOverAutoreg counts as true.
    activation.BuildFromId(rs.getInt("tkModel"), rs.getInt("preferActcodeOverAutoreg") != 0);
    PutChild(activation);
  });
}

// SQL errors are traced and rethrown to the caller. Any other exception is traced and swallowed,
// which leaves the element as far as build got.
void CXMLDefault::BuildFromDatabase() {
  try {
    build();
  } catch (const odbc::SQLException& e) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Error SqlException [%s]", e.getMessage().c_str());
    throw;
  } catch (...) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Unknown Exception ");
  }
}
