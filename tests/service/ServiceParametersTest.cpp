// The parameter table and its read rules: defaults for values stored empty, 0 for values stored
// nowhere, the "T" rule of booleans, the two mapped parameters, the change bits, and the query
// the database source sends (run against a real SQLite file made from the generated schema).
#include "service/ServiceParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/odbc/SQLException.h"
#include "support/TempRoot.h"

namespace {

// Values by name; a name absent from the map is stored nowhere.
class MapSource : public ParameterSource {
 public:
  // Values by parameter name; a name missing from the map makes find return nullopt, which the
  // read cases treat as stored nowhere.
  std::map<std::string, std::string> values;
  // When set, find throws for the one name in failName. Reads that reach that name fail mid-way,
  // so a test can check what the read kept before it.
  bool failAt = false;
  std::string failName;

  // ParameterSource
  void clear() override {}
  // Throws a SQLException with the state "08S01" for the chosen name before any lookup. Otherwise
  // it returns a copy of the stored text, which may be empty, or nullopt when the name was never
  // put in the map.
  std::optional<std::string> find(const std::string& name) override {
    if (failAt && name == failName) {
      throw odbc::SQLException("lost", "08S01", 1);
    }
    auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  }
};

// One read rule: the parameter to set and its stored text. nullopt means the name is left out of
// the source entirely. number is the value the service must hold after one read.
struct ReadCase {
  const char* name;
  const char* parameter;
  std::optional<std::string> stored;
  long number;
};

class ServiceParametersReadTest : public ::testing::TestWithParam<ReadCase> {};

// Only the case's parameter is put in the source, so every other parameter reads as stored
// nowhere. The result depends on that one parameter's rule alone.
TEST_P(ServiceParametersReadTest, StoredTextBecomesTheHeldValue) {
  const ReadCase& c = GetParam();
  MapSource source;
  if (c.stored) {
    source.values[c.parameter] = *c.stored;
  }
  ServiceParameters params;
  int state = 0;
  params.read(source, state);
  EXPECT_EQ(params.number(c.parameter), c.number);
}

// Worked rules from these rows. For Int, "0x1F" yields 0, while a Long reads hex after "0x" or
// "0X". A Long without the prefix is decimal: "010" is 10 and "1x10" is 1. A Bool is true only for
// a capital "T". BuildCNFType maps 3, 7 and -1 to 1 but keeps 0 and 2.
// AutoRegistrationPhoneProtocol turns any non-zero value into 11.
const ReadCase kReadCases[] = {
    {"IntStoredEmptyTakesDefault", "MaxRedirectionCount", "", 70},
    {"IntStoredNowhereIsZero", "MaxRedirectionCount", std::nullopt, 0},
    {"IntStoredIsDecimal", "MaxRedirectionCount", "12", 12},
    {"BoolStoredNowhereTakesDefault", "TransferOnhookEnabled", std::nullopt, 1},
    {"BoolStoredEmptyTakesDefault", "TransferOnhookEnabled", "", 1},
    {"BoolCapitalTIsTrue", "AutoCallPickupEnabled", "T", 1},
    {"BoolSmallTIsFalse", "TransferOnhookEnabled", "t", 0},
    {"BoolTrueIsFalse", "TransferOnhookEnabled", "true", 0},
    {"BoolOneIsFalse", "TransferOnhookEnabled", "1", 0},
    {"BoolYIsFalse", "TransferOnhookEnabled", "Y", 0},
    {"IntHexPrefixIsNotRead", "MaxRedirectionCount", "0x1F", 0},
    {"LongHexAfterPrefix", "SdlTraceTypeFlags", "0x8000EB15", 0x8000EB15L},
    {"LongHexAfterCapitalPrefix", "SdlTraceTypeFlags", "0XEB15", 0xEB15L},
    {"LongPrefixNeedsItsZero", "SdlTraceDataFlags", "1x10", 1},
    {"LongLeadingZeroIsDecimal", "SdlTraceDataFlags", "010", 10},
    {"LongStoredEmptyTakesDefault", "SdlTraceDataFlags", "", 0x111},
    {"LongWithoutPrefixIsDecimal", "SdlTraceDataFlags", "17", 17},
    {"BuildTypeOutOfRangeIsSelective", "BuildCNFType", "7", 1},
    {"BuildTypeJustPastAllIsSelective", "BuildCNFType", "3", 1},
    {"BuildTypeBelowNoneIsSelective", "BuildCNFType", "-1", 1},
    {"BuildTypeNoneKept", "BuildCNFType", "0", 0},
    {"BuildTypeAllKept", "BuildCNFType", "2", 2},
    {"AutoRegNonZeroIsEleven", "AutoRegistrationPhoneProtocol", "1", 11},
    {"AutoRegZero", "AutoRegistrationPhoneProtocol", "0", 0},
    {"ServingCountStoredEmptyIs500", "MaximumServingThreadCount", "", 500},
    {"ServingCountStoredNowhereIsZero", "MaximumServingThreadCount", std::nullopt, 0},
};

// Each instance is named after its case's name field, so a failing rule shows up under that name.
INSTANTIATE_TEST_SUITE_P(Rules, ServiceParametersReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every parameter the service object reads, in the order it reads them: its list, how it is
// read, the value it takes when stored empty (0 for a text: empty) and the work a change asks for.
struct ParameterRow {
  // Must match the table's name at the same position, because the table test compares row by row
  // and not by lookup.
  const char* name;
  // The list letter the table gives the parameter, compared as-is. The rows are not grouped by
  // letter: 'E' rows come again after the 'T' rows.
  char list;
  ServiceParameters::Kind kind;
  // For Int, Long and Bool this is the value held when the stored text is empty. For Text it stays
  // 0 and the held text is empty.
  long defaultValue;
  // The state bits a read must add when this parameter's value changes. Zero means a change asks
  // for no work.
  int changeBits;
};

using K = ServiceParameters::Kind;
// Short names for the state bits, so the rows below can combine them with | such as kDscp |
// kRebuild.
constexpr int kRebuild = VIRIZUDU_STATE_CHANGE_REBUILD;
constexpr int kRestart = VIRIZUDU_STATE_CHANGE_RESTART;
constexpr int kDscp = VIRIZUDU_STATE_CHANGE_DSCP;
constexpr int kTrace = VIRIZUDU_STATE_CHANGE_TRACE;

// clang-format off
const ParameterRow kParameterRows[] = {
    {"BuildCNFType", 'S', K::Int, 1, kRebuild},
    {"MaximumServingThreadCount", 'S', K::Int, 500, 0},
    {"AuditRemoteFiles", 'S', K::Int, 1, 0},
    {"AlwaysUseDialtoneSetting", 'S', K::Int, 1, kRebuild},
    {"ExitOnException", 'S', K::Bool, 1, 0},
    {"ClusterSecurityMode", 'E', K::Int, 0, kRebuild},
    {"MLPPDomainIdentifier", 'E', K::Text, 0, kRebuild},
    {"MLPPIndicationStatus", 'E', K::Text, 0, kRebuild},
    {"MLPPPreemptionSetting", 'E', K::Text, 0, kRebuild},
    {"DSCPForSCCPPhoneServices", 'E', K::Int, 0, kDscp | kRebuild},
    {"DSCPForSCCPPhoneConfig", 'E', K::Int, 0, kDscp | kRebuild},
    {"AutoRegistrationPhoneProtocol", 'E', K::Int, 0, kRebuild},
    {"AlwayUsePrimeLine", 'E', K::Bool, 1, kRebuild},
    {"AlwayUsePrimeLineForVoiceMail", 'E', K::Bool, 1, kRebuild},
    {"BLFForCallLists", 'E', K::Int, 0, kRebuild},
    {"AdvertiseG722Codec", 'E', K::Int, 1, kRebuild},
    {"CAPFPhonePort", 'E', K::Int, 0, kRebuild},
    {"DefaultNetworkLocale", 'E', K::Int, 0, kRebuild},
    {"DefaultUserLocale", 'E', K::Int, 0, kRebuild},
    {"DeviceRingSetting", 'E', K::Int, 0, kRebuild},
    {"ExecutiveOverrideCallPreemptable", 'E', K::Bool, 0, kRebuild},
    {"DSCPForAudioCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForPriorityVideoCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForImmediateVideoCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForFlashVideoCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForFlashOverrideVideoCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForExecutiveOverrideVideoCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForPriorityAudioCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForImmediateAudioCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForFlashAudioCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForFlashOverrideAudioCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForExecutiveOverrideAudioCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForTelepresence", 'E', K::Int, 0, kRebuild},
    {"DSCPForAudioPortionOfTelepresence", 'E', K::Int, 0, kRebuild},
    {"DSCPForVx2Dvce", 'E', K::Int, 0, kRebuild},
    {"DSCPForVideoCalls", 'E', K::Int, 0, kRebuild},
    {"DSCPForAudioPortionOfVideoCalls", 'E', K::Int, 0, kRebuild},
    {"LineRingSetting", 'E', K::Int, 0, kRebuild},
    {"MWLPolicy", 'E', K::Int, 0, kRebuild},
    {"OverrideAutoAnswerIfDisableSpeakerFlag", 'E', K::Bool, 0, kRebuild},
    {"TimerForAutoAnswer", 'E', K::Int, 0, kRebuild},
    {"TransferOnhookEnabled", 'E', K::Bool, 1, kRebuild},
    {"URLDirectories", 'E', K::Text, 0, kRebuild},
    {"URLAuthentication", 'E', K::Text, 0, kRebuild},
    {"URLIdle", 'E', K::Text, 0, kRebuild},
    {"URLIdleTime", 'E', K::Int, 0, kRebuild},
    {"URLInformation", 'E', K::Text, 0, kRebuild},
    {"URLMessages", 'E', K::Text, 0, kRebuild},
    {"URLProxy", 'E', K::Text, 0, kRebuild},
    {"URLServices", 'E', K::Text, 0, kRebuild},
    {"SecureDirectoryURL", 'E', K::Text, 0, kRebuild},
    {"SecureUDSUsersAccessURL", 'E', K::Text, 0, kRebuild},
    {"SecureAuthenticationURL", 'E', K::Text, 0, kRebuild},
    {"SecureIdleURL", 'E', K::Text, 0, kRebuild},
    {"SecureInformationURL", 'E', K::Text, 0, kRebuild},
    {"SecureMessagesURL", 'E', K::Text, 0, kRebuild},
    {"SecureServicesURL", 'E', K::Text, 0, kRebuild},
    {"ConsecutiveRingOption", 'E', K::Text, 0, kRebuild},
    {"AlternateIdlePhoneAutoAnswerBehavior", 'E', K::Text, 0, kRebuild},
    {"DtmfCnfCode", 'E', K::Text, 0, kRebuild},
    {"DtmfExclusiveHoldCode", 'E', K::Text, 0, kRebuild},
    {"DtmfHoldCode", 'E', K::Text, 0, kRebuild},
    {"DtmfResumeCode", 'E', K::Text, 0, kRebuild},
    {"DtmfTxfCode", 'E', K::Text, 0, kRebuild},
    {"RetainFwdInfoAfterOffhook", 'E', K::Text, 0, kRebuild},
    {"AudibleMWIPolicy", 'E', K::Text, 0, kRebuild},
    {"PhonePersonalization", 'E', K::Int, 0, kRebuild},
    {"SingleButtonBargeCBargePolicy", 'E', K::Int, 0, kRebuild},
    {"JoinAcrossLinesPolicy", 'E', K::Int, 0, kRebuild},
    {"AutoCallPickupEnabled", 'E', K::Bool, 0, kRebuild},
    {"BLFAudibleAlertSettingIdleStation", 'E', K::Int, 0, kRebuild},
    {"BLFAudibleAlertSettingBusyStation", 'E', K::Int, 0, kRebuild},
    {"EnableTraceCompression", 'E', K::Int, 0, kTrace},
    {"ConnectionMonitorDuration", 'E', K::Int, 0, kRebuild},
    {"PhoneServiceDisplay", 'E', K::Int, 0, kRebuild},
    {"TimerT302_msec", 'E', K::Int, 0, kRebuild},
    {"TLSResumptionTimer", 'E', K::Int, 0, kRebuild},
    {"RollBackToPreRookmoor", 'E', K::Bool, 0, kRebuild},
    {"EnableIPV6", 'E', K::Bool, 0, kRestart | kRebuild},
    {"IPAddressingModePrefMedia", 'E', K::Int, 0, kRebuild},
    {"IPAddressingModePrefControl", 'E', K::Int, 0, kRebuild},
    {"AllowAutoConfigurationForPhones", 'E', K::Int, 1, kRebuild},
    {"AllowDuplicateAddressDetection", 'E', K::Int, 1, kRebuild},
    {"AcceptRedirectMessages", 'E', K::Int, 1, kRebuild},
    {"ReplyMulticastEchoRequest", 'E', K::Int, 1, kRebuild},
    {"FeatureControlPolicy", 'E', K::Text, 0, kRebuild},
    {"ForwardMaximumHopCount", 'E', K::Int, 12, kRebuild},
    {"MaxRedirectionCount", 'E', K::Int, 70, kRebuild},
    {"DropAdhocConference", 'E', K::Int, 3, kRebuild},
    {"SilenceSuppressionWithGateways", 'E', K::Bool, 0, kRebuild},
    {"SilenceSuppressionSystemWide", 'E', K::Bool, 0, kRebuild},
    {"SdlTraceDataFlags", 'T', K::Long, 0x111, kTrace},
    {"SdlTraceFlushImmed", 'T', K::Bool, 0, kTrace},
    {"SdlTraceDataSize", 'T', K::Int, 0, kTrace},
    {"SdlTraceFlag", 'T', K::Bool, 1, kTrace},
    {"SdlTraceMaxFileSize", 'T', K::Int, 1, kTrace},
    {"SdlTraceTotalNumFiles", 'T', K::Int, 200, kTrace},
    {"SdlTraceTypeFlags", 'T', K::Long, 0x8000EB15, kTrace},
    {"OrganizationDomain", 'E', K::Text, 0, kRebuild},
    {"URIDialingDisplayPreference", 'E', K::Text, 0, kRebuild},
    {"VXMUserOptionsPortalDefaultServer", 'E', K::Text, 0, kRebuild},
    {"WifiHotspotProfile", 'E', K::Text, 0, kRebuild},
};
// clang-format on

TEST(ServiceParametersTableTest, EachParameterHasItsListKindDefaultAndWorkInReadOrder) {
  // The size is asserted first so that kParameterRows[i] is never read past its end. The loop then
  // checks that the table's order is exactly the read order listed above.
  const auto& table = ServiceParameters::table();
  ASSERT_EQ(std::size(kParameterRows), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ParameterRow& row = kParameterRows[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(table[i].name, row.name);
    EXPECT_EQ(table[i].list, row.list);
    EXPECT_EQ(table[i].kind, row.kind);
    EXPECT_EQ(table[i].defaultValue, row.defaultValue);
    EXPECT_EQ(table[i].changeBits, row.changeBits);
  }
}

// Stored empty, each parameter reads as its default; changed from it, each asks for its work.
TEST(ServiceParametersTableTest, EachParameterStoredEmptyTakesItsDefaultAndAChangeAsksForItsWork) {
  // Every parameter is stored empty, so each number must come out as its default. No parameter is
  // left stored nowhere.
  MapSource source;
  for (const ParameterRow& row : kParameterRows) {
    source.values[row.name] = "";
  }
  ServiceParameters params;
  int state = 0;
  // The first read starts from the service's zero values. Its bits are not checked here; only the
  // held values are.
  params.read(source, state);
  for (const ParameterRow& row : kParameterRows) {
    SCOPED_TRACE(row.name);
    if (row.kind == K::Text) {
      EXPECT_EQ(params.text(row.name), "");
    } else {
      EXPECT_EQ(params.number(row.name), row.defaultValue);
    }
  }
  for (const ParameterRow& row : kParameterRows) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    std::string changed;
    switch (row.kind) {
      case K::Int:
        // Each new value must differ from the held default, or no change is reported. For example
        // MaxRedirectionCount goes from 70 to "77". BuildCNFType uses "2" instead, because default
        // 1 plus 7 is 8, which the out-of-range rule maps back to 1.
        changed = name == "BuildCNFType" ? "2" : std::to_string(row.defaultValue + 7);
        break;
      case K::Long:
        // 0x1234 differs from both Long defaults, 0x111 and 0x8000EB15, so the read reports a
        // change either way.
        changed = "0x1234";
        break;
      case K::Bool:
        // Flips the held default. Any text other than "T" reads as false, so "F" works for a true
        // default and "T" for a false one.
        changed = row.defaultValue != 0 ? "F" : "T";
        break;
      case K::Text:
        changed = "changed";
        break;
    }
    source.values[name] = changed;
    // State is reset before each read because read adds bits to the state it is given. Without the
    // reset, bits from the previous row would leak into this row's check.
    state = 0;
    params.read(source, state);
    EXPECT_EQ(state, row.changeBits) << "changed to " << changed;
    // Storing the text empty again restores the default. That too is a change from the value just
    // read, so the same bits are expected a second time.
    source.values[name] = "";
    state = 0;
    params.read(source, state);
    EXPECT_EQ(state, row.changeBits) << "back to the default";
  }
}

// Before the first read the service holds zeros and empty texts but for three values.
TEST(ServiceParametersTableTest, TheServiceStartsWithZerosButThreeValues) {
  // A default-constructed object that is never read. Only BuildCNFType (1),
  // MaximumServingThreadCount (500) and ExitOnException (1) start non-zero. Every text, including
  // those of numeric parameters, starts empty.
  const ServiceParameters params;
  for (const ParameterRow& row : kParameterRows) {
    SCOPED_TRACE(row.name);
    const std::string name = row.name;
    const long expected = name == "BuildCNFType"                ? 1
                          : name == "MaximumServingThreadCount" ? 500
                          : name == "ExitOnException"           ? 1
                                                                : 0;
    EXPECT_EQ(params.number(row.name), expected);
    EXPECT_EQ(params.text(row.name), "");
  }
}

TEST(ServiceParametersTest, TableHasTheHundredAndTwoParametersOnceEach) {
  std::set<std::string> names;
  for (const auto& spec : ServiceParameters::table()) {
    // insert's second member is false for a name already seen, so a duplicate fails with that name
    // in the message.
    EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
  }
  EXPECT_EQ(names.size(), 102u);
  // An unknown name gives kCount, one past the last valid index, instead of an index inside the
  // table.
  EXPECT_EQ(ServiceParameters::indexOf("no such parameter"), ServiceParameters::kCount);
}

TEST(ServiceParametersTest, ChangesAddTheirBitsAndAnUnchangedReadAddsNone) {
  MapSource source;
  // The three numbers match the start values, but every other parameter is stored nowhere. Bools
  // then take their defaults and the trace Longs differ from zero, which accounts for the rebuild
  // and trace bits.
  source.values = {{"URLServices", "http://a"},
                   {"MaximumServingThreadCount", "500"},
                   {"BuildCNFType", "1"},
                   {"ExitOnException", "T"}};
  ServiceParameters params;
  int state = VIRIZUDU_STATE_CHANGE_NOACTION;
  params.read(source, state);
  // Trace settings and non-zero defaults differ from the zero start: rebuild and trace bits.
  EXPECT_EQ(state, VIRIZUDU_STATE_CHANGE_REBUILD | VIRIZUDU_STATE_CHANGE_TRACE);

  state = VIRIZUDU_STATE_CHANGE_NOACTION;
  // The same source read again leaves every value as held, so no bit is added.
  params.read(source, state);
  EXPECT_EQ(state, VIRIZUDU_STATE_CHANGE_NOACTION);

  struct Change {
    const char* name;
    const char* value;
    int bits;
  };
  // Applied one after another to the same source, which keeps earlier changes. Each read then sees
  // only its own change: MaximumServingThreadCount adds nothing, and EnableIPV6 asks for both
  // restart and rebuild.
  const Change changes[] = {
      {"MaximumServingThreadCount", "10", 0},
      {"EnableIPV6", "T", VIRIZUDU_STATE_CHANGE_RESTART | VIRIZUDU_STATE_CHANGE_REBUILD},
      {"DSCPForSCCPPhoneConfig", "46", VIRIZUDU_STATE_CHANGE_DSCP | VIRIZUDU_STATE_CHANGE_REBUILD},
      {"EnableTraceCompression", "1", VIRIZUDU_STATE_CHANGE_TRACE},
      {"URLServices", "http://b", VIRIZUDU_STATE_CHANGE_REBUILD},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    source.values[c.name] = c.value;
    state = VIRIZUDU_STATE_CHANGE_NOACTION;
    params.read(source, state);
    EXPECT_EQ(state, c.bits);
  }
  EXPECT_EQ(params.text("URLServices"), "http://b");
}

TEST(ServiceParametersTest, MappedParametersCompareWhatWasRead) {
  MapSource source;
  ServiceParameters params;
  int state = 0;
  // A stored 7 is held as 1, yet every read of it keeps reporting rebuild.
  source.values["BuildCNFType"] = "7";
  params.read(source, state);
  state = 0;
  params.read(source, state);
  EXPECT_NE(state & VIRIZUDU_STATE_CHANGE_REBUILD, 0) << "a stored 7 reports a change each read";

  ServiceParameters autoReg;
  MapSource one;
  // BuildCNFType is stored as 1, its start value, so the second read's rebuild bit can come only
  // from AutoRegistrationPhoneProtocol. "1", held as 11, must not report a change when read again.
  one.values = {{"AutoRegistrationPhoneProtocol", "1"}, {"BuildCNFType", "1"}};
  state = 0;
  autoReg.read(one, state);
  state = 0;
  autoReg.read(one, state);
  EXPECT_EQ(state & VIRIZUDU_STATE_CHANGE_REBUILD, 0) << "1 read again is no change";
}

TEST(ServiceParametersTest, AFailedReadKeepsWhatWasReadBeforeIt) {
  MapSource source;
  // ClusterSecurityMode comes before MLPPDomainIdentifier in read order. It is therefore read
  // before the source throws.
  source.values = {{"ClusterSecurityMode", "1"}};
  source.failAt = true;
  source.failName = "MLPPDomainIdentifier";
  ServiceParameters params;
  int state = 0;
  // The exception passes through read. The value already read and the rebuild bit it added to
  // state both stay after the throw.
  EXPECT_THROW(params.read(source, state), odbc::SQLException);
  EXPECT_EQ(params.number("ClusterSecurityMode"), 1);
  EXPECT_NE(state & VIRIZUDU_STATE_CHANGE_REBUILD, 0);
}

TEST(ServiceParametersTest, MonitoredListsAreQuotedParenthesisedAndLowered) {
  const std::string& m = ServiceParameters::monitoredParams();
  // rfind at position 0 checks for a prefix. The list opens with the two alternate file locations,
  // in lower case and single-quoted.
  EXPECT_EQ(m.rfind("('alternatefilelocation1','alternatefilelocation2',", 0), 0u);
  // The last 32 characters are exactly the final quoted name plus the closing parenthesis. This
  // checks there is no trailing comma.
  EXPECT_EQ(m.substr(m.size() - 32), ",'endpointencryptionalgorithms')");
  EXPECT_NE(m.find(",'dscpfortelepresence',"), std::string::npos);
  // The first 21 characters are "(" followed by the first quoted sdl name and its comma.
  EXPECT_EQ(ServiceParameters::sdlMonitoredParams().substr(0, 21), "('sdltracedataflags',");
}

// The service's database under `root`: the generated schema, then the SQL files given.
void makeDatabase(const qtftp::test::TempRoot& root, const std::vector<std::string>& sqlFiles) {
  // The database file path below is built from this directory.
  root.makeDir("/usr/local/vx/db");
  // The generated schema always goes first, so the given SQL files insert into tables that already
  // exist.
  std::string files = std::string(QTFTP_BINARY_DIR) + "/generated/imdb/schema_sqlite.sql";
  for (const std::string& file : sqlFiles) {
    files += " " + file;
  }
  const std::string db = (root.path() / "usr/local/vx/db/qtftp.db").string();
  // Runs through the shell. A non-zero exit from cat or sqlite3 ends this helper with a fatal
  // failure. sqlite3 output is discarded.
  ASSERT_EQ(std::system(("cat " + files + " | sqlite3 " + db + " >/dev/null").c_str()), 0);
}

// The query against a real database: this node's row wins over the enterprise node's and over
// the stored default; trace rows count from any node; an empty row is stored empty; a row or a
// default spelled in another letter case than the list's is the listed parameter.
TEST(DatabaseParameterSourceTest, ReadsRowsThenDefaultsFromTheDatabase) {
  qtftp::test::TempRoot root;
  const auto sql = root.path() / "seed.sql";
  // Row a (node-1) and default f cover the same name. Row c sits on another node. Row d is empty.
  // Row e is URLIdle on another node. Rows h and j, and i and k, pair a row with a default spelled
  // in a different letter case. Default l is spelled in mixed case.
  std::ofstream(sql)
      << "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) "
         "VALUES ('a', 'node-1', 'MaximumServingThreadCount', '42', 1), "
         "('b', '00000000-1111-0000-0000-000000000000', 'URLServices', 'http://e', 11), "
         "('c', 'other', 'SdlTraceFlag', 'F', 1), ('d', 'node-1', 'DropAdhocConference', '', 1), "
         "('e', 'other', 'URLIdle', 'not mine', 11), "
         "('h', '00000000-1111-0000-0000-000000000000', 'DSCPForTelepresence', '34', 11), "
         "('i', 'node-1', 'sdltracetypeflags', '0x2', 1);\n"
         "INSERT INTO processconfigdefaults (pkid, paramname, paramvalue, tkservice) VALUES "
         "('f', 'MaximumServingThreadCount', '500', 1), ('g', 'AdvertiseG722Codec', '1', 11), "
         "('j', 'DSCPFORTELEPRESENCE', '0', 11), ('k', 'SDLTRACETYPEFLAGS', '0x1', 1), "
         "('l', 'DSCPforAudioPortionOfTelepresence', '26', 11);\n";
  makeDatabase(root, {sql.string()});
  DatabaseParameterSource source("node-1");
  // The node's own row, 42, wins over the stored default, 500.
  EXPECT_EQ(source.find("MaximumServingThreadCount"), "42");
  // Looked up in lower case, yet the row stored as URLServices is found.
  EXPECT_EQ(source.find("urlservices"), "http://e");
  // Row c belongs to another node, but it is a trace parameter, so it still counts.
  EXPECT_EQ(source.find("SdlTraceFlag"), "F");
  // An empty paramvalue comes back as an empty text, not nullopt. The read rules then give it its
  // default.
  EXPECT_EQ(source.find("DropAdhocConference"), "");
  EXPECT_EQ(source.find("AdvertiseG722Codec"), "1");
  // Row e belongs to another node and has no default, so the name is stored nowhere.
  EXPECT_EQ(source.find("URLIdle"), std::nullopt);
  EXPECT_EQ(source.find("DSCPforTelepresence"), "34") << "the row, not the default";
  EXPECT_EQ(source.find("SdlTraceTypeFlags"), "0x2") << "the row, not the default";
  EXPECT_EQ(source.find("DSCPForAudioPortionOfTelepresence"), "26");
}

// Every listed name finds its stored default in the shipped defaults, whatever their letter
// case; only the alternate file locations have none (unset means no alternate folder).
TEST(DatabaseParameterSourceTest, EveryListedNameHasAShippedDefaultButTheAlternateLocations) {
  qtftp::test::TempRoot root;
  // Loads the shipped defaults only, with no processconfig rows, so every find answers from the
  // defaults.
  makeDatabase(root, {std::string(QTFTP_SOURCE_DIR) + "/data/30-parameter-defaults.sql"});
  DatabaseParameterSource source("node-1");
  std::vector<std::string> names(ServiceParameters::serviceParams().begin(),
                                 ServiceParameters::serviceParams().end());
  names.insert(names.end(), ServiceParameters::entParams().begin(),
               ServiceParameters::entParams().end());
  names.insert(names.end(), ServiceParameters::sdlserviceParams().begin(),
               ServiceParameters::sdlserviceParams().end());
  std::vector<std::string> withoutDefault;
  // Names are checked in list order: service, then enterprise, then sdl. The expected vector must
  // match that order.
  for (const std::string& name : names) {
    if (!source.find(name).has_value()) {
      withoutDefault.push_back(name);
    }
  }
  std::vector<std::string> expected;
  // AlternateFileLocation1 through AlternateFileLocation10, in numeric order, are the only names
  // allowed without a default.
  for (int i = 1; i <= 10; ++i) {
    expected.push_back("AlternateFileLocation" + std::to_string(i));
  }
  EXPECT_EQ(withoutDefault, expected);
}

// The rows are loaded once: a name found keeps its loaded value until clear(), and a name not
// found reloads them, so a row added since the load is found.
TEST(DatabaseParameterSourceTest, AMissReloadsTheRowsAndClearDropsThem) {
  qtftp::test::TempRoot root;
  const auto sql = root.path() / "seed.sql";
  std::ofstream(sql)
      << "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, "
         "tkservice) VALUES ('a', 'node-1', 'MaximumServingThreadCount', '42', 1);\n";
  makeDatabase(root, {sql.string()});
  const std::string db = (root.path() / "usr/local/vx/db/qtftp.db").string();
  // Changes the database behind the source's back through the sqlite3 command line. A fatal
  // failure here returns only from the lambda.
  const auto change = [&](const std::string& statement) {
    ASSERT_EQ(std::system(("sqlite3 " + db + " \"" + statement + "\"").c_str()), 0);
  };
  // Its first find loads the rows and sees 42.
  DatabaseParameterSource source("node-1");
  ASSERT_EQ(source.find("MaximumServingThreadCount"), "42");
  change(
      "UPDATE processconfig SET paramvalue = '43' WHERE pkid = 'a'; INSERT INTO "
      "processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) VALUES ('b', "
      "'node-1', 'BuildCNFType', '2', 1)");
  // The name was found in the loaded rows, so they are not read again. The update to 43 stays
  // unseen.
  EXPECT_EQ(source.find("MaximumServingThreadCount"), "42") << "a hit does not reload";
  // BuildCNFType is missing from the loaded rows, so the rows are loaded again. That reload picks
  // up both the insert and the 43.
  EXPECT_EQ(source.find("BuildCNFType"), "2") << "a miss reloads";
  EXPECT_EQ(source.find("MaximumServingThreadCount"), "43");
  change("UPDATE processconfig SET paramvalue = '44' WHERE pkid = 'a'");
  // Drops the loaded rows. The next find has to load them and sees the update to 44, which a hit
  // alone would not.
  source.clear();
  EXPECT_EQ(source.find("MaximumServingThreadCount"), "44");
}

TEST(DatabaseParameterSourceTest, TheNodeIdIsBoundNeverPartOfTheText) {
  const std::string sql = ServiceParameters::parameterQuery();
  // Every place that takes the node id is a bound '?' parameter. The count must equal
  // kNodeIdPlaces, and the id never appears in the text.
  EXPECT_EQ(std::count(sql.begin(), sql.end(), '?'), ServiceParameters::kNodeIdPlaces);
  EXPECT_EQ(sql.find("node-1"), std::string::npos);
}

}  // namespace

namespace {

TEST(ParamListPrintTest, PrintsStoredTextsAndStopsPastTheLimit) {
  MapSource source;
  source.values = {
      {"AlternateFileLocation1", "/alt"}, {"MaxRedirectionCount", ""}, {"EnableIPV6", "T"}};
  // Filled with 'x' so that c_str stops at the terminator ParamListPrint writes. The returned n
  // must equal the printed length.
  std::string buffer(4096, 'x');
  const int n = ServiceParameters::ParamListPrint(source, buffer.data(), 4096);
  const std::string text(buffer.c_str());
  EXPECT_EQ(static_cast<int>(text.size()), n);
  // With a 4096 limit the output ends between 3840 and 4096 characters, because printing stops
  // past a threshold. EndpointEncryptionAlgorithms is then never reached.
  EXPECT_GT(n, 3840);
  EXPECT_LT(n, 4096);
  // The 22-character name is right-aligned behind 18 spaces to 40 columns, with its stored text
  // after one space.
  EXPECT_NE(text.find("                  AlternateFileLocation1 /alt\n"), std::string::npos);
  EXPECT_NE(text.find("Enterprise Parameters"), std::string::npos);
  EXPECT_EQ(text.find("EndpointEncryptionAlgorithms"), std::string::npos) << "cut at the limit";

  std::string large(16384, 'x');
  ServiceParameters::ParamListPrint(source, large.data(), 16384);
  const std::string all(large.c_str());
  // A name stored nowhere still prints, with nothing after the space.
  EXPECT_NE(all.find("EndpointEncryptionAlgorithms \n"), std::string::npos);
  const auto first = all.find("EnableIPV6 T\n");
  ASSERT_NE(first, std::string::npos);
  // EnableIPV6 must be found again after its first position, so it is printed in two places.
  EXPECT_NE(all.find("EnableIPV6 T\n", first + 1), std::string::npos) << "listed twice";
}

TEST(ParamListPrintTest, ASmallBufferIsCutNotOverrun) {
  MapSource source;
  char small[64];
  std::memset(small, 'x', sizeof small);
  // With a limit of 40, 39 characters and a terminator fit. small[40] keeps its 'x', showing
  // nothing is written past the limit.
  const int n = ServiceParameters::ParamListPrint(source, small, 40);
  EXPECT_EQ(n, 39);
  EXPECT_EQ(small[39], '\0');
  EXPECT_EQ(small[40], 'x');
  // A null buffer prints nothing and returns 0.
  EXPECT_EQ(ServiceParameters::ParamListPrint(source, nullptr, 100), 0);
}

}  // namespace

namespace {

TEST(ServiceParametersSummaryTest, LinesShowNumbersTextsAndBooleansInTheirForms) {
  MapSource source;
  source.values = {{"ExitOnException", "F"},
                   {"URLIdle", "http://idle"},
                   {"AuditRemoteFiles", "2"},
                   {"EnableTraceCompression", "1"}};
  ServiceParameters params;
  int state = 0;
  params.read(source, state);
  // The path given here appears as MainFileSearchPath in the fourth line.
  const std::vector<std::string> lines = params.summary("/usr/local/vx/tftp");
  // 92 lines, fewer than the 102 parameters, in a fixed order whose first line is
  // AlwayUsePrimeLine.
  ASSERT_EQ(lines.size(), 92u);
  EXPECT_EQ(lines[0], "AlwayUsePrimeLine [true]");
  EXPECT_EQ(lines[3], "MainFileSearchPath [/usr/local/vx/tftp]");
  // AuditRemoteFiles stored as "2" is shown as 5184000, not as the stored text.
  EXPECT_EQ(lines[6], "AuditRemoteFiles [5184000]");
  // Booleans show true or false and, for some parameters, the number too. Texts show no space
  // before the bracket.
  EXPECT_EQ(lines[8], "ExitOnException [false][0]");
  EXPECT_EQ(lines.back(), "WifiHotspotProfile[]");
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("URLIdle[http://idle]"));
  EXPECT_TRUE(has("EnableTraceCompression [true][1]"));
  // This line's label is spelled EnableIpv6, unlike the parameter EnableIPV6.
  EXPECT_TRUE(has("EnableIpv6[false]"));
}

}  // namespace
