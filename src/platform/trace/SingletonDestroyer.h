// Deletes a trace singleton's object at process exit and marks its slot destroyed, so that a
// late caller of SDIGOFSingleton::instance sees the mark instead of a freed object. The holder
// keeps an array of these; C++ destroys the array from its last entry to its first.
#pragma once

#include <atomic>

template <class T>
class SingletonDestroyer {
 public:
  constexpr SingletonDestroyer() = default;
  ~SingletonDestroyer() {
    if (_slot != nullptr) {
      _slot->store(nullptr, std::memory_order_release);
    }
    if (_marker != nullptr) {
      _marker->store(1, std::memory_order_release);
    }
    delete _doomed;
    _doomed = nullptr;
  }

  SingletonDestroyer(const SingletonDestroyer&) = delete;
  SingletonDestroyer& operator=(const SingletonDestroyer&) = delete;

  // Takes ownership of `doomed` (null: nothing to delete); `slot` and `marker` are the holder's
  // entries of that object.
  void set(T* doomed, std::atomic<T*>* slot, std::atomic<int>* marker) {
    _doomed = doomed;
    _slot = slot;
    _marker = marker;
  }
  // Gives up ownership without deleting; returns the object.
  T* release() {
    T* doomed = _doomed;
    _doomed = nullptr;
    return doomed;
  }

  T* _doomed = nullptr;
  std::atomic<int>* _marker = nullptr;
  std::atomic<T*>* _slot = nullptr;
};
