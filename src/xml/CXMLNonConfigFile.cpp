// The application and directory-lookup dial rules documents.
#include "xml/CXMLNonConfigFile.h"

#include "servicecore/ServiceUtilities.h"
#include "xml/SortRows.h"

namespace {

// Rule type values kept in tkapplicationdialrule. Each selects the rows for one of the two
// documents.
constexpr int kApplicationDialRule = 1;
constexpr int kDirLookupDialRule = 2;

// The match callback's form over a row filter: the filter decides, the match row is unused.
struct RuleFilter {
  // The row filter, carried to byFilter through the scan's app_object pointer.
  QTFTPDB_APPLICATIONDIALRULE_TABLE::FilterFunc filter;
};
// Adapts a row filter to build_custom_list's match callback form. It passes the quit flag through
// and gives the filter a null app object.
bool byFilter(const QTFTPDB_APPLICATIONDIALRULE& row, const QTFTPDB_APPLICATIONDIALRULE&,
              bool& quit, void* app_object) {
  return static_cast<RuleFilter*>(app_object)->filter(row, quit, nullptr);
}

}  // namespace

bool appDialRuleServiceFunc(const QTFTPDB_APPLICATIONDIALRULE& row, bool&, void*) {
  return row.tkapplicationdialrule_m == kApplicationDialRule;
}

bool dirLookupDialRuleServiceFunc(const QTFTPDB_APPLICATIONDIALRULE& row, bool&, void*) {
  return row.tkapplicationdialrule_m == kDirLookupDialRule;
}

bool applicationDialRuleCompFunc(const QTFTPDB_APPLICATIONDIALRULE& a,
                                 const QTFTPDB_APPLICATIONDIALRULE& b) {
  // Rules are written lowest priority value first.
  return a.priority_m < b.priority_m;
}

// Text fields are escaped and numbers are not. Begins-with "9", 7 digits, 1 removed and an empty
// prefix give `<DialRule BeginsWith= "9" NumDigits="7" DigitsToRemove="1" PrefixWith=""/>`
// followed by a newline.
std::string CXMLNonConfigFile::dialRuleLine(const QTFTPDB_APPLICATIONDIALRULE& row) {
  return "<DialRule BeginsWith= \"" + xmlEscape(row.numbeginwith_m) + "\" NumDigits=\"" +
         stringFromLong(row.numofdigits_m) + "\" DigitsToRemove=\"" +
         stringFromLong(row.digitsremoved_m) + "\" PrefixWith=\"" + xmlEscape(row.prefix_m) +
         "\"/>\n";
}

void CXMLNonConfigFile::buildRules(QTFTPDB_APPLICATIONDIALRULE_TABLE::FilterFunc filter) {
  // The name is set first, so a scan finding no rule still yields an empty DialRules element.
  PutName("DialRules");
  QTFTPDB_APPLICATIONDIALRULE match;
  QTFTPDB_APPLICATIONDIALRULE_LIST list;
  // `context` lives on the stack, and its address is valid only for the duration of the scan
  // below.
  RuleFilter context{filter};
  if (!qtftpdb_get_applicationdialrule_table().build_custom_list(match, list, byFilter, &context,
                                                                 QTFTPDB_CLEAR)) {
    return;
  }
  sortRows(list, applicationDialRuleCompFunc);
  for (const QTFTPDB_APPLICATIONDIALRULE& rule : list) {
    // Each rule becomes its own child holding the raw line.
    NewChild()->PutXML(dialRuleLine(rule));
  }
}

void CXMLNonConfigFile::BuildAppDialRuleFile() { buildRules(appDialRuleServiceFunc); }

void CXMLNonConfigFile::BuildDirLookupDialRulesFile() { buildRules(dirLookupDialRuleServiceFunc); }
