// The abstract table (QTFTPDB_TABLE) through which the registry, the dumps and the
// change-notification path reach any table, and the types its operations share. Implemented
// by the generated tables over TableImpl.h; every operation locks through QTFTPDB_LOCK itself.
#pragma once

#include <list>
#include <string>

#include "imdb/Stats.h"
#include "imdb/StrDict.h"
#include "imdb/XMLString.h"

enum QTFTPDB_LIST_OP { QTFTPDB_CLEAR = 0, QTFTPDB_APPEND = 1 };

using QTFTPDB_STRING_LIST = std::list<std::string>;
using QTFTPDB_XML_MATCH_FUNC = bool (*)(const QTFTPDB_ROW& table_row, const QTFTPDB_ROW& match_row,
                                        bool& quit, void* app_object);

class QTFTPDB_TABLE {
 public:
  QTFTPDB_TABLE() = default;
  QTFTPDB_TABLE(const QTFTPDB_TABLE&) = delete;
  QTFTPDB_TABLE& operator=(const QTFTPDB_TABLE&) = delete;
  virtual ~QTFTPDB_TABLE() = default;

  virtual size_t mem_size() const = 0;
  virtual int size() const = 0;
  virtual bool empty() const = 0;
  virtual const char* name() const = 0;
  virtual void clear() = 0;
  virtual void get_stats(QTFTPDB_STATS& stats) const = 0;
  virtual QTFTPDB_STATS& get_stats() = 0;
  virtual bool to_xml_list(const QTFTPDB_ROW& match_row, QTFTPDB_STRING_LIST& xml_list,
                           QTFTPDB_XML_MATCH_FUNC match_func, void* app_object,
                           QTFTPDB_LIST_OP append) = 0;
  virtual bool from_xml_list(QTFTPDB_STRING_LIST& xml_list, QTFTPDB_STRING_LIST& sql_cmd_list,
                             QTFTPDB_STRING_LIST& sql_cmd_type_list, void* callers_context,
                             bool update_db) = 0;
  virtual bool process_cnf(QTFTPDB_XMLString& m_xml, void* callers_context) = 0;
  virtual bool register_cb(const std::string& /*key*/, int /*action_mask*/,
                           QTFTPDB_CB_FUNC /*cb_func*/, void* /*app_object*/) {
    return true;
  }
};

// Index key of a composite (mfi_) index: the fields joined by ":", nothing when they are all
// empty, lower-cased, at most 1023 characters (longer keys are cut the same way on store,
// removal and lookup, so they still match each other).
std::string qtftpdb_composite_key(std::initializer_list<std::string> fields);
// Index key of a name index: the text lower-cased.
std::string qtftpdb_lower_key(const std::string& value);
