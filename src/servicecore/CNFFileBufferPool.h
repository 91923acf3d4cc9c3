// The build buffers of request-time builds, kept for reuse: each request-time device or default
// build needs three buffers of CNFFileBuffer::size bytes, and allocating 15 MB per request costs
// more than the build itself. A lease hands one set to one request and gives it back when it
// ends. The pool keeps at most a few idle sets; a lease beyond them gets a fresh set that is freed
// when it ends, so a burst never waits and memory stays bounded. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "servicecore/FileBuilding.h"

class CNFFileBufferPool;

// One set of build buffers for the holder's scope; returned to its pool on destruction.
class CNFFileBufferLease {
 public:
  CNFFileBufferLease(CNFFileBufferPool& pool, std::unique_ptr<CNFFileBuffer> buffers);
  ~CNFFileBufferLease();
  CNFFileBufferLease(CNFFileBufferLease&& other) noexcept = default;
  CNFFileBufferLease& operator=(CNFFileBufferLease&&) = delete;
  CNFFileBufferLease(const CNFFileBufferLease&) = delete;
  CNFFileBufferLease& operator=(const CNFFileBufferLease&) = delete;

  CNFFileBuffer* get() const { return m_buffers.get(); }
  CNFFileBuffer& operator*() const { return *m_buffers; }
  CNFFileBuffer* operator->() const { return m_buffers.get(); }

 private:
  CNFFileBufferPool* m_pool;
  std::unique_ptr<CNFFileBuffer> m_buffers;
};

class CNFFileBufferPool {
 public:
  // Five TFTP request workers and five HTTP dynamic-file builders build at once.
  static constexpr std::size_t kDefaultIdleLimit = 10;

  explicit CNFFileBufferPool(std::size_t idleLimit = kDefaultIdleLimit) : m_idleLimit(idleLimit) {}
  CNFFileBufferPool(const CNFFileBufferPool&) = delete;
  CNFFileBufferPool& operator=(const CNFFileBufferPool&) = delete;

  // The process's pool for the request paths.
  static CNFFileBufferPool& instance();

  // An idle set when there is one, else a fresh set.
  [[nodiscard]] CNFFileBufferLease lease();

  // Idle sets kept now, and sets allocated since construction (for tests and benchmarks).
  [[nodiscard]] std::size_t idleCount() const;
  [[nodiscard]] std::size_t allocatedCount() const;

 private:
  friend class CNFFileBufferLease;
  // Keeps the set when fewer than m_idleLimit sets are idle, else frees it.
  void giveBack(std::unique_ptr<CNFFileBuffer> buffers);

  // Constant after construction.
  const std::size_t m_idleLimit;

  mutable std::mutex m_lock;
  std::vector<std::unique_ptr<CNFFileBuffer>> m_idle;  // guarded by m_lock
  std::size_t m_allocated = 0;                         // guarded by m_lock
};
