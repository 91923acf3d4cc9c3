// The thrown texts are the builders' contract: they catch a const char* and report it.
#include "servicecore/CGenericBuffer.h"

#include <cstring>
#include <exception>

#include "platform/trace/SDITrace.h"

namespace {

constexpr SDI_SystemBitType kBuildError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;

// The trace gets traceText and the caller gets the separate thrown text, so the length error can
// throw the short "FIELD_TOO_LONG" while the trace carries the full line.
[[noreturn]] void fail(const char* traceText, const char* thrown) {
  tracef(kBuildError, "%s", traceText);
  throw thrown;
}

}  // namespace

CGenericBuffer::CGenericBuffer(unsigned char* bufPtr, long size) : m_Ptr(bufPtr), m_Size(size) {
  if (size < 0) {
    static constexpr const char* kNegative =
        "CGenericBuffer::CGenericBuffer(), throwing Exception, size < 0";
    fail(kNegative, kNegative);
  }
  if (m_Ptr == nullptr) {
    if (size != 0) {
      m_Vector.reserve(static_cast<std::size_t>(size));
    }
    // Even with size 0 the vector holds one NUL, so own mode starts as an empty C string of length
    // 0.
    m_Vector.push_back('\0');
  }
}

void CGenericBuffer::append(const char* text) {
  if (text == nullptr) {
    return;
  }
  const long n = static_cast<long>(std::strlen(text));
  if (m_Ptr != nullptr) {
    // The NUL needs a byte too: with capacity 10 and 5 bytes written, 4 more bytes fit (NUL at
    // index 9) and 5 throw.
    if (m_Len + n >= m_Size) {
      fail("CGenericBuffer::append(), throwing Exception, FIELD_TOO_LONG", "FIELD_TOO_LONG");
    }
    std::memcpy(m_Ptr + m_Len, text, static_cast<std::size_t>(n));
    m_Len += n;
    m_Ptr[m_Len] = '\0';
    return;
  }
  try {
    // The trailing NUL is taken off before the insert and put back after it, so the vector always
    // ends in exactly one NUL.
    if (!m_Vector.empty() && m_Vector.back() == '\0') {
      m_Vector.pop_back();
    }
    m_Vector.insert(m_Vector.end(), text, text + n);
    m_Len = static_cast<long>(m_Vector.size());
    m_Vector.push_back('\0');
  } catch (const std::exception&) {
    static constexpr const char* kUnknown =
        "CGenericBuffer::append(), Caught unknown Exception, throwing Exception to caller";
    fail(kUnknown, kUnknown);
  }
}

void CGenericBuffer::setContent(unsigned char* buf, long extra) {
  long n =
      (buf != nullptr ? static_cast<long>(std::strlen(reinterpret_cast<char*>(buf))) : 0) + extra;
  // A null buffer, or an extra so negative that the sum falls below 0, gives empty content.
  if (n < 0 || buf == nullptr) {
    n = 0;
  }
  if (m_Ptr != nullptr) {
    if (m_Size == 0) {
      return;
    }
    // Cut so that the content and its NUL stay inside the caller's buffer.
    n = n < m_Size ? n : m_Size - 1;
    if (n > 0) {
      // memmove, not memcpy, so buf may point into this same buffer, such as the pointer getPtr
      // returns.
      std::memmove(m_Ptr, buf, static_cast<std::size_t>(n));
    }
    m_Len = n;
    m_Ptr[m_Len] = '\0';
    return;
  }
  m_Vector.assign(buf, buf + n);
  m_Len = static_cast<long>(m_Vector.size());
  m_Vector.push_back('\0');
}

const unsigned char* CGenericBuffer::getContent() const {
  return m_Ptr != nullptr ? m_Ptr : m_Vector.data();
}

unsigned char* CGenericBuffer::getPtr() { return m_Ptr != nullptr ? m_Ptr : m_Vector.data(); }

long CGenericBuffer::length() const {
  if (m_Ptr != nullptr) {
    return m_Len;
  }
  const auto size = static_cast<long>(m_Vector.size());
  // Own mode counts the vector without its trailing NUL.
  return !m_Vector.empty() && m_Vector.back() == '\0' ? size - 1 : size;
}
