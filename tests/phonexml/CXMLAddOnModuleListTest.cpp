// The add-on module lists from a device's module rows and from a visiting phone's summary.
#include "phonexml/CXMLAddOnModuleList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>

#include "generated/imdb/defaults.h"
#include "generated/imdb/deviceaddonmodulemap.h"
#include "generated/imdb/typemodel.h"
#include "phonexml/PhoneTestSupport.h"
#include "support/ClusterRows.h"

namespace qtftp::test {
namespace {

// Adds one add-on module row, always for device d1, with its index, model enum and own special
// load (empty means none).
void module(const std::string& pkid, int index, int model, const std::string& load) {
  QTFTPDB_DEVICEADDONMODULEMAP m;
  m.pkid_m = pkid;
  m.fkdevice_m = interned("d1");
  m.moduleindex_m = index;
  m.tkmodel_m = model;
  m.specialloadinformation_m = load;
  put(qtftpdb_get_deviceaddonmodulemap_table(), m);
}

// Adds a model enumeration row whose name the list splits into a device type and a line count.
void model(int id, const std::string& name) {
  rows::addEnumeration(qtftpdb_get_typemodel_table(), id, name);
}

// Strips the carriage returns so the expected text can use plain "\n" line ends.
std::string text(const CXMLAddOnModuleList& list) { return withoutCr(toXmlText(list)); }

TEST(CXMLAddOnModuleListTest, DeviceModulesInIndexOrderWithTypesCarriedOver) {
  model(503, "KEM 12 Module");
  model(504, "Sidecar");
  module("m2", 2, 504, "");  // a word without a number keeps the lines before it
  module("m1", 1, 503, "KEM.1");
  module("m3", 3, 999, "X");  // no model row: the values before it again
  // Without a load of their own: model 124's active default load of device protocol 0, any
  // other model's of protocol 99.
  model(124, "KEM124 24");
  model(505, "Pad 36");
  module("m4", 4, 124, "");
  module("m5", 5, 505, "");
  // Four default rows, two models by two device protocols, each with an active and an inactive
  // load named after its pkid.
  for (auto [pkid, tkmodel, protocol] :
       std::initializer_list<std::tuple<const char*, int, int>>{{"df124-0", 124, 0},
                                                                {"df124-99", 124, 99},
                                                                {"df505-0", 505, 0},
                                                                {"df505-99", 505, 99}}) {
    QTFTPDB_DEFAULTS defaults;
    defaults.pkid_m = pkid;
    defaults.tkmodel_m = tkmodel;
    defaults.tkdeviceprotocol_m = protocol;
    defaults.loadinformation_m = std::string(pkid) + ".active";
    defaults.inactiveloadinformation_m = std::string(pkid) + ".inactive";
    put(qtftpdb_get_defaults_table(), defaults);
  }
  QTFTPDB_DEVICE d;
  d.pkid_m = "d1";
  d.fkphonetemplate_m = interned("pt1");
  CXMLAddOnModuleList list;
  // An empty second argument leaves the device's own phone template (pt1) in every module.
  list.BuildFromRecord(d, "");
  // Modules appear in module-index order: m2 was added before m1 but comes second. Model "KEM124
  // 24" gives KEM124/24 and "Pad 36" gives Pad/36.
  EXPECT_EQ(text(list),
            "<addOnModules>\n"
            "<addOnModule  uuid=\"{m1}\" idx=\"1\">\n<deviceType>KEM</deviceType>\n"
            "<deviceLine>12</deviceLine>\n<loadInformation>KEM.1</loadInformation>\n"
            "<phoneTemplateId>pt1</phoneTemplateId>\n</addOnModule>\n"
            "<addOnModule  uuid=\"{m2}\" idx=\"2\">\n<deviceType>Sidecar</deviceType>\n"
            "<deviceLine>12</deviceLine>\n<loadInformation></loadInformation>\n"
            "<phoneTemplateId>pt1</phoneTemplateId>\n</addOnModule>\n"
            "<addOnModule  uuid=\"{m3}\" idx=\"3\">\n<deviceType>Sidecar</deviceType>\n"
            "<deviceLine>12</deviceLine>\n<loadInformation>X</loadInformation>\n"
            "<phoneTemplateId>pt1</phoneTemplateId>\n</addOnModule>\n"
            "<addOnModule  uuid=\"{m4}\" idx=\"4\">\n<deviceType>KEM124</deviceType>\n"
            "<deviceLine>24</deviceLine>\n<loadInformation>df124-0.active</loadInformation>\n"
            "<phoneTemplateId>pt1</phoneTemplateId>\n</addOnModule>\n"
            "<addOnModule  uuid=\"{m5}\" idx=\"5\">\n<deviceType>Pad</deviceType>\n"
            "<deviceLine>36</deviceLine>\n<loadInformation>df505-99.active</loadInformation>\n"
            "<phoneTemplateId>pt1</phoneTemplateId>\n</addOnModule>\n"
            "</addOnModules>\n");

  CXMLAddOnModuleList login;
  // A non-empty second argument replaces the device's template id in the modules.
  login.BuildFromRecord(d, "ptEM");
  EXPECT_NE(text(login).find("<phoneTemplateId>ptEM</phoneTemplateId>"), std::string::npos);

  QTFTPDB_DEVICE none;
  none.pkid_m = "d2";
  CXMLAddOnModuleList empty;
  empty.BuildFromRecord(none, "");
  // d2 has no module rows, so not even an empty addOnModules element is written.
  EXPECT_EQ(toXmlText(empty), "") << "no modules: a nameless element writes nothing";
}

// The summary string reads count:model:load. A count of 1 to 20 builds that many modules, 21, 0
// and an unparsable string build nothing, and -1 builds an empty list element.
TEST(CXMLAddOnModuleListTest, VisitingPhoneSummaryByCount) {
  model(503, "KEM 12 Module");
  struct Case {
    const char* info;
    int modules;  // -1: no element at all
    const char* load;
  };
  const Case cases[] = {
      {"2:503:KEMLoad", 2, "KEMLoad"},
      {"20:503:KEMLoad", 20, "KEMLoad"},
      {"21:503:KEMLoad", -1, ""},
      {"0:503:KEMLoad", -1, ""},
      {"-1:503:KEMLoad", 0, ""},
      {"garbage", -1, ""},
      {"1:503:0123456789012345678901234567890123456789TAIL", 1,
       "012345678901234567890123456789012345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    QTFTPDB_EMCCDYNAMIC row;
    row.pkid_m = "e1";
    row.addonmoduleinfo_m = c.info;
    CXMLAddOnModuleList list;
    list.BuildFromRecord(row, "");
    const std::string out = text(list);
    if (c.modules < 0) {
      EXPECT_EQ(out, "");
      continue;
    }
    // The trailing space keeps this count from matching the "<addOnModules>" list element.
    EXPECT_EQ(occurrences(out, "<addOnModule "), static_cast<std::size_t>(c.modules));
    // An rfind anchored at position 0 works as a starts-with check.
    EXPECT_EQ(out.rfind("<addOnModules>", 0), 0U);
    if (c.modules > 0) {
      // Summary modules have no uuid, so the element carries only idx after its double blank.
      EXPECT_NE(out.find("<addOnModule  idx=\"1\">"), std::string::npos) << "no uuid";
      EXPECT_NE(out.find(std::string("<loadInformation>") + c.load + "<"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qtftp::test
