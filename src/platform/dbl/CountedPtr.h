// sp::counted_ptr: the reference-counted holder in which the database layer hands out prepared
// statements (dbl::Connector::prepareStatement). release() drops this holder's share at once;
// the last share deletes the object through its virtual destructor. The count is not atomic:
// a statement and its holders stay on the thread that prepared it.
#pragma once

#include <memory>
#include <utility>

namespace sp {

template <typename T>
class counted_ptr {
 public:
  counted_ptr() = default;
  explicit counted_ptr(std::unique_ptr<T> object)
      : itsCounter(object ? new counter{object.release(), 1} : nullptr) {}
  counted_ptr(const counted_ptr& other) : itsCounter(other.itsCounter) { acquire(); }
  counted_ptr(counted_ptr&& other) noexcept
      : itsCounter(std::exchange(other.itsCounter, nullptr)) {}
  counted_ptr& operator=(const counted_ptr& other) {
    if (this != &other) {
      release();
      itsCounter = other.itsCounter;
      acquire();
    }
    return *this;
  }
  counted_ptr& operator=(counted_ptr&& other) noexcept {
    if (this != &other) {
      release();
      itsCounter = std::exchange(other.itsCounter, nullptr);
    }
    return *this;
  }
  ~counted_ptr() { release(); }

  // Lowers the count (deleting the object and the counter at zero) and leaves this empty.
  void release() {
    if (itsCounter != nullptr) {
      if (--itsCounter->count == 0) {
        delete itsCounter->ptr;
        delete itsCounter;
      }
      itsCounter = nullptr;
    }
  }

  T* get() const { return itsCounter != nullptr ? itsCounter->ptr : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  unsigned use_count() const { return itsCounter != nullptr ? itsCounter->count : 0; }

 private:
  struct counter {
    T* ptr;
    unsigned count;
  };
  void acquire() {
    if (itsCounter != nullptr) {
      ++itsCounter->count;
    }
  }

  counter* itsCounter = nullptr;
};

}  // namespace sp
