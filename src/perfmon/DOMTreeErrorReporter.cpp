// XML parse error reporting (see DOMTreeErrorReporter.h).
#include "perfmon/DOMTreeErrorReporter.h"

#include "perfmon/XercesString.h"

#include <iostream>
#include <string>

namespace perfmon {

// Warnings are dropped: they neither print nor set fSawErrors, so getSawErrors reports only errors
// and fatal errors.
void DOMTreeErrorReporter::warning(const xercesc::SAXParseException&) {}

// Sets the flag before printing, and the flag stays set until resetErrors, so every error of one
// parse is both printed and remembered.
void DOMTreeErrorReporter::report(const char* kind, const xercesc::SAXParseException& toCatch) {
  fSawErrors = true;
  std::cerr << kind << "\"" << transcode(toCatch.getSystemId()) << "\", line "
            << static_cast<unsigned long long>(toCatch.getLineNumber()) << ", column "
            << static_cast<unsigned long long>(toCatch.getColumnNumber())
            << "\n   Message: " << transcode(toCatch.getMessage()) << std::endl;
}

void DOMTreeErrorReporter::error(const xercesc::SAXParseException& toCatch) {
  report("Error at file ", toCatch);
}

void DOMTreeErrorReporter::fatalError(const xercesc::SAXParseException& toCatch) {
  report("Fatal Error at file ", toCatch);
}

void DOMTreeErrorReporter::resetErrors() { fSawErrors = false; }

}  // namespace perfmon
