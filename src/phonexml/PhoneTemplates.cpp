// Template line counts, default templates and the small text helpers of the line walks.
#include "phonexml/PhoneTemplates.h"

#include <cstdio>

#include "generated/imdb/defaults.h"
#include "generated/imdb/modelfeaturemap.h"
#include "generated/imdb/phonebutton.h"
#include "generated/imdb/phonetemplate.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CProductSupportsFeature.h"

namespace {

// The line feature type. It is compared with each button's feature and also used as the feature
// key of the model feature map lookup.
constexpr int kFeatureLine = 9;

}  // namespace

int GetNumOfLines(const std::string& fkphonetemplatekey, bool bIncConfigurableButtons) {
  QTFTPDB_PHONETEMPLATE tmpl;
  // A missing template gives -1, which callers can tell apart from 0 lines.
  if (!qtftpdb_get_phonetemplate_row_given_phonetemplate_pkid(fkphonetemplatekey, tmpl)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CXMLElement::GetNumOfLines(), Getting phone template Row *** phonetemplate "
           "Record[%s] Not Found ***",
           fkphonetemplatekey.c_str());
    return -1;
  }
  QTFTPDB_PHONEBUTTON_LIST buttons;
  qtftpdb_get_phonebutton_table().build_list_given_fkphonetemplate(tmpl.pkid_m, buttons, nullptr,
                                                                   nullptr, QTFTPDB_CLEAR);
  // A template without buttons also gives -1, whereas 0 means it has buttons but none was counted.
  if (buttons.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CXMLElement::GetNumOfLines(), *** phonebutton Record[%s] Not Found ***",
           tmpl.pkid_m.c_str());
    return -1;
  }
  QTFTPDB_MODELFEATUREMAP_LIST features;
  qtftpdb_get_modelfeaturemap_table().build_list_given_mfi_tkmodel_tkdeviceprotocol_tkfeature(
      tmpl.tkmodel_m, tmpl.tkdeviceprotocol_m, kFeatureLine, features, nullptr, nullptr,
      QTFTPDB_CLEAR);
  // Any model feature map row for the template's model, protocol and line feature counts as
  // support for lines.
  const bool linesSupported = !features.empty();
  if (linesSupported) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLElement::GetNumOfLines(),Model[%d], DeviceProtocol[%d] supports "
           "Feature[FEATURE_LINE - %d]",
           tmpl.tkmodel_m, tmpl.tkdeviceprotocol_m, kFeatureLine);
  }
  int lines = 0;
  for (const QTFTPDB_PHONEBUTTON& b : buttons) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLElement::GetNumOfLines(),PhoneButton Entry - pkid[%s], fkphonetemplate[%s], "
           "buttonnum[%d], feature[%d],  label[%s], isfixedfeature[%d]",
           b.pkid_m.c_str(), b.fkphonetemplate_m->c_str(), b.buttonnum_m, b.tkfeature_m,
           b.label_m.c_str(), b.isfixedfeature_m ? 1 : 0);
    // A line button counts once even if it is not fixed. For example, 2 line buttons, 3 non-fixed
    // others and 1 fixed give 5 with support and `bIncConfigurableButtons`, and 2 otherwise.
    if (b.tkfeature_m == kFeatureLine ||
        (linesSupported && bIncConfigurableButtons && !b.isfixedfeature_m)) {
      ++lines;
    }
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
         "CXMLElement::GetNumOfLines(),Lines obtained  [%d]", lines);
  return lines;
}

std::string GetPhoneTemplate(const int& model, const int& protocol) {
  QTFTPDB_DEFAULTS_LIST rows;
  qtftpdb_get_defaults_table().build_list_given_mfi_tkmodel_tkdeviceprotocol(
      model, protocol, rows, nullptr, nullptr, QTFTPDB_CLEAR);
  // Returns inside the first iteration, so only the first defaults row matters; with no rows the
  // result is "".
  for (const QTFTPDB_DEFAULTS& row : rows) {
    return *row.fkphonetemplate_m;
  }
  return "";
}

std::string& stripOffString(std::string& text, const std::string& eraseStr) {
  std::string::size_type at = text.find(eraseStr);
  // Searching resumes at the erase point, so "a--b--c" without "--" becomes "abc". An empty
  // `eraseStr` would be found at `at` again and again without the text changing.
  while (at != std::string::npos) {
    text.erase(at, eraseStr.size());
    at = text.find(eraseStr, at);
  }
  return text;
}

void parseModuleModelName(const std::string& name, std::string& word, int& lines) {
  char first[256] = {};
  int number = 0;
  // "%255s" bounds the word to the 256-byte buffer. "Module 12" gives "Module" and 12, and
  // "Module" changes only the word. An empty name makes sscanf return EOF, so neither output
  // changes.
  const int fields = std::sscanf(name.c_str(), "%255s %d", first, &number);
  if (fields >= 1) {
    word = first;
  }
  if (fields == 2) {
    lines = number;
  }
}

bool missedCallLimit(const CDeviceVersionRecords& dRec, const char* builder, int defaultModel,
                     int defaultProtocol, std::string& ownTemplate, int& limit) {
  const QTFTPDB_DEVICE& phone = dRec.m_deviceRow;
  // Product and protocol come from the EMCC dynamic row when there is one, but the model check
  // further down always uses the device row's model.
  const int product = dRec.m_is_emccdynamic ? dRec.m_emccdynamicRow.tkproduct_m : phone.tkproduct_m;
  const int protocol =
      dRec.m_is_emccdynamic ? dRec.m_emccdynamicRow.tkdeviceprotocol_m : phone.tkdeviceprotocol_m;
  const bool expansion =
      CProductSupportsFeature::ProductSupportsExpansionFeature(product, protocol);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "%s::BuildFromRecord(),Supports Expansion Module [%s]", builder,
         expansion ? "true" : "false");
  // Phones with expansion modules get false, and `limit` is left untouched.
  if (expansion) {
    return false;
  }
  if (ownTemplate.empty()) {
    // The default template is written back through `ownTemplate`, so the caller sees which K was
    // used.
    ownTemplate = GetPhoneTemplate(defaultModel, defaultProtocol);
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "%s::BuildFromRecord(),EMCC record found and getting phone template [%s]", builder,
           ownTemplate.c_str());
  }
  QTFTPDB_PHONETEMPLATE own;
  bool configurable = false;
  // A template that cannot be read leaves `configurable` false. GetNumOfLines then fails on the
  // same pkid, so `limit` is -1 while true is still returned.
  if (qtftpdb_get_phonetemplate_row_given_phonetemplate_pkid(ownTemplate, own)) {
    configurable = own.tkmodel_m == phone.tkmodel_m;
    if (!configurable) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "%s::BuildFromRecord(),Button template mismatch",
             builder);
    }
  }
  // For example, if K has 2 line buttons and 3 non-fixed others, the limit is 5 when K matches the
  // phone's model and 2 when it does not.
  limit = GetNumOfLines(ownTemplate, configurable);
  return true;
}
