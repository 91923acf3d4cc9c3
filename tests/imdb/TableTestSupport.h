// Small helpers of the tests of generated tables: a change record from text, the SQL texts of
// the restore as one string each, one column's statistics, tables of figures and texts, the
// row image of a table from "tag:value" words, the check of one index's lookups, the figures of
// a default record and of a stored row, and the rows of a table case that describes its columns
// as "column:kind" words.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "imdb/Stats.h"
#include "imdb/StrDict.h"
#include "imdb/Table.h"
#include "imdb/XMLString.h"

namespace qtftp::test {

inline QTFTPDB_XMLString changeRecord(const std::string& text) {
  int error = 0;
  QTFTPDB_XMLString xml(text, error);
  EXPECT_EQ(error, 0) << text;
  return xml;
}

inline const std::string* interned(const std::string& text) { return gStrDict2.find(text); }

// The statement a builder appends, or "<failed>" followed by whatever it appended anyway.
template <class Table, class Row>
std::string insertSql(Table& table, const Row& row) {
  std::string stmt;
  return table.create_sql_insert(row, stmt) ? stmt : "<failed>" + stmt;
}
template <class Table, class Row>
std::string updateSql(Table& table, const Row& row, const Row& old) {
  std::string stmt;
  return table.create_sql_update(row, old, stmt) ? stmt : "<failed>" + stmt;
}
template <class Table, class Row>
std::string deleteSql(Table& table, const Row& row) {
  std::string stmt;
  return table.create_sql_delete(row, stmt) ? stmt : "<failed>" + stmt;
}

// The statistics of the column `name`, or null when it has none.
inline const QTFTPDB_COLUMN_STATS* columnStats(const QTFTPDB_STATS& stats, const char* name) {
  for (const auto& [column, figures] : stats.column_sizes_m) {
    if (std::strcmp(column, name) == 0) {
      return &figures;
    }
  }
  return nullptr;
}

// One SQL text of a table's description: how to build it, and the text.
struct SqlCase {
  const char* name;
  std::function<std::string()> build;
  const char* expected;
};

template <class Cases>
void expectSqlTexts(const Cases& cases) {
  for (const SqlCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.build(), c.expected);
  }
}
inline void expectSqlTexts(std::initializer_list<SqlCase> cases) {
  expectSqlTexts<std::initializer_list<SqlCase>>(cases);
}

// A named check of a table's behaviour; runAll runs each under its name.
struct NamedCase {
  const char* name;
  std::function<void()> run;
};

inline void runAll(std::initializer_list<NamedCase> cases) {
  for (const NamedCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// One figure of a table's description against the generated code's.
struct Figure {
  const char* name;
  size_t actual;
  size_t expected;
};

inline void expectFigures(std::initializer_list<Figure> figures) {
  for (const Figure& f : figures) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.actual, f.expected);
  }
}

// A default record under the key `pkid`.
template <class Row>
Row keyed(const std::string& pkid) {
  Row row;
  row.pkid_m = pkid;
  return row;
}

// The record text of action "Q" around `columns`, given as "tag:value" words.
inline std::string queryRecord(const std::string& table, const std::string& columns) {
  std::string out =
      "<msg><type>QTFTPDB</type><table>" + table + "</table><action>Q</action><time>0</time><old>";
  std::istringstream words(columns);
  for (std::string word; words >> word;) {
    const size_t colon = word.find(':');
    const std::string tag = word.substr(0, colon);
    out += "<" + tag + ">" + word.substr(colon + 1) + "</" + tag + ">";
  }
  return out + "</old></msg>\n";
}

// Stores rows whose indexed column reads "Mixed-1", "MIXED-1" and "", and checks the lookups
// of a lower-cased index (`ignoresCase`) or of one that takes the value as it is.
template <class Table, class List, class Row, class Member>
void checkIndex(Table& table, Member Row::*column,
                bool (Table::*lookup)(const std::string&, List&, typename Table::FilterFunc, void*,
                                      QTFTPDB_LIST_OP) const,
                bool ignoresCase) {
  auto set = [column](Row& row, const std::string& value) {
    if constexpr (std::is_same_v<Member, std::string>) {
      row.*column = value;
    } else {
      row.*column = gStrDict2.find(value);
    }
  };
  Row a = keyed<Row>("a");
  set(a, "Mixed-1");
  Row b = keyed<Row>("b");
  set(b, "MIXED-1");
  Row c = keyed<Row>("c");
  for (const Row* row : {&a, &b, &c}) {
    ASSERT_TRUE(table.insert(row->pkid_m, *row, nullptr));
  }
  List list;
  auto found = [&](const std::string& value) {
    return (table.*lookup)(value, list, nullptr, nullptr, QTFTPDB_CLEAR) ? list.size() : 0u;
  };
  EXPECT_EQ(found("Mixed-1"), ignoresCase ? 2u : 1u);
  EXPECT_EQ(found("MIXED-1"), ignoresCase ? 2u : 1u);
  if (!ignoresCase) {
    EXPECT_EQ(list.begin()->pkid_m, "b");
  }
  EXPECT_EQ(found("mixed-1"), ignoresCase ? 2u : 0u);
  EXPECT_EQ(found(""), 0u);
  EXPECT_TRUE(list.empty()) << "an empty value still empties the list";
  const size_t words = gStrDict2.size();
  EXPECT_EQ(found("never-carried-value"), 0u);
  EXPECT_EQ(gStrDict2.size(), words) << "a miss adds nothing to the dictionary";
  set(a, "Other-2");
  ASSERT_TRUE(table.insert(a.pkid_m, a, nullptr));
  EXPECT_EQ(found("Other-2"), 1u);
  EXPECT_EQ(list.begin()->pkid_m, "a");
  EXPECT_EQ(found("Mixed-1"), ignoresCase ? 1u : 0u);
}

// The row image of a default record of `Row`, whether it reads back as that record, and the
// "tag:value" words of the columns it must hold.
struct TextCase {
  std::string table;
  std::string text;  // of a default record
  bool readsBack;    // that text gives the default record again
  const char* columns;
};

template <class Row>
TextCase textCase(const char* columns) {
  const Row row;
  std::string xml;
  EXPECT_EQ(row.to_xml(xml), 0);
  Row back;
  return {Row::kTableName, xml, back.from_xml(xml) == 0 && back == row, columns};
}

// Each case's text is the row image of its "tag:value" words and reads back as its record.
template <class Cases>
void expectTextCases(const Cases& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(c.text, queryRecord(c.table, c.columns));
    EXPECT_TRUE(c.readsBack);
  }
}

// How many columns of a row image hold exactly `value`.
inline size_t columnsHolding(const std::string& text, const std::string& value) {
  const std::string columns = text.substr(text.find("<old>"));
  size_t n = 0;
  for (size_t at = 0; (at = columns.find(">" + value + "</", at)) != std::string::npos; ++at) {
    ++n;
  }
  return n;
}

// A default record's figures: schema id, own size, virtual size and the columns it counts.
struct RecordFigures {
  int schemaId = 0;
  size_t mem = 0;
  size_t virt = 0;
  std::set<std::string> statistics;
  bool operator==(const RecordFigures&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RecordFigures& f) {
  out << "{" << f.schemaId << ", " << f.mem << ", " << f.virt << ", {";
  for (const std::string& name : f.statistics) {
    out << name << " ";
  }
  return out << "}}";
}

// The figures of one table's default record against those its description gives.
struct RecordFiguresCase {
  const char* table;
  std::function<RecordFigures()> actual;
  RecordFigures expected;
};

template <class Cases>
void expectRecordFigures(const Cases& cases) {
  for (const RecordFiguresCase& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(c.actual(), c.expected);
  }
}

template <class Row>
RecordFigures recordFigures() {
  const Row row;
  QTFTPDB_STATS stats;
  row.column_sizes(stats, true);
  std::set<std::string> names;
  for (const auto& [name, sizes] : stats.column_sizes_m) {
    names.insert(name);
  }
  return {row.table_idx_m, row.mem_size(), row.virtual_mem_size(), names};
}

// What storing `row` adds to the table's memory count and to its virtual count.
template <class Table, class Row>
std::pair<size_t, size_t> addedByStoring(Table& table, const Row& row) {
  const size_t mem = table.mem_size();
  const size_t virt = table.virtual_mem_size() - mem;
  EXPECT_TRUE(table.insert(row.pkid_m, row, nullptr));
  return {table.mem_size() - mem, table.virtual_mem_size() - table.mem_size() - virt};
}

// One column of a table case. A case names its table (`name`) and gives its columns after the
// key (`columns`), in member order, as "column:kind" words: kind s (text), f (interned key), x
// (interned large text), i (int), n (int the database may hold as NULL) or b (bool).
struct Column {
  std::string name;
  char kind;
};

template <class Case>
std::vector<Column> columnsOf(const Case& t) {
  std::vector<Column> out;
  std::istringstream words(t.columns);
  for (std::string word; words >> word;) {
    out.push_back({word.substr(0, word.size() - 2), word.back()});
  }
  return out;
}

inline bool isText(char kind) { return kind == 's' || kind == 'f' || kind == 'x'; }
inline bool isNumber(char kind) { return kind == 'i' || kind == 'n'; }

// Values by column kind: as a default record writes them, and distinct non-default ones.
inline std::string defaultText(char kind) {
  return isText(kind) ? "null" : isNumber(kind) ? "0" : "f";
}
inline std::string defaultSql(char kind) { return isText(kind) ? "" : isNumber(kind) ? "0" : "f"; }
inline std::string setValue(const Column& c, size_t position) {
  const std::string n = std::to_string(position + 1);
  return isText(c.kind) ? "v" + n : isNumber(c.kind) ? "-10" + n : "t";
}

using Values = std::vector<std::string>;  // one text per column, in member order

// The value of each column in turn, from the column and its position.
template <class Case, class Value>
Values valuesOf(const Case& t, Value value) {
  Values out;
  const auto cols = columnsOf(t);
  for (size_t i = 0; i < cols.size(); ++i) {
    out.push_back(value(cols[i], i));
  }
  return out;
}

// A default record's values as its text writes them, and as the restore's SQL texts do.
template <class Case>
Values defaults(const Case& t) {
  return valuesOf(t, [](const Column& c, size_t) { return defaultText(c.kind); });
}
template <class Case>
Values defaultSqlValues(const Case& t) {
  return valuesOf(t, [](const Column& c, size_t) { return defaultSql(c.kind); });
}

template <class Case>
Values everySet(const Case& t) {
  return valuesOf(t, setValue);
}

// The restore's INSERT of one row: the key column and its value, then each column that
// `written` accepts with its value (`values`, in member order).
template <class Case, class Written>
std::string insertText(const Case& t, const std::string& key, const std::string& keyValue,
                       const Values& values, Written written) {
  std::string names = key;
  std::string list = "'" + keyValue + "'";
  const auto cols = columnsOf(t);
  for (size_t i = 0; i < cols.size(); ++i) {
    if (written(cols[i].name)) {
      names += ", " + cols[i].name;
      list += ", '" + values[i] + "'";
    }
  }
  return std::string("INSERT INTO ") + t.name + " (" + names + ") VALUES (" + list + ");";
}

// The SET list of the restore's UPDATE: each column that `updated` accepts with its value.
template <class Case, class Updated>
std::string setListOf(const Case& t, const Values& values, Updated updated) {
  std::string out;
  const auto cols = columnsOf(t);
  for (size_t i = 0; i < cols.size(); ++i) {
    if (updated(cols[i].name)) {
      out += (out.empty() ? "" : ", ") + cols[i].name + " = '" + values[i] + "'";
    }
  }
  return out;
}

// The key element of a row: an enumeration table's number, any other table's pkid (an empty
// one written as null).
inline std::string keyElement(int key) { return "<enum>" + std::to_string(key) + "</enum>"; }
inline std::string keyElement(const std::string& key) {
  return "<pkid>" + (key.empty() ? std::string("null") : key) + "</pkid>";
}

// The elements of one row: its key, then each column with its value.
template <class Case, class Key>
std::string elements(const Case& t, const Key& key, const Values& values) {
  std::string out = keyElement(key);
  const auto cols = columnsOf(t);
  for (size_t i = 0; i < cols.size(); ++i) {
    out += "<" + cols[i].name + ">" + values[i] + "</" + cols[i].name + ">";
  }
  return out;
}

// The query record of one row, as the dump writes it.
template <class Case, class Key>
std::string queryRecord(const Case& t, const Key& key, const Values& values) {
  return std::string("<msg><type>QTFTPDB</type><table>") + t.name +
         "</table><action>Q</action><time>0</time><old>" + elements(t, key, values) +
         "</old></msg>\n";
}

// Applies one change record of the table's own name; process_cnf's result.
inline bool apply(QTFTPDB_TABLE& table, const std::string& action, const std::string& parts) {
  QTFTPDB_XMLString xml =
      changeRecord(std::string("<msg><type>DB</type><table>") + table.name() + "</table><action>" +
                   action + "</action><time>1</time>" + parts + "</msg>\n");
  return table.process_cnf(xml, nullptr);
}

}  // namespace qtftp::test
