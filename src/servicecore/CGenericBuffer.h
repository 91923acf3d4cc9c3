// The text sink every generated configuration file is serialised into: over a buffer the
// caller owns (fixed mode, bounded by its capacity) or over storage of its own that grows (own
// mode). The XML element tree and the builders append to it. No lock: one object belongs to
// one build on one thread.
#pragma once

#include <vector>

class CGenericBuffer {
 public:
  // Fixed mode when bufPtr is not null (nothing is written into it yet), own mode otherwise
  // (size bytes reserved). Throws the text "CGenericBuffer::CGenericBuffer(), throwing
  // Exception, size < 0" (a const char*) for a negative size, in both modes.
  CGenericBuffer(unsigned char* bufPtr, long size);
  CGenericBuffer(const CGenericBuffer&) = delete;
  CGenericBuffer& operator=(const CGenericBuffer&) = delete;

  // Appends a NUL-terminated text (null: nothing). Fixed mode throws the text "FIELD_TOO_LONG"
  // (a const char*) when the text and its NUL do not fit, leaving the content as it was.
  void append(const char* text);
  // Replaces the content with strlen(buf) + extra bytes of buf; in fixed mode the new content is
  // cut to the capacity (NUL included).
  void setContent(unsigned char* buf, long extra);

  const unsigned char* getContent() const;
  unsigned char* getPtr();
  long length() const;

 private:
  unsigned char* m_Ptr;
  long m_Size;
  long m_Len = 0;
  std::vector<unsigned char> m_Vector;  // own mode: the text and one NUL
};
