// Row list ownership and the lock hooks' storage; see Row.h.
#include "imdb/Row.h"

// Deletes each row, so no row may also be owned or deleted elsewhere.
void QTFTPDB_ROW_LIST::clear() {
  for (const QTFTPDB_ROW* row : list_m) {
    delete row;
  }
  list_m.clear();
}

// The by-value lambda parameters give the reference-taking comparator lvalues to bind. Writes
// through them leave the list unchanged.
void QTFTPDB_ROW_LIST::sort(bool (*cmp)(const QTFTPDB_ROW*&, const QTFTPDB_ROW*&)) {
  list_m.sort([cmp](const QTFTPDB_ROW* a, const QTFTPDB_ROW* b) { return cmp(a, b); });
}

// The row is deleted before its node goes. The caller's iterator is then invalid, and the returned
// one points to the next row.
QTFTPDB_ROW_LIST_ITERATOR QTFTPDB_ROW_LIST::erase(const QTFTPDB_ROW_LIST_ITERATOR& it) {
  delete *it.itr;
  return QTFTPDB_ROW_LIST_ITERATOR(list_m.erase(it.itr));
}

// Until registration every hook is null: the guards do nothing and parsejson returns its text
// unchanged.
QTFTPDB_LOCK::LockFunc QTFTPDB_LOCK::qtftpdb_lock_acquire = nullptr;
QTFTPDB_LOCK::LockFunc QTFTPDB_LOCK::qtftpdb_lock_release = nullptr;
QTFTPDB_LOCK::LockFunc QTFTPDB_LOCK::qtftpdb_lock_acquire_shared = nullptr;
QTFTPDB_LOCK::LockFunc QTFTPDB_LOCK::qtftpdb_lock_release_shared = nullptr;
QTFTPDB_LOCK::SleepFunc QTFTPDB_LOCK::qtftpdb_nanosleep = nullptr;
QTFTPDB_LOCK::ParseJsonFunc QTFTPDB_LOCK::qtftpdb_parsejson = nullptr;

// Without a hook, `name` is ignored and the text is returned as given.
std::string QTFTPDB_LOCK::parsejson(const char* name, const std::string& text) {
  if (qtftpdb_parsejson != nullptr) {
    return qtftpdb_parsejson(name, text);
  }
  return text;
}

bool QTFTPDB_LOCK::qtftpdb_lock_register(LockFunc acquire, LockFunc release, SleepFunc sleep,
                                         ParseJsonFunc parsejson, LockFunc acquireShared,
                                         LockFunc releaseShared) {
  // Only the exclusive pair marks a registration as done. A call with both of them null returns
  // true but leaves the hooks open to a later call.
  if (qtftpdb_lock_acquire != nullptr || qtftpdb_lock_release != nullptr) {
    return false;
  }
  qtftpdb_lock_acquire = acquire;
  qtftpdb_lock_release = release;
  // Both or neither: half a shared side would pair one lock's acquire with another's release.
  const bool shared = acquireShared != nullptr && releaseShared != nullptr;
  // Example: passing only acquireShared leaves both shared hooks null, so lookups take the
  // exclusive side.
  qtftpdb_lock_acquire_shared = shared ? acquireShared : nullptr;
  qtftpdb_lock_release_shared = shared ? releaseShared : nullptr;
  // A null sleep or parsejson hook makes its wrapper do nothing or pass the text through.
  qtftpdb_nanosleep = sleep;
  qtftpdb_parsejson = parsejson;
  return true;
}
