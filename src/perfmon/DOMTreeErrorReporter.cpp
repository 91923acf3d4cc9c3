// XML parse error reporting (see DOMTreeErrorReporter.h).
#include "perfmon/DOMTreeErrorReporter.h"

#include <xercesc/util/XMLString.hpp>

#include <iostream>
#include <string>

namespace perfmon {

namespace {

std::string narrow(const XMLCh* text) {
  if (text == nullptr) {
    return {};
  }
  char* bytes = xercesc::XMLString::transcode(text);
  std::string out = bytes != nullptr ? bytes : "";
  xercesc::XMLString::release(&bytes);
  return out;
}

}  // namespace

void DOMTreeErrorReporter::warning(const xercesc::SAXParseException&) {}

void DOMTreeErrorReporter::report(const char* kind, const xercesc::SAXParseException& toCatch) {
  fSawErrors = true;
  std::cerr << kind << "\"" << narrow(toCatch.getSystemId()) << "\", line "
            << static_cast<unsigned long long>(toCatch.getLineNumber()) << ", column "
            << static_cast<unsigned long long>(toCatch.getColumnNumber())
            << "\n   Message: " << narrow(toCatch.getMessage()) << std::endl;
}

void DOMTreeErrorReporter::error(const xercesc::SAXParseException& toCatch) {
  report("Error at file ", toCatch);
}

void DOMTreeErrorReporter::fatalError(const xercesc::SAXParseException& toCatch) {
  report("Fatal Error at file ", toCatch);
}

void DOMTreeErrorReporter::resetErrors() { fSawErrors = false; }

}  // namespace perfmon
