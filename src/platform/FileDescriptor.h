// The owner of one open file descriptor, closed when the owner goes. Used wherever a function or
// an object opens a file and must close it on every path. Not thread-safe: one owner at a time.
#pragma once

#include <unistd.h>

#include <utility>

class FileDescriptor {
 public:
  // Takes `fd` over; a negative one (a failed open) owns nothing.
  explicit FileDescriptor(int fd) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
  // The descriptor held before is closed (when `taken` goes).
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    FileDescriptor taken(other.release());
    std::swap(m_fd, taken.m_fd);
    return *this;
  }

  int get() const { return m_fd; }
  // Gives the descriptor up to the caller, who closes it from then on.
  int release() noexcept {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};
