// The twenty tables of client services, service profiles, headsets, phone services,
// application servers, token keys, security profiles and certificates, created by the
// generated DDL in a real SQLite file and a real PostgreSQL database, seeded with awkward rows by
// the database's own program, read through their generated readers (the headset tables through
// their select with the vendor cast), and kept equal to the database by the change records
// that the generated triggers append.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "SchemaDatabaseTest.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/appserverReader.h"
#include "generated/imdb/authzkeysReader.h"
#include "generated/imdb/certificateReader.h"
#include "generated/imdb/certificatehashmapReader.h"
#include "generated/imdb/certificateservicecertificatemapReader.h"
#include "generated/imdb/certificatetrustrolemapReader.h"
#include "generated/imdb/dBProcs.h"
#include "generated/imdb/defaultucuserprofileReader.h"
#include "generated/imdb/headsetenduserconfigReader.h"
#include "generated/imdb/headsettemplateReader.h"
#include "generated/imdb/mraservicedomainReader.h"
#include "generated/imdb/quillonReader.h"
#include "generated/imdb/quillonserviceReader.h"
#include "generated/imdb/quillonsubscribedserviceReader.h"
#include "generated/imdb/securityprofileReader.h"
#include "generated/imdb/ucserviceReader.h"
#include "generated/imdb/ucserviceprofileReader.h"
#include "generated/imdb/ucserviceprofiledetailReader.h"
#include "generated/imdb/ucserviceprofiledetailxmlReader.h"
#include "generated/imdb/ucservicexmlReader.h"
#include "generated/imdb/ucuserprofileheadsettemplatemapReader.h"

namespace qtftp::test {
namespace {

// Table names paired with their registry index, passed to applyChangeRecord and expectSameDumps.
// The twenty entries match the twenty change statements of the mirror test, one per table, so a
// table added here also needs a seeded row and a change statement.
const std::pair<const char*, QTFTPDB_AllTableIndex> kServiceTables[] = {
    {"ucserviceprofile", qtftpdb_table_ucserviceprofile_e},
    {"ucserviceprofiledetail", qtftpdb_table_ucserviceprofiledetail_e},
    {"ucserviceprofiledetailxml", qtftpdb_table_ucserviceprofiledetailxml_e},
    {"ucservice", qtftpdb_table_ucservice_e},
    {"ucservicexml", qtftpdb_table_ucservicexml_e},
    {"quillon", qtftpdb_table_quillon_e},
    {"quillonservice", qtftpdb_table_quillonservice_e},
    {"quillonsubscribedservice", qtftpdb_table_quillonsubscribedservice_e},
    {"mraservicedomain", qtftpdb_table_mraservicedomain_e},
    {"headsettemplate", qtftpdb_table_headsettemplate_e},
    {"headsetenduserconfig", qtftpdb_table_headsetenduserconfig_e},
    {"ucuserprofileheadsettemplatemap", qtftpdb_table_ucuserprofileheadsettemplatemap_e},
    {"defaultucuserprofile", qtftpdb_table_defaultucuserprofile_e},
    {"appserver", qtftpdb_table_appserver_e},
    {"authzkeys", qtftpdb_table_authzkeys_e},
    {"securityprofile", qtftpdb_table_securityprofile_e},
    {"certificate", qtftpdb_table_certificate_e},
    {"certificatehashmap", qtftpdb_table_certificatehashmap_e},
    {"certificateservicecertificatemap", qtftpdb_table_certificateservicecertificatemap_e},
    {"certificatetrustrolemap", qtftpdb_table_certificatetrustrolemap_e},
};

// A headset template document of 16 KB, with the characters the record text escapes.
std::string bigDocument() {
  // Starts with the 13 bytes of the opening brace, key and quote. The text holds no single quote,
  // so seed() can paste it inside an SQL literal without doubling anything.
  std::string text = "{\"buttons\": \"";
  // size() counts bytes, so the loop stops at the first length of at least 16384. With UTF-8
  // source each pass adds 12 bytes, since ü takes two, giving 13 plus 1365 times 12, or 16393,
  // before the closing two bytes.
  while (text.size() < 16 * 1024) {
    text += "<&> Zürich ";
  }
  // The closing quote and brace make the text a complete JSON object. The first test compares the
  // loaded column with a fresh call, so this function must return the same text every time.
  return text + "\"}";
}

// The embedded quote, LF, quote pieces close the SQL literal that seed() wraps around this text,
// concatenate a line feed and reopen the literal. The stored row is therefore a three-line PEM,
// which the first test expects with real newline characters.
const std::string kPem =
    "-----BEGIN CERTIFICATE-----' || LF || 'MIIBszCCAVmgAwIBAgIU' || LF || "
    "'-----END CERTIFICATE-----";

// LF stands for the database's line-feed expression. Columns left out and NULL columns must
// read as the record's defaults, but for quillon's idle timeout, whose NULL reads as -1.
std::string seed() {
  // Builds one script for the shell. Quotes inside values are doubled as SQL requires, so 'It''s'
  // stores It's. ux1 and ux2 carry the same fragment so the first test can check that they share
  // storage. sp2 names only pkid and name, so the rest of its columns read as defaults.
  return "INSERT INTO ucserviceprofile (pkid, description, isdefault, name, tkreset, "
         "versionstamp) VALUES ('sp1', 'It''s \"A&B\" <main>', 1, 'Default profile', 2, 'v1');"
         "INSERT INTO ucserviceprofile (pkid, name) VALUES ('sp2', 'Zwei' || LF || 'lines');"
         "INSERT INTO ucserviceprofiledetail (pkid, fkucservice_1, fkucservice_2, fkucservice_3, "
         "fkucserviceprofile, tkcertificateverificationlevel, tkucservice) "
         "VALUES ('d1', 'us1', 'us1', NULL, 'sp1', 1, 43);"
         "INSERT INTO ucserviceprofiledetailxml (pkid, fkucserviceprofiledetail, xml) "
         "VALUES ('dx1', 'd1', '<Common><a x=\"1\"/></Common>');"
         "INSERT INTO ucservice (pkid, description, fkappserver, hostnameorip, name, port, "
         "tkconnectprotocol, tkucproduct) "
         "VALUES ('us1', 'Zürich & co', 'as1', 'cti.example.com', 'CTI', 2748, 1, 2);"
         "INSERT INTO ucservicexml (pkid, fkucservice, xml) VALUES ('ux1', 'us1', '<b>' || LF || "
         "'</b>');"
         "INSERT INTO ucservicexml (pkid, fkucservice, xml) VALUES ('ux2', 'us1', '<b>' || LF || "
         "'</b>');"
         "INSERT INTO quillon (pkid, fkdevice, idletimeout, authenticationurl) "
         "VALUES ('q1', 'dev1', NULL, 'http://h/auth?a=1&b=2');"
         "INSERT INTO quillon (pkid, fkdevice, idletimeout) VALUES ('q2', 'dev1', 30);"
         "INSERT INTO quillonservice (pkid, name, enabled, enterprisesubscription, priority, "
         "urltemplate) VALUES ('qs1', 'Weather', 1, 1, 2, 'http://w/<x>');"
         "INSERT INTO quillonsubscribedservice (pkid, fkdevice, fkquillonservice, servicename, "
         "urlbuttonindex) VALUES ('qss1', 'dev1', 'qs1', 'Wetter ''heute''', 3);"
         "INSERT INTO mraservicedomain (pkid, name, isdefault, servicedomains) "
         "VALUES ('m1', 'Default', 1, 'a.example.com,b.example.com');"
         "INSERT INTO headsettemplate (pkid, data, name, isstandard) "
         "VALUES ('h1', '{\"a\": \"<&>\"}', 'Standard', 1);"
         "INSERT INTO headsettemplate (pkid, data, name) VALUES ('h2', '" +
         bigDocument() +
         "', 'Big');"
         "INSERT INTO headsetenduserconfig (pkid, data, userid) VALUES ('he1', '{\"u\": 1}', "
         "'User1');"
         "INSERT INTO ucuserprofileheadsettemplatemap (pkid, fkheadsettemplate, fkucuserprofile) "
         "VALUES ('um1', 'h1', 'up1');"
         "INSERT INTO defaultucuserprofile (pkid, fkucuserprofile) VALUES ('du1', 'up1');"
         "INSERT INTO appserver (pkid, administrationurl, enduserurl, fkprocessnode, ipaddr, name, "
         "tkappserver) VALUES ('as1', 'http://admin/', 'http://user/', 'n1', '10.0.0.5', "
         "'App ''1''', 2);"
         "INSERT INTO authzkeys (pkid, keyid, keyvalue, tkpurpose) "
         "VALUES ('ak1', 'kid-1', 'c2VjcmV0PT0=', 2);"
         "INSERT INTO securityprofile (pkid, name, description, tftpencryptedflag, sipoauthflag, "
         "incomingport, tktransport, x509subjectname) VALUES ('sec1', 'Standard secure', "
         "'one' || LF || 'two', 1, 1, 5061, 2, 'CN=a,O=b<c>');"
         "INSERT INTO certificate (pkid, certificate, ipv4address, issuername, serialnumber, "
         "servername, subjectname, tkcertificatedistribution) VALUES ('c1', '" +
         kPem +
         "', '10.0.0.1', 'CN=CA', '01', 'cm1', 'CN=cm1', 2);"
         "INSERT INTO certificatehashmap (pkid, fkcertificate, hash, tkhash) "
         "VALUES ('ch1', 'c1', 'ab:cd', 1);"
         "INSERT INTO certificateservicecertificatemap (pkid, fkcertificate, tkcertificateservice) "
         "VALUES ('cs1', 'c1', 67);"
         "INSERT INTO certificateservicecertificatemap (pkid, fkcertificate, tkcertificateservice) "
         "VALUES ('cs2', 'c1', 3);"
         "INSERT INTO certificatetrustrolemap (pkid, fkcertificate, tktrustrole) "
         "VALUES ('ct1', 'c1', 5);";
}
// Equals the number of INSERTs in seed(): two rows each in five tables (ucserviceprofile,
// ucservicexml, quillon, headsettemplate and certificateservicecertificatemap) and one row in each
// of the other fifteen. It is also the count of trigger records after seeding, and the row count
// after the mirror test's changes, since those delete two rows and insert two.
constexpr int kSeededRows = 25;

// Runs reload for each of the twenty tables with its reader list and record type, and adds the
// results. Both tests expect the total to be kSeededRows, so any table left out of this sum shows
// up as a shortfall.
int reloadAll() {
  return reload<QTFTPDB_Read_UCSERVICEPROFILE_List, QTFTPDB_UCSERVICEPROFILE>(
             qtftpdb_get_ucserviceprofile_table()) +
         reload<QTFTPDB_Read_UCSERVICEPROFILEDETAIL_List, QTFTPDB_UCSERVICEPROFILEDETAIL>(
             qtftpdb_get_ucserviceprofiledetail_table()) +
         reload<QTFTPDB_Read_UCSERVICEPROFILEDETAILXML_List, QTFTPDB_UCSERVICEPROFILEDETAILXML>(
             qtftpdb_get_ucserviceprofiledetailxml_table()) +
         reload<QTFTPDB_Read_UCSERVICE_List, QTFTPDB_UCSERVICE>(qtftpdb_get_ucservice_table()) +
         reload<QTFTPDB_Read_UCSERVICEXML_List, QTFTPDB_UCSERVICEXML>(
             qtftpdb_get_ucservicexml_table()) +
         reload<QTFTPDB_Read_QUILLON_List, QTFTPDB_QUILLON>(qtftpdb_get_quillon_table()) +
         reload<QTFTPDB_Read_QUILLONSERVICE_List, QTFTPDB_QUILLONSERVICE>(
             qtftpdb_get_quillonservice_table()) +
         reload<QTFTPDB_Read_QUILLONSUBSCRIBEDSERVICE_List, QTFTPDB_QUILLONSUBSCRIBEDSERVICE>(
             qtftpdb_get_quillonsubscribedservice_table()) +
         reload<QTFTPDB_Read_MRASERVICEDOMAIN_List, QTFTPDB_MRASERVICEDOMAIN>(
             qtftpdb_get_mraservicedomain_table()) +
         reload<QTFTPDB_Read_HEADSETTEMPLATE_List, QTFTPDB_HEADSETTEMPLATE>(
             qtftpdb_get_headsettemplate_table()) +
         reload<QTFTPDB_Read_HEADSETENDUSERCONFIG_List, QTFTPDB_HEADSETENDUSERCONFIG>(
             qtftpdb_get_headsetenduserconfig_table()) +
         reload<QTFTPDB_Read_UCUSERPROFILEHEADSETTEMPLATEMAP_List,
                QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP>(
             qtftpdb_get_ucuserprofileheadsettemplatemap_table()) +
         reload<QTFTPDB_Read_DEFAULTUCUSERPROFILE_List, QTFTPDB_DEFAULTUCUSERPROFILE>(
             qtftpdb_get_defaultucuserprofile_table()) +
         reload<QTFTPDB_Read_APPSERVER_List, QTFTPDB_APPSERVER>(qtftpdb_get_appserver_table()) +
         reload<QTFTPDB_Read_AUTHZKEYS_List, QTFTPDB_AUTHZKEYS>(qtftpdb_get_authzkeys_table()) +
         reload<QTFTPDB_Read_SECURITYPROFILE_List, QTFTPDB_SECURITYPROFILE>(
             qtftpdb_get_securityprofile_table()) +
         reload<QTFTPDB_Read_CERTIFICATE_List, QTFTPDB_CERTIFICATE>(
             qtftpdb_get_certificate_table()) +
         reload<QTFTPDB_Read_CERTIFICATEHASHMAP_List, QTFTPDB_CERTIFICATEHASHMAP>(
             qtftpdb_get_certificatehashmap_table()) +
         reload<QTFTPDB_Read_CERTIFICATESERVICECERTIFICATEMAP_List,
                QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP>(
             qtftpdb_get_certificateservicecertificatemap_table()) +
         reload<QTFTPDB_Read_CERTIFICATETRUSTROLEMAP_List, QTFTPDB_CERTIFICATETRUSTROLEMAP>(
             qtftpdb_get_certificatetrustrolemap_table());
}

// Reads one column of the row `pkid` from the database through the table's reader, as the
// change path does for a large column that a record carries as "changed".
template <class Reader, std::string (Reader::*Getter)() const>
std::string readColumn(const char* table, const std::string& pkid) {
  // The factory makes a cursor for the named table, and the same factory must destroy it at the
  // end.
  CFastAccessFactory factory;
  QTFTPDB_FastAccess* cursor = factory.Create(table);
  std::string value;
  {
    Reader reader(cursor);
    // The key goes through QTFTPDB_SQLString::quoted and is not pasted raw into the where clause.
    reader.SelectCustom(" where pkid = " + QTFTPDB_SQLString::quoted(pkid));
    // When no row matches, the failure is recorded but the function carries on and returns an
    // empty string. The caller then writes an empty column and does not stop.
    EXPECT_FALSE(reader.IsEOF()) << table << " " << pkid;
    if (!reader.IsEOF()) {
      value = (reader.*Getter)();
    }
  }
  factory.Destroy(&cursor);
  return value;
}

// Ties a table and one of its column names to a function that reads that column's current text
// from the database.
struct LargeColumn {
  const char* table;
  const char* column;
  // Takes the pkid of the changed row. Each entry in kLargeColumns binds readColumn to its table's
  // reader and getter.
  std::function<std::string(const std::string& pkid)> read;
};

// The four columns whose change records carry the placeholder "changed" in place of their text:
// the data of both headset tables, the security profile's subject name and the certificate text.
const LargeColumn kLargeColumns[] = {
    {"headsettemplate", "data",
     [](const std::string& pkid) {
       return readColumn<QTFTPDB_Read_HEADSETTEMPLATE_List,
                         &QTFTPDB_Read_HEADSETTEMPLATE_List::get_data>("headsettemplate", pkid);
     }},
    {"headsetenduserconfig", "data",
     [](const std::string& pkid) {
       return readColumn<QTFTPDB_Read_HEADSETENDUSERCONFIG_List,
                         &QTFTPDB_Read_HEADSETENDUSERCONFIG_List::get_data>("headsetenduserconfig",
                                                                            pkid);
     }},
    {"securityprofile", "x509subjectname",
     [](const std::string& pkid) {
       return readColumn<QTFTPDB_Read_SECURITYPROFILE_List,
                         &QTFTPDB_Read_SECURITYPROFILE_List::get_x509subjectname>("securityprofile",
                                                                                  pkid);
     }},
    {"certificate", "certificate",
     [](const std::string& pkid) {
       return readColumn<QTFTPDB_Read_CERTIFICATE_List,
                         &QTFTPDB_Read_CERTIFICATE_List::get_certificate>("certificate", pkid);
     }},
};

// Puts the database's text in place of a large column that the record carries as "changed".
void completeLargeColumn(QTFTPDB_XMLString& record) {
  // Every entry is checked, but at most one can match a record, because each of the four entries
  // names a different table.
  for (const LargeColumn& large : kLargeColumns) {
    std::string value;
    // Skips the entry when the record belongs to another table, is a delete (action "D"), or
    // clrNewStr returns nonzero. value is used only when clrNewStr returns 0.
    if (record.getTable() != large.table || record.getAction() == "D" ||
        record.clrNewStr(large.column, value) != 0) {
      continue;
    }
    // The placeholder is checked before it is replaced, so a column that arrives with real text
    // fails here and is not silently overwritten.
    EXPECT_EQ(value, "changed") << large.table;
    std::string pkid;
    // An ASSERT in a void function returns at once. Without a pkid no column is filled, and the
    // dump comparison later shows the gap.
    ASSERT_EQ(record.getNewGuid("pkid", pkid), 0);
    // The text is read from the database after every change statement has run. For example, h1's
    // data comes back as the JSON holding one line feed that the update wrote.
    EXPECT_EQ(record.putNewStr(large.column, large.read(pkid)), 0);
  }
}

// Runs once per backend. Each test starts from a database built by SchemaDatabaseTest and seeded
// by seed().
class ServiceTablesLoadTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // Seeding follows only a base set-up without a fatal failure, because it runs through m_shell,
    // which the base prepares.
    if (!HasFatalFailure()) {
      m_shell->run(withLineFeeds(seed()));
    }
  }

  // The word-bounded pattern turns each standalone LF token into chr(10) on PostgreSQL or char(10)
  // on SQLite. It also rewrites LF inside string literals, so seeded or changed values must never
  // contain LF as a separate word.
  std::string withLineFeeds(const std::string& sql) const {
    return std::regex_replace(sql, std::regex("\\bLF\\b"),
                              m_shell->postgres() ? "chr(10)" : "char(10)");
  }

  // Dumps every table into a new folder of the test's root.
  std::string dump(const std::string& name) {
    // Each name gets its own folder under m_root, so the applied and loaded dumps of one test do
    // not overwrite each other.
    const std::string folder = m_root.makeDir("/tmp/" + name).string();
    QTFTPDB_dBProcs procs;
    // A false return marks the test as failed, but the folder is still returned and compared.
    EXPECT_TRUE(procs.QTFTPDB_ToXml_ALL_TABLES(folder.c_str()));
    return folder;
  }
};

TEST_P(ServiceTablesLoadTest, EveryRowArrivesWithItsAwkwardValuesAndIndexes) {
  // All 25 seeded rows must load before any lookup starts.
  ASSERT_EQ(reloadAll(), kSeededRows);

  std::string pkid;
  // sp1 is the only profile seeded with isdefault 1, because sp2 leaves that column out.
  ASSERT_TRUE(qtftpdb_get_ucserviceprofile_table().get_default_pkid(pkid));
  EXPECT_EQ(pkid, "sp1");
  QTFTPDB_UCSERVICEPROFILE profile;
  ASSERT_TRUE(qtftpdb_get_ucserviceprofile_row_given_ucserviceprofile_pkid("sp1", profile));
  EXPECT_EQ(profile.description_m, "It's \"A&B\" <main>");
  EXPECT_EQ(profile.tkreset_m, 2);
  QTFTPDB_UCSERVICEPROFILE_LIST profiles;
  // The key is upper case while the row holds 'Zwei' LF 'lines'. The name index therefore matches
  // without regard to case and keeps the newline that withLineFeeds produced.
  ASSERT_TRUE(qtftpdb_get_ucserviceprofile_table().build_list_given_name(
      "ZWEI\nLINES", profiles, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(profiles.begin()->name_m, "Zwei\nlines");

  QTFTPDB_UCSERVICEPROFILEDETAIL_LIST details;
  ASSERT_TRUE(qtftpdb_get_ucserviceprofiledetail_table().build_list_given_fkucservice(
      "us1", details, nullptr, nullptr, QTFTPDB_CLEAR));
  ASSERT_EQ(details.size(), 1u);
  // fkucservice_3 was seeded NULL and reads as the dictionary's entry for the empty string.
  EXPECT_EQ(details.begin()->fkucservice_3_m, gStrDict2.find(""));
  EXPECT_EQ(details.begin()->tkucservice_m, 43);
  QTFTPDB_UCSERVICEPROFILEDETAILXML_LIST fragments;
  ASSERT_TRUE(
      qtftpdb_get_ucserviceprofiledetailxml_table().build_list_given_fkucserviceprofiledetail(
          "d1", fragments, nullptr, nullptr, QTFTPDB_CLEAR));
  // xml_m is dereferenced, so the record holds a handle to the text. The angle brackets and quotes
  // come back unescaped.
  EXPECT_EQ(*fragments.begin()->xml_m, "<Common><a x=\"1\"/></Common>");

  QTFTPDB_UCSERVICE_LIST services;
  // 'cti' finds the row named 'CTI', another lookup that ignores case.
  ASSERT_TRUE(qtftpdb_get_ucservice_table().build_list_given_name("cti", services, nullptr, nullptr,
                                                                  QTFTPDB_CLEAR));
  EXPECT_EQ(services.begin()->description_m, "Zürich & co");
  EXPECT_EQ(services.begin()->port_m, 2748);
  QTFTPDB_UCSERVICEXML first;
  QTFTPDB_UCSERVICEXML second;
  ASSERT_TRUE(qtftpdb_get_ucservicexml_table().find("ux1", first));
  ASSERT_TRUE(qtftpdb_get_ucservicexml_table().find("ux2", second));
  EXPECT_EQ(*first.xml_m, "<b>\n</b>");
  // The handles are compared, not the texts. ux1 and ux2 were seeded with the same fragment, so
  // both rows point at one stored copy.
  EXPECT_EQ(first.xml_m, second.xml_m) << "equal fragments share one copy";

  QTFTPDB_QUILLON urls;
  ASSERT_TRUE(qtftpdb_get_quillon_table().find("q1", urls));
  EXPECT_EQ(urls.idletimeout_m, -1) << "a NULL idle timeout reads as -1";
  EXPECT_EQ(urls.authenticationurl_m, "http://h/auth?a=1&b=2");
  // q2 shows that a non-NULL timeout passes through unchanged, so the -1 applies only to NULL.
  ASSERT_TRUE(qtftpdb_get_quillon_table().find("q2", urls));
  EXPECT_EQ(urls.idletimeout_m, 30);
  QTFTPDB_QUILLONSERVICE phoneService;
  ASSERT_TRUE(qtftpdb_get_quillonservice_table().find("qs1", phoneService));
  // Both flags were seeded as 1 and read as true.
  EXPECT_TRUE(phoneService.enabled_m && phoneService.enterprisesubscription_m);
  EXPECT_EQ(phoneService.urltemplate_m, "http://w/<x>");
  QTFTPDB_QUILLONSUBSCRIBEDSERVICE_LIST subscriptions;
  ASSERT_TRUE(qtftpdb_get_quillonsubscribedservice_table().build_list_given_fkquillonservice(
      "qs1", subscriptions, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(subscriptions.begin()->servicename_m, "Wetter 'heute'");
  EXPECT_EQ(subscriptions.begin()->urlbuttonindex_m, 3);

  // m1 is the only mraservicedomain row, and it was seeded with isdefault 1.
  ASSERT_TRUE(qtftpdb_get_mraservicedomain_table().get_default_pkid(pkid));
  EXPECT_EQ(pkid, "m1");

  QTFTPDB_HEADSETTEMPLATE headset;
  ASSERT_TRUE(qtftpdb_get_headsettemplate_table().find("h1", headset));
  EXPECT_EQ(headset.data_m, "{\"a\": \"<&>\"}");
  EXPECT_TRUE(headset.isstandard_m);
  ASSERT_TRUE(qtftpdb_get_headsettemplate_table().find("h2", headset));
  // h2 holds the 16 KB document. Comparing it with a fresh bigDocument() call checks every byte,
  // including the two-byte ü characters.
  EXPECT_EQ(headset.data_m, bigDocument()) << "the vendor cast cuts nothing short";
  QTFTPDB_HEADSETENDUSERCONFIG settings;
  ASSERT_TRUE(qtftpdb_get_headsetenduserconfig_table().find("he1", settings));
  EXPECT_EQ(settings.data_m, "{\"u\": 1}");
  EXPECT_EQ(settings.userid_m, "User1");
  QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP_LIST maps;
  ASSERT_TRUE(qtftpdb_get_ucuserprofileheadsettemplatemap_table().build_list_given_fkucuserprofile(
      "up1", maps, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(*maps.begin()->fkheadsettemplate_m, "h1");
  QTFTPDB_DEFAULTUCUSERPROFILE defaultProfile;
  // The table holds only du1, which this lookup by position must return.
  ASSERT_TRUE(qtftpdb_get_defaultucuserprofile_table().find_ith_record(1, defaultProfile));
  EXPECT_EQ(*defaultProfile.fkucuserprofile_m, "up1");

  QTFTPDB_APPSERVER_LIST appservers;
  ASSERT_TRUE(qtftpdb_get_appserver_table().build_list_given_fkprocessnode(
      "n1", appservers, nullptr, nullptr, QTFTPDB_CLEAR));
  // The doubled quotes of 'App ''1''' in the seed read back as single ones.
  EXPECT_EQ(appservers.begin()->name_m, "App '1'");
  EXPECT_EQ(appservers.begin()->tkappserver_m, 2);
  QTFTPDB_AUTHZKEYS key;
  ASSERT_TRUE(qtftpdb_get_authzkeys_table().find("ak1", key));
  EXPECT_EQ(key.keyvalue_m, "c2VjcmV0PT0=");
  EXPECT_EQ(key.tkpurpose_m, 2);

  QTFTPDB_SECURITYPROFILE security;
  ASSERT_TRUE(qtftpdb_get_securityprofile_row_given_securityprofile_pkid("sec1", security));
  EXPECT_TRUE(security.tftpencryptedflag_m && security.sipoauthflag_m);
  // digestauthall was not in the INSERT, so this checks that the column default reads as false.
  EXPECT_FALSE(security.digestauthall_m);
  EXPECT_EQ(security.incomingport_m, 5061);
  EXPECT_EQ(security.description_m, "one\ntwo");
  EXPECT_EQ(security.x509subjectname_m, "CN=a,O=b<c>");
  QTFTPDB_CERTIFICATE certificate;
  ASSERT_TRUE(qtftpdb_get_certificate_row_given_certificate_pkid("c1", certificate));
  // The LF pieces of kPem became real line feeds, giving three lines.
  EXPECT_EQ(certificate.certificate_m,
            "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----");
  EXPECT_EQ(certificate.tkcertificatedistribution_m, 2);
  QTFTPDB_CERTIFICATEHASHMAP_LIST hashes;
  ASSERT_TRUE(qtftpdb_get_certificatehashmap_table().build_list_given_fkcertificate(
      "c1", hashes, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(hashes.begin()->hash_m, "ab:cd");
  QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP_LIST serviceMaps;
  ASSERT_TRUE(qtftpdb_get_certificateservicecertificatemap_table().build_list_given_fkcertificate(
      "c1", serviceMaps, nullptr, nullptr, QTFTPDB_CLEAR));
  // cs1 and cs2 both point at c1, so the fkcertificate index returns two entries.
  EXPECT_EQ(serviceMaps.size(), 2u);
  QTFTPDB_CERTIFICATETRUSTROLEMAP role;
  ASSERT_TRUE(qtftpdb_get_certificatetrustrolemap_table().find("ct1", role));
  EXPECT_EQ(role.tktrustrole_m, 5);
}

// A change written with the database's own program to one row of each table appends the
// change record that the table's process_cnf applies (its large column completed from the
// database first): afterwards each table dumps exactly as a fresh load of the database does.
TEST_P(ServiceTablesLoadTest, ChangesWrittenByTheDatabaseProgramMirrorEveryTable) {
  ASSERT_EQ(reloadAll(), kSeededRows);
  // Each seeded row made the triggers append one record, so 25 records exist before the changes.
  // seen marks where the new records start.
  const int seen = static_cast<int>(m_shell->records().size());
  ASSERT_EQ(seen, kSeededRows);
  // One statement per table: 16 updates, 2 deletes (ux2 and ch1) and 2 inserts (qss2 and he2).
  // Several statements set columns to NULL, so the mirror must carry nulls.
  m_shell->run(withLineFeeds(
      "UPDATE ucserviceprofile SET description = NULL, versionstamp = 'v2' WHERE pkid = 'sp1';"
      "UPDATE ucserviceprofiledetail SET fkucservice_3 = 'us2' WHERE pkid = 'd1';"
      "UPDATE ucserviceprofiledetailxml SET xml = '<Desktop/>' WHERE pkid = 'dx1';"
      "UPDATE ucservice SET port = NULL, name = 'CTI-2' WHERE pkid = 'us1';"
      "DELETE FROM ucservicexml WHERE pkid = 'ux2';"
      "UPDATE quillon SET idletimeout = NULL WHERE pkid = 'q2';"
      "UPDATE quillonservice SET enterprisesubscription = 0 WHERE pkid = 'qs1';"
      "INSERT INTO quillonsubscribedservice (pkid, fkdevice, fkquillonservice, servicename) "
      "VALUES ('qss2', 'dev2', 'qs1', 'Ünïcode & <x>');"
      "UPDATE mraservicedomain SET servicedomains = NULL WHERE pkid = 'm1';"
      "UPDATE headsettemplate SET data = '{\"b\": \"new' || LF || 'line\"}' WHERE pkid = 'h1';"
      "INSERT INTO headsetenduserconfig (pkid, data, userid) VALUES ('he2', '{\"x\": \"&\"}', "
      "'user2');"
      "UPDATE ucuserprofileheadsettemplatemap SET fkheadsettemplate = 'h2' WHERE pkid = 'um1';"
      "UPDATE defaultucuserprofile SET fkucuserprofile = NULL WHERE pkid = 'du1';"
      "UPDATE appserver SET fkprocessnode = 'n2', tkappserver = 3 WHERE pkid = 'as1';"
      "UPDATE authzkeys SET keyvalue = 'bmV3' WHERE pkid = 'ak1';"
      "UPDATE securityprofile SET x509subjectname = 'CN=new', tkkeysize = 2 WHERE pkid = 'sec1';"
      "UPDATE certificate SET timetolive = 7 WHERE pkid = 'c1';"
      "DELETE FROM certificatehashmap WHERE pkid = 'ch1';"
      "UPDATE certificateservicecertificatemap SET tkcertificateservice = 11 WHERE pkid = 'cs2';"
      "UPDATE certificatetrustrolemap SET tktrustrole = NULL WHERE pkid = 'ct1';"));
  // records(seen) returns only the records appended after the seeded ones. The count of 20 shows
  // that each statement touched one row and produced one record.
  const std::vector<std::string> records = m_shell->records(seen);
  ASSERT_EQ(records.size(), 20u);
  for (const std::string& text : records) {
    int error = 0;
    QTFTPDB_XMLString record(text, error);
    // A nonzero parse error stops the test and prints the record's text.
    ASSERT_EQ(error, 0) << text;
    // Large columns must be completed before the record is applied, because the record alone
    // carries only the placeholder.
    completeLargeColumn(record);
    // Records are applied in the order records() returned them, each one routed by its table name
    // through kServiceTables.
    applyChangeRecord(record.s, kServiceTables);
  }
  QTFTPDB_QUILLON urls;
  ASSERT_TRUE(qtftpdb_get_quillon_table().find("q2", urls));
  EXPECT_EQ(urls.idletimeout_m, -1) << "a NULL travels as null and reads as -1";
  QTFTPDB_HEADSETENDUSERCONFIG settings;
  ASSERT_TRUE(qtftpdb_get_headsetenduserconfig_table().find("he2", settings));
  // he2's data was filled in by completeLargeColumn from the database, and the ampersand arrives
  // intact.
  EXPECT_EQ(settings.data_m, "{\"x\": \"&\"}");

  // The mirror is dumped before reloadAll runs again, because that reload fills the tables from
  // the database.
  const std::string applied = dump("applied");
  // The total is still 25, because two deletes and two inserts balance: 25 minus 2 plus 2.
  ASSERT_EQ(reloadAll(), kSeededRows);
  const std::string loaded = dump("loaded");
  // The two dumps must match table by table for the twenty names in kServiceTables.
  expectSameDumps(applied, loaded, kServiceTables);
}

// Each test runs once on SQLite and once on PostgreSQL, and backendName gives each instance its
// name.
INSTANTIATE_TEST_SUITE_P(Backends, ServiceTablesLoadTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
