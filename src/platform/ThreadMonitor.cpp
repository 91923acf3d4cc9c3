#include "platform/ThreadMonitor.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

struct Registry {
  std::mutex lock;
  unsigned long nextId = 1;                               // guarded by lock
  std::map<unsigned long, ThreadMonitor::Entry> entries;  // guarded by lock
};

// Never destroyed: detached threads still leave it while the process runs its exit handlers.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

}  // namespace

ThreadMonitor::ThreadMonitor(const char* name, bool watch)
    : m_id([&] {
        Registry& r = registry();
        std::scoped_lock guard(r.lock);
        const unsigned long id = r.nextId++;
        r.entries.emplace(id, Entry{name ? name : "", ::gettid(), std::time(nullptr)});
        return id;
      }()) {
  (void)watch;
  // The kernel keeps at most 15 characters of a thread name.
  const std::string full = name ? name : "";
  ::pthread_setname_np(::pthread_self(), full.substr(0, 15).c_str());
}

ThreadMonitor::~ThreadMonitor() {
  Registry& r = registry();
  std::scoped_lock guard(r.lock);
  r.entries.erase(m_id);
}

std::vector<ThreadMonitor::Entry> ThreadMonitor::watched() {
  Registry& r = registry();
  std::scoped_lock guard(r.lock);
  std::vector<Entry> result;
  result.reserve(r.entries.size());
  for (const auto& [id, entry] : r.entries) {
    result.push_back(entry);
  }
  return result;
}
