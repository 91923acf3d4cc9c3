// What the twenty tables of client services, service profiles, headsets, phone services,
// application servers, token keys, security profiles and certificates add to the shared
// behaviour, each by its own description: memory figures, the default row text in member
// order, index forms, default rows, change application and the SQL texts of the restore.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "HostLock.h"
#include "TableTestSupport.h"
#include "generated/imdb/Registry.h"

namespace qtftp::test {
namespace {

// Checks what each of twenty tables (client services and their profiles, headsets, phone services,
// application servers, keys, security profiles and certificates) adds to the shared table
// behaviour. It covers the byte counts that tables and records report, the row text of default
// records, the key form of every index, the default-row key of the two flagged tables, how change
// messages are applied, and the INSERT and UPDATE texts built for a restore. SetUp empties every
// listed table before each test, so each figure starts from a table's bare object size. File-local
// wrappers (stored, checkEmptiedIndex, checkDefaultRow, change, applyChange) adapt the shared
// helpers to one table at a time.
const std::string kPkid = "6f1c0a52-1111-2222-3333-444455556666";   // 36 characters
// A second 36-character value for foreign-key columns, so they differ from the row's own key and
// add 36 characters to the worked figures.
const std::string kOther = "7a2d0b63-aaaa-bbbb-cccc-ddddeeeeffff";  // 36 characters

// Every table this file touches; SetUp clears each of them before every test, so rows stored by
// one test are not seen by the next.
const QTFTPDB_AllTableIndex kTables[] = {
    qtftpdb_table_ucserviceprofile_e,
    qtftpdb_table_ucserviceprofiledetail_e,
    qtftpdb_table_ucserviceprofiledetailxml_e,
    qtftpdb_table_ucservice_e,
    qtftpdb_table_ucservicexml_e,
    qtftpdb_table_quillon_e,
    qtftpdb_table_quillonservice_e,
    qtftpdb_table_quillonsubscribedservice_e,
    qtftpdb_table_mraservicedomain_e,
    qtftpdb_table_headsettemplate_e,
    qtftpdb_table_headsetenduserconfig_e,
    qtftpdb_table_ucuserprofileheadsettemplatemap_e,
    qtftpdb_table_defaultucuserprofile_e,
    qtftpdb_table_appserver_e,
    qtftpdb_table_authzkeys_e,
    qtftpdb_table_securityprofile_e,
    qtftpdb_table_certificate_e,
    qtftpdb_table_certificatehashmap_e,
    qtftpdb_table_certificateservicecertificatemap_e,
    qtftpdb_table_certificatetrustrolemap_e,
};

// Fixture for every test here; it holds no members and only prepares the tables.
class ServiceTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLock::install();
    for (QTFTPDB_AllTableIndex index : kTables) {
      // clear drops the rows but keeps a table's default key, so a test that sets one must leave
      // it emptied.
      qtftpdb_get_table(index).clear();
    }
  }
};

// What storing `row` in an empty `table` adds to its two counters.
template <class Table, class Row>
std::pair<size_t, size_t> stored(Table& table, const Row& row) {
  // Clearing first makes the differences below the cost of this one row alone, so calling stored
  // twice on one table measures the same row twice.
  table.clear();
  const size_t mem = table.mem_size();
  const size_t all = table.virtual_mem_size();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used in a
  // function that returns a value.
  EXPECT_TRUE(table.insert(row.key(), row, nullptr));
  // virtual_mem_size includes mem_size, so the second figure is the interned text alone. For the
  // appserver row the first figure is 224 and the second is 20 + 36 = 56.
  return {table.mem_size() - mem, table.virtual_mem_size() - all - (table.mem_size() - mem)};
}

// Each figure is an exact byte count, so changing a record's members, a table's indexes or the
// per-row costs shows up here as a changed number.
TEST_F(ServiceTablesTest, MemoryFiguresOfEachTable) {
  // The size each table counts for its own object: 184, and 72 more per declared index.
  expectFigures({
      {"ucserviceprofile", qtftpdb_get_ucserviceprofile_table().mem_size(), 256},
      {"ucserviceprofiledetail", qtftpdb_get_ucserviceprofiledetail_table().mem_size(), 328},
      {"ucserviceprofiledetailxml", qtftpdb_get_ucserviceprofiledetailxml_table().mem_size(), 256},
      {"ucservice", qtftpdb_get_ucservice_table().mem_size(), 328},
      {"ucservicexml", qtftpdb_get_ucservicexml_table().mem_size(), 256},
      {"quillon", qtftpdb_get_quillon_table().mem_size(), 256},
      {"quillonservice", qtftpdb_get_quillonservice_table().mem_size(), 184},
      {"quillonsubscribedservice", qtftpdb_get_quillonsubscribedservice_table().mem_size(), 328},
      {"mraservicedomain", qtftpdb_get_mraservicedomain_table().mem_size(), 256},
      {"headsettemplate", qtftpdb_get_headsettemplate_table().mem_size(), 256},
      {"headsetenduserconfig", qtftpdb_get_headsetenduserconfig_table().mem_size(), 184},
      {"ucuserprofileheadsettemplatemap",
       qtftpdb_get_ucuserprofileheadsettemplatemap_table().mem_size(), 328},
      {"defaultucuserprofile", qtftpdb_get_defaultucuserprofile_table().mem_size(), 256},
      {"appserver", qtftpdb_get_appserver_table().mem_size(), 256},
      {"authzkeys", qtftpdb_get_authzkeys_table().mem_size(), 184},
      {"securityprofile", qtftpdb_get_securityprofile_table().mem_size(), 256},
      {"certificate", qtftpdb_get_certificate_table().mem_size(), 184},
      {"certificatehashmap", qtftpdb_get_certificatehashmap_table().mem_size(), 256},
      {"certificateservicecertificatemap",
       qtftpdb_get_certificateservicecertificatemap_table().mem_size(), 256},
      {"certificatetrustrolemap", qtftpdb_get_certificatetrustrolemap_table().mem_size(), 256},
  });

  // The record constants (a default record) and the virtual size of its interned columns.
  expectFigures({
      {"ucserviceprofile", QTFTPDB_UCSERVICEPROFILE().mem_size(), 102},
      {"ucserviceprofiledetail", QTFTPDB_UCSERVICEPROFILEDETAIL().mem_size(), 48},
      {"ucserviceprofiledetail virtual", QTFTPDB_UCSERVICEPROFILEDETAIL().virtual_mem_size(), 80},
      {"ucserviceprofiledetailxml", QTFTPDB_UCSERVICEPROFILEDETAILXML().mem_size(), 32},
      {"ucservice", QTFTPDB_UCSERVICE().mem_size(), 117},
      {"ucservicexml", QTFTPDB_UCSERVICEXML().mem_size(), 32},
      {"quillon", QTFTPDB_QUILLON().mem_size(), 368},
      {"quillon virtual", QTFTPDB_QUILLON().virtual_mem_size(), 20},
      {"quillonservice", QTFTPDB_QUILLONSERVICE().mem_size(), 206},
      {"quillonservice virtual", QTFTPDB_QUILLONSERVICE().virtual_mem_size(), 0},
      {"quillonsubscribedservice", QTFTPDB_QUILLONSUBSCRIBEDSERVICE().mem_size(), 184},
      {"quillonsubscribedservice virtual", QTFTPDB_QUILLONSUBSCRIBEDSERVICE().virtual_mem_size(),
       40},
      {"mraservicedomain", QTFTPDB_MRASERVICEDOMAIN().mem_size(), 73},
      {"headsettemplate", QTFTPDB_HEADSETTEMPLATE().mem_size(), 102},
      {"headsetenduserconfig", QTFTPDB_HEADSETENDUSERCONFIG().mem_size(), 77},
      {"ucuserprofileheadsettemplatemap", QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP().mem_size(), 32},
      {"ucuserprofileheadsettemplatemap virtual",
       QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP().virtual_mem_size(), 40},
      {"defaultucuserprofile", QTFTPDB_DEFAULTUCUSERPROFILE().mem_size(), 28},
      {"defaultucuserprofile virtual", QTFTPDB_DEFAULTUCUSERPROFILE().virtual_mem_size(), 20},
      {"appserver", QTFTPDB_APPSERVER().mem_size(), 128},
      {"authzkeys", QTFTPDB_AUTHZKEYS().mem_size(), 76},
      {"securityprofile", QTFTPDB_SECURITYPROFILE().mem_size(), 214},
      {"certificate", QTFTPDB_CERTIFICATE().mem_size(), 200},
      {"certificatehashmap", QTFTPDB_CERTIFICATEHASHMAP().mem_size(), 56},
      {"certificateservicecertificatemap", QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP().mem_size(),
       32},
      {"certificatetrustrolemap", QTFTPDB_CERTIFICATETRUSTROLEMAP().mem_size(), 32},
  });

  // The worked figures of the tables' descriptions.
  auto profile = keyed<QTFTPDB_UCSERVICEPROFILE>(kPkid);
  // A record's own size is its default size plus the characters of its strings: 102 + 36 for the
  // pkid + 1 + 2 gives 141.
  profile.description_m = "a";
  profile.name_m = "bc";
  auto detail = keyed<QTFTPDB_UCSERVICEPROFILEDETAIL>(kPkid);
  // Interned columns count in the virtual size at 20 each plus their text. Four 36-character
  // values give 4 × (20 + 36) = 224, and the default record's four empty ones give 4 × 20 = 80.
  detail.fkucservice_1_m = interned(std::string(36, '1'));
  detail.fkucservice_2_m = interned(std::string(36, '2'));
  detail.fkucservice_3_m = interned(std::string(36, '3'));
  detail.fkucserviceprofile_m = interned(std::string(36, '4'));
  auto detailNoThird = detail;
  // An empty interned value still counts 20, so dropping the third service gives 3 × 56 + 20 =
  // 188. Storing the full row adds 84 + 28 + 8, plus 12 for each of its four index entries: three
  // service keys and one profile key.
  detailNoThird.fkucservice_3_m = interned("");
  auto detailXml = keyed<QTFTPDB_UCSERVICEPROFILEDETAILXML>(kPkid);
  detailXml.fkucserviceprofiledetail_m = interned(kOther);
  // Two interned columns, (20 + 36) for the detail key and (20 + 500) for the text, give 576; the
  // record itself is 32 + 36 = 68.
  detailXml.xml_m = interned(std::string(500, 'x'));
  // A one-character key keeps the sum small: 117 + 1 + 1 + 1 = 120, and the interned "a" counts 20
  // + 1 = 21.
  auto service = keyed<QTFTPDB_UCSERVICE>("p");
  service.hostnameorip_m = "h";
  service.name_m = "n";
  service.fkappserver_m = interned("a");
  auto serviceXml = keyed<QTFTPDB_UCSERVICEXML>(kPkid);
  serviceXml.fkucservice_m = interned(kOther);
  serviceXml.xml_m = interned(std::string(1000, 'y'));
  // 176 = 128 + 36 + 4 + 8. Once stored, the row adds 28 + 8 and 12 for its fkprocessnode entry,
  // giving 224, with 20 + 36 = 56 of interned text.
  auto appserver = keyed<QTFTPDB_APPSERVER>(kPkid);
  appserver.name_m = "app1";
  appserver.ipaddr_m = "10.0.0.1";
  appserver.fkprocessnode_m = interned(kOther);
  // This table has no index and no interned column. The record is 76 + 36 + 10 + 64 = 186, the
  // stored row 186 + 28 + 8 = 222, and nothing is added to the virtual figure.
  auto key = keyed<QTFTPDB_AUTHZKEYS>(kPkid);
  key.keyid_m = std::string(10, 'k');
  key.keyvalue_m = std::string(64, 'v');
  // 214 + 36 + 3 = 253, plus 28 + 8 per row and 12 for the name entry, makes 301, which the figure
  // writes as 265 + 36.
  auto security = keyed<QTFTPDB_SECURITYPROFILE>(kPkid);
  security.name_m = "abc";
  // Only the key is set and the table has no index, so the cost is 200 + 36 = 236 plus 28 + 8.
  auto certificate = keyed<QTFTPDB_CERTIFICATE>(kPkid);
  // 56 + 36 for the record and 12 for the fkcertificate entry make 104; the interned key adds 20 +
  // 36 to the virtual figure.
  auto hash = keyed<QTFTPDB_CERTIFICATEHASHMAP>(kPkid);
  hash.fkcertificate_m = interned(kOther);
  expectFigures({
      {"ucserviceprofile record", profile.mem_size(), 141},
      {"ucserviceprofile stored", stored(qtftpdb_get_ucserviceprofile_table(), profile).first,
       141 + 28 + 8 + 12},
      {"ucserviceprofiledetail record", detail.mem_size(), 84},
      {"ucserviceprofiledetail virtual", detail.virtual_mem_size(), 224},
      {"ucserviceprofiledetail virtual without a third service", detailNoThird.virtual_mem_size(),
       188},
      {"ucserviceprofiledetail stored",
       stored(qtftpdb_get_ucserviceprofiledetail_table(), detail).first, 84 + 28 + 8 + 12 * 4},
      {"ucserviceprofiledetailxml record", detailXml.mem_size(), 68},
      {"ucserviceprofiledetailxml virtual", detailXml.virtual_mem_size(), 576},
      {"ucservice record", service.mem_size(), 120},
      {"ucservice virtual", service.virtual_mem_size(), 21},
      {"ucservicexml record", serviceXml.mem_size(), 68},
      {"ucservicexml virtual", serviceXml.virtual_mem_size(), 1076},
      {"appserver record", appserver.mem_size(), 176},
      {"appserver stored", stored(qtftpdb_get_appserver_table(), appserver).first, 224},
      {"appserver stored virtual", stored(qtftpdb_get_appserver_table(), appserver).second, 56},
      {"authzkeys stored", stored(qtftpdb_get_authzkeys_table(), key).first, 222},
      {"authzkeys stored virtual", stored(qtftpdb_get_authzkeys_table(), key).second, 0},
      {"securityprofile stored", stored(qtftpdb_get_securityprofile_table(), security).first,
       265 + 36},
      {"certificate stored", stored(qtftpdb_get_certificate_table(), certificate).first, 236 + 36},
      {"certificatehashmap stored", stored(qtftpdb_get_certificatehashmap_table(), hash).first,
       104 + 36},
      {"certificatehashmap stored virtual",
       stored(qtftpdb_get_certificatehashmap_table(), hash).second, 20 + 36},
  });

  // Removal gives back what the insert took.
  auto& securityTable = qtftpdb_get_securityprofile_table();
  // stored leaves its row in place, so this removes the profile it inserted. The figure falls back
  // to 256, the bare size of a one-index table, which means all 301 bytes are returned.
  ASSERT_TRUE(securityTable.remove(kPkid, nullptr));
  EXPECT_EQ(securityTable.mem_size(), 256u);
}

TEST_F(ServiceTablesTest, DefaultRecordsWriteEveryColumnInMemberOrder) {
  // In each expected text an unset string reads null, a flag f and a number 0. After pkid the
  // columns run in alphabetical order, so a new member must appear at its sorted place.
  const TextCase cases[] = {
      textCase<QTFTPDB_UCSERVICEPROFILE>("pkid:null description:null isdefault:f name:null "
                                         "resettoggle:f tkreset:0 versionstamp:null"),
      textCase<QTFTPDB_UCSERVICEPROFILEDETAIL>(
          "pkid:null fkucservice_1:null fkucservice_2:null fkucservice_3:null "
          "fkucserviceprofile:null tkcertificateverificationlevel:0 tkucservice:0"),
      textCase<QTFTPDB_UCSERVICEPROFILEDETAILXML>(
          "pkid:null fkucserviceprofiledetail:null xml:null"),
      textCase<QTFTPDB_UCSERVICE>(
          "pkid:null description:null fkappserver:null hostnameorip:null name:null port:0 "
          "resettoggle:f tkconnectprotocol:0 tkreset:0 tkucproduct:0"),
      textCase<QTFTPDB_UCSERVICEXML>("pkid:null fkucservice:null xml:null"),
      textCase<QTFTPDB_QUILLON>(
          "pkid:null authenticationurl:null directoryservicesurl1:null "
          "directoryservicesurl2:null fkdevice:null idletimeout:0 idleurl:null proxyurl:null "
          "secureauthenticationurl:null securecontactsearchurl:null securedirectoryurl:null "
          "secureidleurl:null secureinformationurl:null securemessageurl:null "
          "secureservicesurl:null voicemailurl1:null voicemailurl2:null"),
      textCase<QTFTPDB_QUILLONSERVICE>(
          "pkid:null description:null enabled:f enterprisesubscription:f name:null "
          "nameascii:null priority:0 secureurltemplate:null tkphoneservice:0 "
          "tkphoneservicecategory:0 urltemplate:null vendor:null version:null"),
      textCase<QTFTPDB_QUILLONSUBSCRIBEDSERVICE>(
          "pkid:null fkdevice:null fkquillonservice:null priority:0 secureserviceurl:null "
          "servicename:null servicenameascii:null serviceurl:null urlbuttonindex:0 "
          "urllabel:null urllabelascii:null"),
      textCase<QTFTPDB_MRASERVICEDOMAIN>("pkid:null isdefault:f name:null servicedomains:null"),
      textCase<QTFTPDB_HEADSETTEMPLATE>("pkid:null data:null description:null isstandard:f "
                                        "name:null resettoggle:f tkreset:0"),
      textCase<QTFTPDB_HEADSETENDUSERCONFIG>(
          "pkid:null data:null resettoggle:f tkreset:0 userid:null"),
      textCase<QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP>(
          "pkid:null fkheadsettemplate:null fkucuserprofile:null"),
      textCase<QTFTPDB_DEFAULTUCUSERPROFILE>("pkid:null fkucuserprofile:null"),
      textCase<QTFTPDB_APPSERVER>("pkid:null administrationurl:null enduserurl:null "
                                  "fkprocessnode:null ipaddr:null name:null tkappserver:0"),
      textCase<QTFTPDB_AUTHZKEYS>("pkid:null keyid:null keyvalue:null tkpurpose:0"),
      textCase<QTFTPDB_SECURITYPROFILE>(
          "pkid:null aclallowreplace:f acloobsubscription:f acloodrefer:f "
          "aclpresencesubscription:f aclunsolicitednotification:f allowchargingheader:f "
          "applevelauth:f description:null digestauthall:f excludedigestcredflag:f "
          "incomingport:0 isstandard:f name:null noncepolicytime:0 resettoggle:f "
          "serveriphostname:null sipoauthflag:f tftpencryptedflag:f tkauthenticationmode:0 "
          "tkdeviceprotocol:0 tkdevicesecuritymode:0 tkeckeysize:0 tkkeyorder:0 tkkeysize:0 "
          "tkmodel:0 tkreset:0 tksecuritypolicy:0 tktransport:0 tktransport_out:0 "
          "tkv150sdpfilter:0 transmitsecuritystatus:f versionstamp:null x509subjectname:null"),
      textCase<QTFTPDB_CERTIFICATE>(
          "pkid:null certificate:null ipv4address:null ipv6address:null issuername:null "
          "serialnumber:null servername:null subjectname:null timetolive:0 "
          "tkcertificatedistribution:0"),
      textCase<QTFTPDB_CERTIFICATEHASHMAP>("pkid:null fkcertificate:null hash:null tkhash:0"),
      textCase<QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP>(
          "pkid:null fkcertificate:null tkcertificateservice:0"),
      textCase<QTFTPDB_CERTIFICATETRUSTROLEMAP>("pkid:null fkcertificate:null tktrustrole:0"),
  };
  // SCOPED_TRACE labels a failure with its table, since every case runs through the same two
  // checks.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(c.text, queryRecord(c.table, c.columns));
    EXPECT_TRUE(c.readsBack);
  }
  // The schema ids of the records.
  expectFigures({
      {"ucserviceprofile", size_t(QTFTPDB_UCSERVICEPROFILE().table_idx_m), 1097},
      {"ucservice", size_t(QTFTPDB_UCSERVICE().table_idx_m), 1095},
      {"quillon", size_t(QTFTPDB_QUILLON().table_idx_m), 91},
      {"quillonservice", size_t(QTFTPDB_QUILLONSERVICE().table_idx_m), 134},
      {"quillonsubscribedservice", size_t(QTFTPDB_QUILLONSUBSCRIBEDSERVICE().table_idx_m), 133},
      {"mraservicedomain", size_t(QTFTPDB_MRASERVICEDOMAIN().table_idx_m), 21056},
      {"defaultucuserprofile", size_t(QTFTPDB_DEFAULTUCUSERPROFILE().table_idx_m), 2611},
      {"securityprofile", size_t(QTFTPDB_SECURITYPROFILE().table_idx_m), 314},
      {"certificateservicecertificatemap",
       size_t(QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP().table_idx_m), 980},
  });
}

// The shared check of an index's key form, on an emptied table.
template <class Table, class Member, class Lookup>
void checkEmptiedIndex(Table& table, Member member, Lookup lookup, bool ignoresCase) {
  // Several cases share one table, for example the two ucservice indexes, so each case starts from
  // an empty table whatever the previous one stored.
  table.clear();
  checkIndex(table, member, lookup, ignoresCase);
}

// Values for the ignoresCase argument: a kLower index matches its value lower-cased, a kExact
// index matches it exactly as given.
constexpr bool kLower = true;
constexpr bool kExact = false;

// Of the twenty indexes checked, the five on name columns take kLower and the fifteen on
// foreign-key columns take kExact.
TEST_F(ServiceTablesTest, IndexesTakeTheirValueLowerCasedOrAsItIs) {
  runAll({
      {"ucserviceprofile name",
       [] {
         checkEmptiedIndex(qtftpdb_get_ucserviceprofile_table(), &QTFTPDB_UCSERVICEPROFILE::name_m,
                           &QTFTPDB_UCSERVICEPROFILE_TABLE::build_list_given_name, kLower);
       }},
      {"ucserviceprofiledetail fkucserviceprofile",
       [] {
         checkEmptiedIndex(
             qtftpdb_get_ucserviceprofiledetail_table(),
             &QTFTPDB_UCSERVICEPROFILEDETAIL::fkucserviceprofile_m,
             &QTFTPDB_UCSERVICEPROFILEDETAIL_TABLE::build_list_given_fkucserviceprofile, kExact);
       }},
      {"ucserviceprofiledetail fkucservice through its second column",
       [] {
         // One fkucservice index covers all three service columns; this case reaches it through
         // the second column, and the next test covers a row that names the same service in
         // several columns.
         checkEmptiedIndex(qtftpdb_get_ucserviceprofiledetail_table(),
                           &QTFTPDB_UCSERVICEPROFILEDETAIL::fkucservice_2_m,
                           &QTFTPDB_UCSERVICEPROFILEDETAIL_TABLE::build_list_given_fkucservice,
                           kExact);
       }},
      {"ucserviceprofiledetailxml fkucserviceprofiledetail",
       [] {
         checkEmptiedIndex(
             qtftpdb_get_ucserviceprofiledetailxml_table(),
             &QTFTPDB_UCSERVICEPROFILEDETAILXML::fkucserviceprofiledetail_m,
             &QTFTPDB_UCSERVICEPROFILEDETAILXML_TABLE::build_list_given_fkucserviceprofiledetail,
             kExact);
       }},
      {"ucservice fkappserver",
       [] {
         checkEmptiedIndex(qtftpdb_get_ucservice_table(), &QTFTPDB_UCSERVICE::fkappserver_m,
                           &QTFTPDB_UCSERVICE_TABLE::build_list_given_fkappserver, kExact);
       }},
      {"ucservice name",
       [] {
         checkEmptiedIndex(qtftpdb_get_ucservice_table(), &QTFTPDB_UCSERVICE::name_m,
                           &QTFTPDB_UCSERVICE_TABLE::build_list_given_name, kLower);
       }},
      {"ucservicexml fkucservice",
       [] {
         checkEmptiedIndex(qtftpdb_get_ucservicexml_table(), &QTFTPDB_UCSERVICEXML::fkucservice_m,
                           &QTFTPDB_UCSERVICEXML_TABLE::build_list_given_fkucservice, kExact);
       }},
      {"quillon fkdevice",
       [] {
         checkEmptiedIndex(qtftpdb_get_quillon_table(), &QTFTPDB_QUILLON::fkdevice_m,
                           &QTFTPDB_QUILLON_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"quillonsubscribedservice fkdevice",
       [] {
         checkEmptiedIndex(qtftpdb_get_quillonsubscribedservice_table(),
                           &QTFTPDB_QUILLONSUBSCRIBEDSERVICE::fkdevice_m,
                           &QTFTPDB_QUILLONSUBSCRIBEDSERVICE_TABLE::build_list_given_fkdevice,
                           kExact);
       }},
      {"quillonsubscribedservice fkquillonservice",
       [] {
         checkEmptiedIndex(
             qtftpdb_get_quillonsubscribedservice_table(),
             &QTFTPDB_QUILLONSUBSCRIBEDSERVICE::fkquillonservice_m,
             &QTFTPDB_QUILLONSUBSCRIBEDSERVICE_TABLE::build_list_given_fkquillonservice, kExact);
       }},
      {"mraservicedomain name",
       [] {
         checkEmptiedIndex(qtftpdb_get_mraservicedomain_table(), &QTFTPDB_MRASERVICEDOMAIN::name_m,
                           &QTFTPDB_MRASERVICEDOMAIN_TABLE::build_list_given_name, kLower);
       }},
      {"headsettemplate name",
       [] {
         checkEmptiedIndex(qtftpdb_get_headsettemplate_table(), &QTFTPDB_HEADSETTEMPLATE::name_m,
                           &QTFTPDB_HEADSETTEMPLATE_TABLE::build_list_given_name, kLower);
       }},
      {"ucuserprofileheadsettemplatemap fkheadsettemplate",
       [] {
         checkEmptiedIndex(
             qtftpdb_get_ucuserprofileheadsettemplatemap_table(),
             &QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP::fkheadsettemplate_m,
             &QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP_TABLE::build_list_given_fkheadsettemplate,
             kExact);
       }},
      {"ucuserprofileheadsettemplatemap fkucuserprofile",
       [] {
         checkEmptiedIndex(
             qtftpdb_get_ucuserprofileheadsettemplatemap_table(),
             &QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP::fkucuserprofile_m,
             &QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP_TABLE::build_list_given_fkucuserprofile,
             kExact);
       }},
      {"defaultucuserprofile fkucuserprofile",
       [] {
         checkEmptiedIndex(qtftpdb_get_defaultucuserprofile_table(),
                           &QTFTPDB_DEFAULTUCUSERPROFILE::fkucuserprofile_m,
                           &QTFTPDB_DEFAULTUCUSERPROFILE_TABLE::build_list_given_fkucuserprofile,
                           kExact);
       }},
      {"appserver fkprocessnode",
       [] {
         checkEmptiedIndex(qtftpdb_get_appserver_table(), &QTFTPDB_APPSERVER::fkprocessnode_m,
                           &QTFTPDB_APPSERVER_TABLE::build_list_given_fkprocessnode, kExact);
       }},
      {"securityprofile name",
       [] {
         checkEmptiedIndex(qtftpdb_get_securityprofile_table(), &QTFTPDB_SECURITYPROFILE::name_m,
                           &QTFTPDB_SECURITYPROFILE_TABLE::build_list_given_name, kLower);
       }},
      {"certificatehashmap fkcertificate",
       [] {
         checkEmptiedIndex(
             qtftpdb_get_certificatehashmap_table(), &QTFTPDB_CERTIFICATEHASHMAP::fkcertificate_m,
             &QTFTPDB_CERTIFICATEHASHMAP_TABLE::build_list_given_fkcertificate, kExact);
       }},
      {"certificateservicecertificatemap fkcertificate",
       [] {
         checkEmptiedIndex(
             qtftpdb_get_certificateservicecertificatemap_table(),
             &QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP::fkcertificate_m,
             &QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP_TABLE::build_list_given_fkcertificate,
             kExact);
       }},
      {"certificatetrustrolemap fkcertificate",
       [] {
         checkEmptiedIndex(qtftpdb_get_certificatetrustrolemap_table(),
                           &QTFTPDB_CERTIFICATETRUSTROLEMAP::fkcertificate_m,
                           &QTFTPDB_CERTIFICATETRUSTROLEMAP_TABLE::build_list_given_fkcertificate,
                           kExact);
       }},
  });
}

// One row names a service in all three of its service columns: it is listed once, and its
// one entry counts 12; an update keeps a value that another column still holds.
TEST_F(ServiceTablesTest, ServiceProfileDetailListsARowOnceWhicheverColumnsNameTheService) {
  // The profile column stays empty, and an empty value gets no index entry, so the shared "A" is
  // the only entry: 328 + 28 + the record + 8 + 12.
  auto& table = qtftpdb_get_ucserviceprofiledetail_table();
  auto row = keyed<QTFTPDB_UCSERVICEPROFILEDETAIL>(kPkid);
  row.fkucservice_1_m = row.fkucservice_2_m = row.fkucservice_3_m = interned("A");
  ASSERT_TRUE(table.insert(kPkid, row, nullptr));
  EXPECT_EQ(table.mem_size(), 328u + 28 + row.mem_size() + 8 + 12);
  QTFTPDB_UCSERVICEPROFILEDETAIL_LIST list;
  ASSERT_TRUE(table.build_list_given_fkucservice("A", list, nullptr, nullptr, QTFTPDB_CLEAR));
  // All three columns match "A", yet the row is listed once.
  EXPECT_EQ(list.size(), 1u);
  row.fkucservice_1_m = interned("B");
  // Inserting an existing key replaces the row. "A" is still held by the second and third columns,
  // so its entry stays and "B" gains one, which is why both lookups below succeed.
  ASSERT_TRUE(table.insert(kPkid, row, nullptr));
  EXPECT_TRUE(table.build_list_given_fkucservice("A", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(table.build_list_given_fkucservice("B", list, nullptr, nullptr, QTFTPDB_CLEAR));
  // Removal drops the entries for "A" and "B" alike and returns the table to its bare 328 bytes.
  ASSERT_TRUE(table.remove(kPkid, nullptr));
  EXPECT_EQ(table.mem_size(), 328u);
}

// The key of the row last stored with its flag set; a removal or update of any flagged row
// empties it, also while another row is still flagged. `clear` keeps it, as every table does.
template <class Table, class Row>
void checkDefaultRow(Table& table) {
  // The marker shows that a failed lookup leaves its argument untouched.
  std::string pkid = "untouched";
  EXPECT_FALSE(table.get_default_pkid(pkid));
  EXPECT_EQ(pkid, "untouched");
  auto a = keyed<Row>("A");
  a.isdefault_m = true;
  auto b = keyed<Row>("B");
  b.isdefault_m = true;
  // Both rows carry the flag; the key kept is the one stored last, so B replaces A.
  ASSERT_TRUE(table.insert("A", a, nullptr));
  ASSERT_TRUE(table.insert("B", b, nullptr));
  ASSERT_TRUE(table.get_default_pkid(pkid));
  EXPECT_EQ(pkid, "B");
  b.name_m = "renamed";
  ASSERT_TRUE(table.insert("B", b, nullptr));
  ASSERT_TRUE(table.get_default_pkid(pkid));
  EXPECT_EQ(pkid, "B") << "an update that keeps the flag keeps the key";
  // A is flagged, so removing it empties the key even though B is still flagged; the table does
  // not search for another flagged row.
  ASSERT_TRUE(table.remove("A", nullptr));
  EXPECT_FALSE(table.get_default_pkid(pkid)) << "B still carries the flag";
  // Re-inserting A with the flag would make it the default. Storing it again unflagged counts as
  // an update of a flagged row, so the key ends empty, and since clear keeps the key, the next
  // test also starts without one.
  ASSERT_TRUE(table.insert("A", a, nullptr));
  a.isdefault_m = false;
  ASSERT_TRUE(table.insert("A", a, nullptr));
  EXPECT_FALSE(table.get_default_pkid(pkid));
}

// Of the twenty records, only these two have an isdefault column.
TEST_F(ServiceTablesTest, DefaultRowsFollowTheirFlag) {
  runAll({
      {"ucserviceprofile",
       [] {
         checkDefaultRow<QTFTPDB_UCSERVICEPROFILE_TABLE, QTFTPDB_UCSERVICEPROFILE>(
             qtftpdb_get_ucserviceprofile_table());
       }},
      {"mraservicedomain",
       [] {
         checkDefaultRow<QTFTPDB_MRASERVICEDOMAIN_TABLE, QTFTPDB_MRASERVICEDOMAIN>(
             qtftpdb_get_mraservicedomain_table());
       }},
  });
}

// Builds a change message in the form the tables take. The action is a letter (I, U and D below,
// plus one unknown), the time is fixed at 1, and parts holds the old and new column sets already
// XML-escaped.
std::string change(const std::string& table, const std::string& action, const std::string& parts) {
  return "<msg><type>DB</type><table>" + table + "</table><action>" + action +
         "</action><time>1</time>" + parts + "</msg>";
}

// Parses the text into a change record and returns the table's answer. That answer can be true
// even when nothing is stored, as the securityprofile case shows.
bool applyChange(QTFTPDB_TABLE& table, const std::string& text) {
  auto record = changeRecord(text);
  return table.process_cnf(record, nullptr);
}

// Each case sends change messages through applyChange and reads the stored row back with find.
// Together they cover null spellings, flags, escaped and interned text, and old parts against new
// ones.
TEST_F(ServiceTablesTest, ChangeRecordsReadEachColumnByItsTablesRules) {
  runAll({
      {"quillon: a null idle timeout is -1, an empty or missing one 0",
       [] {
         auto& table = qtftpdb_get_quillon_table();
         const struct {
           const char* text;
           int timeout;
         } cases[] = {{"<idletimeout>NULL</idletimeout>", -1},
                      {"<idletimeout>null</idletimeout>", -1},
                      {"<idletimeout></idletimeout>", 0},
                      {"", 0},
                      {"<idletimeout>30</idletimeout>", 30}};
         for (const auto& c : cases) {
           SCOPED_TRACE(c.text);
           ASSERT_TRUE(applyChange(table, change("quillon", "I",
                                                 "<new><pkid>q</pkid>" + std::string(c.text) +
                                                     "<fkdevice>d</fkdevice></new>")));
           QTFTPDB_QUILLON row;
           ASSERT_TRUE(table.find("q", row));
           // idletimeout alone maps null to -1; an empty element and a missing one both read 0.
           EXPECT_EQ(row.idletimeout_m, c.timeout);
           EXPECT_EQ(*row.fkdevice_m, "d");
         }
       }},
      {"quillonservice: only a lower-case t sets a flag; a null priority is 0",
       [] {
         auto& table = qtftpdb_get_quillonservice_table();
         const struct {
           const char* enabled;
           bool set;
         } cases[] = {{"t", true},  {"true", true}, {"T", false}, {"TRUE", false},
                      {"1", false}, {"f", false},   {"", false}};
         // Each case is a U for a key that may not exist yet; find succeeds on the first pass as
         // well, so an update of an absent key stores the row.
         for (const auto& c : cases) {
           SCOPED_TRACE(c.enabled);
           ASSERT_TRUE(applyChange(table, change("quillonservice", "U",
                                                 "<old><pkid>s</pkid><priority>3</priority></old>"
                                                 "<new><pkid>s</pkid><enabled>" +
                                                     std::string(c.enabled) +
                                                     "</enabled><priority>NuLL</priority></new>")));
           QTFTPDB_QUILLONSERVICE row;
           ASSERT_TRUE(table.find("s", row));
           // Flag parsing is case-sensitive: "t" and "true" set the flag, while "T", "TRUE", "1"
           // and an empty element leave it unset.
           EXPECT_EQ(row.enabled_m, c.set);
           // NuLL shows that null is matched in any letter case. Unlike idletimeout, a null
           // priority reads 0, and it replaces the old part's 3.
           EXPECT_EQ(row.priority_m, 0) << "the new part's null wins over the old part";
         }
       }},
      {"headsettemplate: a null document is empty; a 16 KB one arrives whole",
       [] {
         auto& table = qtftpdb_get_headsettemplate_table();
         ASSERT_TRUE(applyChange(
             table, change("headsettemplate", "I", "<new><pkid>h</pkid><data>NULL</data></new>")));
         QTFTPDB_HEADSETTEMPLATE row;
         ASSERT_TRUE(table.find("h", row));
         // A null document becomes the empty string.
         EXPECT_EQ(row.data_m, "");
         std::string plain = "{\"k\": \"";
         std::string escaped = plain;
         // plain starts at 7 characters and grows by 4 per pass, so it stops at 7 + 4 × 4095 =
         // 16387, just past 16384, and ends at 16389 once closed. escaped grows by 14 per pass in
         // step, carrying each &, < and > as an entity.
         while (plain.size() < 16 * 1024) {
           plain += "&<x>";
           escaped += "&amp;&lt;x&gt;";
         }
         plain += "\"}";
         escaped += "\"}";
         ASSERT_TRUE(
             applyChange(table, change("headsettemplate", "U",
                                       "<new><pkid>h</pkid><data>" + escaped + "</data></new>")));
         ASSERT_TRUE(table.find("h", row));
         // Every entity is decoded and nothing is cut off, so the stored document equals the plain
         // text.
         EXPECT_EQ(row.data_m, plain);
       }},
      {"ucserviceprofiledetailxml: equal texts share one copy, old texts stay in the dictionary",
       [] {
         auto& table = qtftpdb_get_ucserviceprofiledetailxml_table();
         const std::string first = "<a>one</a>";
         // Both rows receive the same escaped text, which decodes to the 10 characters of
         // "<a>one</a>".
         for (const char* pkid : {"x1", "x2"}) {
           ASSERT_TRUE(
               applyChange(table, change("ucserviceprofiledetailxml", "I",
                                         "<new><pkid>" + std::string(pkid) +
                                             "</pkid><xml>&lt;a&gt;one&lt;/a&gt;</xml></new>")));
         }
         QTFTPDB_UCSERVICEPROFILEDETAILXML x1;
         QTFTPDB_UCSERVICEPROFILEDETAILXML x2;
         ASSERT_TRUE(table.find("x1", x1));
         ASSERT_TRUE(table.find("x2", x2));
         // Equal texts are interned to one copy, so the two rows hold the same handle, not just
         // equal strings.
         EXPECT_EQ(x1.xml_m, x2.xml_m);
         EXPECT_EQ(*x1.xml_m, first);
         // The interned part of the table's size, without the plain bytes.
         const size_t virtualBefore = table.virtual_mem_size() - table.mem_size();
         ASSERT_TRUE(applyChange(table, change("ucserviceprofiledetailxml", "U",
                                               "<new><pkid>x1</pkid><xml>&lt;b/&gt;</xml></new>")));
         ASSERT_TRUE(table.find("x2", x2));
         EXPECT_EQ(*x2.xml_m, first);
         // Although the copy is shared, each row counts its own text: replacing x1's 10 characters
         // with the 4 of "<b/>" lowers the figure by 6.
         EXPECT_EQ(table.virtual_mem_size() - table.mem_size(), virtualBefore - first.size() + 4);
         // The dictionary still returns the very handle x2 holds, even though x1 no longer uses
         // that text.
         EXPECT_EQ(gStrDict2.find(first), x2.xml_m) << "the dictionary keeps every text";
         // An update that writes the value already stored still counts as one update in the
         // table's statistics.
         const int updates = table.get_stats().update_cnt_m;
         ASSERT_TRUE(
             applyChange(table, change("ucserviceprofiledetailxml", "U",
                                       "<new><pkid>x2</pkid><xml>&lt;a&gt;one&lt;/a&gt;</xml>"
                                       "</new>")));
         EXPECT_EQ(table.get_stats().update_cnt_m, updates + 1);
         // nULL is one more spelling of null, and the interned value becomes the empty text.
         ASSERT_TRUE(applyChange(table, change("ucserviceprofiledetailxml", "I",
                                               "<new><pkid>x3</pkid><xml>nULL</xml></new>")));
         QTFTPDB_UCSERVICEPROFILEDETAILXML x3;
         ASSERT_TRUE(table.find("x3", x3));
         EXPECT_EQ(*x3.xml_m, "");
       }},
      {"authzkeys: a key survives the row text; a null key reads empty",
       [] {
         auto& table = qtftpdb_get_authzkeys_table();
         auto key = keyed<QTFTPDB_AUTHZKEYS>("k");
         key.keyvalue_m = "a<b>&c";
         std::string text;
         // to_xml returns 0 on success and writes <, > and & in the key value as entities.
         ASSERT_EQ(key.to_xml(text), 0);
         EXPECT_NE(text.find("<keyvalue>a&lt;b&gt;&amp;c</keyvalue>"), std::string::npos);
         QTFTPDB_AUTHZKEYS back;
         ASSERT_EQ(back.from_xml(text), 0);
         // Reading that text back gives a record equal to the one written, so the escaping
         // round-trips.
         EXPECT_EQ(back, key);
         // A capitalised Null still means null, so the key value reads empty while tkpurpose is
         // still parsed as a number.
         ASSERT_TRUE(applyChange(table, change("authzkeys", "I",
                                               "<new><pkid>k</pkid><keyvalue>Null</keyvalue>"
                                               "<tkpurpose>2</tkpurpose></new>")));
         QTFTPDB_AUTHZKEYS row;
         ASSERT_TRUE(table.find("k", row));
         EXPECT_EQ(row.keyvalue_m, "");
         EXPECT_EQ(row.tkpurpose_m, 2);
       }},
      {"certificate: line breaks are escaped in the row text; null texts read empty",
       [] {
         auto certificate = keyed<QTFTPDB_CERTIFICATE>("c");
         certificate.certificate_m = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
         std::string text;
         ASSERT_EQ(certificate.to_xml(text), 0);
         // Each line break in the certificate becomes &CR; in the row text, so the only '\n' left
         // is the final character.
         EXPECT_NE(text.find("<certificate>-----BEGIN CERTIFICATE-----&CR;MIIB&CR;-----END "
                             "CERTIFICATE-----</certificate>"),
                   std::string::npos);
         EXPECT_EQ(text.find('\n'), text.size() - 1);
         auto& table = qtftpdb_get_certificate_table();
         // The old part supplies columns the new part omits: ipv6address comes from it, while the
         // new part's NULL subjectname reads empty. Key c was not stored before, so this U stores
         // the row.
         ASSERT_TRUE(applyChange(table, change("certificate", "U",
                                               "<old><pkid>c</pkid><ipv6address>::1</ipv6address>"
                                               "</old><new><pkid>c</pkid><subjectname>NULL"
                                               "</subjectname></new>")));
         QTFTPDB_CERTIFICATE row;
         ASSERT_TRUE(table.find("c", row));
         EXPECT_EQ(row.ipv6address_m, "::1") << "taken from the old part";
         EXPECT_EQ(row.subjectname_m, "");
       }},
      {"securityprofile: a null key is refused; a D of an absent key applies nothing",
       [] {
         auto& table = qtftpdb_get_securityprofile_table();
         // The change is accepted even though the NULL key stores no row.
         EXPECT_TRUE(applyChange(
             table, change("securityprofile", "I", "<new><pkid>NULL</pkid><name>n</name></new>")));
         EXPECT_EQ(table.size(), 0);
         // A D for a key never stored is still reported as applied.
         EXPECT_TRUE(
             applyChange(table, change("securityprofile", "D", "<old><pkid>s9</pkid></old>")));
         // An unknown action letter is the one case here that returns false.
         EXPECT_FALSE(
             applyChange(table, change("securityprofile", "Q", "<old><pkid>s9</pkid></old>")));
       }},
      {"certificatetrustrolemap: a null role is 0; an empty certificate is not indexed",
       [] {
         auto& table = qtftpdb_get_certificatetrustrolemap_table();
         ASSERT_TRUE(
             applyChange(table, change("certificatetrustrolemap", "I",
                                       "<new><pkid>P</pkid><fkcertificate>NULL</fkcertificate>"
                                       "<tktrustrole>null</tktrustrole></new>")));
         QTFTPDB_CERTIFICATETRUSTROLEMAP row;
         ASSERT_TRUE(table.find("P", row));
         EXPECT_EQ(row.tktrustrole_m, 0);
         // 256 for the one-index table, 28 + 8 per row, and 33 = 32 + 1 for the record with pkid
         // "P". The empty fkcertificate adds no 12-byte index entry.
         EXPECT_EQ(table.mem_size(), 256u + 28 + 33 + 8);
         row.tktrustrole_m = 5;
         std::string text;
         ASSERT_EQ(row.to_xml(text), 0);
         // The row with tktrustrole 5 writes the same text as a record spec with fkcertificate
         // null, so an empty interned value is written as null.
         EXPECT_EQ(text, queryRecord("certificatetrustrolemap",
                                     "pkid:P fkcertificate:null tktrustrole:5"));
       }},
  });
}

// INSERT leaves out columns that hold the default record's value, except those always written,
// and never names the columns the database fills; UPDATE sets only the changed columns the
// service may update. Quotes inside values are doubled.
TEST_F(ServiceTablesTest, SqlTextsOfTheRestore) {
  // Each pair below differs from its base record in chosen columns. updateSql takes the new record
  // first and the old one second, and "<failed>" is expected where nothing changed or every
  // changed column is one the service may not update.
  auto& profiles = qtftpdb_get_ucserviceprofile_table();
  auto profile = keyed<QTFTPDB_UCSERVICEPROFILE>("P");
  profile.name_m = "N";
  profile.resettoggle_m = true;
  profile.isdefault_m = true;
  profile.versionstamp_m = "v1";
  // Only versionstamp differs. The INSERT of profile leaves out the stamp and the set isdefault,
  // yet an UPDATE may set the stamp.
  auto profileStamped = profile;
  profileStamped.versionstamp_m = "v2";
  auto& details = qtftpdb_get_ucserviceprofiledetail_table();
  auto detail = keyed<QTFTPDB_UCSERVICEPROFILEDETAIL>("d");
  detail.fkucserviceprofile_m = interned("sp");
  detail.tkucservice_m = 43;
  // Both changed columns are ones the service may not update, so no UPDATE comes out.
  auto detailRetyped = detail;
  detailRetyped.tkucservice_m = 44;
  detailRetyped.fkucserviceprofile_m = interned("sp2");
  // Used as the old side: moving from "b" to empty writes fkucservice_2 = '' rather than dropping
  // the column.
  auto detailBackup = detail;
  detailBackup.fkucservice_2_m = interned("b");
  auto& detailXmls = qtftpdb_get_ucserviceprofiledetailxml_table();
  auto detailXml = keyed<QTFTPDB_UCSERVICEPROFILEDETAILXML>("x");
  detailXml.fkucserviceprofiledetail_m = interned("d");
  auto detailXmlMoved = detailXml;
  detailXmlMoved.fkucserviceprofiledetail_m = interned("d2");
  auto& services = qtftpdb_get_ucservice_table();
  // A default record. Its INSERT still writes name as '' while port, flags and type columns are
  // left out; its update to itself gives no statement.
  auto service = keyed<QTFTPDB_UCSERVICE>("p");
  auto servicePort = service;
  servicePort.port_m = 5060;
  auto& serviceXmls = qtftpdb_get_ucservicexml_table();
  auto serviceXml = keyed<QTFTPDB_UCSERVICEXML>("p");
  auto serviceXmlMoved = serviceXml;
  serviceXmlMoved.fkucservice_m = interned("s2");
  // The single quotes in this text are doubled in the UPDATE, while the INSERT of serviceXml
  // leaves the empty xml out.
  auto serviceXmlText = serviceXml;
  serviceXmlText.xml_m = interned("<a href='x'/>");
  auto& phoneServices = qtftpdb_get_quillonservice_table();
  auto phoneService = keyed<QTFTPDB_QUILLONSERVICE>("k");
  // enterprisesubscription cannot be updated, so this pair gives no UPDATE; the end of the test
  // shows the table still stores the change.
  auto phoneServiceSubscribed = phoneService;
  phoneServiceSubscribed.enterprisesubscription_m = true;
  auto& domains = qtftpdb_get_mraservicedomain_table();
  auto domain = keyed<QTFTPDB_MRASERVICEDOMAIN>("k");
  domain.isdefault_m = true;
  auto& templates = qtftpdb_get_headsettemplate_table();
  auto headset = keyed<QTFTPDB_HEADSETTEMPLATE>("k");
  auto headsetStandard = headset;
  headsetStandard.isstandard_m = true;
  auto& appservers = qtftpdb_get_appserver_table();
  auto appserver = keyed<QTFTPDB_APPSERVER>("k");
  // tkappserver is written in the INSERT even at 0, and an update to 2 is allowed.
  auto appserverTyped = appserver;
  appserverTyped.tkappserver_m = 2;
  auto& keys = qtftpdb_get_authzkeys_table();
  auto key = keyed<QTFTPDB_AUTHZKEYS>("k");
  auto keyPurpose = key;
  keyPurpose.tkpurpose_m = 1;
  auto& securities = qtftpdb_get_securityprofile_table();
  auto security = keyed<QTFTPDB_SECURITYPROFILE>("k");
  security.versionstamp_m = "v";
  // tkmodel and isstandard cannot be updated, so securityModel gives no UPDATE.
  auto securityModel = security;
  securityModel.tkmodel_m = 7;
  securityModel.isstandard_m = true;
  // The apostrophe is doubled in both statements, and the set flag is written as 't'.
  auto securityNamed = security;
  securityNamed.name_m = "It's mine";
  securityNamed.tftpencryptedflag_m = true;
  auto& certificates = qtftpdb_get_certificate_table();
  auto certificate = keyed<QTFTPDB_CERTIFICATE>("k");
  auto certificateText = certificate;
  certificateText.subjectname_m = "CN=x";
  auto certificateLived = certificate;
  certificateLived.timetolive_m = 30;
  auto& hashes = qtftpdb_get_certificatehashmap_table();
  auto hash = keyed<QTFTPDB_CERTIFICATEHASHMAP>("k");
  // hashMoved changes only fkcertificate and tkhash, which cannot be updated; hashChanged changes
  // hash, which can.
  auto hashMoved = hash;
  hashMoved.fkcertificate_m = interned("c2");
  hashMoved.tkhash_m = 3;
  auto hashChanged = hash;
  hashChanged.hash_m = "h";
  auto& serviceMaps = qtftpdb_get_certificateservicecertificatemap_table();
  auto serviceMap = keyed<QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP>("k");
  // In this map, fkcertificate and the type column can both be updated, and the UPDATE names them
  // in member order.
  auto serviceMapMoved = serviceMap;
  serviceMapMoved.fkcertificate_m = interned("c2");
  serviceMapMoved.tkcertificateservice_m = 67;
  auto& roleMaps = qtftpdb_get_certificatetrustrolemap_table();
  auto roleMap = keyed<QTFTPDB_CERTIFICATETRUSTROLEMAP>("k");
  // The same two kinds of column changed in the role map give no UPDATE.
  auto roleMapMoved = roleMap;
  roleMapMoved.fkcertificate_m = interned("c2");
  roleMapMoved.tktrustrole_m = 5;

  // Each entry pairs a label and a builder of the SQL text with the text it must produce.
  expectSqlTexts({
      {"ucserviceprofile insert", [&] { return insertSql(profiles, profile); },
       "INSERT INTO ucserviceprofile (pkid, name, resettoggle) VALUES ('P', 'N', 't');"},
      {"ucserviceprofile update of the stamp",
       [&] { return updateSql(profiles, profileStamped, profile); },
       "UPDATE ucserviceprofile SET versionstamp = 'v2' WHERE pkid = 'P';"},
      {"ucserviceprofiledetail insert", [&] { return insertSql(details, detail); },
       "INSERT INTO ucserviceprofiledetail (pkid, fkucserviceprofile, tkucservice) VALUES ('d', "
       "'sp', '43');"},
      {"ucserviceprofiledetail update of profile and type only",
       [&] { return updateSql(details, detailRetyped, detail); }, "<failed>"},
      {"ucserviceprofiledetail update", [&] { return updateSql(details, detail, detailBackup); },
       "UPDATE ucserviceprofiledetail SET fkucservice_2 = '' WHERE pkid = 'd';"},
      {"ucserviceprofiledetailxml insert", [&] { return insertSql(detailXmls, detailXml); },
       "INSERT INTO ucserviceprofiledetailxml (pkid, fkucserviceprofiledetail) VALUES ('x', "
       "'d');"},
      {"ucserviceprofiledetailxml update of the detail only",
       [&] { return updateSql(detailXmls, detailXmlMoved, detailXml); }, "<failed>"},
      {"ucservice insert", [&] { return insertSql(services, service); },
       "INSERT INTO ucservice (pkid, name) VALUES ('p', '');"},
      {"ucservice update", [&] { return updateSql(services, servicePort, service); },
       "UPDATE ucservice SET port = '5060' WHERE pkid = 'p';"},
      {"ucservice update of nothing", [&] { return updateSql(services, service, service); },
       "<failed>"},
      {"ucservicexml insert", [&] { return insertSql(serviceXmls, serviceXml); },
       "INSERT INTO ucservicexml (pkid, fkucservice) VALUES ('p', '');"},
      {"ucservicexml update of the service only",
       [&] { return updateSql(serviceXmls, serviceXmlMoved, serviceXml); }, "<failed>"},
      {"ucservicexml update", [&] { return updateSql(serviceXmls, serviceXmlText, serviceXml); },
       "UPDATE ucservicexml SET xml = '<a href=''x''/>' WHERE pkid = 'p';"},
      {"quillon insert",
       [&] { return insertSql(qtftpdb_get_quillon_table(), keyed<QTFTPDB_QUILLON>("k")); },
       "INSERT INTO quillon (pkid, fkdevice) VALUES ('k', '');"},
      {"quillonservice insert", [&] { return insertSql(phoneServices, phoneService); },
       "INSERT INTO quillonservice (pkid, name) VALUES ('k', '');"},
      {"quillonservice update of the enterprise subscription only",
       [&] { return updateSql(phoneServices, phoneServiceSubscribed, phoneService); }, "<failed>"},
      {"quillonsubscribedservice insert",
       [&] {
         return insertSql(qtftpdb_get_quillonsubscribedservice_table(),
                          keyed<QTFTPDB_QUILLONSUBSCRIBEDSERVICE>("k"));
       },
       "INSERT INTO quillonsubscribedservice (pkid, fkdevice, fkquillonservice, servicename) "
       "VALUES ('k', '', '', '');"},
      {"mraservicedomain insert", [&] { return insertSql(domains, domain); },
       "INSERT INTO mraservicedomain (pkid, name) VALUES ('k', '');"},
      {"mraservicedomain update of the flag only",
       [&] { return updateSql(domains, domain, keyed<QTFTPDB_MRASERVICEDOMAIN>("k")); },
       "<failed>"},
      {"headsettemplate insert", [&] { return insertSql(templates, headset); },
       "INSERT INTO headsettemplate (pkid, data, name) VALUES ('k', '', '');"},
      {"headsettemplate update of the standard flag only",
       [&] { return updateSql(templates, headsetStandard, headset); }, "<failed>"},
      {"headsetenduserconfig insert",
       [&] {
         return insertSql(qtftpdb_get_headsetenduserconfig_table(),
                          keyed<QTFTPDB_HEADSETENDUSERCONFIG>("k"));
       },
       "INSERT INTO headsetenduserconfig (pkid, data) VALUES ('k', '');"},
      {"ucuserprofileheadsettemplatemap insert without a key",
       [&] {
         // With an empty key, this table's INSERT leaves pkid out altogether.
         return insertSql(qtftpdb_get_ucuserprofileheadsettemplatemap_table(),
                          QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP());
       },
       "INSERT INTO ucuserprofileheadsettemplatemap (fkheadsettemplate, fkucuserprofile) VALUES "
       "('', '');"},
      {"defaultucuserprofile insert without a key",
       [&] {
         // This table writes pkid even when it is empty, unlike the map table above.
         return insertSql(qtftpdb_get_defaultucuserprofile_table(), QTFTPDB_DEFAULTUCUSERPROFILE());
       },
       "INSERT INTO defaultucuserprofile (pkid, fkucuserprofile) VALUES ('', '');"},
      {"appserver insert", [&] { return insertSql(appservers, appserver); },
       "INSERT INTO appserver (pkid, name, tkappserver) VALUES ('k', '', '0');"},
      {"appserver update", [&] { return updateSql(appservers, appserverTyped, appserver); },
       "UPDATE appserver SET tkappserver = '2' WHERE pkid = 'k';"},
      {"authzkeys insert", [&] { return insertSql(keys, key); },
       "INSERT INTO authzkeys (pkid, keyid, keyvalue, tkpurpose) VALUES ('k', '', '', '0');"},
      {"authzkeys update", [&] { return updateSql(keys, keyPurpose, key); },
       "UPDATE authzkeys SET tkpurpose = '1' WHERE pkid = 'k';"},
      {"securityprofile insert", [&] { return insertSql(securities, security); },
       "INSERT INTO securityprofile (pkid, name) VALUES ('k', '');"},
      {"securityprofile insert of a named profile",
       [&] { return insertSql(securities, securityNamed); },
       "INSERT INTO securityprofile (pkid, name, tftpencryptedflag) VALUES ('k', 'It''s mine', "
       "'t');"},
      {"securityprofile update of model and standard flag only",
       [&] { return updateSql(securities, securityModel, security); }, "<failed>"},
      {"securityprofile update", [&] { return updateSql(securities, securityNamed, security); },
       "UPDATE securityprofile SET name = 'It''s mine', tftpencryptedflag = 't' WHERE pkid = "
       "'k';"},
      {"certificate insert", [&] { return insertSql(certificates, certificate); },
       "INSERT INTO certificate (pkid, certificate, issuername, serialnumber, servername, "
       "subjectname) VALUES ('k', '', '', '', '', '');"},
      {"certificate update of a text only",
       [&] { return updateSql(certificates, certificateText, certificate); }, "<failed>"},
      {"certificate update", [&] { return updateSql(certificates, certificateLived, certificate); },
       "UPDATE certificate SET timetolive = '30' WHERE pkid = 'k';"},
      {"certificatehashmap insert", [&] { return insertSql(hashes, hash); },
       "INSERT INTO certificatehashmap (pkid, fkcertificate) VALUES ('k', '');"},
      {"certificatehashmap update of certificate and type only",
       [&] { return updateSql(hashes, hashMoved, hash); }, "<failed>"},
      {"certificatehashmap update", [&] { return updateSql(hashes, hashChanged, hash); },
       "UPDATE certificatehashmap SET hash = 'h' WHERE pkid = 'k';"},
      {"certificateservicecertificatemap insert",
       [&] { return insertSql(serviceMaps, serviceMap); },
       "INSERT INTO certificateservicecertificatemap (pkid, fkcertificate, tkcertificateservice) "
       "VALUES ('k', '', '0');"},
      {"certificateservicecertificatemap update",
       [&] { return updateSql(serviceMaps, serviceMapMoved, serviceMap); },
       "UPDATE certificateservicecertificatemap SET fkcertificate = 'c2', tkcertificateservice = "
       "'67' WHERE pkid = 'k';"},
      {"certificatetrustrolemap insert", [&] { return insertSql(roleMaps, roleMap); },
       "INSERT INTO certificatetrustrolemap (pkid, fkcertificate, tktrustrole) VALUES ('k', '', "
       "'0');"},
      {"certificatetrustrolemap update of both columns",
       [&] { return updateSql(roleMaps, roleMapMoved, roleMap); }, "<failed>"},
  });
  // Unequal rows that no UPDATE can tell apart still count as a change of the stored row.
  ASSERT_TRUE(phoneServices.insert("k", phoneService, nullptr));
  // This insert differs only in enterprisesubscription, which no UPDATE can carry; the table still
  // replaces its stored row, as find shows.
  ASSERT_TRUE(phoneServices.insert("k", phoneServiceSubscribed, nullptr));
  QTFTPDB_QUILLONSERVICE storedService;
  ASSERT_TRUE(phoneServices.find("k", storedService));
  EXPECT_TRUE(storedService.enterprisesubscription_m);
}

}  // namespace
}  // namespace qtftp::test
