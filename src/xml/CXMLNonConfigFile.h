// The application dial rules ("AppDialRules.xml") and directory-lookup dial rules
// ("DirLookupDialRules.xml") documents: one DialRule line per rule of the type, by priority.
// Built on the configuration thread and, for single files, on request threads.
#pragma once

#include "generated/imdb/applicationdialrule.h"
#include "xml/CXMLElement.h"

class CXMLNonConfigFile : public CXMLElement {
 public:
  void BuildAppDialRuleFile();
  void BuildDirLookupDialRulesFile();

  // One DialRule line (ended by a line feed alone, as the clients read it); the texts of the
  // rule are escaped, so a rule's text cannot add markup.
  static std::string dialRuleLine(const QTFTPDB_APPLICATIONDIALRULE& row);

 private:
  void buildRules(QTFTPDB_APPLICATIONDIALRULE_TABLE::FilterFunc filter);
};

// Scan filters of the two rule types and the priority order (ascending, signed).
bool appDialRuleServiceFunc(const QTFTPDB_APPLICATIONDIALRULE& row, bool& quit, void* app_object);
bool dirLookupDialRuleServiceFunc(const QTFTPDB_APPLICATIONDIALRULE& row, bool& quit,
                                  void* app_object);
bool applicationDialRuleCompFunc(const QTFTPDB_APPLICATIONDIALRULE& a,
                                 const QTFTPDB_APPLICATIONDIALRULE& b);
