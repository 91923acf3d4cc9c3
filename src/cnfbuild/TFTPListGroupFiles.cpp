// The group files of a build list (softkey templates, dial plans, feature control policies,
// client service profiles, global settings, gateway units): one document per call, written into
// the caller's buffer. Configuration thread.
#include "cnfbuild/TFTPList.h"

#include <sstream>

#include "cnfbuild/BuildFileNames.h"
#include "generated/imdb/ucserviceprofile.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/CGenericBuffer.h"
#include "xml/CXMLDialplanTemplate.h"
#include "xml/CXMLElement.h"
#include "xml/CXMLFeatureControlPolicy.h"
#include "xml/CXMLGlobalSettings.h"
#include "xml/CXMLMGCP.h"
#include "xml/CXMLServiceProfile.h"
#include "xml/CXMLSoftkeyTemplate.h"
#include "xml/Global.h"

namespace {

// The failure traces of one operation.
struct FailureTexts {
  const char* sqlFailure;      // error code, text
  const char* unknownFailure;  // the buffer's overflow included
};

// Runs build, which writes into its buffer writer; any failure gives length 0 and goes to the
// service's failure handling (the group files never pass a failure on to the build driver).
template <class Build>
void guardedBuild(const FailureTexts& texts, unsigned char* const& buffer, long* length,
                  BuildFailureHandling& failures, Build build) {
  try {
    CGenericBuffer out(buffer, *length);
    if (!build(out)) {
      *length = 0;
      return;
    }
    *length = out.length();
  } catch (const odbc::SQLException& e) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, texts.sqlFailure,
           static_cast<unsigned>(e.getErrorCode()), e.what());
    *length = 0;
    failures.handleException(e);
  } catch (...) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "%s", texts.unknownFailure);
    *length = 0;
    failures.handleException();
  }
}

// A group file of Document built from the row id, or from the index-th row when id is empty.
template <class Document, class NameOf>
void groupFile(const FailureTexts& texts, int index, unsigned char* const& buffer, long* length,
               std::string& name, std::string& id, BuildFailureHandling& failures, NameOf nameOf) {
  name.clear();
  guardedBuild(texts, buffer, length, failures, [&](CGenericBuffer& out) {
    Document document;
    if (id.empty()) {
      // No row at the index: no file rather than one named after an empty key.
      if (!document.BuildFrom_ith_record(index, id)) {
        return false;
      }
    } else {
      document.BuildFromId(id);
    }
    name = nameOf(id);
    CXMLElement::FillBuffer(out, &document);
    return true;
  });
  if (*length == 0) {
    name.clear();
  }
}

bool isDefaultServiceProfile(const std::string& pkid) {
  QTFTPDB_UCSERVICEPROFILE row;
  return qtftpdb_get_ucserviceprofile_row_given_ucserviceprofile_pkid(pkid, row) && row.isdefault_m;
}

}  // namespace

void TFTPList::GetSoftkeyTemplateXML(unsigned char* const& buffer, long* length, std::string& name,
                                     std::string& id) {
  groupFile<CXMLSoftkeyTemplate>({"TFTPList::GetSoftkeyTemplateXML(), Caught exception:[%x][%s]",
                                  "TFTPList::GetSoftkeyTemplateXML(), Caught unknown exception"},
                                 m_softkeyIdx, buffer, length, name, id, m_failures,
                                 GetSoftkeyTemplateFileName);
}

void TFTPList::GetDialplanXML(unsigned char* const& buffer, long* length, std::string& name,
                              std::string& id) {
  groupFile<CXMLDialplanTemplate>({"TFTPList::GetDialplanXML(), Caught exception:[%x][%s]",
                                   "TFTPList::GetDialplanXML(), Caught unknown exception"},
                                  m_dialruleIdx, buffer, length, name, id, m_failures,
                                  GetDialplanFileName);
}

void TFTPList::GetFeatureControlPolicyXML(unsigned char* const& buffer, long* length,
                                          std::string& name, std::string& id) {
  groupFile<CXMLFeatureControlPolicy>(
      {"TFTPList::GetFeatureControlPolicy(), Caught exception:[%x][%s]",
       "TFTPList::GetFeatureControlPolicy(), Caught unknown exception"},
      m_fcpIdx, buffer, length, name, id, m_failures, GetFeatureControlPolicyFileName);
}

void TFTPList::GetServiceProfileXML(unsigned char* const& buffer, long* length, std::string& name,
                                    std::string& id) {
  if (id.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "TFTPList::GetServiceProfileXML(), id passed to buildfrom ith record count[%d] id[%s]",
           m_serviceprofileIdx, id.c_str());
  }
  groupFile<CXMLServiceProfile>(
      {"TFTPList::GetServiceProfileXML(), Caught exception:[%x][%s]",
       "TFTPList::GetServiceProfileXML(), Caught unknown exception"},
      m_serviceprofileIdx, buffer, length, name, id, m_failures, [](const std::string& pkid) {
        std::string file = GetServiceProfileFileName(pkid, isDefaultServiceProfile(pkid));
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
               "TFTPList::GetServiceProfileXML() filename - (%s)", file.c_str());
        return file;
      });
}

void TFTPList::GetGlobalSettingsXML(unsigned char* const& buffer, long* length,
                                    std::string& filename) {
  filename = kGlobalSettingsFileName;
  guardedBuild({"TFTPList::GetGlobalSettingsXML(), Caught exception:[%x][%s]",
                "TFTPList::GetGlobalSettingsXML(), Caught unknown exception"},
               buffer, length, m_failures, [](CGenericBuffer& out) {
                 CXMLGlobalSettings document;
                 document.BuildFromDatabase();
                 CXMLElement::FillBuffer(out, &document);
                 return true;
               });
}

void TFTPList::GetUnitCnfXML(unsigned char*& buffer, long* length, std::string& name,
                             std::string& id) {
  CGenericBuffer out(buffer, *length);
  CXMLMGCP document;
  if (id.empty()) {
    document.BuildFrom_ith_record(m_unitIdx, name, id);
  } else {
    document.BuildFromId(name, id);
  }
  CXMLElement::FillBuffer(out, &document);
  name = GetUnitCnfFileName(name);
  // The gateway takes the last of a repeated element: the listed tags keep only their last.
  std::string duplicates;
  Global::getAxg2400DuplicateList(duplicates);
  std::string text(reinterpret_cast<const char*>(out.getContent()),
                   static_cast<std::size_t>(out.length()));
  std::istringstream tags(duplicates);
  for (std::string tag; std::getline(tags, tag, ',');) {
    if (!tag.empty()) {
      RemoveDuplicatetags(text, tag);
    }
  }
  // Never longer than what was written, so it fits where that text was.
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = '\0';
  *length = static_cast<long>(text.size());
}
