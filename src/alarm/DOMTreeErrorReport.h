// The catalog parser's error reporter: errors and fatal errors are printed to standard error
// with the catalog name, line and column; warnings are ignored. Used only under the alarm
// mutex by the one parser of the dispatcher.
#pragma once

#include <xercesc/sax/ErrorHandler.hpp>

class DOMTreeErrorReport : public xercesc::ErrorHandler {
 public:
  void warning(const xercesc::SAXParseException& exception) override;
  void error(const xercesc::SAXParseException& exception) override;
  void fatalError(const xercesc::SAXParseException& exception) override;
  void resetErrors() override;

  bool sawErrors() const { return fSawErrors; }

 private:
  void report(const char* kind, const xercesc::SAXParseException& exception);

  bool fSawErrors = false;
};
