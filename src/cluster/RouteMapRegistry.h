// The route-map store's registry (CRMDB_DB): its tables by number, each made on first use and
// kept for the life of the process, and the empty table for any number it does not know. The
// route map, its audit and the file procedures reach the route-map table through it, from any
// thread; the registry locks through the store's hooks.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "cluster/RouteMapStore.h"

// The store's tables as the registry numbers them.
enum CRMDB_AllTableIndex {
  crmdb_table_clusterroutemap_e = 0,
  crmdb_FIRST_TYPE_table_e = 1,
  CRMDB_LAST_TABLE_e = 1,
};

class CRMDB_DB {
 public:
  CRMDB_DB() = default;
  CRMDB_DB(const CRMDB_DB&) = delete;
  CRMDB_DB& operator=(const CRMDB_DB&) = delete;

  // The one registry. Made on the first call without the lock: that call comes at start-up,
  // before other threads use the store.
  static CRMDB_DB& instance();

  CRMDB_CLUSTERROUTEMAP_TABLE& get_clusterroutemap_table();
  // The table of a registered number, else the empty table "dummy_empty".
  CRMDB_TABLE& get_table(CRMDB_AllTableIndex index);

 private:
  std::map<CRMDB_AllTableIndex, CRMDB_TABLE& (*)()> mEnum2GetTableMap;   // guarded by the hooks
  std::unique_ptr<CRMDB_CLUSTERROUTEMAP_TABLE> clusterroutemap_table_m;  // guarded by the hooks
};

CRMDB_CLUSTERROUTEMAP_TABLE& crmdb_get_clusterroutemap_table();
CRMDB_TABLE& crmdb_get_clusterroutemap_table_base();
bool crmdb_get_clusterroutemap_row_given_clusterroutemap_pkid(const std::string& pkid,
                                                              CRMDB_CLUSTERROUTEMAP_ROW& row);
CRMDB_TABLE& crmdb_get_table(CRMDB_AllTableIndex index);
