// One neighbouring service of the serving areas (builder, signer, cluster co-operation) as the
// process sees it: a stand-in until the service installs the real one at start-up. Readers on
// any thread get a reference that stays valid for the life of the process, because an installed
// object is never destroyed before the process ends.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

template <class T>
class InstalledService {
 public:
  explicit InstalledService(std::unique_ptr<T> standIn) { install(std::move(standIn)); }
  InstalledService(const InstalledService&) = delete;
  InstalledService& operator=(const InstalledService&) = delete;

  [[nodiscard]] T& get() const { return *m_current.load(std::memory_order_acquire); }

  // Makes service the one get() returns. The previous one stays alive: a serving thread may
  // still be inside one of its calls.
  void install(std::unique_ptr<T> service) {
    std::scoped_lock guard(m_lock);
    m_kept.push_back(std::move(service));
    m_current.store(m_kept.back().get(), std::memory_order_release);
  }

 private:
  std::mutex m_lock;
  std::vector<std::unique_ptr<T>> m_kept;  // guarded by m_lock
  std::atomic<T*> m_current{nullptr};
};
