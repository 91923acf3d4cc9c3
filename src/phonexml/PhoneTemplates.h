// The two button-template questions that the SIP and SCCP line walks share: how many line
// positions a template has, and which template a model and protocol get by default. Stateless:
// any thread (each lookup takes the tables' lock).
#pragma once

#include <string>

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
