// The MLPP values of a phone: the most specific of the device (or login), the common device
// configuration and the cluster parameters.
#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/device.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/mlppdomain.h"
#include "generated/imdb/typepreemption.h"
#include "generated/imdb/typestatus.h"
#include "phonexml/CXMLIPPhone.h"
#include "phonexml/PhoneBuild.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"

namespace {

// Compared as a string to tell whether a domain lookup found anything.
constexpr const char* kNoDomain = "-1";
// Level value meaning "not set at this level"; levelName skips it and falls to the next level.
constexpr int kNotSet = 2;

// The id of MLPP domain `pkid`, or `fallback` when it does not exist.
std::string domainId(const std::string& pkid, const std::string& fallback) {
  QTFTPDB_MLPPDOMAIN row;
  return qtftpdb_get_mlppdomain_row_given_mlppdomain_pkid(pkid, row) ? row.id_m : fallback;
}

// The name of the enumeration row of the first level that sets the value, else the parameter.
template <class Row>
std::string levelName(int own, int common, bool (*get)(const int&, Row&), const char* param) {
  Row row;
  // Example: own 2 and common 1 with a matching enumeration row give that row's name; both 2 give
  // the parameter text. A value whose enumeration lookup fails also falls through.
  if (own != kNotSet && get(own, row)) {
    return row.name_m;
  }
  if (common != kNotSet && get(common, row)) {
    return row.name_m;
  }
  return paramText(param);
}

}  // namespace

void CXMLIPPhone::GetMLPPValues(const std::string& devid, bool bEMNotLoggedin,
                                const std::string& cpid) {
  const std::string scopeName = "CXMLDevicePool::GetMLPPValues(" + devid + ")";
  SDIScope scope(scopeName.c_str(), SDI_TFTP_BUILD);
  // D holds the device or login row's domain id and C the common configuration's; S and P, CS and
  // CP hold the indication-status and preemption levels of those two rows.
  std::string D = kNoDomain;
  std::string C = kNoDomain;
  int S = kNotSet;
  int P = kNotSet;
  int CS = kNotSet;
  int CP = kNotSet;

  if (bEMNotLoggedin) {
    QTFTPDB_DEVICE device;
    if (qtftpdb_get_device_row_given_device_pkid(devid, device)) {
      D = domainId(*device.fkmlppdomain_m, D);
    } else {
      device = QTFTPDB_DEVICE();
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "*** Device Id Not Found ***");
    }
    // When the row lookup failed, S and P come from the reset default row.
    S = device.tkstatus_mlppindicationstatus_m;
    P = device.tkpreemption_m;
  } else {
    QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
    if (qtftpdb_get_extensionmobilitydynamic_row_given_extensionmobilitydynamic_pkid(devid,
                                                                                     login)) {
      D = domainId(*login.fkmlppdomain_m, D);
    } else {
      login = QTFTPDB_EXTENSIONMOBILITYDYNAMIC();
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "*** Extension Mobility Row Not Found ***");
    }
    S = login.tkstatus_mlppindicationstatus_m;
    P = login.tkpreemption_m;
  }
  // The own domain takes precedence over every other level.
  if (D != kNoDomain) {
    PutChild("mlppDomainId", D);
  }

  // With no common configuration key and no own domain, the cluster parameter's domain is looked
  // up and written.
  if (cpid.empty() && D == kNoDomain) {
    D = domainId(paramText("MLPPDomainIdentifier"), D);
    PutChild("mlppDomainId", D);
  } else {
    QTFTPDB_COMMONDEVICECONFIG common;
    // When the common row is missing nothing is added for the domain here and CS and CP keep
    // kNotSet, so the parameters decide those two values.
    if (qtftpdb_get_commondeviceconfig_row_given_commondeviceconfig_pkid(cpid, common)) {
      C = domainId(*common.fkmlppdomain_m, C);
      // The common row's domain falls back to the cluster parameter's domain; C is written only
      // when the own level gave none.
      if (C == kNoDomain) {
        C = domainId(paramText("MLPPDomainIdentifier"), C);
      }
      if (D == kNoDomain) {
        PutChild("mlppDomainId", C);
      }
      CS = common.tkstatus_mlppindicationstatus_m;
      CP = common.tkpreemption_m;
    }
  }
  PutChild("mlppIndicationStatus",
           levelName<QTFTPDB_TYPESTATUS>(S, CS, qtftpdb_get_typestatus_row_given_typestatus_enum,
                                         "MLPPIndicationStatus"));
  PutChild("preemption", levelName<QTFTPDB_TYPEPREEMPTION>(
                             P, CP, qtftpdb_get_typepreemption_row_given_typepreemption_enum,
                             "MLPPPreemptionSetting"));
  // Only the exact text "T" gives "true".
  PutChild("executiveOverridePreemptable",
           paramText("ExecutiveOverrideCallPreemptable") == "T" ? "true" : "false");
}
