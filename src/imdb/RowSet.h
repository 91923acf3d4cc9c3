// The set of stored rows under one value of a secondary index (QTFTPDB_ROW_SET): the rows in
// address order, as the lookups hand them out, in one array instead of a tree node per row. A
// value that keys one row, the common case, keeps it inline without an allocation of its own.
// Used by the indexes of StrDict.h under the table operation's lock; no locking of its own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "imdb/Row.h"

class QTFTPDB_ROW_SET {
 public:
  using const_iterator = const QTFTPDB_ROW* const*;

  QTFTPDB_ROW_SET() = default;
  QTFTPDB_ROW_SET(const QTFTPDB_ROW_SET& other) { *this = other; }
  QTFTPDB_ROW_SET& operator=(const QTFTPDB_ROW_SET& other) {
    if (this != &other) {
      clear();
      reserve(other.size_m);
      std::copy(other.begin(), other.end(), data());
      size_m = other.size_m;
    }
    return *this;
  }
  QTFTPDB_ROW_SET(QTFTPDB_ROW_SET&& other) noexcept { swap(other); }
  QTFTPDB_ROW_SET& operator=(QTFTPDB_ROW_SET&& other) noexcept {
    QTFTPDB_ROW_SET(std::move(other)).swap(*this);
    return *this;
  }
  ~QTFTPDB_ROW_SET() = default;

  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_m; }
  size_t size() const { return size_m; }
  bool empty() const { return size_m == 0; }
  void clear() {
    many_m.reset();
    capacity_m = 1;
    size_m = 0;
  }

  // Adds `row` unless it is there already; true when added. Rows mostly arrive at rising
  // addresses (allocation order): such a row is appended without a search.
  bool insert(const QTFTPDB_ROW* row) {
    const QTFTPDB_ROW** rows = data();
    const QTFTPDB_ROW** at = rows + size_m;
    if (size_m != 0 && !before(rows[size_m - 1], row)) {
      at = std::lower_bound(rows, rows + size_m, row, before);
      if (*at == row) {
        return false;
      }
    }
    const auto offset = at - rows;
    if (size_m == capacity_m) {
      reserve(capacity_m * 2);
      rows = data();
    }
    std::copy_backward(rows + offset, rows + size_m, rows + size_m + 1);
    rows[offset] = row;
    ++size_m;
    return true;
  }
  // Takes `row` out; the number of rows taken out (0 or 1).
  size_t erase(const QTFTPDB_ROW* row) {
    const QTFTPDB_ROW** rows = data();
    const QTFTPDB_ROW** at = std::lower_bound(rows, rows + size_m, row, before);
    if (at == rows + size_m || *at != row) {
      return 0;
    }
    std::copy(at + 1, rows + size_m, at);
    --size_m;
    return 1;
  }

 private:
  static bool before(const QTFTPDB_ROW* a, const QTFTPDB_ROW* b) {
    return std::less<const QTFTPDB_ROW*>()(a, b);
  }
  const QTFTPDB_ROW** data() { return many_m ? many_m.get() : &one_m; }
  const_iterator data() const { return many_m ? many_m.get() : &one_m; }
  void reserve(uint32_t capacity) {
    if (capacity <= capacity_m) {
      return;
    }
    auto grown = std::make_unique_for_overwrite<const QTFTPDB_ROW*[]>(capacity);
    std::copy(begin(), end(), grown.get());
    many_m = std::move(grown);
    capacity_m = capacity;
  }
  void swap(QTFTPDB_ROW_SET& other) noexcept {
    std::swap(one_m, other.one_m);
    std::swap(many_m, other.many_m);
    std::swap(size_m, other.size_m);
    std::swap(capacity_m, other.capacity_m);
  }

  // The one row while capacity_m is 1; then the rows are in many_m.
  const QTFTPDB_ROW* one_m = nullptr;
  std::unique_ptr<const QTFTPDB_ROW*[]> many_m;
  uint32_t size_m = 0;
  uint32_t capacity_m = 1;
};
