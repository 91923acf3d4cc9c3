// Table dump and restore; see TableDump.h.
#include "imdb/TableDump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/PlatformPath.h"

namespace {

// Rows gathered in memory before they are written out, so a dump never holds more than about this
// many row lines at once.
constexpr int kRowsPerWrite = 256;
// Lines read from the dump file and handed to from_xml_list per call.
constexpr int kLinesPerBatch = 256;

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// State shared between write and the match callback through app_object: xml_list is the very list
// to_xml_list appends row lines to, xml_list_length counts the rows added since the last write,
// and fd is the open output stream.
struct QTFTPDB_TO_XML {
  QTFTPDB_STRING_LIST xml_list;
  int xml_list_length = 0;
  FILE* fd = nullptr;
};

// Writes every gathered line in list order, then empties the list and zeroes the row count so the
// next batch starts fresh.
void writeLines(QTFTPDB_TO_XML& state) {
  for (const std::string& line : state.xml_list) {
    std::fwrite(line.data(), 1, line.size(), state.fd);
  }
  state.xml_list.clear();
  state.xml_list_length = 0;
}

// Called before each row's line is added: writes what was gathered every 256 rows.
bool qtftpdb_any_table_match_func(const QTFTPDB_ROW& /*table_row*/,
                                  const QTFTPDB_ROW& /*match_row*/, bool& /*quit*/,
                                  void* app_object) {
  auto& state = *static_cast<QTFTPDB_TO_XML*>(app_object);
  // The flush runs before the current row's line is appended, so the first batch also carries the
  // "<msgs>" header: 1 header line plus 256 row lines.
  if (state.xml_list_length == kRowsPerWrite) {
    writeLines(state);
  }
  // Counts the row about to be appended; returning true keeps every row, so the whole table is
  // dumped.
  ++state.xml_list_length;
  return true;
}

// A C stream over `fd`, closed with it; none when fd is -1.
File adopt(int fd, const char* mode) {
  // A failed open gives -1; an empty stream with the same deleter type lets callers test one way
  // for both failures.
  if (fd < 0) {
    return File(nullptr, &std::fclose);
  }
  File file(::fdopen(fd, mode), &std::fclose);
  // When fdopen fails no stream owns the descriptor, so it is closed here instead.
  if (!file) {
    ::close(fd);
  }
  return file;
}

File openForDump(const std::string& path) {
  // Removing any old file first lets the O_EXCL open below create it anew; ENOENT only means there
  // was nothing to remove, while any other failure stops the dump.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return File(nullptr, &std::fclose);
  }
  // O_EXCL fails if something reappears at the path after the unlink, and O_NOFOLLOW fails on a
  // symbolic link, so the rows only ever go to a file made here.
  return adopt(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600),
               "w");
}

File openForRestore(const std::string& path) {
  // A symbolic link at the path makes the open fail, so restore then returns false.
  return adopt(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC), "r");
}

}  // namespace

std::string QTFTPDB_TableDump::defaultFolder() { return platform::platformPath("/tmp"); }

// For example base "/tmp" and table "users" give "/tmp/qtftpdb_users_table.xml".
std::string QTFTPDB_TableDump::dumpPath(const char* base_path, const char* table_name) {
  return std::string(base_path) + "/qtftpdb_" + table_name + "_table.xml";
}

bool QTFTPDB_TableDump::dump(QTFTPDB_TABLE& table, const char* base_path) {
  File file = openForDump(dumpPath(base_path, table.name()));
  if (!file) {
    return false;
  }
  // The result reports only whether the file could be made; write itself returns nothing.
  write(table, file.get());
  return true;
}

void QTFTPDB_TableDump::write(QTFTPDB_TABLE& table, FILE* file) {
  QTFTPDB_TO_XML state;
  state.fd = file;
  // The header goes into the list first so it leads the first batch written by the callback.
  state.xml_list.push_back("<msgs>\n");
  // A default row: the callback ignores both rows and takes every one.
  QTFTPDB_ROW match_row;
  table.to_xml_list(match_row, state.xml_list, qtftpdb_any_table_match_func, &state,
                    QTFTPDB_APPEND);
  state.xml_list.push_back("</msgs>\n");
  // The closing tag follows the walk, and this final write flushes the rows left since the last
  // batch together with it.
  writeLines(state);
}

bool QTFTPDB_TableDump::restore(QTFTPDB_TABLE& table, const char* base_path, void* callers_context,
                                bool update_db, const StatementSink& sink) {
  return restoreFrom(table, dumpPath(base_path, table.name()), callers_context, update_db, sink);
}

bool QTFTPDB_TableDump::restoreFrom(QTFTPDB_TABLE& table, const std::string& path,
                                    void* callers_context, bool update_db,
                                    const StatementSink& sink) {
  File file = openForRestore(path);
  if (!file) {
    return false;
  }
  QTFTPDB_STRING_LIST lines;
  QTFTPDB_STRING_LIST statements;
  QTFTPDB_STRING_LIST kinds;
  // Each pass reads up to 256 lines; the loop ends when readFile returns no more lines.
  while (QTFTPDB_UTIL::readFile(file.get(), lines, kLinesPerBatch) > 0) {
    table.from_xml_list(lines, statements, kinds, callers_context, update_db);
    if (update_db && sink) {
      auto kind = kinds.begin();
      // kinds and statements are walked in step, one kind for each statement at the same position.
      for (auto stmt = statements.begin(); stmt != statements.end(); ++stmt, ++kind) {
        sink(*kind, *stmt);
      }
    }
    // Emptied so the next batch holds only newly read lines.
    lines.clear();
  }
  // True once the file opened, whatever rows it held.
  return true;
}
