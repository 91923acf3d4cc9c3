// Per-table counters and text-column statistics (QTFTPDB_STATS) and the static utilities that
// keep and print them, lower-case index keys and read dump files (QTFTPDB_UTIL). Changed under
// the host lock by table operations; read without it by reports, so figures may be a moment old.
#pragma once

#include <cstdio>
#include <list>
#include <map>
#include <string>

struct QTFTPDB_COLUMN_STATS {
  int min_size = 0;
  int max_size = 0;
  int total_size = 0;
};

class QTFTPDB_STATS {
 public:
  void clear() { *this = QTFTPDB_STATS(); }

  int find_exist_cnt_m = 0;
  int find_copy_cnt_m = 0;
  int remove_cnt_m = 0;
  int update_cnt_m = 0;
  int insert_cnt_m = 0;
  // Keyed by the address of each table's own constant column-name text.
  std::map<const char*, QTFTPDB_COLUMN_STATS> column_sizes_m;
};

class QTFTPDB_UTIL {
 public:
  static void column_size_update(QTFTPDB_STATS& stats, const char* column_name,
                                 const std::string& value, bool insert);
  static void column_size_info(QTFTPDB_STATS& stats, std::string& info);
  static void toLower(std::string& key);
  // Appends up to record_cnt lines (pieces of at most 131,071 bytes) of fd to fileList.
  static int readFile(FILE* fd, std::list<std::string>& fileList, int record_cnt);
};
