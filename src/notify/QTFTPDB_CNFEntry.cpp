// Applying change records: the table-name map, the dispatch to each table's process_cnf, the
// completion of the 14 large columns and the counts of what was applied. Every record is checked
// first (ChangeRecordCheck): the re-read of a large column puts the record's key into SQL, and a
// key that is no plain identifier would become a row of its own (design.md §7).
#include "notify/QTFTPDB_CNFEntry.h"

#include <cctype>
#include <cstdio>
#include <map>

#include "generated/imdb/Registry.h"
#include "generated/imdb/analogaccessport.h"
#include "generated/imdb/certificate.h"
#include "generated/imdb/commonphoneconfigxml.h"
#include "generated/imdb/devicejson.h"
#include "generated/imdb/devicexml16k.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/devicexml8k.h"
#include "generated/imdb/digitalaccesst1port.h"
#include "generated/imdb/enterprisephoneconfigxml.h"
#include "generated/imdb/headsetenduserconfig.h"
#include "generated/imdb/headsettemplate.h"
#include "generated/imdb/mgcp.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/srst.h"
#include "generated/loader/TableReaders.h"
#include "notify/ChangeRecordCheck.h"
#include "platform/AsciiCase.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

// Trace masks pair the TFTP subsystem bit with a level: kError for failures, kDetail for the
// per-column completion note at the end of completeLargeColumn.
constexpr SDI_SystemBitType kError = SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED;
// Put into the error text when the checker reports an unknown table, e.g.
// "...changeNotificationHandler(3052) - unknown table(x)".
constexpr int kUnknownTableCode = 3052;

// Maps each name in kCNFTableNames to its position; built once on first use, since a
// function-local static is initialised only once even with concurrent callers.
const std::map<std::string, int>& nameMap() {
  static const std::map<std::string, int> map = [] {
    std::map<std::string, int> names;
    for (int i = 0; i < QTFTPDB_LASTCNFTableIndex; ++i) {
      // If two positions carry the same name, the later index wins; lookups lowercase the query
      // first, so an entry with capitals could never be found.
      names[std::string(kCNFTableNames[i])] = i;
    }
    return names;
  }();
  return map;
}

// A column as text: plain, or interned (a null pointer reads as empty).
const std::string& columnText(const std::string& value) { return value; }
// Returns a reference to a static empty string for null, so the caller's reference stays valid
// after the call.
const std::string& columnText(const std::string* value) {
  static const std::string empty;
  return value == nullptr ? empty : *value;
}

// Row filter of a re-read: copies the column into the string app_object points to and refuses
// the row, so the re-read stores nothing in the table.
template <class Row, auto Member>
bool fixup(const QTFTPDB_ROW& row, void* app_object) {
  *static_cast<std::string*>(app_object) = columnText(static_cast<const Row&>(row).*Member);
  // Returning false makes the reader drop the row; every matching row overwrites the string, so
  // the last one read is what remains.
  return false;
}

// Reads the column from the row already held in memory; on a missing key it returns false and
// leaves value as it was.
template <class Row, auto Member, auto Lookup>
bool inMemory(const std::string& pkid, std::string& value) {
  Row row;
  if (!Lookup(pkid, row)) {
    return false;
  }
  value = columnText(row.*Member);
  return true;
}

// One of the tables whose large column travels as "changed" and is re-read.
struct LargeColumn {
  // Table index matched by findLargeColumn.
  int index;
  // Element name of the column inside the change record's sections.
  const char* tag;
  // Row filter handed to the reader on a re-read from the database.
  QTFTPDB_InsertCb fixup;
  // Lookup in the loaded table, used when the record carries the column's own value.
  bool (*inMemory)(const std::string& pkid, std::string& value);
};

// Binds one row type, member and lookup function into a table entry at compile time.
template <class Row, auto Member, auto Lookup>
constexpr LargeColumn largeColumn(int index, const char* tag) {
  return {index, tag, &fixup<Row, Member>, &inMemory<Row, Member, Lookup>};
}

// clang-format off
constexpr LargeColumn kLargeColumns[] = {
  largeColumn<QTFTPDB_ANALOGACCESSPORT, &QTFTPDB_ANALOGACCESSPORT::xml_m, &qtftpdb_get_analogaccessport_row_given_analogaccessport_pkid>(qtftpdb_analogaccessport_index, "xml"),
  largeColumn<QTFTPDB_CERTIFICATE, &QTFTPDB_CERTIFICATE::certificate_m, &qtftpdb_get_certificate_row_given_certificate_pkid>(qtftpdb_certificate_index, "certificate"),
  largeColumn<QTFTPDB_COMMONPHONECONFIGXML, &QTFTPDB_COMMONPHONECONFIGXML::xml_m, &qtftpdb_get_commonphoneconfigxml_row_given_commonphoneconfigxml_pkid>(qtftpdb_commonphoneconfigxml_index, "xml"),
  largeColumn<QTFTPDB_DEVICEJSON, &QTFTPDB_DEVICEJSON::data_m, &qtftpdb_get_devicejson_row_given_devicejson_pkid>(qtftpdb_devicejson_index, "data"),
  largeColumn<QTFTPDB_DEVICEXML16K, &QTFTPDB_DEVICEXML16K::xml_m, &qtftpdb_get_devicexml16k_row_given_devicexml16k_pkid>(qtftpdb_devicexml16k_index, "xml"),
  largeColumn<QTFTPDB_DEVICEXML4K, &QTFTPDB_DEVICEXML4K::xml_m, &qtftpdb_get_devicexml4k_row_given_devicexml4k_pkid>(qtftpdb_devicexml4k_index, "xml"),
  largeColumn<QTFTPDB_DEVICEXML8K, &QTFTPDB_DEVICEXML8K::xml_m, &qtftpdb_get_devicexml8k_row_given_devicexml8k_pkid>(qtftpdb_devicexml8k_index, "xml"),
  largeColumn<QTFTPDB_DIGITALACCESST1PORT, &QTFTPDB_DIGITALACCESST1PORT::xml_m, &qtftpdb_get_digitalaccesst1port_row_given_digitalaccesst1port_pkid>(qtftpdb_digitalaccesst1port_index, "xml"),
  largeColumn<QTFTPDB_ENTERPRISEPHONECONFIGXML, &QTFTPDB_ENTERPRISEPHONECONFIGXML::xml_m, &qtftpdb_get_enterprisephoneconfigxml_row_given_enterprisephoneconfigxml_pkid>(qtftpdb_enterprisephoneconfigxml_index, "xml"),
  largeColumn<QTFTPDB_HEADSETENDUSERCONFIG, &QTFTPDB_HEADSETENDUSERCONFIG::data_m, &qtftpdb_get_headsetenduserconfig_row_given_headsetenduserconfig_pkid>(qtftpdb_headsetenduserconfig_index, "data"),
  largeColumn<QTFTPDB_HEADSETTEMPLATE, &QTFTPDB_HEADSETTEMPLATE::data_m, &qtftpdb_get_headsettemplate_row_given_headsettemplate_pkid>(qtftpdb_headsettemplate_index, "data"),
  largeColumn<QTFTPDB_MGCP, &QTFTPDB_MGCP::xml_m, &qtftpdb_get_mgcp_row_given_mgcp_pkid>(qtftpdb_mgcp_index, "xml"),
  largeColumn<QTFTPDB_SECURITYPROFILE, &QTFTPDB_SECURITYPROFILE::x509subjectname_m, &qtftpdb_get_securityprofile_row_given_securityprofile_pkid>(qtftpdb_securityprofile_index, "x509subjectname"),
  largeColumn<QTFTPDB_SRST, &QTFTPDB_SRST::certificate_m, &qtftpdb_get_srst_row_given_srst_pkid>(qtftpdb_srst_index, "certificate"),
};
// clang-format on

const LargeColumn* findLargeColumn(int index) {
  // Linear search; the table holds fourteen entries.
  for (const LargeColumn& column : kLargeColumns) {
    if (column.index == index) {
      return &column;
    }
  }
  // Tables with no large column yield null, which callers use to skip completion.
  return nullptr;
}

// The change log marks a large column "changed" in both sections of every update, whether or
// not it changed: an update of that column alone has equal sections and must still be applied,
// or the new value would never be read.
bool carriesChangedLargeColumn(int index, QTFTPDB_XMLString& m_xml) {
  // Without a large column, or without the tag in the new section, the update counts as unchanged.
  const LargeColumn* column = findLargeColumn(index);
  if (column == nullptr) {
    return false;
  }
  std::string value;
  return m_xml.getNewStr(column->tag, value) == QTFTPDB_XMLString::XMLString_Success &&
         value == "changed";
}

}  // namespace

// Deliberately leaked, so no destructor runs at exit while other threads may still call in.
QTFTPDB_CNFEntry& QTFTPDB_CNFEntry::instance() {
  static QTFTPDB_CNFEntry* entry = new QTFTPDB_CNFEntry();  // never destroyed: threads use it
  return *entry;
}

// Returns false on null or an unknown name and then leaves index untouched.
bool QTFTPDB_CNFEntry::FindTableName2TableIndex(const char* name, QTFTPDB_CNFTableIndex& index) {
  if (name == nullptr) {
    return false;
  }
  const auto it = nameMap().find(platform::asciiLower(name));
  if (it == nameMap().end()) {
    return false;
  }
  index = static_cast<QTFTPDB_CNFTableIndex>(it->second);
  return true;
}

// Clears first so repeated calls do not accumulate; empty names are skipped, so the count can be
// below QTFTPDB_LASTCNFTableIndex.
int QTFTPDB_CNFEntry::getListOfTableNameInLowerCase(std::list<std::string>& tbList) {
  tbList.clear();
  for (std::string_view name : kCNFTableNames) {
    if (!name.empty()) {
      tbList.emplace_back(name);
    }
  }
  return static_cast<int>(tbList.size());
}

bool QTFTPDB_CNFEntry::registerCnfCbFunc(QTFTPDB_CNFTableIndex index, QTFTPDB_CNF_CB_FUNC cb) {
  // The unsigned cast makes a negative index wrap to a huge value, e.g. -1 becomes 4294967295, so
  // one bound check rejects both ends.
  const auto slot = static_cast<unsigned>(index);
  if (slot >= static_cast<unsigned>(QTFTPDB_LASTCNFTableIndex)) {
    return false;
  }
  m_callbacks[slot] = cb;
  return true;
}

long QTFTPDB_CNFEntry::getDbAction(const char* action) {
  // Only a single character is accepted: "I" or "i" is an insert, while "IN" or "" is invalid.
  if (action == nullptr || action[0] == '\0' || action[1] != '\0') {
    return CNF_INVALID_ENTRY;
  }
  // The unsigned char cast keeps toupper defined for bytes above 127.
  switch (std::toupper(static_cast<unsigned char>(action[0]))) {
    case 'I':
      return CNF_ADD_ENTRY;
    case 'D':
      return CNF_REMOVE_ENTRY;
    case 'U':
      return CNF_UPDATE_ENTRY;
    default:
      return CNF_INVALID_ENTRY;
  }
}

// Records the fault in m_refusals and bumps exactly one of m_ignored, m_unknownTable or m_refused;
// only kEmpty writes an error text here.
void QTFTPDB_CNFEntry::refuse(ChangeRecordFault fault, std::string& error) {
  m_refusals.refuse(fault);
  switch (fault) {
    case ChangeRecordFault::kEmpty:
      error = "input xml is empty\n";
      ++m_ignored;
      return;
    case ChangeRecordFault::kNoTable:
    case ChangeRecordFault::kBadAction:
      ++m_ignored;
      return;
    case ChangeRecordFault::kUnknownTable:
      ++m_unknownTable;
      return;
    default:
      ++m_refused;
      return;
  }
}

// Check the record, decode table and action, drop no-op updates, fill in a large column, let the
// table apply the change, then run the registered callback. Returns true only when the table
// accepted it.
bool QTFTPDB_CNFEntry::changeNotificationHandler(QTFTPDB_XMLString& m_xml, void* context,
                                                 QTFTPDB_FastAccessFactory* factory,
                                                 std::string& error) {
  // The server hands over checked records only; whatever another caller hands in is checked
  // here all the same, before a re-read could put its key into SQL.
  if (const ChangeRecordFault fault = checkChangeRecord(m_xml.s);
      fault != ChangeRecordFault::kNone) {
    // The table name is known only here, so this message is built before refuse, which leaves
    // error alone for this fault.
    if (fault == ChangeRecordFault::kUnknownTable) {
      error = "QTFTPDB_CNFEntry::changeNotificationHandler(" + std::to_string(kUnknownTableCode) +
              ") - unknown table(" + m_xml.getTable() + ")";
    }
    refuse(fault, error);
    return false;
  }
  const std::string table = m_xml.getTable();
  const long dbAction = getDbAction(m_xml.getAction().c_str());
  QTFTPDB_CNFTableIndex index{};
  FindTableName2TableIndex(table.c_str(), index);  // found: the check looked it up
  // An update whose old and new sections are equal is a no-op unless a large column is marked
  // "changed", since that column's value is not in the record.
  if (dbAction == CNF_INVALID_ENTRY ||
      (dbAction == CNF_UPDATE_ENTRY && m_xml.getValue("old") == m_xml.getValue("new") &&
       !carriesChangedLargeColumn(index, m_xml))) {
    ++m_ignored;
    return false;
  }
  // Deletes need no column value; only tables listed in kLargeColumns are completed.
  if (dbAction != CNF_REMOVE_ENTRY && findLargeColumn(index) != nullptr) {
    completeLargeColumn(index, m_xml, dbAction == CNF_ADD_ENTRY, factory);
  }
  // The cast uses the CNF index directly as an index among all tables.
  QTFTPDB_TABLE& theTable = qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(index));
  if (!theTable.process_cnf(m_xml, context)) {
    ++m_refused;
    tracef(kError, "QTFTPDB_CNFEntry::changeNotificationHandler(), table(%s) refused the change",
           table.c_str());
    return false;
  }
  // Counted as applied before the callback runs, so a callback cannot change the outcome.
  ++m_applied;
  // Loading once into cb means a concurrent registerCnfCbFunc cannot change the pointer between
  // the test and the call.
  if (const QTFTPDB_CNF_CB_FUNC cb = m_callbacks[index].load()) {
    cb(m_xml, context);
  }
  return true;
}

// Requires findLargeColumn(index) to be non-null, as changeNotificationHandler checks beforehand.
// Edits go to a copy whose text replaces m_xml only at the end.
void QTFTPDB_CNFEntry::completeLargeColumn(int index, QTFTPDB_XMLString& m_xml, bool insert,
                                           QTFTPDB_FastAccessFactory* factory) {
  const LargeColumn& column = *findLargeColumn(index);
  QTFTPDB_XMLString copy;
  copy.s = m_xml.s;
  std::string value;
  bool isNull = false;
  copy.getNewStr(column.tag, value, &isNull);
  std::string pkid;
  copy.getNewGuid("pkid", pkid);
  // An insert always re-reads; an update re-reads only when marked "changed". Otherwise a non-null
  // column is taken from the row in memory, and a null one stays empty.
  if (insert || value == "changed") {
    value.clear();
    // The key passed checkChangeRecord: a plain identifier between the quotes.
    const QTFTPDB_LoadStep* reader = QTFTPDB_dBLoad::find(std::string(kCNFTableNames[index]));
    // Without a reader or factory the column is written back empty.
    if (reader != nullptr && factory != nullptr) {
      reader->read(*factory, " where pkid = '" + pkid + "'", this, column.fixup, nullptr, nullptr,
                   &value);
    } else {
      tracef(kError, "QTFTPDB_CNFEntry: no reader for table(%s)",
             std::string(kCNFTableNames[index]).c_str());
    }
  } else if (!isNull) {
    // If the row is not in memory, value keeps the text read from the record.
    column.inMemory(pkid, value);
  }
  std::string removed;
  // Removing the old element first leaves exactly one value under the tag.
  copy.clrNewStr(column.tag, removed);
  copy.putNewStr(column.tag, value);
  m_xml.s = std::move(copy.s);
  tracef(kDetail, "QTFTPDB_CNFEntry: %s.%s completed, %zu bytes",
         std::string(kCNFTableNames[index]).c_str(), column.tag, value.size());
}

// Each counter is loaded separately, so the four values need not come from the same instant.
QTFTPDB_CNFEntry::Counts QTFTPDB_CNFEntry::counts() const {
  return {m_applied.load(), m_ignored.load(), m_unknownTable.load(), m_refused.load()};
}

// The free functions below forward to the shared instance, or to the static dump routines.
int qtftpdb_cnfentry_get_tablename_list(std::list<std::string>& tbList) {
  return QTFTPDB_CNFEntry::instance().getListOfTableNameInLowerCase(tbList);
}

bool qtftpdb_cnfentry_register_cnf_cbfunc(QTFTPDB_CNFTableIndex index, QTFTPDB_CNF_CB_FUNC cb) {
  return QTFTPDB_CNFEntry::instance().registerCnfCbFunc(index, cb);
}

bool qtftpdb_cnfentry_notify_dbchangenotify(QTFTPDB_XMLString& m_xml, void* context,
                                            QTFTPDB_FastAccessFactory* factory,
                                            std::string& error) {
  return QTFTPDB_CNFEntry::instance().changeNotificationHandler(m_xml, context, factory, error);
}

void qtftpdb_cnfentry_dump_tableinfo(std::string& buffer) {
  QTFTPDB_CNFEntry::dumpTableInfo(buffer);
}

void qtftpdb_cnfentry_dump_tablecolumninfo(std::string& buffer) {
  QTFTPDB_CNFEntry::dumpTableColumnInfo(buffer);
}
