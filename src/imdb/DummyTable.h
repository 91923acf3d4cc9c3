// The empty table (QTFTPDB_DUMMY_EMPTY_TABLE) that the registry hands out for any index
// outside its enumeration. Holds nothing and changes nothing; safe from any thread.
#pragma once

#include "imdb/Table.h"

class QTFTPDB_DUMMY_EMPTY_TABLE : public QTFTPDB_TABLE {
 public:
  size_t mem_size() const override { return 0; }
  int size() const override { return 0; }
  bool empty() const override { return true; }
  const char* name() const override { return "dummy_empty"; }
  void clear() override {}
  void get_stats(QTFTPDB_STATS& stats) const override { stats = QTFTPDB_STATS(); }
  QTFTPDB_STATS& get_stats() override;
  bool to_xml_list(const QTFTPDB_ROW&, QTFTPDB_STRING_LIST&, QTFTPDB_XML_MATCH_FUNC, void*,
                   QTFTPDB_LIST_OP) override {
    return false;
  }
  bool from_xml_list(QTFTPDB_STRING_LIST&, QTFTPDB_STRING_LIST&, QTFTPDB_STRING_LIST&, void*,
                     bool) override {
    return false;
  }
  bool process_cnf(QTFTPDB_XMLString&, void*) override { return false; }
};

// The one dummy, made on first use.
QTFTPDB_DUMMY_EMPTY_TABLE& qtftpdb_dummy_empty_table();
