// The route-map store's file: "<msgs>", one record line per row in key order, "</msgs>", every
// line ending with a line feed. Written by the route map's persistence, read back at start-up.
// The store has no database behind it, so the file is always read straight into the table.
#pragma once

#include <cstdio>
#include <list>
#include <string>

#include "cluster/RouteMapStore.h"

class CRMDB_UTIL {
 public:
  // Appends up to record_cnt lines of fd to fileList (each keeps its line feed; a line longer
  // than 131071 bytes arrives in pieces); returns how many it read.
  static int readFile(FILE* fd, std::list<std::string>& fileList, int record_cnt);
};

class CRMDB_dBProcs {
 public:
  static constexpr int kBatchLines = 256;

  // base_path + "/clusterroutemap_table.xml".
  static std::string tableFile(const std::string& base_path);
  // Writes the table file; false when it cannot be opened.
  bool CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(const std::string& base_path);
  bool CRMDB_ToXml_ALL_TABLES(const std::string& base_path);
  // Dump by name (any letter case), holding the store's lock for the whole write so that the
  // file shows one state of the table; false for a name that is no table of the store.
  bool CRMDB_ToXml_Any_TABLE(const std::string& tablename, const std::string& base_path);
  // Reads the table file into the table in batches of 256 lines; false when it cannot be opened.
  bool CRMDB_FromXml_CLUSTERROUTEMAP_TABLE(const std::string& base_path, void* callers_context);
  bool CRMDB_FromXml_ALL_TABLES(const std::string& base_path, void* callers_context);
};
