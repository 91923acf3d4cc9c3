// Owned byte buffers for the variable-length payload of signals: SdlDataBuffer (bytes with a
// signed 32-bit length) and SdlStringBuffer (a NUL-terminated text whose length counts the NUL).
// Both copy deeply and marshal as a 4-byte length and the bytes. One thread at a time, like the
// signal that holds them.
#pragma once

#include <sstream>

class SdlDataBuffer {
 public:
  SdlDataBuffer() = default;
  SdlDataBuffer(const SdlDataBuffer& other);
  SdlDataBuffer& operator=(const SdlDataBuffer& other);
  virtual ~SdlDataBuffer();

  virtual void setBuffer(const char* data, int len);
  void modifyDataBlock(int len, const char* data);
  void dereferenceDataBlock();
  void insert(std::ostringstream& out) const;
  // A length beyond the bytes the stream holds leaves the buffer empty and the stream failed.
  void extract(std::istringstream& in);

  char* mBuffer = nullptr;
  int mLen = 0;

 protected:
  void replace(const char* data, int len);
};

class SdlStringBuffer : public SdlDataBuffer {
 public:
  SdlStringBuffer() = default;
  explicit SdlStringBuffer(const char* text);

  // A null or empty text leaves the buffer as it was.
  void setBuffer(const char* text);
  // Raw bytes are not a text: ignored.
  void setBuffer(const char* data, int len) override;
  // The text, or "" for an empty buffer.
  const char* text() const { return mBuffer != nullptr ? mBuffer : ""; }
};
