// The route-map store's registry; see RouteMapRegistry.h.
#include "cluster/RouteMapRegistry.h"

CRMDB_DB& CRMDB_DB::instance() {
  static CRMDB_DB* db = new CRMDB_DB();  // never destroyed: the table outlives every user
  return *db;
}

// Made on the first call under the lock and never reset, so every caller gets the same table for
// the life of the process.
CRMDB_CLUSTERROUTEMAP_TABLE& CRMDB_DB::get_clusterroutemap_table() {
  CRMDB_LOCK lock;
  if (!clusterroutemap_table_m) {
    clusterroutemap_table_m = std::make_unique<CRMDB_CLUSTERROUTEMAP_TABLE>();
  }
  return *clusterroutemap_table_m;
}

// The number map is filled on its first use. A number with no entry, such as
// crmdb_FIRST_TYPE_table_e (1), gets the shared empty table instead of a route-map table.
CRMDB_TABLE& CRMDB_DB::get_table(CRMDB_AllTableIndex index) {
  CRMDB_LOCK lock;
  if (mEnum2GetTableMap.empty()) {
    mEnum2GetTableMap[crmdb_table_clusterroutemap_e] = crmdb_get_clusterroutemap_table_base;
  }
  auto it = mEnum2GetTableMap.find(index);
  if (it == mEnum2GetTableMap.end()) {
    return qtftpdb_dummy_empty_table();
  }
  return it->second();
}

CRMDB_CLUSTERROUTEMAP_TABLE& crmdb_get_clusterroutemap_table() {
  return CRMDB_DB::instance().get_clusterroutemap_table();
}

CRMDB_TABLE& crmdb_get_clusterroutemap_table_base() { return crmdb_get_clusterroutemap_table(); }

// Fills row with a copy of the row stored under pkid; false for an empty or unknown key.
bool crmdb_get_clusterroutemap_row_given_clusterroutemap_pkid(const std::string& pkid,
                                                              CRMDB_CLUSTERROUTEMAP_ROW& row) {
  return crmdb_get_clusterroutemap_table().find(pkid, row);
}

CRMDB_TABLE& crmdb_get_table(CRMDB_AllTableIndex index) {
  return CRMDB_DB::instance().get_table(index);
}
