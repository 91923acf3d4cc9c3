// The base of every in-memory record (QTFTPDB_ROW), of every owning row list (QTFTPDB_ROW_LIST)
// and the process-wide lock hooks (QTFTPDB_LOCK, QTFTPDB_READ_LOCK) through which every table
// operation serialises: lookups on the shared side, changes on the exclusive side. The generated
// tables and the whole service use them; rows and lists are plain values owned by one thread,
// the hooks are set once by the host before threads use tables.
#pragma once

#include <cstddef>
#include <list>
#include <string>

class QTFTPDB_ROW {
 public:
  QTFTPDB_ROW() = default;
  explicit QTFTPDB_ROW(int table_idx) : table_idx_m(table_idx) {}
  QTFTPDB_ROW(const QTFTPDB_ROW&) = default;
  QTFTPDB_ROW& operator=(const QTFTPDB_ROW&) = default;
  // Poisoned so that use of a deleted row shows.
  virtual ~QTFTPDB_ROW() {
    row_idx_m = -1;
    table_idx_m = -1;
  }

  int row_idx_m = 0;
  int table_idx_m = 0;
};

using QTFTPDB_ROW_PTR_LIST = std::list<const QTFTPDB_ROW*>;

class QTFTPDB_ROW_LIST_ITERATOR {
 public:
  QTFTPDB_ROW_LIST_ITERATOR() = default;
  explicit QTFTPDB_ROW_LIST_ITERATOR(QTFTPDB_ROW_PTR_LIST::const_iterator it) : itr(it) {}
  virtual ~QTFTPDB_ROW_LIST_ITERATOR() = default;

  QTFTPDB_ROW_LIST_ITERATOR& operator++() {
    ++itr;
    return *this;
  }
  bool operator==(const QTFTPDB_ROW_LIST_ITERATOR& other) const { return itr == other.itr; }
  bool operator!=(const QTFTPDB_ROW_LIST_ITERATOR& other) const { return itr != other.itr; }

  QTFTPDB_ROW_PTR_LIST::const_iterator itr;
};

// Owns every row pointer it holds: clear() and the destructor delete them.
class QTFTPDB_ROW_LIST {
 public:
  QTFTPDB_ROW_LIST() = default;
  QTFTPDB_ROW_LIST(const QTFTPDB_ROW_LIST&) = delete;
  QTFTPDB_ROW_LIST& operator=(const QTFTPDB_ROW_LIST&) = delete;
  virtual ~QTFTPDB_ROW_LIST() { clear(); }

  size_t size() const { return list_m.size(); }
  bool empty() const { return list_m.empty(); }
  void clear();
  void sort(bool (*cmp)(const QTFTPDB_ROW*&, const QTFTPDB_ROW*&));
  QTFTPDB_ROW_LIST_ITERATOR begin() const { return QTFTPDB_ROW_LIST_ITERATOR(list_m.begin()); }
  QTFTPDB_ROW_LIST_ITERATOR end() const { return QTFTPDB_ROW_LIST_ITERATOR(list_m.end()); }
  // Deletes the row it takes out, so the list never leaks what it owned.
  QTFTPDB_ROW_LIST_ITERATOR erase(const QTFTPDB_ROW_LIST_ITERATOR& it);
  void push_back(const QTFTPDB_ROW* row) { list_m.push_back(row); }

  QTFTPDB_ROW_PTR_LIST list_m;
};

// The host's lock, reached through its hooks. An object is a scope guard: it takes the lock
// when built and gives it back when destroyed. The hooks must implement a recursive lock. A
// host may add a shared side (the two shared hooks, set together with the others): lookups take
// it, so that lookups on several threads run at once; the host's lock must then let a thread
// take either side again while it holds either. Without the shared hooks the lookups take the
// exclusive side.
class QTFTPDB_LOCK {
 public:
  using LockFunc = void (*)();
  using SleepFunc = void (*)(unsigned);
  using ParseJsonFunc = std::string (*)(const char*, const std::string&);

  QTFTPDB_LOCK() { acquire(); }
  ~QTFTPDB_LOCK() { release(); }
  QTFTPDB_LOCK(const QTFTPDB_LOCK&) = delete;
  QTFTPDB_LOCK& operator=(const QTFTPDB_LOCK&) = delete;

  static void acquire() {
    if (qtftpdb_lock_acquire != nullptr) {
      qtftpdb_lock_acquire();
    }
  }
  static void release() {
    if (qtftpdb_lock_release != nullptr) {
      qtftpdb_lock_release();
    }
  }
  static void acquireShared() {
    if (qtftpdb_lock_acquire_shared != nullptr) {
      qtftpdb_lock_acquire_shared();
    } else {
      acquire();
    }
  }
  static void releaseShared() {
    if (qtftpdb_lock_release_shared != nullptr) {
      qtftpdb_lock_release_shared();
    } else {
      release();
    }
  }
  static void nanosleep(unsigned n) {
    if (qtftpdb_nanosleep != nullptr) {
      qtftpdb_nanosleep(n);
    }
  }
  static std::string parsejson(const char* name, const std::string& text);

  // Sets the hooks only while none is set, so the first installation holds; true when set.
  // The shared pair is set with the exclusive pair so that both sides are one lock.
  static bool qtftpdb_lock_register(LockFunc acquire, LockFunc release, SleepFunc sleep,
                                    ParseJsonFunc parsejson, LockFunc acquireShared = nullptr,
                                    LockFunc releaseShared = nullptr);

  static LockFunc qtftpdb_lock_acquire;
  static LockFunc qtftpdb_lock_release;
  static LockFunc qtftpdb_lock_acquire_shared;
  static LockFunc qtftpdb_lock_release_shared;
  static SleepFunc qtftpdb_nanosleep;
  static ParseJsonFunc qtftpdb_parsejson;
};

// The shared side of the host's lock as a scope guard: for operations that only read rows,
// indexes and the dictionary.
class QTFTPDB_READ_LOCK {
 public:
  QTFTPDB_READ_LOCK() { QTFTPDB_LOCK::acquireShared(); }
  ~QTFTPDB_READ_LOCK() { QTFTPDB_LOCK::releaseShared(); }
  QTFTPDB_READ_LOCK(const QTFTPDB_READ_LOCK&) = delete;
  QTFTPDB_READ_LOCK& operator=(const QTFTPDB_READ_LOCK&) = delete;
};
