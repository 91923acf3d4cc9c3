// A file opened once for one answer, or the error its open met. A sendfile that carries one sends
// from its descriptor and never opens the path again: the answer's length, taken from this
// descriptor, and its bytes are then one file's, even when another file is put at the path
// meanwhile. Shared by the copies of the request; the descriptor closes with the last of them.
#pragma once

#include <memory>

#include "platform/FileDescriptor.h"

class OpenedFile {
 public:
  // `fd` (taken over) when the open succeeded, else -1 and the open's errno.
  OpenedFile(int fd, int error) : m_fd(fd), m_error(fd >= 0 ? 0 : error) {}

  int fd() const { return m_fd.get(); }
  int error() const { return m_error; }

 private:
  const FileDescriptor m_fd;
  const int m_error;
};

using SharedOpenedFile = std::shared_ptr<const OpenedFile>;
