/*
 * Owns a heap copy of the buffer's bytes: every setter goes through replace, which frees the old
 * block first, so copies and assignments never share memory. Marshalling writes a 32-bit length
 * followed by the bytes. Extraction checks that length against the bytes the stream still holds
 * before allocating.
 */
#include "runtime/SdlDataBuffer.h"

#include <cstdint>
#include <cstring>

#include "runtime/SdlWire.h"

SdlDataBuffer::SdlDataBuffer(const SdlDataBuffer& other) {
  if (other.mLen > 0) {
    replace(other.mBuffer, other.mLen);
  }
}

SdlDataBuffer& SdlDataBuffer::operator=(const SdlDataBuffer& other) {
  if (this != &other) {
    replace(other.mBuffer, other.mLen);
  }
  return *this;
}

SdlDataBuffer::~SdlDataBuffer() { delete[] mBuffer; }

void SdlDataBuffer::replace(const char* data, int len) {
  dereferenceDataBlock();
  if (len <= 0) {
    return;
  }
  // The block is zero-filled, so a null data pointer yields len zero bytes.
  mBuffer = new char[static_cast<size_t>(len)]();
  mLen = len;
  if (data != nullptr) {
    std::memcpy(mBuffer, data, static_cast<size_t>(len));
  }
}

void SdlDataBuffer::setBuffer(const char* data, int len) { replace(data, len); }

void SdlDataBuffer::modifyDataBlock(int len, const char* data) { replace(data, len); }

void SdlDataBuffer::dereferenceDataBlock() {
  delete[] mBuffer;
  mBuffer = nullptr;
  mLen = 0;
}

void SdlDataBuffer::insert(std::ostringstream& out) const {
  sdl_wire::put<std::int32_t>(out, mLen);
  if (mLen > 0) {
    out.write(mBuffer, mLen);
  }
}

void SdlDataBuffer::extract(std::istringstream& in) {
  dereferenceDataBlock();
  std::int32_t len = 0;
  if (!in.read(reinterpret_cast<char*>(&len), sizeof len)) {
    return;
  }
  // A zero or negative length allocates nothing, and mLen keeps the value read.
  if (len <= 0) {
    mLen = len;
    return;
  }
  // The check comes before allocation, so a corrupt length never allocates beyond the input.
  if (static_cast<std::streamsize>(len) > sdl_wire::remaining(in)) {
    in.setstate(std::ios::failbit);
    return;
  }
  mBuffer = new char[static_cast<size_t>(len)]();
  mLen = len;
  in.read(mBuffer, len);
}

SdlStringBuffer::SdlStringBuffer(const char* text) { setBuffer(text); }

void SdlStringBuffer::setBuffer(const char* text) {
  if (text == nullptr || *text == '\0') {
    return;
  }
  // The length counts the NUL: "abc" is stored as 4 bytes.
  replace(text, static_cast<int>(std::strlen(text)) + 1);
}

void SdlStringBuffer::setBuffer(const char*, int) {}
