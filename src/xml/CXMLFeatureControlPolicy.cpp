// The feature control policy document of one policy row.
#include "xml/CXMLFeatureControlPolicy.h"
#include "xml/RowDocuments.h"

#include <cstdio>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/CFCPDefault.h"
#include "xml/Tokenizer.h"

// Splits the clause on ';' and reads each entry as id:override with sscanf; e.g. "12:1;7:0;12:0"
// gives {12:1, 7:0}, because emplace keeps the first entry of an id.
std::map<int, int> CXMLFeatureControlPolicy::parseClause(const std::string& clause) {
  std::map<int, int> overrides;
  Tokenizer entries(clause);
  std::string entry;
  while (entries.next(";", entry)) {
    int feature = 0;
    int value = 0;
    // An unreadable entry such as "abc" counts as 0:0; "5" reads only the id and keeps value 0,
    // giving 5:0.
    if (std::sscanf(entry.c_str(), "%d:%d", &feature, &value) < 1) {
      feature = 0;
    }
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CFCPDefault::BuildFromDatabase, featureid=%d override=%d", feature, value);
    overrides.emplace(feature, value);
  }
  return overrides;
}

void CXMLFeatureControlPolicy::BuildFromRecord(const QTFTPDB_FEATURECONTROLPOLICY& fcpRow) {
  PutName("featurePolicy");
  PutAttribute("name", fcpRow.name_m);
  std::string stamp = CFCPDefault::latestVStamp();
  // The later of the defaults' stamp and the row's, by string comparison; an empty row stamp keeps
  // the defaults' one.
  if (!fcpRow.versionstamp_m.empty() && fcpRow.versionstamp_m > stamp) {
    stamp = fcpRow.versionstamp_m;
  }
  PutChild("versionStamp", stamp);
  const std::map<int, int> overrides = parseClause(fcpRow.clause_m);
  // For each feature, a clause override switches it on when nonzero and off when 0; features the
  // clause does not name keep their default.
  CFCPDefault::addFeatureDefs(*this, [&overrides](int feature, bool byDefault) {
    const auto it = overrides.find(feature);
    return it != overrides.end() ? it->second != 0 : byDefault;
  });
}

void CXMLFeatureControlPolicy::BuildFromId(const std::string& id) {
  BuildRowById(*this, id, qtftpdb_get_featurecontrolpolicy_row_given_featurecontrolpolicy_pkid,
               "CXMLFeatureControlPolicy");
}

bool CXMLFeatureControlPolicy::BuildFrom_ith_record(int idx, std::string& id) {
  return BuildIthRow<QTFTPDB_FEATURECONTROLPOLICY>(*this, qtftpdb_get_featurecontrolpolicy_table(),
                                                   idx, id, "CXMLFeatureControlPolicy",
                                                   SDI_LEVEL_SIGNIFICANT);
}
