// The feature control policy document ("FP<pkid>.xml") of one policy row: every feature of the
// feature list, switched on or off by the policy's clause or else by its default. Built on the
// configuration thread and, for single files, on request threads.
#pragma once

#include <map>
#include <string>

#include "generated/imdb/featurecontrolpolicy.h"
#include "xml/CXMLElement.h"

class CXMLFeatureControlPolicy : public CXMLElement {
 public:
  void BuildFromRecord(const QTFTPDB_FEATURECONTROLPOLICY& fcpRow);
  // Not found: traced, the element stays empty.
  void BuildFromId(const std::string& id);
  // The idx-th policy row (1-based walk); `id` becomes its pkid. Not found: traced, false.
  bool BuildFrom_ith_record(int idx, std::string& id);

  // Feature id to override of a clause "id:override;..." (the first entry of an id wins; an
  // entry that does not read counts as 0:0).
  static std::map<int, int> parseClause(const std::string& clause);
};
