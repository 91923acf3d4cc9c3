// The error handler of the counter library's XML parser: remembers that an error was seen and
// writes each error to standard error. Used by one DOMParserHelper on one thread.
#pragma once

#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

namespace perfmon {

class DOMTreeErrorReporter : public xercesc::ErrorHandler {
 public:
  DOMTreeErrorReporter() = default;
  ~DOMTreeErrorReporter() override = default;

  void warning(const xercesc::SAXParseException& toCatch) override;
  void error(const xercesc::SAXParseException& toCatch) override;
  void fatalError(const xercesc::SAXParseException& toCatch) override;
  void resetErrors() override;
  bool getSawErrors() const { return fSawErrors; }

 private:
  void report(const char* kind, const xercesc::SAXParseException& toCatch);

  bool fSawErrors = false;
};

}  // namespace perfmon
