// The raw queue between the change-notification listener (producer) and whoever applies the
// records (the configuration thread during start-up, the monitor afterwards). Bounded: when it
// is full the listener waits before it takes the next record from the client, so the records
// stay in the database's change log and memory stays bounded while nothing is lost. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

template <class T>
class DbMtQueue {
 public:
  explicit DbMtQueue(size_t capacity) : m_capacity(capacity == 0 ? 1 : capacity) {}

  // Adds at the end and wakes a waiting consumer. Waits while the queue is full, until there is
  // room or `stop` turns true (checked at least every `recheck`); false, and nothing added, when
  // it stopped.
  template <class Stop>
  bool append(const T& item, Stop stop,
              std::chrono::milliseconds recheck = std::chrono::milliseconds(200)) {
    std::unique_lock lock(m_mutex);
    while (m_list.size() >= m_capacity) {
      if (stop()) {
        return false;
      }
      m_room.wait_for(lock, recheck);
    }
    m_list.push_back(item);
    m_cond.notify_all();
    return true;
  }
  // Copies and removes the oldest entry; false when empty.
  bool removeFirst(T& item) {
    {
      std::scoped_lock lock(m_mutex);
      if (m_list.empty()) {
        return false;
      }
      item = std::move(m_list.front());
      m_list.pop_front();
    }
    m_room.notify_all();
    return true;
  }
  size_t size() const {
    std::scoped_lock lock(m_mutex);
    return m_list.size();
  }
  bool empty() const { return size() == 0; }
  size_t capacity() const { return m_capacity; }
  // Wakes a waiting consumer and a producer waiting for room (shut-down).
  void signal() {
    {
      std::scoped_lock lock(m_mutex);
      m_cond.notify_all();
    }
    m_room.notify_all();
  }
  // Waits once while the queue is empty, at most `limit`, or until signal().
  void waitForSignal(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    if (m_list.empty()) {
      m_cond.wait_for(lock, limit);
    }
  }

 private:
  const size_t m_capacity;
  mutable std::mutex m_mutex;
  std::deque<T> m_list;            // guarded by m_mutex
  std::condition_variable m_cond;  // signalled on append and signal()
  std::condition_variable m_room;  // signalled on removal and signal()
};
