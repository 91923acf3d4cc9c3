// The two button-template questions that the SIP and SCCP line walks share: how many line
// positions a template has, and which template a model and protocol get by default. Stateless:
// any thread (each lookup takes the tables' lock).
#pragma once

#include <string>

class CDeviceVersionRecords;

// The number of line positions of template `fkphonetemplatekey`: each line button, and, when
// the template's model and protocol support lines and `bIncConfigurableButtons`, each other
// button that is not fixed; -1 when the template or its buttons are missing.
int GetNumOfLines(const std::string& fkphonetemplatekey, bool bIncConfigurableButtons);
// The fkphonetemplate of the first defaults row of the model and protocol; "" when none.
std::string GetPhoneTemplate(const int& model, const int& protocol);
// Removes every occurrence of `eraseStr` (never empty) from `text`, occurrences that a removal
// joins included; returns `text`.
std::string& stripOffString(std::string& text, const std::string& eraseStr);
// The first word (at most 255 characters) of a module model's name and the decimal number after
// it; the number stays as given when none follows, the word when the name is empty.
void parseModuleModelName(const std::string& name, std::string& word, int& lines);

// The missed-call limit of a login whose template T differs from the phone's own template
// `ownTemplate` (K): none (false) when the phone supports expansion modules; otherwise true with
// `limit` = the line positions of K (configurable buttons counted only when K is of the phone's
// model), K taken from the defaults of `defaultModel`/`defaultProtocol` when empty. Traces name
// `builder` ("CXMLSIPLines", "CXMLSCCPLines").
bool missedCallLimit(const CDeviceVersionRecords& dRec, const char* builder, int defaultModel,
                     int defaultProtocol, std::string& ownTemplate, int& limit);
