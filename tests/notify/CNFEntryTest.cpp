// The change-notification entry: table names and indexes, callback registration, which records
// are applied and which refused (unchanged updates, unknown tables, keys unfit for a re-read), and
// the completion of each large column against a real database (SQLite and PostgreSQL), with records
// written by the triggers when sqlite3 or psql changes a row.
#include "notify/QTFTPDB_CNFEntry.h"

#include <gtest/gtest.h>

#include "NotifyTestSupport.h"
#include "SchemaDatabaseTest.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/securityprofile.h"
#include "generated/loader/TableReaders.h"

namespace qtftp::test {
namespace {

int callbacks = 0;
std::string lastRecord;
void countingCallback(QTFTPDB_XMLString& record, void*) {
  ++callbacks;
  lastRecord = record.s;
}

TEST(CNFEntryTest, TableNamesAreFoundInAnyCaseAndMatchTheRegistry) {
  QTFTPDB_CNFTableIndex index{};
  for (const char* name : {"telvane", "TELVANE", "TelVane"}) {
    ASSERT_TRUE(QTFTPDB_CNFEntry::FindTableName2TableIndex(name, index)) << name;
    EXPECT_EQ(index, qtftpdb_telvane_index);
  }
  EXPECT_TRUE(QTFTPDB_CNFEntry::FindTableName2TableIndex("Device", index));
  EXPECT_EQ(index, 25);
  index = qtftpdb_mgcp_index;
  EXPECT_FALSE(QTFTPDB_CNFEntry::FindTableName2TableIndex("devices", index));
  EXPECT_EQ(index, qtftpdb_mgcp_index);

  std::list<std::string> names{"left over"};
  EXPECT_EQ(QTFTPDB_CNFEntry::getListOfTableNameInLowerCase(names), 117);
  ASSERT_EQ(names.size(), 117u);
  int i = 0;
  for (const std::string& name : names) {
    EXPECT_EQ(name, qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(i)).name()) << i;
    ++i;
  }
}

TEST(CNFEntryTest, CallbacksAreRegisteredOnlyForNotifiedIndexesAndTheLastOneWins) {
  QTFTPDB_CNFEntry& entry = QTFTPDB_CNFEntry::instance();
  EXPECT_FALSE(entry.registerCnfCbFunc(static_cast<QTFTPDB_CNFTableIndex>(117), countingCallback));
  EXPECT_FALSE(entry.registerCnfCbFunc(static_cast<QTFTPDB_CNFTableIndex>(-1), countingCallback));
  EXPECT_TRUE(entry.registerCnfCbFunc(qtftpdb_location_index, nullptr));
  EXPECT_TRUE(entry.registerCnfCbFunc(qtftpdb_location_index, countingCallback));
}

TEST(CNFEntryTest, ActionsAreReadInAnyCase) {
  EXPECT_EQ(QTFTPDB_CNFEntry::getDbAction("i"), CNF_ADD_ENTRY);
  EXPECT_EQ(QTFTPDB_CNFEntry::getDbAction("D"), CNF_REMOVE_ENTRY);
  EXPECT_EQ(QTFTPDB_CNFEntry::getDbAction("u"), CNF_UPDATE_ENTRY);
  for (const char* other : {"Q", "X", "", "UPDATE"}) {
    EXPECT_EQ(QTFTPDB_CNFEntry::getDbAction(other), CNF_INVALID_ENTRY) << other;
  }
}

struct RecordCase {
  const char* name;
  std::string text;
  bool applied;
  const char* error;  // expected error text ("" for none)
};

std::ostream& operator<<(std::ostream& out, const RecordCase& c) { return out << c.name; }

class EntryRecordTest : public testing::TestWithParam<RecordCase> {
 protected:
  void SetUp() override {
    HostLock::install();
    callbacks = 0;
    QTFTPDB_CNFEntry::instance().registerCnfCbFunc(qtftpdb_location_index, countingCallback);
  }
};

TEST_P(EntryRecordTest, IsAppliedWithItsCallbackOrRefusedWithout) {
  const RecordCase& c = GetParam();
  QTFTPDB_XMLString record;
  record.s = c.text;
  std::string error;
  const auto before = QTFTPDB_CNFEntry::instance().counts();
  EXPECT_EQ(QTFTPDB_CNFEntry::instance().changeNotificationHandler(record, nullptr, nullptr, error),
            c.applied);
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(callbacks, c.applied ? 1 : 0);
  const auto after = QTFTPDB_CNFEntry::instance().counts();
  EXPECT_EQ(after.applied - before.applied, c.applied ? 1 : 0);
}

// clang-format off
const RecordCase kRecordCases[] = {
  {"Insert", changeText("location", "I", {}, {{"pkid", "l1"}, {"name", "One"}}), true, ""},
  {"UpperCaseTable", changeText("LOCATION", "I", {}, {{"pkid", "l1"}, {"name", "One"}}), true, ""},
  {"Empty", "", false, "input xml is empty\n"},
  {"NoTable", "<msg><action>I</action><new><pkid>l1</pkid></new></msg>", false, ""},
  {"QueryAction", changeText("location", "Q", {}, {{"pkid", "l1"}}), false, ""},
  {"UnchangedUpdate", changeText("location", "U", {{"pkid", "l1"}, {"name", "x"}},
                                 {{"pkid", "l1"}, {"name", "x"}}), false, ""},
  {"UpdateWithoutSections", "<msg><table>location</table><action>U</action></msg>", false, ""},
  {"UnknownTable", changeText("Nowhere", "I", {}, {{"pkid", "n"}}), false,
   "QTFTPDB_CNFEntry::changeNotificationHandler(3052) - unknown table(nowhere)"},
  {"DeleteWithoutKey", changeText("typemodel", "D", {{"name", "x"}}, {}), false, ""},
  {"BrokenXml", "<msg><table>location</table><action>I</action><new><pkid>l1</pkid></msg>",
   false, ""},
  {"LowerCaseAction", changeText("location", "i", {}, {{"pkid", "l1"}, {"name", "One"}}), false,
   ""},
  {"KeyWithQuotes", changeText("location", "I", {}, {{"pkid", "l1' OR 'x"}, {"name", "One"}}),
   false, ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Records, EntryRecordTest, testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CNFEntryTest, KeysOfReReadsMustBePlainIdentifiers) {
  for (const char* good : {"a", "0f3c9a2e-1b2c-4d5e-8f90-123456789abc", "x_1"}) {
    EXPECT_TRUE(isPlainKey(good)) << good;
  }
  for (const char* bad : {"", "x'--", "a b", "{guid}", "a;b", "\xc3\xa9"}) {
    EXPECT_FALSE(isPlainKey(bad)) << bad;
  }
  EXPECT_FALSE(isPlainKey(std::string(65, 'a')));
}

// A factory that counts the cursors asked of it and hands out do-nothing ones.
class CountingFactory : public QTFTPDB_FastAccessFactory {
 public:
  QTFTPDB_FastAccess* Create(const char* tblName) override {
    ++created;
    return QTFTPDB_FastAccessFactory::Create(tblName);
  }
  int created = 0;
};

// The entry reads actions in any case, but a record applies only with its action exactly as the
// triggers write it: a lower-case one is refused before its large column would be re-read.
TEST(CNFEntryTest, LowerCaseActionIsRefusedBeforeAnyReRead) {
  HostLock::install();
  struct Case {
    const char* action;
    bool applied;
    int cursors;
  };
  const Case cases[] = {{"i", false, 0}, {"u", false, 0}, {"I", true, 1}, {"U", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    CountingFactory factory;
    const Columns row = {{"pkid", "x9"}, {"fkdevice", "d1"}, {"xml", "changed"}};
    QTFTPDB_XMLString record;
    record.s = changeText("devicexml4k", c.action,
                          c.action[0] == 'I' ? Columns{} : Columns{{"pkid", "x9"}}, row);
    std::string error;
    const auto before = QTFTPDB_CNFEntry::instance().counts();
    EXPECT_EQ(
        QTFTPDB_CNFEntry::instance().changeNotificationHandler(record, nullptr, &factory, error),
        c.applied);
    EXPECT_EQ(factory.created, c.cursors);
    EXPECT_EQ(QTFTPDB_CNFEntry::instance().counts().applied - before.applied, c.applied ? 1 : 0);
  }
}

// Large columns on a real database.
class LargeColumnTest : public SchemaDatabaseTest {
 protected:
  // Applies every record the triggers wrote since the last call; the results in order.
  std::vector<bool> applyNewRecords() {
    std::vector<bool> results;
    const std::vector<std::string> records = m_shell->records(m_seen);
    m_seen += static_cast<int>(records.size());
    for (const std::string& text : records) {
      QTFTPDB_XMLString record;
      record.setString(text);
      std::string error;
      results.push_back(QTFTPDB_CNFEntry::instance().changeNotificationHandler(record, nullptr,
                                                                               &m_factory, error));
    }
    return results;
  }
  static std::string xmlOf(const std::string& pkid) {
    QTFTPDB_DEVICEXML4K row;
    if (!qtftpdb_get_devicexml4k_row_given_devicexml4k_pkid(pkid, row)) {
      return "<no row>";
    }
    return row.xml_m == nullptr ? "" : *row.xml_m;
  }

  CFastAccessFactory m_factory;
  int m_seen = 0;
};

TEST_P(LargeColumnTest, InsertsAndChangedUpdatesAreReReadFromTheDatabase) {
  m_shell->run(
      "INSERT INTO devicexml4k (pkid, fkdevice, xml) VALUES ('x1', 'd1', '<a>first</a>');");
  EXPECT_EQ(applyNewRecords(), std::vector<bool>{true});
  EXPECT_EQ(xmlOf("x1"), "<a>first</a>");

  // The large column alone: its sections are equal in the record, the change is applied.
  m_shell->run("UPDATE devicexml4k SET xml = '<a>second &amp; more</a>' WHERE pkid = 'x1';");
  EXPECT_EQ(applyNewRecords(), std::vector<bool>{true});
  EXPECT_EQ(xmlOf("x1"), "<a>second &amp; more</a>");

  // Written, then changed again before the record is applied: the re-read sees the newest.
  m_shell->run(
      "UPDATE devicexml4k SET fkdevice = 'd2' WHERE pkid = 'x1';"
      "UPDATE devicexml4k SET xml = '<a>third</a>' WHERE pkid = 'x1';");
  EXPECT_EQ(applyNewRecords(), (std::vector<bool>{true, true}));
  EXPECT_EQ(xmlOf("x1"), "<a>third</a>");

  m_shell->run("DELETE FROM devicexml4k WHERE pkid = 'x1';");
  EXPECT_EQ(applyNewRecords(), std::vector<bool>{true});
  EXPECT_EQ(xmlOf("x1"), "<no row>");
}

// Whatever text a record carries for the large column, an insert takes the column from the
// database, and so does an update that says "changed"; only another update takes the row in
// memory. The database, the memory and the record each hold their own text here.
TEST_P(LargeColumnTest, InsertsAndChangedUpdatesReadTheDatabaseWhateverTheRecordCarries) {
  m_shell->run("INSERT INTO devicexml4k (pkid, fkdevice, xml) VALUES ('x5', 'd1', '<db/>');");
  struct Case {
    const char* name;
    const char* action;
    const char* value;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
    {"InsertCarryingItsOwnText", "I", "<record/>", "<db/>"},
    {"InsertSayingChanged", "I", "changed", "<db/>"},
    {"UpdateSayingChanged", "U", "changed", "<db/>"},
    {"UpdateCarryingOtherText", "U", "<record/>", "<memory/>"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    storeRow(changeText("devicexml4k", "I", {},
                        {{"pkid", "x5"}, {"fkdevice", "d1"}, {"xml", "<memory/>"}}));
    ASSERT_EQ(xmlOf("x5"), "<memory/>");
    QTFTPDB_XMLString record;
    record.s =
        changeText("devicexml4k", c.action, {{"pkid", "x5"}, {"fkdevice", "d1"}, {"xml", "a"}},
                   {{"pkid", "x5"}, {"fkdevice", "d9"}, {"xml", c.value}});
    std::string error;
    EXPECT_TRUE(
        QTFTPDB_CNFEntry::instance().changeNotificationHandler(record, nullptr, &m_factory, error))
        << error;
    EXPECT_EQ(xmlOf("x5"), c.expected);
  }
}

TEST_P(LargeColumnTest, InsertOfARowGoneFromTheDatabaseStoresAnEmptyColumn) {
  m_shell->run(
      "INSERT INTO devicexml4k (pkid, fkdevice, xml) VALUES ('x2', 'd1', '<a/>');"
      "DELETE FROM devicexml4k WHERE pkid = 'x2';");
  const std::vector<std::string> records = m_shell->records();
  ASSERT_EQ(records.size(), 2u);
  QTFTPDB_XMLString insert;
  insert.setString(records[0]);
  std::string error;
  EXPECT_TRUE(
      QTFTPDB_CNFEntry::instance().changeNotificationHandler(insert, nullptr, &m_factory, error));
  EXPECT_NE(insert.s.find("<xml>null</xml></new>"), std::string::npos) << insert.s;
  EXPECT_EQ(xmlOf("x2"), "");
}

TEST_P(LargeColumnTest, UpdatesWithoutChangedTakeTheMemoryOrNull) {
  m_shell->run("INSERT INTO devicexml4k (pkid, fkdevice, xml) VALUES ('x3', 'd1', '<kept/>');");
  applyNewRecords();
  struct Case {
    const char* name;
    const char* value;
    const char* key;
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
    {"OtherTextTakesTheMemoryRow", "<ignored/>", "x3", "<kept/>"},
    {"NullStoresEmpty", "NULL", "x3", ""},
    {"OtherTextWithoutRowKeepsTheRecord", "<own/>", "x4", "<own/>"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTFTPDB_XMLString record;
    record.s = changeText("devicexml4k", "U", {{"pkid", c.key}, {"fkdevice", "d1"}, {"xml", "a"}},
                          {{"pkid", c.key}, {"fkdevice", "d9"}, {"xml", c.value}});
    std::string error;
    EXPECT_TRUE(
        QTFTPDB_CNFEntry::instance().changeNotificationHandler(record, nullptr, &m_factory, error));
    EXPECT_EQ(xmlOf(c.key), c.expected);
  }
}

// Every table whose large column travels as "changed": a row inserted, then its large column
// alone changed, each applied from the triggers' record, leaves the table as a load from the
// database leaves it. Another text column of the row holds a value of its own, so that a
// re-read of the wrong column, or into the wrong tag, shows.
TEST_P(LargeColumnTest, EveryReReadTableTakesItsOwnColumnFromTheDatabase) {
  struct Case {
    const char* table;
    QTFTPDB_CNFTableIndex index;
    const char* column;  // the large column
    const char* other;   // another text column (none in one table)
  };
  // clang-format off
  const Case cases[] = {
    {"analogaccessport", qtftpdb_analogaccessport_index, "xml", "attendantdn"},
    {"certificate", qtftpdb_certificate_index, "certificate", "subjectname"},
    {"commonphoneconfigxml", qtftpdb_commonphoneconfigxml_index, "xml", "fkcommonphoneconfig"},
    {"devicejson", qtftpdb_devicejson_index, "data", "fkdevice"},
    {"devicexml16k", qtftpdb_devicexml16k_index, "xml", "fkdevice"},
    {"devicexml4k", qtftpdb_devicexml4k_index, "xml", "fkdevice"},
    {"devicexml8k", qtftpdb_devicexml8k_index, "xml", "fkdevice"},
    {"digitalaccesst1port", qtftpdb_digitalaccesst1port_index, "xml", "endpointid"},
    {"enterprisephoneconfigxml", qtftpdb_enterprisephoneconfigxml_index, "xml", nullptr},
    {"headsetenduserconfig", qtftpdb_headsetenduserconfig_index, "data", "userid"},
    {"headsettemplate", qtftpdb_headsettemplate_index, "data", "name"},
    {"mgcp", qtftpdb_mgcp_index, "xml", "description"},
    {"securityprofile", qtftpdb_securityprofile_index, "x509subjectname", "name"},
    {"srst", qtftpdb_srst_index, "certificate", "name"},
  };
  // clang-format on
  // The table as the applied records left it is the table as a load from the database gives
  // it, and the row holds `value` in its large column (and its own text in the other column).
  const auto expectAsLoaded = [&](const Case& c, const std::string& value) {
    SCOPED_TRACE(c.table);
    QTFTPDB_TABLE& memory = qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(c.index));
    const QTFTPDB_LoadStep* reader = QTFTPDB_dBLoad::find(c.table);
    ASSERT_NE(reader, nullptr);
    const std::string applied = dumpOf(memory);
    memory.clear();
    EXPECT_TRUE(reader->read(m_factory, "", nullptr, nullptr, nullptr, nullptr, nullptr));
    const std::string loaded = dumpOf(memory);
    EXPECT_EQ(applied, loaded);
    const std::string column = c.column;
    EXPECT_NE(loaded.find("<" + column + ">" + value + "-" + c.table + "</" + column + ">"),
              std::string::npos)
        << loaded;
    if (c.other != nullptr) {
      const std::string other = c.other;
      EXPECT_NE(loaded.find("<" + other + ">other-" + c.table + "</" + other + ">"),
                std::string::npos)
          << loaded;
    }
  };
  std::string inserts;
  std::string updates;
  for (const Case& c : cases) {
    const std::string table = c.table;
    const std::string other = c.other == nullptr ? "" : std::string(", ") + c.other;
    const std::string otherValue = c.other == nullptr ? "" : ", 'other-" + table + "'";
    inserts += "INSERT INTO " + table + " (pkid, " + c.column + other + ") VALUES ('k-" + table +
               "', 'first-" + table + "'" + otherValue + ");";
    updates += "UPDATE " + table + " SET " + c.column + " = 'second-" + table + "';";
  }
  const std::vector<bool> allApplied(std::size(cases), true);
  m_shell->run(inserts);
  EXPECT_EQ(applyNewRecords(), allApplied);
  for (const Case& c : cases) {
    expectAsLoaded(c, "first");
  }
  // The large column alone: every record says "changed" in both sections.
  m_shell->run(updates);
  EXPECT_EQ(applyNewRecords(), allApplied);
  for (const Case& c : cases) {
    expectAsLoaded(c, "second");
  }
}

TEST_P(LargeColumnTest, KeyThatIsNoPlainIdentifierIsRefusedAndNeverReachesSql) {
  const auto before = QTFTPDB_CNFEntry::instance().counts();
  QTFTPDB_XMLString record;
  record.s = changeText("securityprofile", "I", {},
                        {{"pkid", "p' OR '1'='1"}, {"x509subjectname", "changed"}});
  std::string error;
  EXPECT_FALSE(
      QTFTPDB_CNFEntry::instance().changeNotificationHandler(record, nullptr, &m_factory, error));
  EXPECT_EQ(QTFTPDB_CNFEntry::instance().counts().refused - before.refused, 1);
  QTFTPDB_SECURITYPROFILE row;
  EXPECT_FALSE(qtftpdb_get_securityprofile_row_given_securityprofile_pkid("p' OR '1'='1", row));
}

INSTANTIATE_TEST_SUITE_P(Backends, LargeColumnTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
