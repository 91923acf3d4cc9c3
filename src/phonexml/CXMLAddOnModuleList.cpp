// The add-on module lists.
#include "phonexml/CXMLAddOnModuleList.h"

#include <cstdio>

#include "generated/imdb/deviceaddonmodulemap.h"
#include "generated/imdb/typemodel.h"
#include "phonexml/PhoneRowOrder.h"
#include "phonexml/PhoneTemplates.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

namespace {

// When a module has no special load, this model is looked up with protocol 0 and every other model
// with kProtocolNotSpecified.
constexpr int kModelWithProtocolZero = 124;
constexpr int kProtocolNotSpecified = 99;
// An EMCC record with a module count above this is rejected as a whole.
constexpr int kMaxEmccModules = 20;

// The device type and line count of a module model, by the model-name rule; a missing model row
// leaves both as they were.
void moduleType(int tkmodel, std::string& word, int& lines) {
  QTFTPDB_TYPEMODEL type;
  // A model the type table does not know leaves word and lines as they were.
  if (qtftpdb_get_typemodel_row_given_typemodel_enum(tkmodel, type)) {
    parseModuleModelName(type.name_m, word, lines);
  }
}

// The uuid attribute is written only for a non-empty uuid; EMCC modules pass an empty one and so
// carry none.
void addModule(CXMLElement& list, const std::string& uuid, int idx, const std::string& word,
               int lines, const std::string& load, const std::string& phoneTemplate) {
  CXMLElement* module = list.NewChild();
  module->PutName("addOnModule");
  if (!uuid.empty()) {
    module->PutAttribute("uuid", toMSString(uuid));
  }
  module->PutAttribute("idx", stringFromLong(idx));
  module->PutChild("deviceType", word);
  module->PutChild("deviceLine", stringFromLong(lines));
  module->PutChild("loadInformation", load);
  module->PutChild("phoneTemplateId", phoneTemplate);
}

}  // namespace

void CXMLAddOnModuleList::BuildFromRecord(const QTFTPDB_DEVICE& device,
                                          std::string emdynamic_fkphonetemplate) {
  QTFTPDB_DEVICEADDONMODULEMAP_LIST modules;
  // Collects every add-on module row of this device into a freshly cleared list.
  qtftpdb_get_deviceaddonmodulemap_table().build_list_given_fkdevice(
      device.pkid_m, modules, nullptr, nullptr, QTFTPDB_CLEAR);
  // With no rows the element is left unnamed and gets no children.
  if (modules.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLAddOnModuleList::BuildFromRecord() *** No deviceaddonmodulemap Records Found, "
           "Device Id[%s] ***",
           device.pkid_m.c_str());
    return;
  }
  PutName("addOnModules");
  // The modules are emitted in the order set by deviceaddonmodulemapCompFunc, not in table order.
  sortPhoneRows(modules, deviceaddonmodulemapCompFunc);
  // A non-empty template from the caller takes precedence over the device's own phone template.
  const std::string& phoneTemplate =
      emdynamic_fkphonetemplate.empty() ? *device.fkphonetemplate_m : emdynamic_fkphonetemplate;
  // The type and line count carry over from module to module when a model row is missing.
  std::string word;
  int lines = 0;
  for (const QTFTPDB_DEVICEADDONMODULEMAP& m : modules) {
    moduleType(m.tkmodel_m, word, lines);
    std::string load = m.specialloadinformation_m;
    // A module's special load, when present, takes precedence over the load taken from the
    // defaults cache for its model.
    if (load.empty()) {
      const int protocol = m.tkmodel_m == kModelWithProtocolZero ? 0 : kProtocolNotSpecified;
      CXMLStatic::XMLDefaultsCache.GetLoadInformationFromIMDB(m.tkmodel_m, protocol, load, true);
    }
    addModule(*this, m.pkid_m, m.moduleindex_m, word, lines, load, phoneTemplate);
  }
}

// Every module gets the same type, line count, load and template, which all come from one
// addonmoduleinfo field.
void CXMLAddOnModuleList::BuildFromRecord(const QTFTPDB_EMCCDYNAMIC& emccdRow,
                                          std::string emdynamic_fkphonetemplate) {
  int count = 0;
  int model = 0;
  char load[40] = {};
  // The load field is bounded: at most 39 characters are taken.
  std::sscanf(emccdRow.addonmoduleinfo_m.c_str(), "%d:%d:%39s", &count, &model, load);
  // A field that does not parse leaves count at 0, so it takes the same rejection and trace as an
  // explicit zero count.
  if (count == 0 || count > kMaxEmccModules) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLAddOnModuleList::BuildFromRecord() No or too many[%d] addonmodules for emcc[%s]",
           count, emccdRow.pkid_m.c_str());
    return;
  }
  PutName("addOnModules");
  std::string word;
  int lines = 0;
  moduleType(model, word, lines);
  // Modules are numbered from 1 to count. For "3:m:x", idx takes the values 1, 2 and 3.
  for (int i = 1; i <= count; ++i) {
    addModule(*this, std::string(), i, word, lines, load, emdynamic_fkphonetemplate);
  }
}
