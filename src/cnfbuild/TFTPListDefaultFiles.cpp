// The default and stand-alone files: one document per call into the caller's buffer.
#include "cnfbuild/TFTPList.h"

#include "cnfbuild/BuildFileNames.h"
#include "cnfbuild/TFTPListLegacy.h"

#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/CGenericBuffer.h"
#include "xml/CFCPDefault.h"
#include "xml/CXMLDefault.h"
#include "xml/CXMLNonConfigFile.h"

namespace {

// Wraps the caller's buffer with *length as its capacity, writes the document into it, and then
// sets *length to the number of bytes written, so *length means capacity on entry and file size on
// return.
void fill(unsigned char* buffer, long* length, const CXMLElement& document) {
  CGenericBuffer out(buffer, *length);
  CXMLElement::FillBuffer(out, &document);
  *length = out.length();
}

// The length is cast to int to match the %d in every format string passed here.
void traceCall(const char* format, const unsigned char* buffer, long length) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, format, static_cast<const void*>(buffer),
         static_cast<int>(length));
}

}  // namespace

void TFTPList::GetCnfXMLDefault(unsigned char* buffer, long* length) {
  traceCall("TFTPList::GetCnfXMLDefault([%p], [%d])", buffer, *length);
  try {
    CXMLDefault document;
    document.BuildFromDatabase();
    fill(buffer, length, document);
  } catch (const odbc::SQLException& e) {
    // The SQL failure is traced and then thrown again as a copy, so the caller still sees it; the
    // other default files have no handler and pass their failures on untraced.
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Caught exception in GetCnfXMLDefault");
    throw odbc::SQLException(e);
  }
}

void TFTPList::GetFcpXMLDefault(unsigned char* buffer, long* length, std::string& filetoken) {
  traceCall("TFTPList::GetFcpXMLDefault([%p], [%d])", buffer, *length);
  CFCPDefault document;
  document.BuildFromDatabase(filetoken);
  fill(buffer, length, document);
}

void TFTPList::GetAppDialRuleXml(unsigned char* buffer, long* length) {
  traceCall("TFTPList::GetAppDialRuleXml([%p], [%d])", buffer, *length);
  CXMLNonConfigFile document;
  document.BuildAppDialRuleFile();
  fill(buffer, length, document);
  // The first trace shows the buffer's capacity; this one shows the length actually written.
  traceCall("TFTPList::GetAppDialRuleXml([%p], [%d])", buffer, *length);
}

void TFTPList::GetDirLookupDialRuleXml(unsigned char* buffer, long* length) {
  traceCall("TFTPList::GetDirLookupDialRuleXml([%p], [%d])", buffer, *length);
  CXMLNonConfigFile document;
  document.BuildDirLookupDialRulesFile();
  fill(buffer, length, document);
  traceCall("TFTPList::GetDirLookupDialRuleXml([%p], [%d])", buffer, *length);
}

std::string TFTPList::GetDefaultSipCnfName(int model) { return ::GetDefaultSipCnfName(model); }

void TFTPList::GetDefaultSipCnf(unsigned char* const& buffer, long* length, int model) {
  // A model with no default SIP file name gets length 0, and the legacy writer is never called for
  // it.
  if (::GetDefaultSipCnfName(model).empty()) {
    *length = 0;
    return;
  }
  TFTPListLegacy::GetDefaultSipCnf(buffer, length, model);
}
