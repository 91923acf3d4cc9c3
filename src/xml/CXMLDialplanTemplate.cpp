// The dial plan document.
#include "xml/CXMLDialplanTemplate.h"

#include <strings.h>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/Global.h"
#include "xml/RowDocuments.h"

namespace {

// BuildFrom_ith_record builds only dial-rules rows with this dial pattern.
constexpr int kDialPatternDialPlan = 2;
// A pattern of this type gets the fixed off-hook Timeout and Rewrite attributes instead of its own
// time-out and user.
constexpr int kPatternOffHook = 2;
// These are the dial parameter codes that takeParameter reads; any other code is traced and
// ignored.
constexpr int kParamMatch = 1;
constexpr int kParamLine = 9;
constexpr int kParamTimeout = 10;
constexpr int kParamUser = 11;

// The off-hook rewrite of a pattern of type 2; made once for the process.
const std::string& offHookRewrite() {
  // The string is built on the first call and shared by every later call.
  static const std::string rewrite = "x-norva-serviceuri-offhook";
  return rewrite;
}

// Holds the attribute values gathered from one pattern's parameter rows.
struct PatternValues {
  std::string match;
  std::string line;
  std::string timeout;
  std::string user;
};

// Match pieces are joined in row order, so rows "9" then "1XXX" give "91XXX". Line and time-out
// keep their first value and trace later ones. A user value is kept only when it is non-empty, is
// the first one, and equals IP or Phone ignoring case.
void takeParameter(const QTFTPDB_PATTERNPARAMETERMAP& param, PatternValues& values) {
  const std::string& value = param.value_m;
  switch (param.tkdialparameter_m) {
    case kParamMatch:
      values.match += value;
      break;
    case kParamLine:
      if (values.line.empty()) {
        values.line = value;
      } else {
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "Duplicate Button Entry, Button[%s] Ignored",
               value.c_str());
      }
      break;
    case kParamTimeout:
      if (values.timeout.empty()) {
        values.timeout = value;
      } else {
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
               "Duplicate Timeout Entry, Timeout[%s] Ignored", value.c_str());
      }
      break;
    case kParamUser:
      if (value.empty()) {
        break;
      }
      if (!values.user.empty()) {
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "Duplicate User Entry, User[%s] Ignored",
               value.c_str());
      } else if (::strcasecmp(value.c_str(), "IP") != 0 &&
                 ::strcasecmp(value.c_str(), "Phone") != 0) {
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Invalid DIAL_PATTERN_USER Value[%s]",
               value.c_str());
      } else {
        values.user = value;
      }
      break;
    default:
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Invalid Param[%d]", param.tkdialparameter_m);
      break;
  }
}

// Each pattern becomes one TEMPLATE child whose MATCH attribute is always written, even when
// empty, and Line is added when given. Off-hook patterns then get Timeout 0 and the rewrite and
// return, so a stored time-out or user on such a pattern is never written.
void addTemplate(CXMLElement& plan, const QTFTPDB_DIALRULESPATTERNMAP& pattern) {
  PatternValues values;
  QTFTPDB_PATTERNPARAMETERMAP_LIST params;
  Global::Get_patternparametermap_List_given_fkdialrulespatternmap(pattern.pkid_m, params);
  for (const QTFTPDB_PATTERNPARAMETERMAP& param : params) {
    takeParameter(param, values);
  }
  CXMLElement* line = plan.NewChild();
  line->PutName("TEMPLATE");
  line->PutAttribute("MATCH", values.match);
  if (!values.line.empty()) {
    line->PutAttribute("Line", values.line);
  }
  if (pattern.tkpattern_m == kPatternOffHook) {
    line->PutAttribute("Timeout", "0");
    line->PutAttribute("Rewrite", offHookRewrite());
    return;
  }
  if (!values.timeout.empty()) {
    line->PutAttribute("Timeout", values.timeout);
  }
  if (!values.user.empty()) {
    line->PutAttribute("User", values.user);
  }
}

}  // namespace

// versionStamp is written before the patterns, so a rules row whose pattern lookup fails yields a
// document holding only the stamp.
void CXMLDialplanTemplate::BuildFromRecord(const QTFTPDB_DIALRULES& drRow) {
  PutName("DIALTEMPLATE");
  PutChild("versionStamp", drRow.versionstamp_m);
  QTFTPDB_DIALRULESPATTERNMAP_LIST patterns;
  if (!Global::Get_dialrulespatternmap_List_given_fkdialrules(drRow.pkid_m, patterns)) {
    return;
  }
  for (const QTFTPDB_DIALRULESPATTERNMAP& pattern : patterns) {
    addTemplate(*this, pattern);
  }
}

void CXMLDialplanTemplate::BuildFromId(const std::string& id) {
  BuildRowById(*this, id, qtftpdb_get_dialrules_row_given_dialrules_pkid, "CXMLDialplanTemplate");
}

bool CXMLDialplanTemplate::BuildFrom_ith_record(int idx, std::string& id) {
  QTFTPDB_DIALRULES row;
  if (!qtftpdb_get_dialrules_table().find_ith_record(idx, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "*** CXMLDialplanTemplate::BuildFrom_ith_record(%d) Not Found ***", idx);
    return false;
  }
  // A row with another dial pattern still returns true, with id cleared, so a caller walking the
  // table can skip it and move on.
  if (row.tkdialpattern_m != kDialPatternDialPlan) {
    id.clear();
    return true;
  }
  id = row.pkid_m;
  BuildFromRecord(row);
  return true;
}
