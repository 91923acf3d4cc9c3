// libFuzzer target for the change-record parser: any text as it may arrive from the database's
// change log goes through the record check, the element readers, the column replacement of
// the change path and the location table's change application; the escaping round-trip must
// hold for any value. Built only with -DQTFTP_FUZZ=ON and clang; single-threaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "generated/imdb/location.h"
#include "imdb/CDBString.h"
#include "imdb/XMLString.h"

namespace {

void readColumns(QTFTPDB_XMLString& xml) {
  std::string text;
  int number = 0;
  bool flag = false;
  bool isNull = false;
  xml.getNewGuid("pkid", text);
  xml.getNewStr("name", text, &isNull);
  xml.getNewInt("id", number, &isNull);
  xml.getNewBool("isstandard", flag);
  xml.getOldGuid("pkid", text);
  xml.getOldInt("id", number, &isNull);
  xml.getQueryStr("name", text);
  xml.getQueryInt("id", number, &isNull);
  xml.getQueryBool("isstandard", flag);
  xml.getValue("old");
  xml.getValue("new");
}

void checkEscapeRoundTrip(const std::string& value) {
  std::string escaped = value;
  QTFTPDB_XMLString::xmlEscape(escaped);
  QTFTPDB_XMLString::xmlUnEscape(escaped);
  if (escaped != value) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkEscapeRoundTrip(text);

  const CDBString raw(text);
  raw.getTable();
  raw.getOldValue("pkid");
  raw.getNewValue("name");

  int error = 0;
  QTFTPDB_XMLString xml(text, error);
  if (error != 0) {
    return 0;
  }
  xml.getTable();
  readColumns(xml);
  // The change path replaces a large column of the new part with a fresh value.
  std::string old;
  if (xml.clrNewStr("name", old) == 0) {
    xml.putNewStr("name", "changed");
  }
  qtftpdb_get_location_table().process_cnf(xml, nullptr);
  return 0;
}
