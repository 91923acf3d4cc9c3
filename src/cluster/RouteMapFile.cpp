// The route-map store's file procedures and database reader.
#include "cluster/RouteMapFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "cluster/RouteMapRegistry.h"
#include "imdb/ReadBaseList.h"
#include "imdb/Stats.h"
#include "imdb/Table.h"
#include "imdb/TableDump.h"
#include "loader/TableReader.h"

namespace {

// Deleter for File: closes the stream when the owning pointer goes out of scope. The writer below
// releases the pointer before its own fclose, so the close result is checked and the stream is
// closed only once.
struct FileCloser {
  void operator()(FILE* fd) const { std::fclose(fd); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The columns of the route record as the database reader reads them: by name, in alphabetical
// order, identifiers as identifiers.
class CRMDB_Read_CLUSTERROUTEMAP_List : public QTFTPDB_ReadBaseList {
 public:
  using QTFTPDB_ReadBaseList::QTFTPDB_ReadBaseList;

  // The where text is appended as it stands after the table name, so the caller passes the whole
  // clause including its keyword. An empty where selects every row, as SelectAll does.
  void SelectCustom(const std::string& where) {
    m_fastAccess->SelectCustom(std::string("select * from ") +
                               CRMDB_CLUSTERROUTEMAP_ROW::kTableName + " " + where + ";");
  }
  void SelectAll() { SelectCustom(""); }

  // Copies the current result row one column at a time, in name order. A column with a number
  // member is read as an integer. Any other column is read as text: as an identifier when flagged
  // guid, and as a plain string otherwise (requeststate).
  void get_row(CRMDB_CLUSTERROUTEMAP_ROW& row) const {
    for (const auto* c : alphabetical()) {
      if (c->number != nullptr) {
        row.*c->number = m_fastAccess->getInt(c->name);
      } else {
        row.*c->text = c->guid ? m_fastAccess->getGuid(c->name) : m_fastAccess->getString(c->name);
      }
    }
  }

 private:
  using Column = CRMDB_CLUSTERROUTEMAP_ROW::Column;
  // Sorted once, on first use, by plain string comparison of the names, so the eight columns come
  // out as clusterid, count, filetype, lastaccesstime, lastsearchtime, pkid, requeststate,
  // searchtime.
  static const std::vector<const Column*>& alphabetical() {
    static const std::vector<const Column*> columns = [] {
      std::vector<const Column*> sorted;
      for (const Column& c : CRMDB_CLUSTERROUTEMAP_ROW::kColumns) {
        sorted.push_back(&c);
      }
      std::sort(sorted.begin(), sorted.end(),
                [](const Column* a, const Column* b) { return std::string(a->name) < b->name; });
      return sorted;
    }();
    return columns;
  }
};

}  // namespace

int CRMDB_UTIL::readFile(FILE* fd, std::list<std::string>& fileList, int record_cnt) {
  return QTFTPDB_UTIL::readFile(fd, fileList, record_cnt);
}

// With base_path "d" and table name "t" the result is "d/t_table.xml". No separator is trimmed, so
// a base_path ending in a slash gives a double slash.
std::string CRMDB_dBProcs::tableFile(const std::string& base_path, const char* table_name) {
  return base_path + "/" + table_name + "_table.xml";
}

// The file is written whole under a temporary name beside it and then renamed over it: a crash
// or a full disk mid-write leaves the previous file, and a link planted under the file's name
// is replaced, never written through.
bool CRMDB_dBProcs::CRMDB_ToXml_Any_TABLE(CRMDB_TABLE& table, const std::string& base_path) {
  const std::string target = tableFile(base_path, table.name());
  std::string temporary = target + ".XXXXXX";
  // mkstemp replaces the six X in place and creates the file exclusively, so temporary then holds
  // the real name that unlink and rename use.
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) {
    return false;
  }
  File fd(::fdopen(descriptor, "w"));
  // Without a stream the descriptor is still open and the file exists, so both are undone here.
  if (!fd) {
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return false;
  }
  QTFTPDB_TableDump::write(table, fd.get());
  // Each step runs only if the earlier ones passed. Flush and ferror catch any write error of the
  // dump, and fsync puts the bytes on disk before the rename can expose them. release hands the
  // stream to fclose so that its result counts; if an earlier step fails, fd still owns the stream
  // and closes it on return.
  const bool written = std::fflush(fd.get()) == 0 && std::ferror(fd.get()) == 0 &&
                       ::fsync(::fileno(fd.get())) == 0 && std::fclose(fd.release()) == 0 &&
                       std::rename(temporary.c_str(), target.c_str()) == 0;
  // Any failure leaves the target untouched and removes the temporary; after a successful rename
  // the temporary name no longer exists.
  if (!written) {
    ::unlink(temporary.c_str());
  }
  return written;
}

bool CRMDB_dBProcs::CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(const std::string& base_path) {
  return CRMDB_ToXml_Any_TABLE(crmdb_get_clusterroutemap_table(), base_path);
}

bool CRMDB_dBProcs::CRMDB_ToXml_ALL_TABLES(const std::string& base_path) {
  // The one table's dump result is not passed on; this method reports true.
  CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(base_path);
  return true;
}

bool CRMDB_dBProcs::CRMDB_ToXml_Any_TABLE(const std::string& tablename,
                                          const std::string& base_path) {
  using Dump = bool (CRMDB_dBProcs::*)(const std::string&);
  // Built once and keyed by the table name; the lookup lowers the given name so that any letter
  // case finds it.
  static const std::map<std::string, Dump> dumps{
      {CRMDB_CLUSTERROUTEMAP_ROW::kTableName, &CRMDB_dBProcs::CRMDB_ToXml_CLUSTERROUTEMAP_TABLE}};
  CRMDB_LOCK lock;
  auto it = dumps.find(qtftpdb_lower_key(tablename));
  if (it == dumps.end()) {
    return false;
  }
  (this->*(it->second))(base_path);
  return true;
}

// The cursor is made for the first statement, as the core's restore makes it: a file that cannot
// be opened or holds no record opens no database connection.
bool CRMDB_dBProcs::CRMDB_FromXml_Any_TABLE(CRMDB_TABLE& table, CRMDB_FastAccessFactory& factory,
                                            const std::string& base_path, void* callers_context,
                                            bool update_db) {
  // Empty until the restore hands over its first statement, so a file with no record never makes a
  // cursor. Once made, the cursor serves every later statement and is released when this method
  // returns.
  std::optional<QTFTPDB_CursorGuard> cursor;
  auto run = [&](const std::string& kind, const std::string& sql) {
    if (!cursor) {
      cursor.emplace(factory, table.name());
    }
    // "insert" goes to execute, and every other kind goes to executeUpdate.
    if (kind == "insert") {
      cursor->get()->execute(sql);
    } else {
      cursor->get()->executeUpdate(sql);
    }
  };
  return QTFTPDB_TableDump::restoreFrom(table, tableFile(base_path, table.name()), callers_context,
                                        update_db, run);
}

bool CRMDB_dBProcs::CRMDB_FromXml_CLUSTERROUTEMAP_TABLE(CRMDB_FastAccessFactory& factory,
                                                        const std::string& base_path,
                                                        void* callers_context, bool update_db) {
  return CRMDB_FromXml_Any_TABLE(crmdb_get_clusterroutemap_table(), factory, base_path,
                                 callers_context, update_db);
}

bool CRMDB_dBProcs::CRMDB_FromXml_ALL_TABLES(CRMDB_FastAccessFactory& factory,
                                             const std::string& base_path, void* callers_context,
                                             bool update_db) {
  CRMDB_FromXml_CLUSTERROUTEMAP_TABLE(factory, base_path, callers_context, update_db);
  return true;
}

bool CRMDB_dBProcs::CRMDB_Read_CLUSTERROUTEMAP_TABLE(
    CRMDB_FastAccessFactory& factory, const std::string& where, void* callers_context,
    CRMDB_InsertCb insert_cbfunc, CRMDB_ReadingCb readingResultSetCbFunc,
    CRMDB_ProcessingCb processingResultSetCbFunc, void* app_object) {
  return QTFTPDB_Read_TABLE<CRMDB_Read_CLUSTERROUTEMAP_List, CRMDB_CLUSTERROUTEMAP_ROW,
                            CRMDB_CLUSTERROUTEMAP_TABLE>(
      crmdb_get_clusterroutemap_table(), factory, where, callers_context, insert_cbfunc,
      readingResultSetCbFunc, processingResultSetCbFunc, app_object);
}

bool CRMDB_dBProcs::CRMDB_Read_ALL_TABLES(CRMDB_FastAccessFactory& factory, void* callers_context,
                                          CRMDB_ReadingCb readingResultSetCbFunc,
                                          CRMDB_ProcessingCb processingResultSetCbFunc,
                                          void* app_object) {
  // An empty where reads every row, with no row filter.
  CRMDB_Read_CLUSTERROUTEMAP_TABLE(factory, "", callers_context, nullptr, readingResultSetCbFunc,
                                   processingResultSetCbFunc, app_object);
  return true;
}
