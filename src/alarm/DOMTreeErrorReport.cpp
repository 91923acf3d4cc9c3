// Parse-error texts of the catalog parser.
// Written to standard error while a catalog is bound, under the alarm mutex.
#include "alarm/DOMTreeErrorReport.h"

#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/TransService.hpp>

#include <iostream>
#include <string>

namespace {

// A null text becomes an empty string; otherwise Xerces transcodes the text to UTF-8, and the
// bytes are copied into the returned string before the transcoder goes out of scope.
std::string utf8(const XMLCh* text) {
  if (text == nullptr) {
    return "";
  }
  xercesc::TranscodeToStr converted(text, "UTF-8");
  return reinterpret_cast<const char*>(converted.str());
}

}  // namespace

// Warnings print nothing and leave sawErrors() false.
void DOMTreeErrorReport::warning(const xercesc::SAXParseException&) {}

void DOMTreeErrorReport::error(const xercesc::SAXParseException& exception) {
  fSawErrors = true;
  report("Error at file ", exception);
}

void DOMTreeErrorReport::fatalError(const xercesc::SAXParseException& exception) {
  fSawErrors = true;
  report("Fatal Error at file ", exception);
}

void DOMTreeErrorReport::resetErrors() { fSawErrors = false; }

void DOMTreeErrorReport::report(const char* kind, const xercesc::SAXParseException& exception) {
  std::cerr << kind << '"' << utf8(exception.getSystemId()) << '"' << ", line "
            << static_cast<unsigned long>(exception.getLineNumber()) << ", column "
            << static_cast<unsigned long>(exception.getColumnNumber()) << '\n'
            << "   Message: " << utf8(exception.getMessage()) << std::endl;
}
