// The document dispatch by class, model and protocol.
#include "phonexml/CXMLDevice.h"

#include <gtest/gtest.h>

#include "generated/imdb/device.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/InMemoryTables.h"

namespace {

using Builder = CXMLDevice::Builder;

// Choose returns the first rule that matches. Classes 1 and 17 are phones even with model 15,
// while model 15 in another class, or class 249, gives the no-TLS phone. Class 4 (model 30 here)
// and class 5 give the conference/MTP document. Class 2 is split by model, and the shared models
// 120 and 121 by protocol. Anything else is kNone.
TEST(CXMLDeviceTest, FirstMatchingRuleChoosesTheDocument) {
  struct Case {
    const char* name;
    int tkclass;
    int model;
    int protocol;
    Builder expected;
  };
  const Case cases[] = {
      {"phone", 1, 501, 11, Builder::kPhone},
      {"hidden phone like a phone", 17, 501, 0, Builder::kPhone},
      {"phone of model 15 keeps its TLS port", 1, 15, 11, Builder::kPhone},
      {"cross-cluster model", 3, 15, 11, Builder::kPhoneNoTls},
      {"cross-cluster class", 249, 501, 11, Builder::kPhoneNoTls},
      {"conference bridge of model 30", 4, 30, 0, Builder::kConfMTP},
      {"MTP", 5, 1, 0, Builder::kConfMTP},
      {"analog gateway", 2, 47, 0, Builder::kAnalogOwn},
      {"digital gateway", 2, 42, 0, Builder::kDigitalOwn},
      {"digital gateway of the other own model", 2, 43, 0, Builder::kDigitalOwn},
      {"shared gateway, analog protocol", 2, 120, 3, Builder::kAnalogShared},
      {"shared gateway, other protocol", 2, 121, 12, Builder::kDigitalShared},
      {"nothing else", 2, 1, 0, Builder::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTFTPDB_DEVICE row;
    row.tkclass_m = c.tkclass;
    row.tkmodel_m = c.model;
    row.tkdeviceprotocol_m = c.protocol;
    EXPECT_EQ(CXMLDevice::Choose(row), c.expected);
  }
}

// A class-2 device of model 1 matches no rule. Built through a loaded bundle, its document renders
// as the empty string.
TEST(CXMLDeviceTest, ADeviceNoRuleMatchesGetsAnEmptyDocument) {
  QTFTPDB_DEVICE row;
  row.pkid_m = "d1";
  row.tkclass_m = 2;
  row.tkmodel_m = 1;
  qtftp::test::put(qtftpdb_get_device_table(), row);
  CDeviceVersionRecords bundle;
  ASSERT_TRUE(bundle.loadDevice("d1"));
  CXMLDevice root;
  root.BuildFromRecord(bundle, UTF8_XML_FMT, 6971);
  EXPECT_EQ(toXmlText(root), "");
}

}  // namespace
