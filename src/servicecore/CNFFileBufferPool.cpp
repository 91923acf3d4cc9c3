// The pool of request-time build buffers: idle sets are reused, the allocation of a fresh set
// happens outside the lock.
#include "servicecore/CNFFileBufferPool.h"

CNFFileBufferLease::CNFFileBufferLease(CNFFileBufferPool& pool,
                                       std::unique_ptr<CNFFileBuffer> buffers)
    : m_pool(&pool), m_buffers(std::move(buffers)) {}

CNFFileBufferLease::~CNFFileBufferLease() {
  if (m_buffers) {
    m_pool->giveBack(std::move(m_buffers));
  }
}

CNFFileBufferPool& CNFFileBufferPool::instance() {
  static CNFFileBufferPool pool;
  return pool;
}

CNFFileBufferLease CNFFileBufferPool::lease() {
  {
    std::scoped_lock guard(m_lock);
    if (!m_idle.empty()) {
      std::unique_ptr<CNFFileBuffer> buffers = std::move(m_idle.back());
      m_idle.pop_back();
      return CNFFileBufferLease(*this, std::move(buffers));
    }
    ++m_allocated;
  }
  // 15 MB uninitialised: not worth holding the lock for.
  return CNFFileBufferLease(*this, std::make_unique<CNFFileBuffer>());
}

void CNFFileBufferPool::giveBack(std::unique_ptr<CNFFileBuffer> buffers) {
  std::unique_ptr<CNFFileBuffer> dropped;
  {
    std::scoped_lock guard(m_lock);
    if (m_idle.size() < m_idleLimit) {
      m_idle.push_back(std::move(buffers));
      return;
    }
    dropped = std::move(buffers);
  }
  // Freed here, after the lock is released.
}

std::size_t CNFFileBufferPool::idleCount() const {
  std::scoped_lock guard(m_lock);
  return m_idle.size();
}

std::size_t CNFFileBufferPool::allocatedCount() const {
  std::scoped_lock guard(m_lock);
  return m_allocated;
}
