// Column statistics, lower-casing and the dump-file line reader; see Stats.h.
#include "imdb/Stats.h"

#include <vector>

#include "platform/AsciiCase.h"

namespace {
constexpr int kCountedOverhead = 24;
constexpr size_t kLineBuffer = 131072;
}  // namespace

// Each value counts its length plus kCountedOverhead, so "abc" counts 27. An insert either creates
// the column's entry with min, max and total all set to that size, or widens the existing entry. A
// removal only lowers the total, and it is ignored for a column never inserted.
void QTFTPDB_UTIL::column_size_update(QTFTPDB_STATS& stats, const char* column_name,
                                      const std::string& value, bool insert) {
  const int size = static_cast<int>(value.size()) + kCountedOverhead;
  auto it = stats.column_sizes_m.find(column_name);
  if (it == stats.column_sizes_m.end()) {
    if (insert) {
      stats.column_sizes_m[column_name] = QTFTPDB_COLUMN_STATS{size, size, size};
    }
    return;
  }
  QTFTPDB_COLUMN_STATS& col = it->second;
  if (insert) {
    col.min_size = std::min(col.min_size, size);
    col.max_size = std::max(col.max_size, size);
    col.total_size += size;
  } else {
    col.total_size -= size;
  }
}

void QTFTPDB_UTIL::column_size_info(QTFTPDB_STATS& stats, std::string& info) {
  info += "column_name, min_size, max_size, total_size\n";
  // Lines come in the map's order, which follows the name texts' addresses rather than the
  // alphabet; snprintf cuts any line longer than 511 characters.
  for (const auto& [name, col] : stats.column_sizes_m) {
    char line[512];
    std::snprintf(line, sizeof line, "%s, %d, %d, %d\n", name, col.min_size, col.max_size,
                  col.total_size);
    info += line;
  }
}

void QTFTPDB_UTIL::toLower(std::string& key) { platform::asciiLowerInPlace(key); }

int QTFTPDB_UTIL::readFile(FILE* fd, std::list<std::string>& fileList, int record_cnt) {
  if (fd == nullptr) {
    return 0;
  }
  std::vector<char> buffer(kLineBuffer);
  int count = 0;
  // fgets stops at a newline or after 131,071 bytes, so a longer line arrives as several entries,
  // and each one counts toward record_cnt. A null fd, or a record_cnt of 0 or less, reads nothing.
  while (count < record_cnt && std::fgets(buffer.data(), static_cast<int>(buffer.size()), fd)) {
    fileList.emplace_back(buffer.data());
    ++count;
  }
  return count;
}
